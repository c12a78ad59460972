// The dialog manager's parts that other parts of USER build on: message
// boxes are dialogs made without a template, and the dialog class's window
// procedure hands its messages to the default dialog procedure.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace platform {

// One control of a dialog being built, in pixels of the dialog's client area.
struct DialogItem {
    int16_t id;
    const char* className;
    std::string text;
    Rect rect;
    DWORD style;
};

// Makes the dialog window and its controls, which draw with `font`: its
// client area at `client` (screen coordinates), the frame and caption
// around it; nothing is shown yet.
HWND BuildDialog(System& s, HINSTANCE hinst, HWND owner, const char* caption, DWORD style, const Rect& client,
                 const std::vector<DialogItem>& items, DLGPROC proc, const Font* font);

// Initialises a built dialog and runs its modal loop, nested on the same
// queue, with its owner disabled; returns what EndDialog gave.
int RunDialog(System& s, HWND dlg, HWND owner, LPARAM init, bool show);

// What a dialog does with a message its procedure did not take.
LRESULT DefDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// a * b / c, rounded, as dialog units are converted.
int MulDiv(int a, int b, int c);

}  // namespace platform
