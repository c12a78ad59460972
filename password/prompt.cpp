// The password prompt that guards the closing of the saver.
#include "shell/lumo5.h"

// Returns 1 at once when the profile's protection entry is 0 or absent; otherwise it runs a modal
// dialog through a procedure instance and turns the dialog's result into 1 or 0.
WORD VerifyPasswordOnWake(HWND hwnd)
{
    HINSTANCE instance;
    FARPROC lpProc;
    int r;

    instance = (HINSTANCE)GetWindowWord(hwnd, GWW_HINSTANCE);
    if (GetPrivateProfileInt(SaverSection, ProtectedKey, 0, ProfileFileName) == 0)
        return 1;
    lpProc = MakeProcInstance((FARPROC)DLGGETPASSWORD, instance);
    if (!lpProc)
        return 0;
    r = DialogBox(instance, MAKEINTRESOURCE(2001), hwnd, (DLGPROC)lpProc);
    // DialogBox calls through this instance until it returns, so it can be freed only here.
    FreeProcInstance(lpProc);
    // Only 1 passes: IDCANCEL (2) and a dialog that could not be made (-1) both give 0.
    return r == 1 ? 1 : 0;
}

BOOL FAR PASCAL _export DLGGETPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)hDlg;
    (void)msg;
    (void)wParam;
    (void)lParam;
    return FALSE;
}

BOOL FAR PASCAL _export DLGINVALIDPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)hDlg;
    (void)msg;
    (void)wParam;
    (void)lParam;
    return FALSE;
}

// Until the change-password dialog is built, it ends before it is shown.
BOOL FAR PASCAL _export DLGCHANGEPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    if (msg == WM_INITDIALOG) {
        EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}
