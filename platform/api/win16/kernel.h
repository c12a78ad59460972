// KERNEL: profile files, procedure instances, module look-ups, strings,
// and the C run-time's calendar clock.
#pragma once

#include "win16/types.h"

UINT WINAPI GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault, LPCSTR lpszFilename);
int WINAPI GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                   LPSTR lpszReturnBuffer, int cbReturnBuffer, LPCSTR lpszFilename);
BOOL WINAPI WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                      LPCSTR lpszFilename);

FARPROC WINAPI MakeProcInstance(FARPROC lpProc, HINSTANCE hinst);
void WINAPI FreeProcInstance(FARPROC lpProc);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpszProcName);

int WINAPI lstrlen(LPCSTR lpszString);

// The C run-time's time(): whole seconds since 1970-01-01 00:00 UTC.
LONG crt_time(LONG* t);
