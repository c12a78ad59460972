// GDI: device contexts, pens, brushes, lines, rectangles and block transfers
// on the one screen surface.
#pragma once

#include "win16/types.h"

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13

// Pen styles.
#define PS_SOLID 0
#define PS_NULL 5

// Brush styles and hatches.
#define BS_SOLID 0
#define BS_HOLLOW 1
// The same value as BS_HOLLOW, so a switch on lbStyle can have a case for only one of them.
#define BS_NULL 1
#define BS_HATCHED 2
#define HS_CROSS 4

// Raster operations.
#define SRCCOPY 0x00CC0020L
#define SRCAND 0x008800C6L
// With SRCAND this draws a shape with transparent parts: AND a mask that is black where the shape
// goes, then XOR the picture, black outside the shape.
#define SRCINVERT 0x00660046L
#define MERGECOPY 0x00C000CAL

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Read as an HS_ value only when lbStyle is BS_HATCHED.
    int16_t lbHatch;
};

HGDIOBJ WINAPI GetStockObject(int fnObject);
HPEN WINAPI CreatePen(int fnPenStyle, int nWidth, COLORREF clrref);
HBRUSH WINAPI CreateSolidBrush(COLORREF clrref);
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lplb);
// Returns the object that was selected before; select it back before deleting the new one.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ hgdiobj);
BOOL WINAPI DeleteObject(HGDIOBJ hgdiobj);

BOOL WINAPI Polyline(HDC hdc, const POINT* lppt, int cPoints);
// The right and bottom edges are exclusive: 0, 0, 10, 10 covers pixels 0 to 9.
BOOL WINAPI Rectangle(HDC hdc, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);
BOOL WINAPI BitBlt(HDC hdcDest, int nXDest, int nYDest, int nWidth, int nHeight, HDC hdcSrc, int nXSrc,
                   int nYSrc, DWORD dwRop);
BOOL WINAPI StretchBlt(HDC hdcDest, int nXOriginDest, int nYOriginDest, int nWidthDest, int nHeightDest,
                       HDC hdcSrc, int nXOriginSrc, int nYOriginSrc, int nWidthSrc, int nHeightSrc,
                       DWORD dwRop);
