// Drawing objects and drawing on the screen surface through device contexts.
#include <algorithm>

#include "platform/gdi/canvas.h"
#include "platform/system.h"

using platform::Canvas;
using platform::DeviceContext;
using platform::GdiObject;
using platform::Rect;
using platform::Region;
using platform::Rop;
using platform::Surface;
using platform::System;

namespace {

DeviceContext* Dc(System& s, HDC h) {
    auto it = s.gdi.dcs.find(h);
    return it == s.gdi.dcs.end() ? nullptr : &it->second;
}

GdiObject* Obj(System& s, HGDIOBJ h) {
    auto it = s.gdi.objects.find(h);
    return it == s.gdi.objects.end() ? nullptr : &it->second;
}

// The colour a brush paints with, or nothing for a hollow brush.
bool BrushPixel(const GdiObject* b, uint32_t& px) {
    if (!b || b->kind != GdiObject::Kind::Brush || b->style == BS_HOLLOW) return false;
    px = platform::PixelFromColor(b->color);
    return true;
}

bool PenPixel(const GdiObject* p, uint32_t& px) {
    if (!p || p->kind != GdiObject::Kind::Pen || p->style == PS_NULL) return false;
    px = platform::PixelFromColor(p->color);
    return true;
}

HGDIOBJ NewObject(System& s, GdiObject o) {
    HGDIOBJ h = s.NewHandle();
    platform::PlaceInSpare(s.gdi.objects, s.gdi.spare_objects, h, o);
    return h;
}

}  // namespace

HGDIOBJ WINAPI GetStockObject(int index) {
    System& s = System::Current();
    if (index < 0 || index > SYSTEM_FONT || (index > NULL_PEN && index != SYSTEM_FONT)) return 0;
    return s.gdi.stock_objects[index].handle;
}

HPEN WINAPI CreatePen(int style, int, COLORREF color) {
    // Every pen of this system is one pixel wide.
    return NewObject(System::Current(), GdiObject{GdiObject::Kind::Pen, style == PS_NULL ? PS_NULL : PS_SOLID,
                                                   color & 0xFFFFFF, false, 0});
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    return NewObject(System::Current(), GdiObject{GdiObject::Kind::Brush, BS_SOLID, color & 0xFFFFFF, false, 0});
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return 0;
    // Hatched brushes paint in their colour: nothing here draws hatches.
    int style = lb->lbStyle == BS_HOLLOW ? BS_HOLLOW : BS_SOLID;
    return NewObject(System::Current(), GdiObject{GdiObject::Kind::Brush, style, lb->lbColor & 0xFFFFFF, false, 0});
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    System& s = System::Current();
    DeviceContext* dc = Dc(s, hdc);
    GdiObject* o = Obj(s, h);
    if (!dc || !o) return 0;
    // Each kind has a slot of its own: selecting one leaves the others.
    DeviceContext::Selected& slot = o->kind == GdiObject::Kind::Pen     ? dc->pen
                                    : o->kind == GdiObject::Kind::Brush ? dc->brush
                                                                        : dc->font;
    const HGDIOBJ prev = slot.handle;
    if (slot.object) slot.object->selected--;
    slot = {h, o};
    o->selected++;
    return prev;
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
    System& s = System::Current();
    auto it = s.gdi.objects.find(h);
    if (it == s.gdi.objects.end()) return FALSE;
    if (it->second.stock) return TRUE;  // stock objects are never deleted
    if (it->second.selected > 0) return FALSE;
    s.gdi.spare_objects.Keep(s.gdi.objects.extract(it));
    s.FreeHandle(h);
    return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int n) {
    System& s = System::Current();
    DeviceContext* dc = Dc(s, hdc);
    if (!dc || !pts || n < 2) return FALSE;
    uint32_t px = 0;
    if (!PenPixel(dc->pen.object, px)) return TRUE;
    Canvas canvas = s.Draw();
    for (int i = 0; i + 1 < n; ++i)
        canvas.Line(dc->clip, pts[i].x + dc->origin_x, pts[i].y + dc->origin_y, pts[i + 1].x + dc->origin_x,
                    pts[i + 1].y + dc->origin_y, px);
    return TRUE;
}

