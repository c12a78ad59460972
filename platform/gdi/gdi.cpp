// Drawing objects and drawing on the screen surface through device contexts.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/system.h"

using platform::DeviceContext;
using platform::GdiObject;
using platform::Rect;
using platform::Region;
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
bool BrushPixel(System& s, HBRUSH h, uint32_t& px) {
    GdiObject* b = Obj(s, h);
    if (!b || b->kind != GdiObject::Kind::Brush || b->style == BS_HOLLOW) return false;
    px = platform::PixelFromColor(b->color);
    return true;
}

bool PenPixel(System& s, HPEN h, uint32_t& px) {
    GdiObject* p = Obj(s, h);
    if (!p || p->kind != GdiObject::Kind::Pen || p->style == PS_NULL) return false;
    px = platform::PixelFromColor(p->color);
    return true;
}

HGDIOBJ NewObject(System& s, GdiObject o) {
    HGDIOBJ h = s.NewHandle();
    s.gdi.objects[h] = o;
    return h;
}

// One line segment in screen coordinates: from (x0, y0) included to
// (x1, y1) excluded. Every line of the system is drawn by this one routine,
// so drawing the same segment again covers exactly the same pixels.
//
// What changed is told a piece at a time, each piece ending where the line
// leaves a tile column (or row, for a steep line): a piece then lies in one
// or two tiles, which are exactly the tiles it touches.
template <bool Checked>
void Segment(Surface& scr, const Region& clip, const Rect& one, int x0, int y0, int x1, int y1, uint32_t px) {
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    constexpr int kMask = Surface::kTile - 1;
    // Along the major axis `a` (x when the line is flat), across it `b`.
    const bool flat = dx >= dy;
    const int da = flat ? dx : dy, db = flat ? dy : dx, sa = flat ? sx : sy, sb = flat ? sy : sx;
    const ptrdiff_t stride = scr.Stride();
    const ptrdiff_t step_a = flat ? sx : sy * stride, step_b = flat ? sy * stride : sx;
    int a = flat ? x0 : y0, b = flat ? y0 : x0, err = da / 2;
    // Unchecked, the line lies on the screen: a pointer steps along it.
    uint32_t* p = Checked ? nullptr : scr.Row(y0) + x0;
    int last_b = b;
    for (int i = 0; i < da;) {
        const int n = std::min(da - i, sa > 0 ? Surface::kTile - (a & kMask) : (a & kMask) + 1);
        const int first_b = b;
        if constexpr (Checked) {
            for (int k = 0; k < n; ++k) {
                const int x = flat ? a + k * sa : b, y = flat ? b : a + k * sa;
                if (one.Empty() ? clip.Contains(x, y) : one.Contains(x, y)) scr.Row(y)[x] = px;
                if ((err -= db) < 0) b += sb, err += da;
            }
        } else {
            // The bare loop: a store and a step of the pointer.
            for (int k = 0; k < n; ++k) {
                *p = px;
                p += step_a;
                if ((err -= db) < 0) p += step_b, b += sb, err += da;
            }
        }
        // The last pixel's place across: one back if the last step moved
        // across (then the error had been below db, and is now at least
        // da - db).
        last_b = b - (err >= da - db ? sb : 0);
        if constexpr (Checked) {
            if (flat)
                scr.MarkSmall(a, first_b, a, last_b);
            else
                scr.MarkSmall(first_b, a, last_b, a);
        } else if (flat) {
            scr.MarkTileAt(a, first_b);
            scr.MarkTileAt(a, last_b);
        } else {
            scr.MarkTileAt(first_b, a);
            scr.MarkTileAt(last_b, a);
        }
        a += n * sa;
        i += n;
    }
    if constexpr (!Checked) {
        // The rows from the first pixel to the last.
        if (flat)
            scr.MarkRows(y0, last_b);
        else
            scr.MarkRows(y0, a - sa);
    }
}

