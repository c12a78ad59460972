// Basic types of the 16-bit desktop platform, as the module sees them.
// Handles and WPARAM are 16 bits, LPARAM/LRESULT and styles 32 bits; far
// pointers are ordinary pointers here.
#pragma once

#include <cstdint>

#define FAR
#define NEAR
#define PASCAL
#define WINAPI
#define CALLBACK
#define _export

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint16_t UINT;
typedef int16_t INT16;
typedef int32_t LONG;
typedef uint16_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;
typedef uint32_t COLORREF;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

typedef WORD HANDLE;
typedef WORD HWND;
typedef WORD HINSTANCE;
typedef WORD HMODULE;
typedef WORD HDC;
typedef WORD HGDIOBJ;
typedef WORD HPEN;
typedef WORD HBRUSH;
typedef WORD HICON;
typedef WORD HCURSOR;
typedef WORD HMENU;
typedef WORD ATOM;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#ifndef NULL
#define NULL 0
#endif

// A procedure instance: the generic far code pointer. Callers cast it to the
// shape the receiving call expects, as they did on the platform.
typedef void (*FARPROC)();
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (*HOOKPROC)(int, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);

struct POINT {
    int16_t x;
    int16_t y;
};
typedef POINT* LPPOINT;

struct RECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};
typedef RECT* LPRECT;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

#define LOWORD(l) ((WORD)((DWORD)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKELPARAM(lo, hi) MAKELONG(lo, hi)
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))

// A far pointer travels in an LPARAM as selector:offset; this resolves it to
// the memory it addresses (what loading a segment register did).
LPVOID FarPointer(LPARAM l);
