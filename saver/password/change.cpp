// The change-password dialog: a first password, or a change of the stored
// one once the old one has been entered.
#include "shell/lumo5.h"

// Sets a first password or replaces the stored one. Initialisation reads the scrambled password
// into StoredPassword, and whether that is empty decides which fields start enabled and which
// checks apply later. Notifications from the old and new edits run a rule that switches controls
// on or off, and OK checks the old entry, then the two new ones against each other, before
// writing. The window handles are shared by these steps, so InitChangeDialog has to run first, and
// the section, key and file names must have been loaded before the dialog opens.
HWND OldPasswordEdit;
HWND NewPasswordEdit;
HWND ConfirmPasswordEdit;
HWND ChangeOkButton;
HWND OldPasswordLabel;
HWND NewPasswordLabel;
HWND ConfirmPasswordLabel;
// Holds the scrambled form, up to 20 characters and the null. Empty means that no password is set.
char StoredPassword[21];
// Nonzero once WinHelp has succeeded for this dialog; OK and Cancel then send HELP_QUIT.
WORD HelpStarted;
const char HelpFileName[] = "";

// Looks just at whether something was typed. Whether the old password is right is decided in
// ChangeOk.
static void OldPasswordRule(HWND hDlg)
{
    char text[21];
    BOOL some;

    GetDlgItemText(hDlg, IDC_OLDPASSWORD, text, sizeof(text));
    some = text[0] != 0;
    ClearText(text, sizeof(text));
    EnableWindow(NewPasswordEdit, some);
    EnableWindow(NewPasswordLabel, some);
    EnableWindow(ConfirmPasswordEdit, some);
    EnableWindow(ConfirmPasswordLabel, some);
}

static void NewPasswordRule(HWND hDlg)
{
    char text[21];
    BOOL some;

    GetDlgItemText(hDlg, IDC_NEWPASSWORD, text, sizeof(text));
    some = text[0] != 0;
    ClearText(text, sizeof(text));
    // With a password stored, OK stays available for an empty new entry: scrambling leaves it
    // empty, and writing it removes the password. Without one, an empty entry would store nothing.
    if (StoredPassword[0]) {
        EnableWindow(ChangeOkButton, TRUE);
    } else {
        // The default button follows the state, so that Enter does not aim at a disabled OK.
        SendMessage(hDlg, DM_SETDEFID, some ? IDOK : IDCANCEL, 0);
        EnableWindow(ChangeOkButton, some);
    }
}

static void InitChangeDialog(HWND hDlg)
{
    OldPasswordEdit = GetDlgItem(hDlg, IDC_OLDPASSWORD);
    NewPasswordEdit = GetDlgItem(hDlg, IDC_NEWPASSWORD);
    ConfirmPasswordEdit = GetDlgItem(hDlg, IDC_CONFIRMPASSWORD);
    ChangeOkButton = GetDlgItem(hDlg, IDOK);
    OldPasswordLabel = GetDlgItem(hDlg, IDC_OLDLABEL);
    NewPasswordLabel = GetDlgItem(hDlg, IDC_NEWLABEL);
    ConfirmPasswordLabel = GetDlgItem(hDlg, IDC_CONFIRMLABEL);
    // 20 characters plus the null fill the 21-byte buffers that read these fields.
    PostMessage(OldPasswordEdit, EM_LIMITTEXT, 20, 0);
    PostMessage(NewPasswordEdit, EM_LIMITTEXT, 20, 0);
    PostMessage(ConfirmPasswordEdit, EM_LIMITTEXT, 20, 0);
    GetPrivateProfileString(SharedSection, PasswordKey, "", StoredPassword, sizeof(StoredPassword), ProfileFileName);
    if (StoredPassword[0]) {
        EnableWindow(NewPasswordEdit, FALSE);
        EnableWindow(NewPasswordLabel, FALSE);
        EnableWindow(ConfirmPasswordEdit, FALSE);
        EnableWindow(ConfirmPasswordLabel, FALSE);
        SetFocus(OldPasswordEdit);
    } else {
        EnableWindow(OldPasswordEdit, FALSE);
        EnableWindow(OldPasswordLabel, FALSE);
        SendMessage(hDlg, DM_SETDEFID, IDCANCEL, 0);
        EnableWindow(ChangeOkButton, FALSE);
        SetFocus(NewPasswordEdit);
    }
}

