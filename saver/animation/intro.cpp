// The intro transitions that turn the desktop picture into black, one step
// per timer tick, before the sweep starts.
#include "shell/lumo5.h"

// Picks one effect on the first tick and then draws a single step of it per call to RunIntroStep.
// DispatchIntroEffect maps the chosen number to an effect, which keeps its progress in IntroStep
// and clears IntroActive once it has nothing left to draw. RunIntroStep sees the cleared flag,
// fills the client area with black and from the next tick returns 0, which hands the ticks to the
// sweep. The progress variables are not reset here, so an intro plays once per run.
#define INTRO_NOT_CHOSEN 0xED99

// 0 to 12 select an effect; any other chosen value ends the intro at once with the black fill.
WORD IntroType = INTRO_NOT_CHOSEN;
WORD IntroActive;
// The unit depends on the effect: a tick count or inset in most, the coordinate of the moving edge
// in IntroSlide.
INT16 IntroStep;
WORD IntroStarted;

// MERGECOPY combines the source with the brush selected in the DC. IntroBlockCopy selects none, so
// the brush hdc already carries takes part.
static const DWORD BlockCopyRops[4] = {SRCCOPY, SRCAND, SRCINVERT, MERGECOPY};

// Rectangle fills its inside with the current brush; a hollow one leaves the picture there intact.
// GDI ignores color and hatch for BS_HOLLOW. The caller must delete the brush.
static HBRUSH CreateHollowBrush(void)
{
    LOGBRUSH lb;

    lb.lbStyle = BS_HOLLOW;
    lb.lbColor = 0;
    lb.lbHatch = HS_CROSS;
    return CreateBrushIndirect(&lb);
}

// The side of a random square: 64..128, but never more than the client
// area holds, so that the placement ranges below stay at least 1 wide.
static INT16 RandomSide(const RECT* rc)
{
    INT16 s;

    s = (INT16)(NextRandom() % 65 + 64);
    // Both limits apply in turn: in a client area of 100 by 40, a draw of 120 becomes 100 and then
    // 40.
    if (s > rc->right - rc->left)
        s = (INT16)(rc->right - rc->left);
    if (s > rc->bottom - rc->top)
        s = (INT16)(rc->bottom - rc->top);
    return s;
}

// Variant 0 draws one outline per tick, moving inwards until opposite sides meet: 240 ticks at 640
// by 480. Variant 1 needs 32 ticks, each drawing nested outlines 32 pixels apart, so tick 0 covers
// insets 0, 32, 64 and tick 1 covers 1, 33, 65.
void IntroFrames(WORD variant, const RECT* rc, HDC hdc)
{
    HPEN pen, oldPen;
    HBRUSH brush, oldBrush;
    INT16 g, x1, y1, x2, y2;

    g = IntroStep;
    if (variant == 0) {
        if (!(rc->right - g > rc->left + g && rc->top + g < rc->bottom - g)) {
            IntroActive = 0;
            return;
        }
    } else if (g >= 32) {
        IntroActive = 0;
        return;
    }
    pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    brush = CreateHollowBrush();
    oldPen = (HPEN)SelectObject(hdc, pen);
    oldBrush = (HBRUSH)SelectObject(hdc, brush);
    if (variant == 0) {
        Rectangle(hdc, rc->left + g, rc->top + g, rc->right - g, rc->bottom - g);
    } else {
        x1 = (INT16)(rc->left + g);
        y1 = (INT16)(rc->top + g);
        x2 = (INT16)(rc->right - g);
        y2 = (INT16)(rc->bottom - g);
        while (x2 >= x1 && y1 <= y2) {
            Rectangle(hdc, x1, y1, x2, y2);
            x1 += 32;
            y1 += 32;
            x2 -= 32;
            y2 -= 32;
        }
    }
    // A GDI object must not be deleted while selected into a DC, so the old pen and brush go back
    // first. The other effects keep the same order.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    IntroStep++;
}

// The 128 squares may overlap and leave gaps; the final fill in RunIntroStep covers what remains.
void IntroSquares(const RECT* rc, HDC hdc)
{
    HPEN pen, oldPen;
    HBRUSH brush, oldBrush;
    INT16 s, x, y;

    if (IntroStep >= 128) {
        IntroActive = 0;
        return;
    }
    s = RandomSide(rc);
    // The + 1 makes the last position reachable and keeps the divisor above zero. With width 640
    // and s = 100, x runs from 0 to 540; with s equal to the width, x is the left edge.
    x = (INT16)(NextRandom() % (rc->right - rc->left - s + 1) + rc->left);
    y = (INT16)(NextRandom() % (rc->bottom - rc->top - s + 1) + rc->top);
    pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    brush = CreateSolidBrush(RGB(0, 0, 0));
    oldPen = (HPEN)SelectObject(hdc, pen);
    oldBrush = (HBRUSH)SelectObject(hdc, brush);
    Rectangle(hdc, x, y, x + s, y + s);
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    IntroStep++;
}

