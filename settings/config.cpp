// The configuration dialog and the information box.
#include "shell/lumo5.h"

// Both procedures ignore their arguments and return FALSE, which leaves each message to the dialog
// manager's default handling.
BOOL FAR PASCAL _export SCREENSAVERCONFIGUREDIALOG(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)hDlg;
    (void)msg;
    (void)wParam;
    (void)lParam;
    return FALSE;
}

BOOL FAR PASCAL _export ABOUTDLGPROC(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)hDlg;
    (void)msg;
    (void)wParam;
    (void)lParam;
    return FALSE;
}
