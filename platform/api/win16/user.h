// USER: windows, messages, timers, hooks, the cursor, resources and text.
#pragma once

#include "win16/types.h"

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Not delivered to a window procedure: it makes GetMessage return 0, which ends the message loop.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
// Sent before WM_CREATE; WM_NCDESTROY likewise comes after WM_DESTROY, so state kept for a window
// can be needed until then.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
// Not sent by the keyboard itself: TranslateMessage posts it for a WM_KEYDOWN, so a loop without
// that call gets no characters.
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
// Comes in place of the second WM_LBUTTONDOWN, and only to windows whose class has CS_DBLCLKS.
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
// Messages from here up belong to the window's class, so one number has several meanings: 0x0400
// is BM_GETCHECK to a button, EM_GETSEL to an edit control and DM_GETDEFID to a dialog.
#define WM_USER 0x0400

// Mouse message key states (wParam).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// WM_ACTIVATE states.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// Hit-test codes (WM_NCHITTEST, WM_SETCURSOR).
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTBORDER 18
#define WM_NCLBUTTONDOWN 0x00A1

// System commands.
#define SC_SIZE 0xF000
// The system uses the low four bits of wParam itself, so mask before comparing: 0xF012 & 0xFFF0 is
// 0xF010, SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_SCREENSAVE 0xF140
#define SC_HOTKEY 0xF150

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits, WS_BORDER | WS_DLGFRAME (0x00800000 + 0x00400000). Test for a caption with (style &
// WS_CAPTION) == WS_CAPTION, since a plain border alone already gives a nonzero AND.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_SAVEBITS 0x0800

// GetWindowLong / GetWindowWord offsets.
#define GWL_WNDPROC (-4)
// Negative offsets name the window's built-in fields; offsets from 0 up address the cbWndExtra
// bytes its class asked for.
#define GWW_HINSTANCE (-6)
#define GWW_HWNDPARENT (-8)
#define GWW_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// GetSystemMetrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_PENWINDOWS 41

// Hooks.
#define WH_MSGFILTER (-1)
#define MSGF_DIALOGBOX 0
#define MSGF_MENU 2

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

// PeekMessage.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Stock icons and cursors.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
// Icons and cursors are looked up separately, so IDI_APPLICATION and IDC_ARROW can both be 32512.
// MAKEINTRESOURCE puts the number where a name pointer would go.
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDC_ARROW MAKEINTRESOURCE(32512)

#include "win16/vkeys.h"

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    // Extra bytes for each window, where cbClsExtra is shared by the whole class.
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
    HDC hdc;
    // Nonzero when the background has not been erased and the painting code must do it.
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

// Window classes and windows.
ATOM WINAPI RegisterClass(const WNDCLASS* lpWndClass);
// For a WS_CHILD window hMenu carries the child's identifier, the one GetDlgItem looks for, not a
// menu.
HWND WINAPI CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x,
                           int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                           LPVOID lpParam);
BOOL WINAPI DestroyWindow(HWND hwnd);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI ShowWindow(HWND hwnd, int nCmdShow);
LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LONG WINAPI GetWindowLong(HWND hwnd, int nIndex);
WORD WINAPI GetWindowWord(HWND hwnd, int nIndex);
void WINAPI GetClientRect(HWND hwnd, LPRECT lpRect);
void WINAPI GetWindowRect(HWND hwnd, LPRECT lpRect);
HWND WINAPI GetActiveWindow(void);
HWND WINAPI SetFocus(HWND hwnd);
HWND WINAPI GetFocus(void);
int WINAPI GetSystemMetrics(int nIndex);

// Painting.
HDC WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT* lpPaint);
// Must follow each BeginPaint, with the same PAINTSTRUCT, as it releases the device context
// obtained there.
void WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* lpPaint);
void WINAPI InvalidateRect(HWND hwnd, const RECT* lpRect, BOOL bErase);
void WINAPI ValidateRect(HWND hwnd, const RECT* lpRect);
BOOL WINAPI UpdateWindow(HWND hwnd);
HDC WINAPI GetDC(HWND hwnd);
int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
int WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);

