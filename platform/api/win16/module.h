// What the platform's loader reads from a module image: its definition
// (name, description, exports, heap and stack) and its resources. A module
// describes itself with these records; the loader turns them into an
// instance.
#pragma once

#include "win16/types.h"

struct EXPORTENTRY {
    LPCSTR name;
    WORD ordinal;
    FARPROC proc;
};

struct STRINGRESOURCE {
    UINT id;
    LPCSTR text;  // code page 1252
};

// A 32 x 32 icon in the 16 standard colours: each row is 32 characters, a
// hex digit for a colour index or '.' for a transparent pixel.
struct ICONRESOURCE {
    UINT id;
    LPCSTR rows[32];
};

// A dialog template: the dialog's style, place and size in dialog units,
// caption and font, and its controls in tab order. A control's class is one
// of the predefined ones, named as the resource compiler names them.
struct DLGITEMTEMPLATE {
    int16_t id;
    LPCSTR className;  // "STATIC", "EDIT" or "BUTTON"
    LPCSTR text;       // code page 1252; "&" marks a mnemonic
    int16_t x, y, cx, cy;
    DWORD style;
};

struct DLGTEMPLATE {
    UINT id;
    DWORD style;
    int16_t x, y, cx, cy;
    LPCSTR caption;
    WORD pointSize;
    LPCSTR faceName;
    const DLGITEMTEMPLATE* items;
    int itemCount;
};

typedef int (*WINMAINPROC)(HINSTANCE, HINSTANCE, LPSTR, int);

struct MODULEDEFINITION {
    LPCSTR name;
    LPCSTR description;
    WORD expectedVersion;    // 0x030A for 3.10
    BOOL protectedModeOnly;
    BOOL multipleData;       // one data segment per instance
    WORD heapSize;
    WORD stackSize;
    WINMAINPROC entry;
    const EXPORTENTRY* exports;
    int exportCount;
    const STRINGRESOURCE* strings;
    int stringCount;
    const ICONRESOURCE* icons;
    int iconCount;
    const DLGTEMPLATE* dialogs;
    int dialogCount;
};
