// The password prompt that guards the closing of the saver, and the
// wrong-password notice.
#include "shell/lumo5.h"

// Asks for the password and reports whether the saver may close. VerifyPasswordOnWake opens the
// prompt if protection is on; OK there runs CheckPassword, which ends the prompt with 1 on a
// match, or shows the notice as a nested dialog and then ends it with 0. Each prompt thus gives
// one try. NoticeOpen and NoticeEnded tell the two dialog procedures when a loss of activation is
// expected and must go through.
const char SaverTitle[] = "TELVORA: LUMO 5";

// Nonzero from just before the notice is created until its DialogBox call returns.
WORD NoticeOpen;
WORD NoticeEnded;
FARPROC NoticeProcInstance;

// Returns 1 if closing is allowed, else 0. The key and file names must be loaded beforehand.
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
    r = DialogBox(instance, MAKEINTRESOURCE(DLG_GETPASSWORD), hwnd, (DLGPROC)lpProc);
    FreeProcInstance(lpProc);
    // Cancel and a wrong password give 0 and a failed DialogBox gives -1; both become 0.
    return r == 1 ? 1 : 0;
}

static void InitPrompt(HWND hDlg)
{
    RECT r;
    int x, y;

    SendDlgItemMessage(hDlg, IDC_ALERTICON, STM_SETICON, LoadIcon(0, IDI_EXCLAMATION), 0);
    SetWindowText(hDlg, SaverTitle);
    GetWindowRect(hDlg, &r);
    // Centres the dialog by adding half of its negated size to half the screen: 640 wide with a
    // 364-pixel dialog gives 320 + (-182) = 138.
    x = (INT16)(GetSystemMetrics(SM_CXSCREEN) / 2) + (INT16)((INT16)(r.left - r.right) / 2);
    y = (INT16)(GetSystemMetrics(SM_CYSCREEN) / 2) + (INT16)((INT16)(r.top - r.bottom) / 2);
    MoveWindow(hDlg, x, y, r.right - r.left, r.bottom - r.top, FALSE);
    PostMessage(GetDlgItem(hDlg, IDC_PASSWORD), EM_LIMITTEXT, 20, 0);
    // The template is not visible, so the dialog first appears here, already in its place.
    ShowWindow(hDlg, SW_SHOWNORMAL);
    EnableMenuItem(GetSystemMenu(hDlg, FALSE), SC_CLOSE, MF_GRAYED | MF_DISABLED);
}

// The entry against the stored form; a wrong one brings the notice.
static BOOL CheckPassword(HWND hDlg)
{
    char entry[21];
    char stored[21];
    BOOL matched;

    GetDlgItemText(hDlg, IDC_PASSWORD, entry, sizeof(entry));
    GetPrivateProfileString(SharedSection, PasswordKey, "", stored, sizeof(stored), ProfileFileName);
    ScramblePassword(entry);
    matched = lstrcmpi(stored, entry) == 0;
    // Nothing of the password stays behind.
    ClearText(entry, sizeof(entry));
    ClearText(stored, sizeof(stored));
    if (matched) {
        EndDialog(hDlg, 1);
        return TRUE;
    }
    // Must be set before the notice opens, or the prompt would claim its own deactivation as
    // handled.
    NoticeOpen = 1;
    NoticeProcInstance =
        MakeProcInstance((FARPROC)DLGINVALIDPASSWORD, (HINSTANCE)GetWindowWord(hDlg, GWW_HINSTANCE));
    DialogBox((HINSTANCE)GetWindowWord(hDlg, GWW_HINSTANCE), MAKEINTRESOURCE(DLG_INVALIDPASSWORD), hDlg,
              (DLGPROC)NoticeProcInstance);
    FreeProcInstance(NoticeProcInstance);
    NoticeOpen = 0;
    // TRUE restores the default system menu, undoing the greyed Close from InitPrompt.
    GetSystemMenu(hDlg, TRUE);
    EndDialog(hDlg, 0);
    return FALSE;
}

BOOL FAR PASCAL _export DLGGETPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg) {
    case WM_INITDIALOG:
        InitPrompt(hDlg);
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK)
            return CheckPassword(hDlg);
        if (wParam == IDCANCEL) {
            GetSystemMenu(hDlg, TRUE);
            EndDialog(hDlg, 0);
        }
        return FALSE;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
        // TRUE marks a deactivation as handled and so skips the default processing, except while
        // the notice needs to take over.
        return wParam == 0 && NoticeOpen == 0;
    case WM_SYSCOMMAND:
        // hDlg serves here as a nonzero value, meaning handled.
        if (wParam == SC_NEXTWINDOW || wParam == SC_PREVWINDOW)
            return NoticeOpen ? FALSE : (BOOL)hDlg;
        if (wParam == SC_CLOSE || wParam == SC_TASKLIST || wParam == SC_HOTKEY)
            return TRUE;
        return FALSE;
    }
    return FALSE;
}

BOOL FAR PASCAL _export DLGINVALIDPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg) {
    case WM_INITDIALOG:
        NoticeEnded = 0;
        SendDlgItemMessage(hDlg, IDC_ALERTICON, STM_SETICON, LoadIcon(0, IDI_HAND), 0);
        ShowWindow(hDlg, SW_SHOWNORMAL);
        SetWindowText(hDlg, SaverTitle);
        return TRUE;
    case WM_COMMAND:
        // Set before EndDialog, so that the deactivation caused by closing passes the test under
        // WM_NCACTIVATE.
        NoticeEnded = 1;
        EndDialog(hDlg, 1);
        return TRUE;
    case WM_NCACTIVATE:
        return wParam == 0 && NoticeEnded == 0;
    case WM_SYSCOMMAND:
        if (wParam == SC_NEXTWINDOW || wParam == SC_PREVWINDOW)
            return (BOOL)hDlg;
        if (wParam == SC_TASKLIST || wParam == SC_HOTKEY)
            return TRUE;
        return FALSE;
    }
    return FALSE;
}
