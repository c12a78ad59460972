// The configuration dialog and the information box.
#include "shell/lumo5.h"

// Lets the user set the timer interval and the password protection, and opens the change-password
// dialog and the information box. Initialisation loads the names from the string table before it
// reads the settings, which depend on them. OK writes both settings to the profile file, while
// Cancel writes nothing; a password changed in the nested dialog is already stored by then and
// stays.
HWND ConfigOkButton;
HWND SetPasswordButton;

void ShowAboutBox(HWND owner)
{
    FARPROC lpProc;

    lpProc = MakeProcInstance((FARPROC)ABOUTDLGPROC, InstanceHandle);
    if (!lpProc)
        return;
    DialogBoxParam(InstanceHandle, MAKEINTRESOURCE(DLG_ABOUT), owner, (DLGPROC)lpProc, 0);
    FreeProcInstance(lpProc);
}

BOOL FAR PASCAL _export SCREENSAVERCONFIGUREDIALOG(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    FARPROC lpProc;

    (void)lParam;
    switch (msg) {
    case WM_INITDIALOG:
        LoadProfileStrings();
        ReadSaverSettings();
        SetDlgItemInt(hDlg, IDC_SPEED, TimerInterval, FALSE);
        SendDlgItemMessage(hDlg, IDC_PROTECTED, BM_SETCHECK, ProtectionSwitch, 0);
        SetPasswordButton = GetDlgItem(hDlg, IDC_SETPASSWORD);
        // A password can be set just while protection is switched on.
        EnableWindow(SetPasswordButton, ProtectionSwitch);
        ConfigOkButton = GetDlgItem(hDlg, IDOK);
        return TRUE;

    case WM_COMMAND:
        switch (wParam) {
        case IDOK:
            TimerInterval = GetDlgItemInt(hDlg, IDC_SPEED, NULL, FALSE);
            ProtectionSwitch = (WORD)IsDlgButtonChecked(hDlg, IDC_PROTECTED);
            WriteProfileInt(SaverSection, SpeedKey, (INT16)TimerInterval);
            WriteProfileInt(SaverSection, ProtectedKey, (INT16)ProtectionSwitch);
            EndDialog(hDlg, TRUE);
            return TRUE;
        case IDCANCEL:
            EndDialog(hDlg, FALSE);
            return TRUE;
        case IDC_PROTECTED:
            // Flips the lowest bit and keeps the high byte: 0 becomes 1, and 1 becomes 0. The box
            // has already toggled itself, and the next call sets it from the variable so that the
            // two agree.
            ProtectionSwitch = (WORD)((ProtectionSwitch & 0xFF00) | ((ProtectionSwitch & 0xFF) ^ 1));
            CheckDlgButton(hDlg, IDC_PROTECTED, ProtectionSwitch);
            EnableWindow(SetPasswordButton, ProtectionSwitch);
            return FALSE;
        case IDC_SETPASSWORD:
            lpProc = MakeProcInstance((FARPROC)DLGCHANGEPASSWORD, InstanceHandle);
            if (!lpProc)
                return FALSE;
            DialogBox(InstanceHandle, MAKEINTRESOURCE(DLG_CHANGEPASSWORD), hDlg, (DLGPROC)lpProc);
            FreeProcInstance(lpProc);
            // With a nonzero last argument, WM_NEXTDLGCTL takes the handle of the control to
            // focus, here OK.
            SendMessage(hDlg, WM_NEXTDLGCTL, ConfigOkButton, 1);
            return FALSE;
        case IDC_INFO:
            ShowAboutBox(hDlg);
            return FALSE;
        }
        return FALSE;
    }
    if (HelpRequestMessage && msg == HelpRequestMessage) {
        ShowAboutBox(hDlg);
        return FALSE;
    }
    return FALSE;
}

BOOL FAR PASCAL _export ABOUTDLGPROC(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        // IDCANCEL arrives from Esc or the system menu, although the box has no such button.
        if (wParam == IDOK || wParam == IDCANCEL)
            EndDialog(hDlg, TRUE);
        return TRUE;
    }
    return FALSE;
}