void DrawSegment(System& s, const DeviceContext& dc, int x0, int y0, int x1, int y1, uint32_t px) {
    if (x0 == x1 && y0 == y1) return;
    Surface& scr = s.Screen();
    Rect box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    bool reached = false, inside = false;
    for (const Rect& r : dc.clip.Rects()) {
        reached = reached || !r.Intersect(box).Empty();
        inside = inside || r.Contains(box);
    }
    if (!reached) return;
    if (inside) {
        Segment<false>(scr, dc.clip, Rect{}, x0, y0, x1, y1, px);
    } else {
        Rect one = dc.clip.Rects().size() == 1 ? dc.clip.Rects()[0] : Rect{};
        Segment<true>(scr, dc.clip, one, x0, y0, x1, y1, px);
    }
}

// Raster operations of the block transfers, on 0x00RRGGBB pixels.
enum class Rop { Copy, And, Xor, Merge };

template <Rop R>
inline uint32_t Combine(uint32_t d, uint32_t src, uint32_t pat) {
    if constexpr (R == Rop::Copy) return src;
    if constexpr (R == Rop::And) return src & d;
    if constexpr (R == Rop::Xor) return src ^ d;
    return src & pat;
}

template <Rop R>
void BlitRow(uint32_t* d, const uint32_t* src, int n, uint32_t pat, bool backward) {
    if constexpr (R == Rop::Copy) {
        std::memmove(d, src, static_cast<size_t>(n) * sizeof(uint32_t));
    } else if (backward) {
        for (int i = n - 1; i >= 0; --i) d[i] = Combine<R>(d[i], src[i], pat);
    } else {
        for (int i = 0; i < n; ++i) d[i] = Combine<R>(d[i], src[i], pat);
    }
}

// Moves the block `dst` (screen coordinates, already clipped) from the
// block at (dst + shift). In place, ordered so that the source is read
// before it is overwritten.
template <Rop R>
void BlitInPlace(Surface& scr, const Rect& dst, int shift_x, int shift_y, uint32_t pat) {
    int n = dst.Width();
    if constexpr (R == Rop::Copy) {
        // Whole rows moved up or down are one block of memory.
        if (shift_x == 0 && n == scr.Width() && scr.Stride() == n) {
            std::memmove(scr.Row(dst.top), scr.Row(dst.top + shift_y),
                         static_cast<size_t>(dst.Height()) * n * sizeof(uint32_t));
            return;
        }
    }
    bool bottom_up = shift_y < 0;
    bool backward = shift_y == 0 && shift_x < 0;
    for (int k = 0; k < dst.Height(); ++k) {
        int y = bottom_up ? dst.bottom - 1 - k : dst.top + k;
        BlitRow<R>(scr.Row(y) + dst.left, scr.Row(y + shift_y) + dst.left + shift_x, n, pat, backward);
    }
}

// The same through a copy of the source, when the destination is clipped
// into pieces that could overwrite each other's source.
template <Rop R>
void BlitPieces(Surface& scr, const Region& dst, int shift_x, int shift_y, uint32_t pat) {
    Rect b = dst.Bounds();
    int w = b.Width();
    std::vector<uint32_t> copy(static_cast<size_t>(w) * b.Height());
    for (int y = b.top; y < b.bottom; ++y)
        std::memcpy(copy.data() + static_cast<size_t>(y - b.top) * w, scr.Row(y + shift_y) + b.left + shift_x,
                    static_cast<size_t>(w) * sizeof(uint32_t));
    for (const Rect& r : dst.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            BlitRow<R>(scr.Row(y) + r.left, copy.data() + static_cast<size_t>(y - b.top) * w + (r.left - b.left),
                       r.Width(), pat, false);
}

template <Rop R>
void Blit(Surface& scr, const Region& dst, int shift_x, int shift_y, uint32_t pat) {
    if (dst.Rects().size() == 1)
        BlitInPlace<R>(scr, dst.Rects()[0], shift_x, shift_y, pat);
    else
        BlitPieces<R>(scr, dst, shift_x, shift_y, pat);
}

}  // namespace

