// The module definition and the resources: string table, the icon and the
// dialog templates.
// Texts are in code page 1252.
#include "shell/lumo5.h"

// Describes the module as constant tables: strings, icon, dialog templates and exported
// procedures, all tied together by ModuleDefinition at the end. The code reaches strings, icon and
// dialogs by the numbers in lumo5.h, so a number used there needs its row here. Each dialog's
// controls form an array of their own, which Dialogs joins to a frame. Texts are split after an
// escape such as "\xFC" because a hex escape takes in all hex digits that follow; in "\xFCberein"
// the b and e would become part of the number.
static const STRINGRESOURCE StringTable[] = {
    {IDS_PROTECTEDKEY, "PWProtected"},
    {IDS_PROFILEFILE, "control.ini"},
    {IDS_SHAREDSECTION, "ScreenSaver"},
    {IDS_PASSWORDKEY, "Password"},
    {IDS_MISMATCH, "Das neue Kennwort und die Kontrolleingabe stimmen nicht \xFC" "berein.\n\nVersuchen Sie es erneut."},
    {IDS_CHANGECAPTION, "\xC4" "ndere Kennwort..."},
    {IDS_WRONGOLD, "Das alte Kennwort stimmt nicht.\n\nPr\xFC" "fen Sie die Eingabe und versuchen Sie es erneut."},
    {IDS_SAVERSECTION, "Screen Saver.Telvora Lum5"},
};

// A monitor showing the sweep's quadrilaterals.
static const ICONRESOURCE Icons[] = {
    {IDI_SAVER,
     {
      "................................",
      ".FFFFFFFFFFFFFFFFFFFFFFFFFFFFF8.",
      ".F77777777777777777777777777778.",
      ".F78888888888888888888888888F78.",
      ".F780000000EE00B000000000000F78.",
      ".F78000000E00BBEBB0000000000F78.",
      ".F78000000E0B000EEBE00000000F78.",
      ".F7800000E0B0000000BBEE00000F78.",
      ".F780000EBB0000000000B0EEE00F78.",
      ".F780000B0000000000000BB00EEF78.",
      ".F78000B0000000000000000B0E0F78.",
      ".F780BBE00000000000000000BB0F78.",
      ".F78B0E000000000000000000E0BF78.",
      ".F780BB00000000000000000EBB0F78.",
      ".F780E0B0000000000000000B000F78.",
      ".F78EE00BB0000000000000B0000F78.",
      ".F7800EEE0B0000000000BBE0000F78.",
      ".F7800000EEBB0000000B0E00000F78.",
      ".F7800000000EBEE000B0E000000F78.",
      ".F780000000000BBEBB00E000000F78.",
      ".F78000000000000B00EE0000000F78.",
      ".F78FFFFFFFFFFFFFFFFFFFFFFFFF78.",
      ".F777777777777777777777777A7778.",
      ".F88888888888888888888888888888.",
      ".............888888.............",
      ".............888888.............",
      ".............888888.............",
      ".......FFFFFFFFFFFFFFFFFF.......",
      ".......777777777777777777.......",
      ".......888888888888888888.......",
      "................................",
      "................................"
     }},
};

// The base style of each control; without WS_VISIBLE it would not appear with its dialog. The
// order of the items matters too: it is the tab order, and the mnemonic of a label moves the focus
// to the next control that can take it. In ChangeItems, Alt+N on IDC_NEWLABEL reaches
// IDC_NEWPASSWORD because that edit follows directly. Items numbered -1 are ones the code does not
// address.
#define CHILD (WS_CHILD | WS_VISIBLE)
// For the configuration dialog and the information box, whose procedures neither move nor show the
// window. DS_SETFONT says that the template carries a point size and a font name, so it has to go
// together with those two fields in Dialogs. The font also sets the size of the dialog units, so
// another font would rescale the whole layout.
#define DIALOG_STYLE (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT)
// The same frame without WS_VISIBLE. The prompt needs this because InitPrompt centres the window
// before showing it; the notice calls ShowWindow itself as well. The change-password dialog makes
// no such call and relies on DialogBox, which shows a modal dialog whatever its style says.
#define HIDDEN_DIALOG_STYLE (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT)

