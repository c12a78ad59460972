// What the platform's loader reads from a module image: its definition
// (name, description, exports, heap and stack) and its resources. A module
// describes itself with these records; the loader turns them into an
// instance.
#pragma once

#include "platform/types.h"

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
};