// Messages.
BOOL WINAPI GetMessage(LPMSG lpMsg, HWND hwnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Does not wait: it returns 0 when no message fits. With PM_NOREMOVE the message stays queued and
// is found again by the next call.
BOOL WINAPI PeekMessage(LPMSG lpMsg, HWND hwnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LONG WINAPI DispatchMessage(const MSG* lpMsg);
BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns only when the window procedure has handled the message, with its result; PostMessage
// just queues it and returns.
LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int nExitCode);
UINT WINAPI RegisterWindowMessage(LPCSTR lpString);

// Timers.
UINT WINAPI SetTimer(HWND hwnd, UINT idTimer, UINT uTimeout, TIMERPROC tmprc);
BOOL WINAPI KillTimer(HWND hwnd, UINT idTimer);

// Hooks (the 3.0 style chain: the returned value is the previous hook).
FARPROC WINAPI SetWindowsHook(int idHook, FARPROC lpfn);
BOOL WINAPI UnhookWindowsHook(int idHook, FARPROC lpfn);
// Takes the address of the variable that holds the previous hook, not its value, so that variable
// must live as long as the hook is installed.
LRESULT WINAPI DefHookProc(int code, WPARAM wParam, LPARAM lParam, FARPROC FAR* lplpfnNextHook);

// Cursor.
HCURSOR WINAPI SetCursor(HCURSOR hcur);
// Moves a counter up or down rather than setting a state; the cursor shows while the counter is 0
// or more, so each hide needs one matching show.
int WINAPI ShowCursor(BOOL bShow);
void WINAPI GetCursorPos(LPPOINT lpPoint);
void WINAPI SetCursorPos(int x, int y);
HCURSOR WINAPI LoadCursor(HINSTANCE hinst, LPCSTR lpszCursor);

// Resources.
HICON WINAPI LoadIcon(HINSTANCE hinst, LPCSTR lpszIcon);
int WINAPI LoadString(HINSTANCE hinst, UINT idResource, LPSTR lpszBuffer, int cbBuffer);

// Text (code page 1252).
LPSTR WINAPI AnsiUpper(LPSTR lpszString);
int WINAPI lstrcmpi(LPCSTR lpszString1, LPCSTR lpszString2);
// Is given no buffer size, so the caller must provide room for the longest result and its
// terminating zero.
int wsprintf(LPSTR lpszOutput, LPCSTR lpszFormat, ...);

// Dialog boxes (modal).
int WINAPI DialogBox(HINSTANCE hinst, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc);
// lParamInit reaches the dialog procedure as the lParam of WM_INITDIALOG.
int WINAPI DialogBoxParam(HINSTANCE hinst, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc,
                          LPARAM lParamInit);
// nResult becomes the return value of DialogBox. The dialog goes away once its procedure has
// returned, not inside this call.
void WINAPI EndDialog(HWND hwndDlg, int nResult);

// Dialog styles.
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L

// Static control styles.
#define SS_LEFT 0x00L
#define SS_CENTER 0x01L
#define SS_ICON 0x03L
#define SS_BLACKFRAME 0x07L
#define SS_GRAYFRAME 0x08L

// Edit control styles.
#define ES_LEFT 0x0000L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L

// Button styles.
#define BS_PUSHBUTTON 0x00L
#define BS_DEFPUSHBUTTON 0x01L
// Button kinds are numbers in the low four bits, not flags: BS_GROUPBOX (7) contains the bits of 1
// and 3, so compare style & 0x0F as a whole.
#define BS_AUTOCHECKBOX 0x03L
#define BS_GROUPBOX 0x07L

// Dialog item identifiers.
#define IDOK 1
#define IDCANCEL 2

// Control and dialog messages.
#define WM_NEXTDLGCTL 0x0028
#define WM_GETDLGCODE 0x0087
#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)
#define BM_SETSTYLE (WM_USER + 4)
#define EM_GETSEL (WM_USER + 0)
#define EM_SETSEL (WM_USER + 1)
#define EM_LIMITTEXT (WM_USER + 21)
#define STM_SETICON (WM_USER + 0)
#define STM_GETICON (WM_USER + 1)
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Sits in the high word of the DM_GETDEFID answer when there is a default button, whose id is the
// low word.
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Notifications (WM_COMMAND: wParam the id, lParam the window and the code).
#define BN_CLICKED 0
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
// For window 0x0012 lParam is 0x03000012: HIWORD gives this code, LOWORD the window.
#define EN_CHANGE 0x0300

// Dialog helpers.
HWND WINAPI GetDlgItem(HWND hDlg, int id);
BOOL WINAPI SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL fSigned);
// Returns 0 for a failure as well as for a typed 0; only lpTranslated tells them apart. UINT is 16
// bits, so a signed -1 comes back as 65535.
UINT WINAPI GetDlgItemInt(HWND hDlg, int id, BOOL* lpTranslated, BOOL fSigned);
void WINAPI SetDlgItemText(HWND hDlg, int id, LPCSTR lpsz);
int WINAPI GetDlgItemText(HWND hDlg, int id, LPSTR lpsz, int cbMax);
LRESULT WINAPI SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI CheckDlgButton(HWND hDlg, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND hDlg, int id);
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND hwnd);
void WINAPI SetWindowText(HWND hwnd, LPCSTR lpsz);
int WINAPI GetWindowText(HWND hwnd, LPSTR lpsz, int cbMax);
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
// Nonzero means the message has been dealt with; passing it on to TranslateMessage and
// DispatchMessage would handle it twice.
BOOL WINAPI IsDialogMessage(HWND hDlg, LPMSG lpMsg);
BOOL WINAPI CallMsgFilter(LPMSG lpMsg, int code);
BOOL WINAPI DrawIcon(HDC hdc, int x, int y, HICON hicon);

// Message boxes.
#define MB_OK 0x0000
#define MB_ICONHAND 0x0010
#define MB_ICONQUESTION 0x0020
// The icon is a number in bits 4 to 7, not a flag: 0x0030 is also 0x0010 | 0x0020, so mask with
// 0x00F0 and compare.
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONASTERISK 0x0040
int WINAPI MessageBox(HWND hwndParent, LPCSTR lpszText, LPCSTR lpszTitle, UINT fuStyle);

// The help viewer.
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
BOOL WINAPI WinHelp(HWND hwnd, LPCSTR lpszHelpFile, UINT fuCommand, DWORD dwData);

// Menus.
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
// With fRevert FALSE it returns the window's own copy of the menu, free to change; TRUE throws
// that copy away and restores the standard one.
HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL fRevert);
// uEnable joins how the item is named with its new state: SC_CLOSE with MF_BYCOMMAND | MF_GRAYED
// greys Close by its id, while MF_BYPOSITION would make the number a zero-based position.
BOOL WINAPI EnableMenuItem(HMENU hmenu, UINT idEnableItem, UINT uEnable);
