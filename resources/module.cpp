// The module definition and the resources: string table and icon 100.
// Texts are in code page 1252.
#include "shell/lumo5.h"

// Holds the constant tables of strings, icons and exported procedures and ties them together in
// ModuleDefinition, beside WinMain and the memory sizes. Nothing here runs; the static tables are
// reached through the pointers and row counts in that one structure. Strings and icons are keyed
// by number, so an id must stay put when its text changes. A literal is split after \xFC because a
// hex escape swallows all hex digits that follow, such as the b and e of "berein".
static const STRINGRESOURCE StringTable[] = {
    {1000, "PWProtected"},
    {1001, "control.ini"},
    {1002, "ScreenSaver"},
    {1003, "Password"},
    {1004, "Das neue Kennwort und die Kontrolleingabe stimmen nicht \xFC" "berein.\n\nVersuchen Sie es erneut."},
    {1005, "\xC4" "ndere Kennwort..."},
    {1006, "Das alte Kennwort stimmt nicht.\n\nPr\xFC" "fen Sie die Eingabe und versuchen Sie es erneut."},
    {1007, "Screen Saver.Telvora Lum5"},
};

// A monitor showing the sweep's quadrilaterals.
static const ICONRESOURCE Icons[] = {
    {100,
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

// Each row joins a name, an ordinal and an address. The FARPROC cast hides the real signature, so
// the compiler will not notice when a procedure's parameters change.
static const EXPORTENTRY Exports[] = {
    {"SCREENSAVERPROC", 1, (FARPROC)SCREENSAVERPROC},
    {"SCREENSAVERCONFIGUREDIALOG", 2, (FARPROC)SCREENSAVERCONFIGUREDIALOG},
    {"ABOUTDLGPROC", 3, (FARPROC)ABOUTDLGPROC},
    {"DLGGETPASSWORD", 4, (FARPROC)DLGGETPASSWORD},
    {"DLGINVALIDPASSWORD", 5, (FARPROC)DLGINVALIDPASSWORD},
    {"DLGCHANGEPASSWORD", 6, (FARPROC)DLGCHANGEPASSWORD},
    {"HELPMESSAGEFILTERHOOKFUNCTION", 7, (FARPROC)HELPMESSAGEFILTERHOOKFUNCTION},
};

// The initializers are positional and must keep the field order of MODULEDEFINITION. Dividing a
// table's size by the size of one row gives its count at compile time, so an added row is counted
// without further edits.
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
};