// Directions 0 to 3 grow the black area from the top, bottom, left and right, pushing the
// remaining picture ahead of it. Steps are 4 pixels vertically and 8 horizontally, so 480 rows
// take 120 ticks and 640 columns take 80.
void IntroSlide(WORD direction, const RECT* rc, HDC hdc)
{
    HPEN pen, oldPen;
    HBRUSH brush, oldBrush;
    INT16 g, w, h;

    // A separate flag is needed because 0 is also a valid edge position.
    if (!IntroStarted) {
        IntroStarted = 1;
        switch (direction) {
        case 0: IntroStep = rc->top; break;
        case 1: IntroStep = rc->bottom; break;
        case 2: IntroStep = rc->left; break;
        default: IntroStep = rc->right; break;
        }
    }
    g = IntroStep;
    if ((direction == 0 && !(g < rc->bottom)) || (direction == 1 && !(g > rc->top)) ||
        (direction == 2 && !(g < rc->right)) || (direction == 3 && !(g > rc->left))) {
        IntroActive = 0;
        return;
    }
    w = (INT16)(rc->right - rc->left);
    h = (INT16)(rc->bottom - rc->top);
    pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    brush = CreateSolidBrush(RGB(0, 0, 0));
    oldPen = (HPEN)SelectObject(hdc, pen);
    oldBrush = (HBRUSH)SelectObject(hdc, brush);
    switch (direction) {
    case 0:
        // The copy must come before the rectangle, which blackens rows that are still part of the
        // source.
        BitBlt(hdc, rc->left, g + 4, w, h - g - 4, hdc, rc->left, g, SRCCOPY);
        Rectangle(hdc, rc->left, g, rc->right, g + 4);
        IntroStep = (INT16)(g + 4);
        break;
    case 1:
        BitBlt(hdc, rc->left, rc->top, w, g - rc->top - 4, hdc, rc->left, rc->top + 4, SRCCOPY);
        Rectangle(hdc, rc->left, g - 4, rc->right, g);
        IntroStep = (INT16)(g - 4);
        break;
    case 2:
        BitBlt(hdc, g + 8, rc->top, w - g - 8, h, hdc, g, rc->top, SRCCOPY);
        Rectangle(hdc, g, rc->top, g + 8, rc->bottom);
        IntroStep = (INT16)(g + 8);
        break;
    default:
        BitBlt(hdc, rc->left, rc->top, g - rc->left - 8, h, hdc, rc->left + 8, rc->top, SRCCOPY);
        Rectangle(hdc, g - 8, rc->top, g, rc->bottom);
        IntroStep = (INT16)(g - 8);
        break;
    }
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void IntroBlockCopy(WORD operation, const RECT* rc, HDC hdc)
{
    INT16 s, xs, ys, xd, yd;

    // Counting before the test gives 127 copies, not 128.
    IntroStep++;
    if (IntroStep >= 128) {
        IntroActive = 0;
        return;
    }
    s = RandomSide(rc);
    xs = (INT16)(NextRandom() % (rc->right - rc->left - s + 1) + rc->left);
    ys = (INT16)(NextRandom() % (rc->bottom - rc->top - s + 1) + rc->top);
    xd = (INT16)(NextRandom() % (rc->right - rc->left - s + 1) + rc->left);
    yd = (INT16)(NextRandom() % (rc->bottom - rc->top - s + 1) + rc->top);
    BitBlt(hdc, xd, yd, s, s, hdc, xs, ys, BlockCopyRops[operation & 3]);
}

// Shrinks the picture by 32 pixels on each side per tick, starting at g = 32. At 640 by 480 the
// first tick squeezes 639 by 479 pixels into 575 by 415, and the eighth finds g = 256 too large
// and stops.
void IntroZoom(const RECT* rc, HDC hdc)
{
    HPEN pen, oldPen;
    HBRUSH brush, oldBrush;
    INT16 g, i, w, h;

    IntroStep = (INT16)(IntroStep + 32);
    g = IntroStep;
    if (rc->right - g <= rc->left + g || rc->top + g >= rc->bottom - g) {
        IntroActive = 0;
        return;
    }
    w = (INT16)(rc->right - rc->left);
    h = (INT16)(rc->bottom - rc->top);
    StretchBlt(hdc, rc->left + g, rc->top + g, w - 2 * g - 1, h - 2 * g - 1, hdc, rc->left + g - 32,
               rc->top + g - 32, w - 2 * g + 63, h - 2 * g + 63, SRCCOPY);
    pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    brush = CreateHollowBrush();
    oldPen = (HPEN)SelectObject(hdc, pen);
    oldBrush = (HBRUSH)SelectObject(hdc, brush);
    // Blackens the ring the shrunken picture has left, insets g - 32 to g - 1. Done earlier, the
    // ring would be stretched into the picture.
    for (i = (INT16)(g - 32); i <= g - 1; i++)
        Rectangle(hdc, rc->left + i, rc->top + i, rc->right - i, rc->bottom - i);
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// Shifts a random span of columns down by 1 to 8 pixels and blackens the gap at the top. With a =
// 400, b = 100 and h = 5, columns 100 to 399 move and rows 0 to 4 turn black. The literal 0 origin
// relies on GetClientRect returning left and top as 0.
void IntroMelt(const RECT* rc, HDC hdc)
{
    HPEN pen, oldPen;
    HBRUSH brush, oldBrush;
    INT16 h, a, b, x1, x2;

    if (IntroStep >= 384) {
        IntroActive = 0;
        return;
    }
    IntroStep++;
    h = (INT16)(NextRandom() % 8 + 1);
    a = (INT16)(NextRandom() % (rc->right - rc->left + 1));
    b = (INT16)(NextRandom() % (rc->right - rc->left + 1));
    x1 = a < b ? a : b;
    x2 = a < b ? b : a;
    pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    brush = CreateSolidBrush(RGB(0, 0, 0));
    oldPen = (HPEN)SelectObject(hdc, pen);
    oldBrush = (HBRUSH)SelectObject(hdc, brush);
    BitBlt(hdc, x1, h, x2 - x1, (rc->bottom - rc->top) - h, hdc, x1, 0, SRCCOPY);
    Rectangle(hdc, x1, 0, x2, h);
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void DispatchIntroEffect(HDC hdc, const RECT* rc)
{
    WORD type;

    type = IntroType;
    // Catches 13 and also negative remainders: a setting of -5 becomes 65531 as a WORD.
    if (type > 12) {
        IntroActive = 0;
        return;
    }
    switch (type) {
    case 0:
    case 1: IntroFrames(type, rc, hdc); break;
    case 2: IntroSquares(rc, hdc); break;
    case 3:
    case 4:
    case 5:
    case 6: IntroSlide((WORD)(type - 3), rc, hdc); break;
    case 7:
    case 8:
    case 9:
    case 10: IntroBlockCopy((WORD)(type - 7), rc, hdc); break;
    case 11: IntroZoom(rc, hdc); break;
    default: IntroMelt(rc, hdc); break;
    }
}

// Returns 1 when the intro used up this tick and 0 when the caller may draw the sweep.
WORD RunIntroStep(HWND hwnd)
{
    RECT rc;
    HDC hdc;
    INT16 v;

    if (IntroType == INTRO_NOT_CHOSEN) {
        v = (INT16)GetPrivateProfileInt(CollectionSection, IntroTypeKey, -1, ProfileFileName);
        // -3 skips the intro and the black fill. Type 0 merely replaces the marker so that the
        // profile is not read again.
        if (v == -3) {
            IntroActive = 0;
            IntroType = 0;
            return 0;
        }
        if (v == -2) {
            IntroType = 13;
        } else if (v == -1) {
            WriteProfileInt(CollectionSection, IntroTypeKey, -1);
            // 13 is among the results, so a random choice can also go straight to black.
            IntroType = (WORD)(NextRandom() % 14);
        } else {
            IntroType = (WORD)(INT16)(v % 14);
        }
        IntroActive = 1;
    }
    if (!IntroActive)
        return 0;
    GetClientRect(hwnd, &rc);
    hdc = GetDC(hwnd);
    // ShowCursor keeps a counter, so this call and the one below must stay paired on every path.
    ShowCursor(FALSE);
    DispatchIntroEffect(hdc, &rc);
    if (!IntroActive)
        FillRect(hdc, &rc, (HBRUSH)GetStockObject(BLACK_BRUSH));
    ShowCursor(TRUE);
    ReleaseDC(hwnd, hdc);
    return 1;
}
