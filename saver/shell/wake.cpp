// Default handling of the saver window: which input wakes the saver, and
// the attempt to close it.
#include "shell/lumo5.h"

// Sorts the saver window's messages into those that wake it and those that do not. Keys and
// buttons go straight to CloseAttempt, while mouse moves and deactivation pass MovementCheck
// first. An accepted wake posts WM_CLOSE, whose default handling destroys the window, and
// WM_DESTROY then ends the message loop.
WORD CloseInProgress;
WORD MouseBaselineValid;
POINT MouseBaseline;

static LRESULT CloseAttempt(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (CloseInProgress)
        return 0;
    // Set before the password check, so wake input arriving while that runs is dropped above. It
    // stays set after success, so no second WM_CLOSE is posted.
    CloseInProgress = 1;
    if (VerifyPasswordOnWake(SaverWindowHandle)) {
        PostMessage(hwnd, WM_CLOSE, 0, 0);
    } else {
        CloseInProgress = 0;
        SetFocus(hwnd);
        // After a refused mouse wake the next check records the cursor's place afresh.
        if (msg == WM_MOUSEMOVE)
            MouseBaselineValid = 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

static LRESULT MovementCheck(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    POINT pt;
    INT16 dx, dy;

    if (!MouseBaselineValid) {
        GetCursorPos(&MouseBaseline);
        MouseBaselineValid = 1;
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    GetCursorPos(&pt);
    dx = (INT16)(pt.x - MouseBaseline.x);
    if (dx < 0)
        dx = (INT16)-dx;
    dy = (INT16)(pt.y - MouseBaseline.y);
    if (dy < 0)
        dy = (INT16)-dy;
    // 2 across and 1 down make 3 and are ignored; 2 and 2 make 4 and wake. The baseline stays put,
    // so slow drift adds up.
    if ((INT16)(dx + dy) <= 3)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    return CloseAttempt(hwnd, msg, wParam, lParam);
}

static void CursorNudge(void)
{
    POINT p, q;

    GetCursorPos(&p);
    p.x += 1;
    p.y += 1;
    SetCursorPos(p.x, p.y);
    GetCursorPos(&q);
    if (q.x != p.x && q.y != p.y)
        p.x -= 2;
    p.y -= 2;
    SetCursorPos(p.x, p.y);
}

LRESULT SaverDefaultProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
        if (wParam == 0)
            return MovementCheck(hwnd, msg, wParam, lParam);
        break;
    case WM_SETCURSOR:
        SetCursor(0);
        break;
    case WM_NCACTIVATE:
        // Returning 0 refuses the change to inactive until a close is under way.
        if (wParam == 0 && !CloseInProgress)
            return 0;
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return CloseAttempt(hwnd, msg, wParam, lParam);
    case WM_SYSCOMMAND:
        if (wParam == SC_SCREENSAVE || wParam == SC_CLOSE)
            return 0;
        break;
    case WM_MOUSEMOVE:
        return MovementCheck(hwnd, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        CursorNudge();
        return CloseAttempt(hwnd, msg, wParam, lParam);
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}