// Returns TRUE once the new password is written. The new entries are compared without regard to
// case, which fits the stored form: "Abc" and "aBC" are both upper-cased before mixing.
static BOOL ChangeOk(HWND hDlg)
{
    char oldText[21];
    char newText[21];
    char confirm[21];
    BOOL written;

    written = FALSE;
    GetDlgItemText(hDlg, IDC_OLDPASSWORD, oldText, sizeof(oldText));
    // The stored password exists in scrambled form, so the entry has to go through the same steps
    // before the comparison.
    ScramblePassword(oldText);
    GetDlgItemText(hDlg, IDC_NEWPASSWORD, newText, sizeof(newText));
    GetDlgItemText(hDlg, IDC_CONFIRMPASSWORD, confirm, sizeof(confirm));
    if (StoredPassword[0] && lstrcmpi(oldText, StoredPassword) != 0) {
        MessageBox(hDlg, WrongOldPasswordText, ChangePasswordCaption, MB_ICONHAND);
        SetDlgItemText(hDlg, IDC_NEWPASSWORD, "");
        SetDlgItemText(hDlg, IDC_CONFIRMPASSWORD, "");
        SetDlgItemText(hDlg, IDC_OLDPASSWORD, "");
        SetFocus(OldPasswordEdit);
    } else if (lstrcmpi(newText, confirm) != 0) {
        MessageBox(hDlg, MismatchText, ChangePasswordCaption, MB_ICONHAND);
        SetDlgItemText(hDlg, IDC_NEWPASSWORD, "");
        SetDlgItemText(hDlg, IDC_CONFIRMPASSWORD, "");
        SetFocus(NewPasswordEdit);
    } else {
        // EndDialog just marks the dialog as finished; the window lasts until the procedure
        // returns, so hDlg can still be used below.
        EndDialog(hDlg, 1);
        ScramblePassword(newText);
        WritePrivateProfileString(SharedSection, PasswordKey, newText, ProfileFileName);
        if (HelpStarted)
            WinHelp(hDlg, HelpFileName, HELP_QUIT, 0);
        written = TRUE;
    }
    ClearText(oldText, sizeof(oldText));
    ClearText(newText, sizeof(newText));
    ClearText(confirm, sizeof(confirm));
    return written;
}

BOOL FAR PASCAL _export DLGCHANGEPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg) {
    case WM_INITDIALOG:
        InitChangeDialog(hDlg);
        // FALSE keeps the focus that InitChangeDialog has set.
        return FALSE;
    case WM_COMMAND:
        switch (wParam) {
        case IDOK:
            return ChangeOk(hDlg);
        case IDCANCEL:
            EndDialog(hDlg, 0);
            if (HelpStarted)
                WinHelp(hDlg, HelpFileName, HELP_QUIT, 0);
            return FALSE;
        case IDC_OLDPASSWORD:
            OldPasswordRule(hDlg);
            return FALSE;
        case IDC_NEWPASSWORD:
            NewPasswordRule(hDlg);
            return FALSE;
        }
        return FALSE;
    }
    // The number is registered at run time and so cannot be a case label. Zero means that
    // registration failed.
    if (HelpRequestMessage && msg == HelpRequestMessage) {
        HelpStarted = (WORD)WinHelp(hDlg, HelpFileName, HELP_CONTEXT, 9000);
        if (!HelpStarted)
            MessageBox(hDlg, "", SaverTitle, MB_OK);
        return FALSE;
    }
    return FALSE;
}
