// The saver window procedure and the polygon sweep.
#include "shell/lumo5.h"

// Runs the saver window from a timer and draws the sweep. Each tick goes to RunIntroStep first,
// and DrawSweepStep gets it only when that returns 0. The sweep slides the four corners of a
// quadrilateral along the window edges, painting the new outline and blackening the previous one.
// Apart from WM_ERASEBKGND, messages continue to SaverDefaultProc after their handling here.
#define SWEEP_TIMER_ID 200

// Corners 0 to 3 travel along the top, right, bottom and left edges, in that order.
POINT PolygonVertices[4];
INT16 SweepPosition;
INT16 SweepInitialized;
INT16 SweepColor[3] = {64, 128, 192};
INT16 FirstEraseDone;
UINT TimerStarted;

LRESULT FAR PASCAL _export SCREENSAVERPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    RECT rc;

    switch (msg) {
    case WM_CREATE:
        LoadProfileStrings();
        ReadSaverSettings();
        TimerStarted = SetTimer(hwnd, SWEEP_TIMER_ID, TimerInterval, NULL);
        SeedRandom((WORD)crt_time(NULL));
        SweepInitialized = 0;
        SweepPosition = 0;
        FirstEraseDone = 0;
        break;
    case WM_DESTROY:
        if (TimerStarted)
            KillTimer(hwnd, SWEEP_TIMER_ID);
        break;
    case WM_ERASEBKGND:
        // The first erase is skipped so that the desktop picture stays for the intro to work on.
        if (!FirstEraseDone) {
            FirstEraseDone = 1;
        } else {
            GetClientRect(hwnd, &rc);
            FillRect((HDC)wParam, &rc, (HBRUSH)GetStockObject(BLACK_BRUSH));
        }
        return 0;
    case WM_TIMER:
        if (!RunIntroStep(hwnd))
            DrawSweepStep(hwnd);
        break;
    }
    return SaverDefaultProc(hwnd, msg, wParam, lParam);
}

static void DrawQuadrilateral(HDC hdc, const POINT* vertices, COLORREF color)
{
    POINT pts[5];
    HPEN pen, oldPen;
    int i;

    for (i = 0; i < 4; i++)
        pts[i] = vertices[i];
    // Polyline does not close a figure, so the first corner is repeated.
    pts[4] = vertices[0];
    pen = CreatePen(PS_SOLID, 1, color);
    oldPen = (HPEN)SelectObject(hdc, pen);
    Polyline(hdc, pts, 5);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}

void DrawSweepStep(HWND hwnd)
{
    RECT rc;
    POINT previous[4];
    INT16 firstTick;
    INT16 c, a, m, d;
    COLORREF color;
    HDC hdc;

    firstTick = 0;
    GetClientRect(hwnd, &rc);
    if (!SweepInitialized) {
        ResetVertices(&rc);
        SweepInitialized = 1;
        firstTick = 1;
    } else {
        // previous is filled only on this path, hence the firstTick test before it is drawn.
        AdvanceVertices(&rc, previous);
    }

    c = (INT16)(NextRandom() % 3);
    a = (INT16)NextRandom();
    m = (INT16)NextRandom();
    // d is at least 5 and at most 5 + c, so a channel grows by 0 to 6 and wraps: 254 + 4 gives 2.
    d = (INT16)(5 + m % (c + 1));
    SweepColor[c] = (INT16)((SweepColor[c] + a % d) % 256);
    color = RGB(SweepColor[0] & 0xFF, SweepColor[1] & 0xFF, SweepColor[2] & 0xFF);

    hdc = GetDC(hwnd);
    DrawQuadrilateral(hdc, PolygonVertices, color);
    if (!firstTick) {
        DrawQuadrilateral(hdc, previous, RGB(0, 0, 0));
        // The black outline cuts the new one where they cross, so the new one is drawn again.
        DrawQuadrilateral(hdc, PolygonVertices, color);
    }
    ReleaseDC(hwnd, hdc);
}

// Must run before AdvanceVertices, which changes one coordinate per corner and relies on the other
// set here.
void ResetVertices(const RECT* rc)
{
    PolygonVertices[0].x = rc->left;
    PolygonVertices[0].y = rc->top;
    PolygonVertices[1].x = (INT16)(rc->right - 1);
    PolygonVertices[1].y = rc->top;
    PolygonVertices[2].x = (INT16)(rc->right - 1);
    PolygonVertices[2].y = (INT16)(rc->bottom - 1);
    PolygonVertices[3].x = rc->left;
    PolygonVertices[3].y = (INT16)(rc->bottom - 1);
    SweepPosition = 0;
}

void AdvanceVertices(const RECT* rc, POINT* previous)
{
    INT16 w1, h1, q;
    int i;

    for (i = 0; i < 4; i++)
        previous[i] = PolygonVertices[i];
    w1 = (INT16)(rc->right - rc->left + 1);
    h1 = (INT16)(rc->bottom - rc->top + 1);
    SweepPosition++;
    if (SweepPosition >= h1) {
        ResetVertices(rc);
        return;
    }
    // The LONG product avoids 16-bit overflow. At 640 by 480 and position 240, 641 * 240 / 481
    // gives q = 319, putting corner 0 at x = 319 and corner 2 at x = 321.
    q = (INT16)((LONG)w1 * SweepPosition / h1);
    PolygonVertices[0].x = q;
    PolygonVertices[2].x = (INT16)(rc->right - q);
    PolygonVertices[1].y = SweepPosition;
    PolygonVertices[3].y = (INT16)(rc->bottom - SweepPosition);
}