HGDIOBJ WINAPI GetStockObject(int index) {
    System& s = System::Current();
    if (index < 0 || index > SYSTEM_FONT || (index > NULL_PEN && index != SYSTEM_FONT)) return 0;
    return s.gdi.stock_objects[index];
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
    HGDIOBJ& slot = o->kind == GdiObject::Kind::Pen ? dc->pen : dc->brush;
    HGDIOBJ prev = slot;
    if (GdiObject* p = Obj(s, prev)) p->selected--;
    slot = h;
    o->selected++;
    return prev;
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
    System& s = System::Current();
    GdiObject* o = Obj(s, h);
    if (!o) return FALSE;
    if (o->stock) return TRUE;  // stock objects are never deleted
    if (o->selected > 0) return FALSE;
    s.gdi.objects.erase(h);
    s.FreeHandle(h);
    return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int n) {
    System& s = System::Current();
    DeviceContext* dc = Dc(s, hdc);
    if (!dc || !pts || n < 2) return FALSE;
    uint32_t px = 0;
    if (!PenPixel(s, dc->pen, px)) return TRUE;
    for (int i = 0; i + 1 < n; ++i)
        DrawSegment(s, *dc, pts[i].x + dc->origin_x, pts[i].y + dc->origin_y, pts[i + 1].x + dc->origin_x,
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
    bool has_pen = PenPixel(s, dc->pen, pen);
    if (BrushPixel(s, dc->brush, brush)) {
        // Inside the outline; without a pen the area is one pixel smaller
        // on the right and at the bottom.
        Rect in = has_pen ? Rect{l + 1, t + 1, r - 1, b - 1} : Rect{l, t, r - 1, b - 1};
        s.FillScreen(dc->clip, in, brush);
    }
    if (has_pen) {
        s.FillScreen(dc->clip, {l, t, r, t + 1}, pen);
        s.FillScreen(dc->clip, {l, b - 1, r, b}, pen);
        // Both sides in one walk down the rows: each row is visited once.
        const Region& clip = dc->clip;
        if (clip.Rects().size() == 1 && clip.Rects()[0].Contains(Rect{l, t, r, b})) {
            Surface& scr = s.Screen();
            uint32_t* p = scr.Row(t + 1);
            for (int y = t + 1; y < b - 1; ++y, p += scr.Width()) {
                p[l] = pen;
                p[r - 1] = pen;
            }
            scr.MarkChanged({l, t, l + 1, b});
            scr.MarkChanged({r - 1, t, r, b});
        } else {
            s.FillScreen(clip, {l, t, l + 1, b}, pen);
            s.FillScreen(clip, {r - 1, t, r, b}, pen);
        }
    }
    return TRUE;
}

int WINAPI FillRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
    System& s = System::Current();
    DeviceContext* dc = Dc(s, hdc);
    if (!dc || !rc) return 0;
    uint32_t px = 0;
    if (!BrushPixel(s, hbr, px)) return 1;
    Rect r{rc->left + dc->origin_x, rc->top + dc->origin_y, rc->right + dc->origin_x, rc->bottom + dc->origin_y};
    s.FillScreen(dc->clip, r, px);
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
    Region area(dst);
    area.Intersect(d->clip);
    if (area.Empty()) return TRUE;
    uint32_t pat = 0xFFFFFF;
    switch (rop) {
        case SRCCOPY: Blit<Rop::Copy>(scr, area, shift_x, shift_y, 0); break;
        case SRCAND: Blit<Rop::And>(scr, area, shift_x, shift_y, 0); break;
        case SRCINVERT: Blit<Rop::Xor>(scr, area, shift_x, shift_y, 0); break;
        case MERGECOPY:
            if (!BrushPixel(s, d->brush, pat)) pat = 0;
            Blit<Rop::Merge>(scr, area, shift_x, shift_y, pat);
            break;
        default: return FALSE;
    }
    for (const Rect& r : area.Rects()) scr.MarkChanged(r);
    return TRUE;
}