// The configuration dialog.
static const DLGITEMTEMPLATE ConfigureItems[] = {
    {-1, "STATIC", "&Zeitintervall:", 4, 6, 70, 8, CHILD | SS_LEFT},
    {IDC_SPEED, "EDIT", "", 76, 4, 16, 12, CHILD | ES_LEFT | WS_BORDER | WS_TABSTOP},
    {-1, "STATIC", "ms", 94, 6, 14, 8, CHILD | SS_LEFT},
    {IDOK, "BUTTON", "&OK", 132, 6, 48, 14, CHILD | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "&Abbruch", 132, 24, 48, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_INFO, "BUTTON", "&Info ...", 132, 42, 48, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP},
    {-1, "BUTTON", "Kennworteinstellungen", 4, 66, 176, 32, CHILD | BS_GROUPBOX},
    {IDC_PROTECTED, "BUTTON", "&Kennwortschutz", 10, 80, 84, 10, CHILD | BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDC_SETPASSWORD, "BUTTON", "&Setze Kennwort...", 104, 78, 72, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP},
};

// The information box.
static const DLGITEMTEMPLATE AboutItems[] = {
    {-1, "STATIC", "", 43, 3, 162, 16, CHILD | SS_BLACKFRAME},
    {-1, "STATIC", "T E L V O R A", 47, 7, 154, 8, CHILD | SS_CENTER | WS_GROUP},
    {-1, "STATIC", "Lumo 5, ein Bildschirmschoner der Sammlung Telvora", 8, 19, 232, 16, CHILD | SS_CENTER | WS_GROUP},
    {-1, "STATIC", "Version " LUMO5_VERSION " f\xFC" "r Windows 3.1", 8, 35, 232, 8, CHILD | SS_CENTER | WS_GROUP},
    {-1, "STATIC", "", 6, 44, 236, 118, CHILD | SS_GRAYFRAME},
    {-1, "STATIC",
     "Zuerst verwandelt Lumo 5 das Bild des Desktops mit einem von dreizehn \xDC" "berg\xE4" "ngen in Schwarz.",
     8, 46, 232, 26, CHILD | SS_LEFT | WS_GROUP},
    {-1, "STATIC", "Dann wandert ein Viereck in wechselnder Farbe an den R\xE4" "ndern entlang.", 8, 72, 232, 18,
     CHILD | SS_LEFT | WS_GROUP},
    {-1, "STATIC", "Eine Taste, eine Maustaste oder eine Mausbewegung beendet ihn.", 8, 90, 232, 18,
     CHILD | SS_LEFT | WS_GROUP},
    {-1, "STATIC", "Mit dem Kennwortschutz fragt er vorher nach dem Kennwort.", 8, 108, 232, 18,
     CHILD | SS_LEFT | WS_GROUP},
    {-1, "STATIC", "Einstellungen: Zeitintervall und Kennwort.", 8, 126, 232, 10, CHILD | SS_LEFT | WS_GROUP},
    {-1, "STATIC",
     "Den \xDC" "bergang w\xE4" "hlen alle Bildschirmschoner der Sammlung gemeinsam: \"introType\" im Abschnitt "
     "\"Screen Saver.Telvora\".",
     8, 136, 232, 24, CHILD | SS_LEFT | WS_GROUP},
    {IDOK, "BUTTON", "&OK", 104, 168, 40, 14, CHILD | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

// The password prompt.
static const DLGITEMTEMPLATE PromptItems[] = {
    {IDC_ALERTICON, "STATIC", "", 4, 4, 32, 32, CHILD | SS_ICON},
    {-1, "STATIC",
     "Der Bildschirmschoner, den Sie verwenden, verf\xFC" "gt \xFC" "ber einen Kennwortschutz.\n\nGeben Sie bitte "
     "das Kennwort ein.",
     38, 4, 140, 40, CHILD | SS_LEFT | WS_GROUP},
    {IDC_PASSWORDLABEL, "STATIC", "&Kennwort:", 14, 50, 50, 8, CHILD | SS_LEFT | WS_GROUP},
    {IDC_PASSWORD, "EDIT", "", 68, 48, 80, 12, CHILD | ES_LEFT | ES_PASSWORD | WS_BORDER | WS_TABSTOP},
    {IDOK, "BUTTON", "&OK", 48, 66, 40, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "&Abbruch", 94, 66, 40, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP},
};

// The wrong-password notice.
static const DLGITEMTEMPLATE NoticeItems[] = {
    {IDC_ALERTICON, "STATIC", "", 4, 4, 32, 32, CHILD | SS_ICON},
    {-1, "STATIC", "Falsches Kennwort!\n\nPr\xFC" "fen Sie bitte das Kennwort und versuchen Sie es erneut.", 38, 4,
     140, 40, CHILD | SS_LEFT | WS_GROUP},
    {IDOK, "BUTTON", "&OK", 67, 52, 40, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
};

// The change-password dialog.
static const DLGITEMTEMPLATE ChangeItems[] = {
    {IDC_OLDLABEL, "STATIC", "Altes &Kennwort:", 4, 4, 80, 8, CHILD | SS_LEFT | WS_GROUP},
    {IDC_OLDPASSWORD, "EDIT", "", 88, 2, 82, 12, CHILD | ES_LEFT | ES_PASSWORD | WS_BORDER | WS_TABSTOP},
    {IDC_NEWLABEL, "STATIC", "&Neues Kennwort:", 4, 18, 80, 8, CHILD | SS_LEFT | WS_GROUP},
    {IDC_NEWPASSWORD, "EDIT", "", 88, 16, 82, 12, CHILD | ES_LEFT | ES_PASSWORD | WS_BORDER | WS_TABSTOP},
    {IDC_CONFIRMLABEL, "STATIC", "Kontroll&eingabe:", 4, 32, 80, 8, CHILD | SS_LEFT | WS_GROUP},
    {IDC_CONFIRMPASSWORD, "EDIT", "", 88, 30, 82, 12, CHILD | ES_LEFT | ES_PASSWORD | WS_BORDER | WS_TABSTOP},
    {IDOK, "BUTTON", "&OK", 44, 60, 40, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "&Abbruch", 90, 60, 40, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP},
};

// Yields two initialisers, the array and its number of elements; ConfigureItems gives 9. It needs
// the array itself, since sizeof on a pointer would give a wrong count.
#define ITEMS(a) a, sizeof(a) / sizeof(a[0])

// Position and size are in dialog units, and the controls have to stay inside the frame: in the
// configuration dialog the group box ends at 4 + 176 = 180 of 184 across and 66 + 32 = 98 of 100
// down. The captions of the prompt and the notice are replaced by SaverTitle when they open; the
// others stay as given here.
static const DLGTEMPLATE Dialogs[] = {
    {DLG_CONFIGURE, DIALOG_STYLE, 8, 16, 184, 100, "Telvora: Lumo 5", 8, "Arial", ITEMS(ConfigureItems)},
    {DLG_ABOUT, DIALOG_STYLE, 8, 16, 248, 188, "TELVORA - Information", 8, "Arial", ITEMS(AboutItems)},
    {DLG_GETPASSWORD, HIDDEN_DIALOG_STYLE, 8, 16, 182, 84, "TELVORA-Bildschirmschoner", 8, "Arial", ITEMS(PromptItems)},
    {DLG_INVALIDPASSWORD, HIDDEN_DIALOG_STYLE, 8, 16, 174, 70, "TELVORA-Bildschirmschoner", 8, "Arial", ITEMS(NoticeItems)},
    {DLG_CHANGEPASSWORD, HIDDEN_DIALOG_STYLE, 8, 16, 174, 78, "\xC4" "ndere Kennwort...", 8, "Arial", ITEMS(ChangeItems)},
};

// The procedures that Windows calls back, with their ordinals. The names are in capitals because
// the Pascal convention turns symbols into upper case. A procedure added here also needs _export
// on its definition, as these seven have, and an ordinal of its own.
static const EXPORTENTRY Exports[] = {
    {"SCREENSAVERPROC", 1, (FARPROC)SCREENSAVERPROC},
    {"SCREENSAVERCONFIGUREDIALOG", 2, (FARPROC)SCREENSAVERCONFIGUREDIALOG},
    {"ABOUTDLGPROC", 3, (FARPROC)ABOUTDLGPROC},
    {"DLGGETPASSWORD", 4, (FARPROC)DLGGETPASSWORD},
    {"DLGINVALIDPASSWORD", 5, (FARPROC)DLGINVALIDPASSWORD},
    {"DLGCHANGEPASSWORD", 6, (FARPROC)DLGCHANGEPASSWORD},
    {"HELPMESSAGEFILTERHOOKFUNCTION", 7, (FARPROC)HELPMESSAGEFILTERHOOKFUNCTION},
};

// The description matters beyond this module: Windows recognises a saver by the SCRNSAVE prefix
// and lists it under the text after the colon. As each instance has its own data segment, dialog
// and hook procedures are passed through MakeProcInstance, which binds them to the right one.
// Stack and local heap share that segment with the module's variables, so raising either leaves
// less room for the rest. The counts come from sizeof and follow the tables when rows are added.
const MODULEDEFINITION ModuleDefinition = {
    "TELVORA-SCRNSAVE",
    "SCRNSAVE :Telvora Lumo 5",
    0x030A,  // Windows 3.10
    TRUE,    // protected mode only
    TRUE,    // one data segment per instance
    4000,    // local heap
    5000,    // stack
    WinMain,
    Exports,
    sizeof(Exports) / sizeof(Exports[0]),
    StringTable,
    sizeof(StringTable) / sizeof(StringTable[0]),
    Icons,
    sizeof(Icons) / sizeof(Icons[0]),
    Dialogs,
    sizeof(Dialogs) / sizeof(Dialogs[0]),
};
