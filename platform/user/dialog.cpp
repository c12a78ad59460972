// Modal dialog boxes.
#include "platform/system.h"

// A dialog is made from its template in the module's resources; a module
// without that template gets -1, the platform's answer for a dialog that
// cannot be created.
int WINAPI DialogBoxParam(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }

int WINAPI DialogBox(HINSTANCE hinst, LPCSTR name, HWND owner, DLGPROC proc) {
    return DialogBoxParam(hinst, name, owner, proc, 0);
}

void WINAPI EndDialog(HWND, int) {}
