// Message boxes, built as dialogs without a template, and the help viewer,
// which this system does not have.
#include <algorithm>
#include <string>

#include "platform/gdi/font.h"
#include "platform/user/dialog.h"

using platform::Rect;
using platform::System;
using platform::WindowRec;

namespace {

BOOL MessageBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
        EndDialog(dlg, IDOK);  // a box with OK alone answers OK to Esc as well
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int WINAPI MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
    System& s = System::Current();
    owner = s.TopLevelOf(owner);
    const platform::Font* font = s.SystemFont();  // a message box is all in the system font
    std::string body = text ? text : "";
    int line_h = font ? font->Height() : 12;
    // The text's lines as they stand; the box is as wide as the longest.
    int lines = 1, widest = 0, cur = 0;
    for (size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == '\n') {
            widest = std::max(widest, font ? font->Width(std::string_view(body).substr(static_cast<size_t>(cur), i - cur)) : 0);
            if (i < body.size()) ++lines;
            cur = static_cast<int>(i) + 1;
        }
    }
    bool icon = (flags & 0x00F0) != 0;
    constexpr int kMargin = 12, kIcon = 32, kButtonW = 60, kButtonH = 21;
    int text_x = kMargin + (icon ? kIcon + kMargin : 0);
    int text_h = std::max(lines * line_h, icon ? kIcon : 0);
    int cw = std::max(text_x + widest + kMargin, kButtonW + 2 * kMargin);
    if (font) cw = std::max(cw, font->Width(caption ? caption : "") + 60);
    int ch = kMargin + text_h + kMargin + kButtonH + kMargin;
    std::vector<platform::DialogItem> items;
    if (icon) {
        items.push_back({-1, "STATIC", "", Rect{kMargin, kMargin, kMargin + kIcon, kMargin + kIcon}, WS_CHILD | WS_VISIBLE | SS_ICON});
    }
    int text_y = kMargin + std::max(0, (text_h - lines * line_h) / 2);
    // "&" stands for itself in a message.
    std::string shown;
    for (char c : body) {
        shown.push_back(c);
        if (c == '&') shown.push_back('&');
    }
    items.push_back({-1, "STATIC", shown, Rect{text_x, text_y, cw - kMargin, text_y + lines * line_h}, WS_CHILD | WS_VISIBLE | SS_LEFT});
    int bx = (cw - kButtonW) / 2, by = ch - kMargin - kButtonH;
    items.push_back({IDOK, "BUTTON", "OK", Rect{bx, by, bx + kButtonW, by + kButtonH},
                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON});
    // Centred on the screen, as the platform puts its message boxes.
    int x = (s.Screen().Width() - cw) / 2, y = (s.Screen().Height() - ch) / 2;
    HWND dlg = platform::BuildDialog(s, 0, owner, caption ? caption : "", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                     Rect{x, y, x + cw, y + ch}, items, MessageBoxProc, font);
    if (!dlg) return 0;
    if (icon) {
        LPCSTR which = (flags & 0x00F0) == MB_ICONHAND ? IDI_HAND
                       : (flags & 0x00F0) == MB_ICONEXCLAMATION ? IDI_EXCLAMATION
                       : (flags & 0x00F0) == MB_ICONQUESTION ? IDI_QUESTION
                                                             : IDI_ASTERISK;
        SendMessage(s.Window(dlg)->children.front(), STM_SETICON, LoadIcon(0, which), 0);
    }
    // Centre it as a whole, frame included.
    WindowRec* d = s.Window(dlg);
    Rect r = d->rect;
    d->rect = r.Offset((s.Screen().Width() - r.Width()) / 2 - r.left, (s.Screen().Height() - r.Height()) / 2 - r.top);
    return platform::RunDialog(s, dlg, owner, 0, true);
}

BOOL WINAPI WinHelp(HWND, LPCSTR, UINT command, DWORD) {
    // No help viewer exists here: requests are refused, a quit is taken.
    System& s = System::Current();
    s.probes.help_calls.push_back(command);
    if (command == HELP_QUIT) return TRUE;
    return s.probes.faults.help_viewer_present ? TRUE : FALSE;
}