// The default stretching mode of a fresh context keeps dark pixels when
// shrinking: the source pixels merged into one destination pixel are ANDed.
// Growing repeats pixels. Each destination row is computed from the source
// before it is written, and rows are visited in an order that never reads
// a row already overwritten, as if the whole source were read first.
BOOL WINAPI StretchBlt(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
                       DWORD rop) {
    System& s = System::Current();
    DeviceContext* d = Dc(s, hdcDest);
    DeviceContext* src = Dc(s, hdcSrc);
    if (!d || !src || rop != SRCCOPY) return FALSE;
    if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return TRUE;
    Surface& scr = s.Screen();
    xd += d->origin_x, yd += d->origin_y, xs += src->origin_x, ys += src->origin_y;
    Region area(Rect{xd, yd, xd + wd, yd + hd});
    area.Intersect(d->clip);
    if (area.Empty()) return TRUE;
    Rect box = area.Bounds();
    bool whole = area.Rects().size() == 1 && box == Rect{xd, yd, xd + wd, yd + hd};

    // Per destination column: the first and last source column merged into it.
    auto span = [](int i, int n_src, int n_dst, int& first, int& last) {
        first = static_cast<int>(static_cast<int64_t>(i) * n_src / n_dst);
        last = std::max(first, static_cast<int>(static_cast<int64_t>(i + 1) * n_src / n_dst) - 1);
    };
    // The destination columns as runs: a run copies consecutive source
    // columns one to one, then (when `last` >= 0) writes one more
    // destination pixel, the AND of the source columns after it up to
    // `last`: a shrink makes one run between two merged columns.
    struct Run {
        int dst, src, len;
        int last;
    };
    int cols = box.Width();
    std::vector<Run> runs;
    int lo = scr.Width(), hi = 0;
    for (int i = 0; i < cols; ++i) {
        int first, last;
        span(box.left - xd + i, ws, wd, first, last);
        int a = std::clamp(xs + first, 0, scr.Width() - 1), b = std::clamp(xs + last, 0, scr.Width() - 1);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        Run* prev = runs.empty() ? nullptr : &runs.back();
        bool follows = prev && prev->last < 0 && prev->src + prev->len == a && prev->dst + prev->len == i;
        if (follows && a == b)
            prev->len++;
        else if (follows)
            prev->last = b;
        else if (a == b)
            runs.push_back({i, a, 1, -1});
        else
            runs.push_back({i, a, 0, b});
    }
    // A shrink makes short runs: the leading runs short enough are each
    // copied as one fixed block of kChunk pixels (moves the compiler
    // inlines, no call); what a block copies too far, the runs after it
    // overwrite, since every pixel of the row up to `cols` belongs to a run.
    constexpr int kChunk = 32;
    size_t chunked = 0;
    while (chunked < runs.size() && runs[chunked].len <= kChunk && runs[chunked].src + kChunk <= scr.Width() &&
           runs[chunked].dst + kChunk <= cols)
        ++chunked;
    // Growing reads a source row more than once: take a copy of the source first.
    int src_top = std::clamp(ys, 0, scr.Height() - 1);
    int src_bottom = std::clamp(ys + hs - 1, 0, scr.Height() - 1);
    std::vector<uint32_t> copy;
    if (hs < hd)
        for (int r = src_top; r <= src_bottom; ++r) copy.insert(copy.end(), scr.Row(r), scr.Row(r) + scr.Width());
    auto source_row = [&](int r) -> const uint32_t* {
        return copy.empty() ? scr.Row(r) : copy.data() + static_cast<size_t>(r - src_top) * scr.Width();
    };
    std::vector<uint32_t> merged(static_cast<size_t>(scr.Width())), out(static_cast<size_t>(cols));
    // The runs of one destination row into `o`, from the source row `a`, or
    // from the AND of the rows `a` and `b` (a row that merges two, read
    // once, with no row buffer between).
    auto copy_runs = [&](auto two, uint32_t* o, const uint32_t* __restrict a, const uint32_t* __restrict b) {
        constexpr bool kTwo = decltype(two)::value;
        auto block = [&](uint32_t* __restrict dst, int x, int n) {
            if constexpr (kTwo)
                for (int j = 0; j < n; ++j) dst[j] = a[x + j] & b[x + j];
            else
                std::memcpy(dst, a + x, static_cast<size_t>(n) * sizeof(uint32_t));
        };
        auto merge = [&](const Run& run) {
            const int x0 = run.src + run.len;
            uint32_t v = a[x0] & a[run.last];
            for (int x = x0 + 1; x < run.last; ++x) v &= a[x];
            if constexpr (kTwo) {
                v &= b[x0] & b[run.last];
                for (int x = x0 + 1; x < run.last; ++x) v &= b[x];
            }
            o[run.dst + run.len] = v;
        };
        // In locals: a copy may write anything as far as the compiler
        // knows, which would have it fetch the list anew for every run.
        const Run* const list = runs.data();
        const size_t n_chunked = chunked, n_runs = runs.size();
        size_t k = 0;
        for (; k < n_chunked; ++k) {
            const Run& run = list[k];
            block(o + run.dst, run.src, kChunk);
            if (run.last >= 0) merge(run);
        }
        for (; k < n_runs; ++k) {
            const Run& run = list[k];
            block(o + run.dst, run.src, run.len);
            if (run.last >= 0) merge(run);
        }
    };
    auto row = [&](int y) {
        int first, last;
        span(y - yd, hs, hd, first, last);
        first = std::clamp(ys + first, 0, scr.Height() - 1);
        last = std::clamp(ys + last, 0, scr.Height() - 1);
        const uint32_t* line = source_row(first);
        const uint32_t* second = last == first + 1 ? source_row(last) : nullptr;
        if (last > first + 1) {
            // AND the merged rows over the columns this row reads.
            uint32_t* __restrict m = merged.data();
            const uint32_t* __restrict a = line;
            const uint32_t* __restrict b = source_row(first + 1);
            const int x0 = lo, x1 = hi;
            for (int x = x0; x <= x1; ++x) m[x] = a[x] & b[x];
            for (int r = first + 2; r <= last; ++r) {
                const uint32_t* __restrict more = source_row(r);
                for (int x = x0; x <= x1; ++x) m[x] &= more[x];
            }
            line = merged.data();
        }
        // Straight into the screen row when nothing is clipped and the rows
        // read are others; otherwise through a row buffer.
        bool direct = whole && line != scr.Row(y) && line != source_row(y) && second != scr.Row(y);
        uint32_t* o = direct ? scr.Row(y) + box.left : out.data();
        if (second)
            copy_runs(std::true_type{}, o, line, second);
        else
            copy_runs(std::false_type{}, o, line, line);
        if (direct) return;
        for (const Rect& r : area.Rects())
            if (y >= r.top && y < r.bottom)
                std::copy(out.begin() + (r.left - box.left), out.begin() + (r.right - box.left), scr.Row(y) + r.left);
    };
    // Rows whose source starts above them go bottom-up, the others top-down.
    int split = box.top;
    while (copy.empty() && split < box.bottom) {
        int first, last;
        span(split - yd, hs, hd, first, last);
        if (ys + first >= split) break;
        ++split;
    }
    for (int y = split - 1; y >= box.top; --y) row(y);
    for (int y = split; y < box.bottom; ++y) row(y);
    for (const Rect& r : area.Rects()) scr.MarkChanged(r);
    return TRUE;
}