BOOL WINAPI Rectangle(HDC hdc, int l, int t, int r, int b) {
    System& s = System::Current();
    DeviceContext* dc = Dc(s, hdc);
    if (!dc) return FALSE;
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    if (r == l || b == t) return TRUE;
    l += dc->origin_x, r += dc->origin_x, t += dc->origin_y, b += dc->origin_y;
    uint32_t pen = 0, brush = 0;
    bool has_pen = PenPixel(dc->pen.object, pen);
    bool has_brush = BrushPixel(dc->brush.object, brush);
    Canvas canvas = s.Draw();
    if (has_pen && has_brush && pen == brush) {
        // Outline and inside alike: one walk over the rows.
        canvas.Fill(dc->clip, {l, t, r, b}, pen);
        return TRUE;
    }
    if (has_brush) {
        // Inside the outline; without a pen the area is one pixel smaller
        // on the right and at the bottom.
        Rect in = has_pen ? Rect{l + 1, t + 1, r - 1, b - 1} : Rect{l, t, r - 1, b - 1};
        canvas.Fill(dc->clip, in, brush);
    }
    if (has_pen) canvas.Frame(dc->clip, {l, t, r, b}, pen);
    return TRUE;
}

int WINAPI FillRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
    System& s = System::Current();
    DeviceContext* dc = Dc(s, hdc);
    if (!dc || !rc) return 0;
    uint32_t px = 0;
    if (!BrushPixel(Obj(s, hbr), px)) return 1;
    Rect r{rc->left + dc->origin_x, rc->top + dc->origin_y, rc->right + dc->origin_x, rc->bottom + dc->origin_y};
    s.Draw().Fill(dc->clip, r, px);
    return 1;
}

BOOL WINAPI BitBlt(HDC hdcDest, int x, int y, int w, int h, HDC hdcSrc, int xs, int ys, DWORD rop) {
    System& s = System::Current();
    DeviceContext* d = Dc(s, hdcDest);
    DeviceContext* src = Dc(s, hdcSrc);
    if (!d || !src) return FALSE;
    if (w <= 0 || h <= 0) return TRUE;
    Surface& scr = s.Screen();
    Rect dst{x + d->origin_x, y + d->origin_y, x + d->origin_x + w, y + d->origin_y + h};
    int shift_x = (xs + src->origin_x) - dst.left;
    int shift_y = (ys + src->origin_y) - dst.top;
    // Only pixels whose source lies on the screen are transferred.
    dst = dst.Intersect(scr.Bounds().Offset(-shift_x, -shift_y));
    // A clip of one rectangle (a window nothing covers) makes one block,
    // without a region built for it.
    const bool one = d->clip.Rects().size() == 1;
    Region area;
    if (one)
        dst = dst.Intersect(d->clip.Rects()[0]);
    else
        area = Region(dst), area.Intersect(d->clip);
    if (one ? dst.Empty() : area.Empty()) return TRUE;
    uint32_t pat = 0;
    Rop op;
    switch (rop) {
        case SRCCOPY: op = Rop::Copy; break;
        case SRCAND: op = Rop::And; break;
        case SRCINVERT: op = Rop::Xor; break;
        case MERGECOPY:
            op = Rop::Merge;
            if (!BrushPixel(d->brush.object, pat)) pat = 0;
            break;
        default: return FALSE;
    }
    if (one)
        s.Draw().Move(dst, shift_x, shift_y, op, pat);
    else
        s.Draw().Move(area, shift_x, shift_y, op, pat);
    return TRUE;
}

// The default stretching mode of a fresh context keeps dark pixels when
// shrinking: the source pixels merged into one destination pixel are ANDed.
// Growing repeats pixels.
BOOL WINAPI StretchBlt(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
                       DWORD rop) {
    System& s = System::Current();
    DeviceContext* d = Dc(s, hdcDest);
    DeviceContext* src = Dc(s, hdcSrc);
    if (!d || !src || rop != SRCCOPY) return FALSE;
    if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return TRUE;
    xd += d->origin_x, yd += d->origin_y, xs += src->origin_x, ys += src->origin_y;
    const Rect dst{xd, yd, xd + wd, yd + hd};
    Region area(dst);
    area.Intersect(d->clip);
    if (area.Empty()) return TRUE;
    s.Draw().Stretch(area, dst, Rect{xs, ys, xs + ws, ys + hs});
    return TRUE;
}
