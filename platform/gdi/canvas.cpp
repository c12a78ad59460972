#include "platform/gdi/canvas.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

// A row of n pixels of one colour. Long rows go to the C library's fill of
// 32-bit units, which picks the processor's widest stores at run time;
// short ones stay inline, where a call would cost more than the stores.
inline void FillRow(uint32_t* p, int n, uint32_t px) {
    constexpr int kShortest = 16;
    if constexpr (sizeof(wchar_t) == sizeof(uint32_t)) {
        if (n >= kShortest) {
            std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(px), static_cast<size_t>(n));
            return;
        }
    }
    std::fill_n(p, n, px);
}

// ---- lines ----

// The cost of a line's unrolled steps depends on where their branches fall
// in the instruction cache's lines: the routines start on a line of their
// own, so that code added elsewhere in this file does not move them.
#if defined(__x86_64__)
#define LINE_ALIGNED __attribute__((aligned(64)))
#else
#define LINE_ALIGNED
#endif

// Four pixels as a vector register holds them (SSE2 on any x86-64).
using Px4 = uint32_t __attribute__((vector_size(16)));

// The n pixels (n >= 1) from `first` on: four at a time, the last four
// overlapping those before where n is no multiple of four, so that no
// pixel outside them is written.
inline void FillRun(uint32_t* first, int n, uint32_t px) {
    if (n >= 4) {
        const Px4 v = {px, px, px, px};
        uint32_t* const last = first + n - 4;
        for (uint32_t* q = first; q < last; q += 4) std::memcpy(q, &v, sizeof v);
        std::memcpy(last, &v, sizeof v);
    } else {
        first[0] = px, first[n >> 1] = px, first[n - 1] = px;
    }
}

// A segment on the screen that steps along x many times for each step
// across, drawn a run at a time: the pixels of one row, as the
// step-by-step loop below would draw them, stored four at a time. With the
// error term e in [0, dy) after a run, the next run is dx / dy pixels
// long, one more where e + dx % dy reaches dy (which wraps e): one division
// for the whole segment, none for a run. Changes are told a band of tile
// rows at a time: the pixels within one lie along one stretch of columns.
template <int Tile>
[[gnu::noinline]] LINE_ALIGNED void Runs(Surface& scr, int x0, int y0, int dx, int dy, int sx, int sy, uint32_t px) {
    constexpr int kShift = std::countr_zero(unsigned{Tile});
    const ptrdiff_t step_y = sy * static_cast<ptrdiff_t>(scr.Stride());
    uint32_t* p = scr.Row(y0) + x0;
    const int err = dx / 2;
    const int q = dy ? dx / dy : dx, rem = dy ? dx % dy : 0;
    int n = dy ? err / dy + 1 : dx;  // the first run, from dx / 2
    int e = dy ? err % dy : 0;
    // `band`: the column where the line entered the band of tile rows that y lies in.
    int x = x0, y = y0, left = dx, band = x0;
    for (;;) {
        n = std::min(n, left);
        FillRun(sx > 0 ? p : p - (n - 1), n, px);
        const int end = x + sx * (n - 1);
        left -= n;
        if (left == 0) {
            scr.MarkTileSpan<Tile>(std::min(band, end), std::max(band, end), y);
            break;
        }
        p += sx * n + step_y;
        x = end + sx;
        if (((y + sy) >> kShift) != (y >> kShift)) {
            scr.MarkTileSpan<Tile>(std::min(band, end), std::max(band, end), y);
            band = x;
        }
        y += sy;
        e += rem;
        const bool wrap = e >= dy;
        e -= wrap ? dy : 0;
        n = q + wrap;
    }
    scr.MarkRows(y0, y);
}

// A steep segment on the screen, the step-by-step loop on its own: with
// only the pointer, x and the error to keep, they all stay in registers
// (within Segment, which serves both kinds, the compiler kept half of its
// state in memory). Each piece is the pixels of one tile row, told by the
// tiles of its first and last pixel; a whole piece unrolled.
template <int Tile>
[[gnu::noinline]] LINE_ALIGNED void Steep(Surface& scr, int x0, int y0, int dx, int dy, int sx, int sy, uint32_t px) {
    constexpr int kMask = Tile - 1;
    const ptrdiff_t step_y = sy * static_cast<ptrdiff_t>(scr.Stride());
    uint32_t* p = scr.Row(y0) + x0;
    int x = x0, y = y0, err = dy / 2;
    const int y_end = y0 + sy * dy;
    while (y != y_end) {
        const int n = sy > 0 ? std::min(y_end - y, Tile - (y & kMask)) : std::min(y - y_end, (y & kMask) + 1);
        const int first_x = x;
        auto pixel = [&] {
            *p = px;
            p += step_y;
            if ((err -= dx) < 0) p += sx, x += sx, err += dy;
        };
        if (n == Tile) {
#pragma GCC unroll 16
            for (int k = 0; k < Tile; ++k) pixel();
        } else {
            for (int k = 0; k < n; ++k) pixel();
        }
        // The last pixel's column: one back if the last step moved across.
        const int last_x = x - (err >= dy - dx ? sx : 0);
        scr.MarkTileAt<Tile>(first_x, y);
        scr.MarkTileAt<Tile>(last_x, y);
        y += sy * n;
    }
    scr.MarkRows(y0, y - sy);
}

// Flat lines whose runs are at least this long are drawn by Runs: below
// it, the unrolled steps are as fast.
constexpr int kRunsFrom = 8;

// One segment, each pixel tested against the clip when `Checked` (against
// `one` when the clip is that one rectangle).
//
// What changed is told a piece at a time, each piece ending where the line
// leaves a tile column (or row, for a steep line): a piece then lies in one
// or two tiles, which are exactly the tiles it touches. `Tile` is the
// surface's.
template <bool Checked, int Tile>
void Segment(Surface& scr, const Region& clip, const Rect& one, int x0, int y0, int x1, int y1, uint32_t px) {
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    constexpr int kMask = Tile - 1;
    // Along the major axis `a` (x when the line is flat), across it `b`.
    const bool flat = dx >= dy;
    const int da = flat ? dx : dy, db = flat ? dy : dx, sa = flat ? sx : sy, sb = flat ? sy : sx;
    const ptrdiff_t stride = scr.Stride();
    const ptrdiff_t step_a = flat ? sx : sy * stride, step_b = flat ? sy * stride : sx;
    int a = flat ? x0 : y0, b = flat ? y0 : x0, err = da / 2;
    if constexpr (!Checked) {
        if (flat && da >= kRunsFrom * db) return Runs<Tile>(scr, x0, y0, dx, dy, sx, sy, px);
        if (!flat) return Steep<Tile>(scr, x0, y0, dx, dy, sx, sy, px);
    }
    // Unchecked, the line lies on the screen: a pointer steps along it.
    uint32_t* p = Checked ? nullptr : scr.Row(y0) + x0;
    int last_b = b;
    for (int i = 0; i < da;) {
        const int n = std::min(da - i, sa > 0 ? Tile - (a & kMask) : (a & kMask) + 1);
        const int first_b = b;
        if constexpr (Checked) {
            for (int k = 0; k < n; ++k) {
                const int x = flat ? a + k * sa : b, y = flat ? b : a + k * sa;
                if (one.Empty() ? clip.Contains(x, y) : one.Contains(x, y)) scr.Row(y)[x] = px;
                if ((err -= db) < 0) b += sb, err += da;
            }
        } else {
            // The bare loop: a store and a step of the pointer; a whole
            // tile's piece unrolled, with no count to keep.
            auto pixel = [&] {
                *p = px;
                p += step_a;
                if ((err -= db) < 0) p += step_b, b += sb, err += da;
            };
            if (n == Tile) {
#pragma GCC unroll 16
                for (int k = 0; k < Tile; ++k) pixel();
            } else {
                for (int k = 0; k < n; ++k) pixel();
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
            scr.MarkTileAt<Tile>(a, first_b);
            scr.MarkTileAt<Tile>(a, last_b);
        } else {
            scr.MarkTileAt<Tile>(first_b, a);
            scr.MarkTileAt<Tile>(last_b, a);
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

// A surface tracking finer tiles (one shown enlarged) has its lines drawn
// out of line, so that the usual tile's routine stays as it is.
template <bool Checked>
[[gnu::noinline]] void FineSegment(Surface& scr, const Region& clip, const Rect& one, int x0, int y0, int x1, int y1,
                                   uint32_t px) {
    if (scr.Tile() == 8)
        Segment<Checked, 8>(scr, clip, one, x0, y0, x1, y1, px);
    else
        Segment<Checked, 4>(scr, clip, one, x0, y0, x1, y1, px);
}

template <bool Checked>
inline void AnySegment(Surface& scr, const Region& clip, const Rect& one, int x0, int y0, int x1, int y1, uint32_t px) {
    if (scr.Tile() == Surface::kTile) [[likely]]
        Segment<Checked, Surface::kTile>(scr, clip, one, x0, y0, x1, y1, px);
    else
        FineSegment<Checked>(scr, clip, one, x0, y0, x1, y1, px);
}

// ---- block transfers ----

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

// One block in place, ordered so that the source is read before it is
// overwritten.
template <Rop R>
void BlitInPlace(Surface& scr, const Rect& dst, int shift_x, int shift_y, uint32_t pat) {
    int n = dst.Width();
    if constexpr (R == Rop::Copy) {
        // Whole rows moved up or down are one block of memory, the gaps
        // between rows with them where they are the surface's own (a
        // lender's stay as they are).
        if (shift_x == 0 && n == scr.Width() && dst.Height() > 0 && (scr.Stride() == n || !scr.Borrowed())) {
            const size_t pixels = static_cast<size_t>(dst.Height() - 1) * scr.Stride() + n;
            std::memmove(scr.Row(dst.top), scr.Row(dst.top + shift_y), pixels * sizeof(uint32_t));
            return;
        }
    }
    // Rows moved down go bottom-up and rows moved up top-down, when the
    // source and the destination overlap. Otherwise any order is right:
    // then the rows go the way the copy within a row goes (bottom-up when
    // it runs backward, to the right on one row), so that the whole block
    // is one walk through memory in one direction, which the hardware's
    // prefetch follows; a walk down the rows with each row copied backward
    // costs a third more.
    const bool overlap = !dst.Intersect(dst.Offset(shift_x, shift_y)).Empty();
    const bool backward = overlap && shift_y == 0 && shift_x < 0;
    const bool bottom_up = overlap && shift_y != 0 ? shift_y < 0 : backward;
    // A small block is mostly out of the cache, each row on lines of its
    // own: the rows two ahead are asked for while this one is moved. Wide
    // rows are a stream the hardware follows by itself, where asking for
    // each line costs more than it saves.
    constexpr int kAhead = 2, kAheadWidest = 256;
    const bool ahead = n <= kAheadWidest;
    for (int k = 0; k < dst.Height(); ++k) {
        int y = bottom_up ? dst.bottom - 1 - k : dst.top + k;
        if (ahead && k + kAhead < dst.Height()) {
            const int ya = bottom_up ? y - kAhead : y + kAhead;
            const uint32_t* s_ahead = scr.Row(ya + shift_y) + dst.left + shift_x;
            const uint32_t* d_ahead = scr.Row(ya) + dst.left;
            for (int x = 0; x < n; x += 16) {
                __builtin_prefetch(s_ahead + x);
                if constexpr (R != Rop::Copy) __builtin_prefetch(d_ahead + x, 1);
            }
        }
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

// ---- stretching ----

// Destination column (or row) i of n_dst merges the source ones from
// `first` to `last` of n_src: first = i * n_src / n_dst, last one before
// the next one's first (at least `first`). The spans of consecutive ones
// from i on follow each other by an addition and a carry: a stretch makes
// one division, not two for each of its columns and rows.
class Spans {
public:
    Spans(int i, int n_src, int n_dst) : n_dst_(n_dst), step_(n_src / n_dst), rest_(n_src % n_dst) {
        const int64_t at = static_cast<int64_t>(i) * n_src;
        q_ = static_cast<int>(at / n_dst);
        r_ = static_cast<int>(at % n_dst);
    }
    // The span of the current one, then on to the next.
    void Next(int& first, int& last) {
        first = q_;
        q_ += step_;
        r_ += rest_;
        // Without a branch: whether it carries follows no pattern the
        // processor learns.
        const int carry = r_ >= n_dst_;
        q_ += carry;
        r_ -= carry ? n_dst_ : 0;
        last = std::max(first, q_ - 1);
    }

private:
    int n_dst_, step_, rest_, q_ = 0, r_ = 0;
};

// The destination columns of a row as runs: a run copies `len`
// consecutive source columns one to one, then (when `last` >= 0) writes one
// more destination pixel, the AND of the source columns after it up to
// `last`: a shrink makes one run between two merged columns.
struct Run {
    int dst, src, len;
    int last;
};

// A shrink makes short runs: the leading runs short enough are each copied
// as one fixed block of kChunk pixels (moves the compiler inlines, no
// call); what a block copies too far, the runs after it overwrite, since
// every pixel of the row belongs to a run.
constexpr int kChunk = 32;

// A shrink by less than half, the common case, merges at most two source
// columns into a destination pixel. Then `Lanes` destination columns in a
// row are mostly as many consecutive source columns with at most one such
// merge among them: lane t reads column src + t before the merging lane
// `merge`, src + t + 1 after it, and the AND of both in it. Such a group is
// two unaligned vector loads (A from src, B from src + 1) and
// (A | after) & (B | before), with `before` the lanes below `merge` and
// `after` those above it. Groups are 4 lanes (SSE2, any x86-64), or 8
// where the processor has AVX2 and merges lie at least 8 columns apart (a
// shrink by less than an eighth).
struct Group {
    int src;
    int merge;  // the merging lane, Lanes for none, Lanes + 1 for another shape (pixel by pixel)
};

// A shrink by less than half, 16 source columns at a time (AVX-512): each
// source column is kept, or dropped as the second of two merged into one
// destination pixel, whose first takes the AND of both. A block is two
// vector loads (from its first column and one further), the AND in the
// merging lanes, and the kept lanes packed together, which are the
// destination's next pixels: five instructions for 16 columns, where a
// group of 8 takes a dozen.
struct Packed {
    uint16_t keep, merge;  // lanes kept; kept lanes ANDed with the column after
    int at;                // the destination column of the first kept lane
};

struct ColumnPlan {
    std::vector<Run> runs;
    size_t chunked = 0;  // the leading runs copied as kChunk blocks
    int lo = 0, hi = 0;  // the source columns read
    // Groups instead of runs, when nearly all columns fall into them: the
    // destination columns `lanes` at a time, then the remainder, each of
    // those (and of the slow groups' columns) merging the source columns
    // spans[k].first to spans[k].second.
    int lanes = 0;  // 0: runs; 16: packed blocks
    std::vector<Group> groups;
    std::vector<std::pair<int, int>> spans;
    size_t tail = 0;  // where the remainder's spans start
    // Packed blocks instead (see Packed), from source column lo on; the
    // leading `packed_full` ones read and write whole vectors.
    std::vector<Packed> packed;
    size_t packed_full = 0;
};

// Whether `Lanes` destination columns from `c` (their clamped source
// spans) make a group, and which.
template <int Lanes>
bool GroupOf(const std::pair<int, int>* c, int width, Group& g) {
    g = {c[0].first, Lanes};
    if (g.src + Lanes >= width) return false;  // B reads one column past the group
    for (int t = 0; t < Lanes; ++t) {
        const int at = g.src + t + (g.merge < t ? 1 : 0);
        if (c[t].first != at) return false;
        if (c[t].second == at + 1 && g.merge == Lanes)
            g.merge = t;
        else if (c[t].second != at)
            return false;
    }
    return true;
}

// The groups of `Lanes` of the spans of `cols` columns; whether nearly all
// are groups (at most one in 16 of another shape).
template <int Lanes>
bool PlanGroups(ColumnPlan& p, const std::vector<std::pair<int, int>>& spans, int cols, int width) {
    p.groups.clear(), p.spans.clear();
    p.groups.reserve(static_cast<size_t>(cols / Lanes));
    size_t slow = 0;
    for (int i = 0; i + Lanes <= cols; i += Lanes) {
        Group g;
        if (!GroupOf<Lanes>(&spans[static_cast<size_t>(i)], width, g)) {
            g = {static_cast<int>(p.spans.size()), Lanes + 1};
            p.spans.insert(p.spans.end(), spans.begin() + i, spans.begin() + i + Lanes);
            ++slow;
        }
        p.groups.push_back(g);
    }
    p.tail = p.spans.size();
    p.spans.insert(p.spans.end(), spans.begin() + (cols - cols % Lanes), spans.end());
    p.lanes = slow * 16 <= p.groups.size() ? Lanes : 0;
    return p.lanes != 0;
}

// 8-lane groups (AVX2) and packed blocks (AVX-512), chosen at run time, so
// that the program runs on any x86-64 (and builds on any processor, with
// 4-lane groups only). lane_limit: the widest a stretch may use.
int lane_limit = 16;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMO5_WIDE_GROUPS 1
#define WIDE_TARGET __attribute__((target("avx2")))
#define PACKED_TARGET __attribute__((target("avx512f")))
bool WideGroups() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && lane_limit >= 8;
}
bool PackedBlocks() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has && lane_limit >= 16;
}
#else
#define LUMO5_WIDE_GROUPS 0
#define WIDE_TARGET
bool WideGroups() { return false; }
bool PackedBlocks() { return false; }
#endif

// Whether the `cols` destination columns from `from` on (see PlanColumns)
// are a shrink by less than half (the source columns from the first on each
// in one span, none merging more than two), and if so their packed blocks,
// made straight from the spans as they follow each other: a block begins
// with the first column kept in it, whose destination column is its `at`.
bool PlanPacked(ColumnPlan& p, int from, int cols, int xs, int ws, int wd, int width) {
    Spans steps(from, ws, wd);
    p.packed.reserve(static_cast<size_t>(cols / 8 + 2));
    int next = 0;
    for (int i = 0; i < cols; ++i) {
        int first, last;
        steps.Next(first, last);
        const int a = std::clamp(xs + first, 0, width - 1), b = std::clamp(xs + last, 0, width - 1);
        if (i == 0) p.lo = next = a;
        if (a != next || b > a + 1) {
            p.packed.clear();
            return false;
        }
        next = b + 1;
        const int x = a - p.lo;
        if (static_cast<size_t>(x / 16) == p.packed.size()) p.packed.push_back(Packed{0, 0, i});
        Packed& block = p.packed.back();
        block.keep = static_cast<uint16_t>(block.keep | 1u << (x % 16));
        block.merge = static_cast<uint16_t>(block.merge | static_cast<unsigned>(b - a) << (x % 16));
    }
    p.hi = next - 1;
    // A whole block reads 17 columns and writes 16.
    while (p.packed_full < p.packed.size() && p.lo + 16 * static_cast<int>(p.packed_full) + 16 < width &&
           p.packed[p.packed_full].at + 16 <= cols)
        ++p.packed_full;
    p.lanes = 16;
    return true;
}

// The runs of the `cols` destination columns from `from` on (counted from
// the destination's left), for `wd` columns from `ws` at source column `xs`
// on a screen `width` wide.
ColumnPlan PlanColumns(int from, int cols, int xs, int ws, int wd, int width) {
    ColumnPlan p;
    if (PackedBlocks() && PlanPacked(p, from, cols, xs, ws, wd, width)) return p;
    p.lo = width;
    std::vector<std::pair<int, int>> spans(static_cast<size_t>(cols));
    Spans steps(from, ws, wd);
    for (auto& [a, b] : spans) {
        int first, last;
        steps.Next(first, last);
        a = std::clamp(xs + first, 0, width - 1), b = std::clamp(xs + last, 0, width - 1);
        p.lo = std::min(p.lo, a);
        p.hi = std::max(p.hi, b);
    }
    for (int i = 0; i < cols; ++i) {
        const auto [a, b] = spans[static_cast<size_t>(i)];
        Run* prev = p.runs.empty() ? nullptr : &p.runs.back();
        bool follows = prev && prev->last < 0 && prev->src + prev->len == a && prev->dst + prev->len == i;
        if (follows && a == b)
            prev->len++;
        else if (follows)
            prev->last = b;
        else if (a == b)
            p.runs.push_back({i, a, 1, -1});
        else
            p.runs.push_back({i, a, 0, b});
    }
    while (p.chunked < p.runs.size() && p.runs[p.chunked].len <= kChunk && p.runs[p.chunked].src + kChunk <= width &&
           p.runs[p.chunked].dst + kChunk <= cols)
        ++p.chunked;
    // Groups pay where runs are short (a shrink by a tenth makes runs of 9
    // or 10 pixels, which a fixed block copies at twice the cost); from
    // runs of about 16 pixels on, the blocks do better.
    if (p.runs.size() * 16 <= static_cast<size_t>(cols)) return p;
    if (WideGroups() && PlanGroups<8>(p, spans, cols, width)) return p;
    PlanGroups<4>(p, spans, cols, width);
    return p;
}

// `Lanes` pixels as vector registers hold them.
template <int Lanes>
struct Lanes_;
template <>
struct Lanes_<4> {
    using Vec = uint32_t __attribute__((vector_size(16)));
};
template <>
struct Lanes_<8> {
    using Vec = uint32_t __attribute__((vector_size(32)));
};

// By reference: a vector wider than the target's registers is returned in
// memory, which would change the calling convention.
template <class V>
inline void LoadVec(V& v, const uint32_t* p) {
    std::memcpy(&v, p, sizeof v);
}

// The masks of a group: lanes below the merging lane, lanes above it.
template <int Lanes>
struct GroupMasks {
    using Vec = typename Lanes_<Lanes>::Vec;
    Vec before[Lanes + 1], after[Lanes + 1];
    GroupMasks() : before{}, after{} {
        for (int m = 0; m <= Lanes; ++m)
            for (int t = 0; t < Lanes; ++t) {
                before[m][t] = t < m ? ~0u : 0u;
                after[m][t] = t > m ? ~0u : 0u;
            }
    }
};

// One destination pixel: the AND of the source columns of `span`, from row
// `a` (and row `b` when `Two`).
template <bool Two>
inline uint32_t MergeSpan(const uint32_t* a, const uint32_t* b, std::pair<int, int> span) {
    uint32_t v = ~0u;
    for (int x = span.first; x <= span.second; ++x) v &= Two ? a[x] & b[x] : a[x];
    return v;
}

// One destination row by groups (see Group), with the masks `masks`.
template <int Lanes, bool Two>
[[gnu::always_inline]] inline void GroupsRow(const ColumnPlan& plan, const GroupMasks<Lanes>& masks, uint32_t* o,
                                             const uint32_t* __restrict a, const uint32_t* __restrict b) {
    using Vec = typename Lanes_<Lanes>::Vec;
    const Group* const list = plan.groups.data();
    const std::pair<int, int>* const spans = plan.spans.data();
    const size_t n = plan.groups.size();
    for (size_t k = 0; k < n; ++k, o += Lanes) {
        const Group g = list[k];
        if (g.merge == Lanes + 1) {
            for (int t = 0; t < Lanes; ++t) o[t] = MergeSpan<Two>(a, b, spans[g.src + t]);
            continue;
        }
        Vec va, vb;
        LoadVec(va, a + g.src), LoadVec(vb, a + g.src + 1);
        if constexpr (Two) {
            Vec wa, wb;
            LoadVec(wa, b + g.src), LoadVec(wb, b + g.src + 1);
            va &= wa, vb &= wb;
        }
        const Vec v = (va | masks.after[g.merge]) & (vb | masks.before[g.merge]);
        std::memcpy(o, &v, sizeof v);
    }
    for (size_t i = plan.tail; i < plan.spans.size(); ++i, ++o) *o = MergeSpan<Two>(a, b, spans[i]);
}

template <bool Two>
void CopyGroups4(const ColumnPlan& plan, uint32_t* o, const uint32_t* __restrict a, const uint32_t* __restrict b) {
    static const GroupMasks<4> masks;
    GroupsRow<4, Two>(plan, masks, o, a, b);
}

#if LUMO5_WIDE_GROUPS
template <bool Two>
WIDE_TARGET void CopyGroups8(const ColumnPlan& plan, uint32_t* o, const uint32_t* __restrict a,
                             const uint32_t* __restrict b) {
    static const GroupMasks<8> masks;
    GroupsRow<8, Two>(plan, masks, o, a, b);
}
#endif

#if LUMO5_WIDE_GROUPS
// While a block is packed, the source kPackAhead pixels on in the order the
// rows are read is asked for: from 1920 columns on the rows come from the
// shared cache or memory, and the processor's own prefetch, which starts
// anew with each row, left the loads waiting. Near a row's end, or all
// along a shorter row, that lies in the next row read (the one above where
// the rows go bottom-up, as a shrink in place does), not past the row's
// end, which such a shrink has read already.
constexpr int kPackAhead = 768;

// One whole packed block from a (ANDed with b when `Two`) to o.
template <bool Two>
[[gnu::always_inline]] PACKED_TARGET inline void PackBlock(const Packed block, uint32_t* o, const uint32_t* a,
                                                          const uint32_t* b) {
    __m512i va = _mm512_loadu_si512(a), vb = _mm512_loadu_si512(a + 1);
    if constexpr (Two) {
        va = _mm512_and_si512(va, _mm512_loadu_si512(b));
        vb = _mm512_and_si512(vb, _mm512_loadu_si512(b + 1));
    }
    va = _mm512_mask_and_epi32(va, block.merge, va, vb);
    _mm512_storeu_si512(o + block.at, _mm512_maskz_compress_epi32(block.keep, va));
}

// One destination row by packed blocks (see Packed); the last blocks load
// and store only the lanes they take and give. na and nb: the source rows
// of the row read next (the same row for one).
template <bool Two>
PACKED_TARGET void CopyPacked(const ColumnPlan& plan, uint32_t* o, const uint32_t* __restrict a,
                              const uint32_t* __restrict b, const uint32_t* na, const uint32_t* nb) {
    const Packed* const list = plan.packed.data();
    const size_t full = plan.packed_full, n = plan.packed.size();
    const int cols = plan.hi - plan.lo + 1, ahead = std::min(kPackAhead, cols);
    // The first block whose source ahead lies in the next row.
    const size_t turn = std::min(full, static_cast<size_t>(cols - ahead + 15) / 16);
    a += plan.lo, b += plan.lo;
    size_t k = 0;
    for (; k < turn; ++k, a += 16, b += 16) {
        __builtin_prefetch(a + ahead);
        if constexpr (Two) __builtin_prefetch(b + ahead);
        PackBlock<Two>(list[k], o, a, b);
    }
    const ptrdiff_t at = plan.lo + static_cast<ptrdiff_t>(16 * turn) + ahead - cols;
    na += at, nb += at;
    if (nb != na)
        for (; k < full; ++k, a += 16, b += 16, na += 16, nb += 16) {
            __builtin_prefetch(na), __builtin_prefetch(nb);
            PackBlock<Two>(list[k], o, a, b);
        }
    else
        for (; k < full; ++k, a += 16, b += 16, na += 16) {
            __builtin_prefetch(na);
            PackBlock<Two>(list[k], o, a, b);
        }
    for (; k < n; ++k, a += 16, b += 16) {
        const Packed block = list[k];
        __m512i va = _mm512_maskz_loadu_epi32(block.keep, a), vb = _mm512_maskz_loadu_epi32(block.merge, a + 1);
        if constexpr (Two) {
            va = _mm512_and_si512(va, _mm512_maskz_loadu_epi32(block.keep, b));
            vb = _mm512_and_si512(vb, _mm512_maskz_loadu_epi32(block.merge, b + 1));
        }
        va = _mm512_mask_and_epi32(va, block.merge, va, vb);
        const auto given = static_cast<__mmask16>((1u << std::popcount(block.keep)) - 1);
        _mm512_mask_storeu_epi32(o + block.at, given, _mm512_maskz_compress_epi32(block.keep, va));
    }
}
#endif

template <bool Two>
void CopyGroups(const ColumnPlan& plan, uint32_t* o, const uint32_t* __restrict a, const uint32_t* __restrict b,
                const uint32_t* na, const uint32_t* nb) {
#if LUMO5_WIDE_GROUPS
    if (plan.lanes == 16) return CopyPacked<Two>(plan, o, a, b, na, nb);
    if (plan.lanes == 8) return CopyGroups8<Two>(plan, o, a, b);
#else
    (void)na, (void)nb;
#endif
    CopyGroups4<Two>(plan, o, a, b);
}

// n pixels from column x of the source row `a` (ANDed with row `b` when
// `Two`) to `dst`.
template <bool Two>
inline void CopyBlock(uint32_t* __restrict dst, const uint32_t* __restrict a, const uint32_t* __restrict b, int x,
                      int n) {
    if constexpr (Two)
        for (int j = 0; j < n; ++j) dst[j] = a[x + j] & b[x + j];
    else
        std::memcpy(dst, a + x, static_cast<size_t>(n) * sizeof(uint32_t));
}

// The pixel after a run: the AND of the source columns it merges.
template <bool Two>
inline void MergeColumns(uint32_t* o, const uint32_t* __restrict a, const uint32_t* __restrict b, const Run& run) {
    const int x0 = run.src + run.len;
    uint32_t v = a[x0] & a[run.last];
    for (int x = x0 + 1; x < run.last; ++x) v &= a[x];
    if constexpr (Two) {
        v &= b[x0] & b[run.last];
        for (int x = x0 + 1; x < run.last; ++x) v &= b[x];
    }
    o[run.dst + run.len] = v;
}

// One destination row into `o`, from the source row `a`, or from the AND
// of the rows `a` and `b` (a row that merges two, read once, with no row
// buffer between).
template <bool Two>
void CopyRuns(const ColumnPlan& plan, uint32_t* o, const uint32_t* __restrict a, const uint32_t* __restrict b) {
    // In locals: a copy may write anything as far as the compiler knows,
    // which would have it fetch the list anew for every run.
    const Run* const list = plan.runs.data();
    const size_t n_chunked = plan.chunked, n_runs = plan.runs.size();
    size_t k = 0;
    for (; k < n_chunked; ++k) {
        const Run& run = list[k];
        CopyBlock<Two>(o + run.dst, a, b, run.src, kChunk);
        if (run.last >= 0) MergeColumns<Two>(o, a, b, run);
    }
    for (; k < n_runs; ++k) {
        const Run& run = list[k];
        CopyBlock<Two>(o + run.dst, a, b, run.src, run.len);
        if (run.last >= 0) MergeColumns<Two>(o, a, b, run);
    }
}

// m = a AND b, then AND every further row, over the columns x0 to x1.
void AndRows(uint32_t* __restrict m, const uint32_t* __restrict a, const uint32_t* __restrict b, int x0, int x1) {
    for (int x = x0; x <= x1; ++x) m[x] = a[x] & b[x];
}
void AndRow(uint32_t* __restrict m, const uint32_t* __restrict more, int x0, int x1) {
    for (int x = x0; x <= x1; ++x) m[x] &= more[x];
}

// One stretch: its columns planned once, then its rows, each computed from
// the source before it is written, in an order that never reads a row
// already overwritten, as if the whole source were read first.
class Stretcher {
public:
    Stretcher(Surface& scr, const Region& area, const Rect& dst, const Rect& src)
        : scr_(scr), area_(area), box_(area.Bounds()), dst_(dst), src_(src),
          whole_(area.Rects().size() == 1 && box_ == dst),
          plan_(PlanColumns(box_.left - dst.left, box_.Width(), src.left, src.Width(), dst.Width(), scr.Width())) {
        // Growing reads a source row more than once: take a copy of the source first.
        src_top_ = std::clamp(src.top, 0, scr.Height() - 1);
        const int src_bottom = std::clamp(src.bottom - 1, 0, scr.Height() - 1);
        if (src.Height() < dst.Height())
            for (int r = src_top_; r <= src_bottom; ++r) copy_.insert(copy_.end(), scr.Row(r), scr.Row(r) + scr.Width());
        rows_.resize(static_cast<size_t>(box_.Height()));
        Spans steps(box_.top - dst.top, src.Height(), dst.Height());
        for (auto& [first, last] : rows_) steps.Next(first, last);
    }

    void Rows() {
        // Rows whose source starts above them go bottom-up, the others top-down.
        int split = box_.top;
        while (copy_.empty() && split < box_.bottom && src_.top + rows_[static_cast<size_t>(split - box_.top)].first < split)
            ++split;
        for (int y = split - 1; y >= box_.top; --y) Row(y, y > box_.top ? y - 1 : split);
        for (int y = split; y < box_.bottom; ++y) Row(y, y + 1);
    }

private:
    const uint32_t* SourceRow(int r) const {
        return copy_.empty() ? scr_.Row(r) : copy_.data() + static_cast<size_t>(r - src_top_) * scr_.Width();
    }

    // The first and last source rows of row y.
    std::pair<int, int> Sources(int y) const {
        const auto [from, to] = rows_[static_cast<size_t>(y - box_.top)];
        return {std::clamp(src_.top + from, 0, scr_.Height() - 1), std::clamp(src_.top + to, 0, scr_.Height() - 1)};
    }

    // Row y, then row `next` (which may be past the last).
    void Row(int y, int next) {
        const auto [first, last] = Sources(y);
        const uint32_t *na = nullptr, *nb = nullptr;
        if (plan_.lanes == 16) {
            const auto [n_first, n_last] = Sources(next < box_.bottom ? next : y);
            na = SourceRow(n_first), nb = SourceRow(n_last);
        }
        const uint32_t* line = SourceRow(first);
        const uint32_t* second = last == first + 1 ? SourceRow(last) : nullptr;
        if (last > first + 1) {
            // AND the merged rows over the columns this row reads.
            if (merged_.empty()) merged_.resize(static_cast<size_t>(scr_.Width()));
            AndRows(merged_.data(), line, SourceRow(first + 1), plan_.lo, plan_.hi);
            for (int r = first + 2; r <= last; ++r) AndRow(merged_.data(), SourceRow(r), plan_.lo, plan_.hi);
            line = merged_.data();
        }
        // Straight into the screen row when nothing is clipped and the rows
        // read are others; otherwise through a row buffer.
        bool direct = whole_ && line != scr_.Row(y) && second != scr_.Row(y);
        if (!direct && out_.empty()) out_.resize(static_cast<size_t>(box_.Width()));
        uint32_t* o = direct ? scr_.Row(y) + box_.left : out_.data();
        if (plan_.lanes && second)
            CopyGroups<true>(plan_, o, line, second, na, nb);
        else if (plan_.lanes)
            CopyGroups<false>(plan_, o, line, line, na, nb);
        else if (second)
            CopyRuns<true>(plan_, o, line, second);
        else
            CopyRuns<false>(plan_, o, line, line);
        if (direct) return;
        for (const Rect& r : area_.Rects())
            if (y >= r.top && y < r.bottom)
                std::copy(out_.begin() + (r.left - box_.left), out_.begin() + (r.right - box_.left), scr_.Row(y) + r.left);
    }

    Surface& scr_;
    const Region& area_;
    const Rect box_, dst_, src_;
    const bool whole_;
    const ColumnPlan plan_;
    int src_top_ = 0;
    std::vector<uint32_t> copy_, merged_, out_;
    std::vector<std::pair<int, int>> rows_;  // the source rows of each row of box_
};

}  // namespace

void Canvas::Fill(const Region& clip, const Rect& r, uint32_t px) {
    for (Rect c : clip.Rects()) {
        c = c.Intersect(r);
        if (c.Empty()) continue;
        for (int y = c.top; y < c.bottom; ++y) FillRow(s_.Row(y) + c.left, c.Width(), px);
        s_.MarkChanged(c);
    }
}

void Canvas::Frame(const Region& clip, const Rect& r, uint32_t px) {
    if (!r.Empty() && clip.Rects().size() == 1 && clip.Rects()[0].Contains(r)) {
        // Unclipped: the top and bottom rows filled, one store a row for
        // each side between them, and the outline's tiles marked at once.
        const ptrdiff_t stride = s_.Stride(), gap = r.Width() - 1;
        uint32_t* p = s_.Row(r.top) + r.left;
        uint32_t* const last = p + static_cast<ptrdiff_t>(r.Height() - 1) * stride;
        FillRow(p, r.Width(), px);
        if (last != p) {
            // Down from an even left edge, up from an odd one: nested
            // outlines drawn one after another each begin where the last
            // ended, on lines still in the core's cache.
            if (r.left & 1) {
                for (uint32_t* q = last - stride; q != p; q -= stride) {
                    q[0] = px;
                    q[gap] = px;
                }
            } else {
                for (uint32_t* q = p + stride; q != last; q += stride) {
                    q[0] = px;
                    q[gap] = px;
                }
            }
            FillRow(last, r.Width(), px);
        }
        s_.MarkOutline(r);
        return;
    }
    Fill(clip, {r.left, r.top, r.right, r.top + 1}, px);
    Fill(clip, {r.left, r.bottom - 1, r.right, r.bottom}, px);
    Fill(clip, {r.left, r.top, r.left + 1, r.bottom}, px);
    Fill(clip, {r.right - 1, r.top, r.right, r.bottom}, px);
}

void Canvas::Invert(const Region& clip, const Rect& r) {
    for (Rect c : clip.Rects()) {
        c = c.Intersect(r);
        if (c.Empty()) continue;
        for (int y = c.top; y < c.bottom; ++y)
            for (uint32_t* p = s_.Row(y) + c.left; p != s_.Row(y) + c.right; ++p) *p ^= 0xFFFFFF;
        s_.MarkChanged(c);
    }
}

LINE_ALIGNED void Canvas::Line(const Region& clip, int x0, int y0, int x1, int y1, uint32_t px) {
    if (x0 == x1 && y0 == y1) return;
    Rect box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    bool reached = false, inside = false;
    for (const Rect& r : clip.Rects()) {
        reached = reached || !r.Intersect(box).Empty();
        inside = inside || r.Contains(box);
    }
    if (!reached) return;
    if (inside) {
        AnySegment<false>(s_, clip, Rect{}, x0, y0, x1, y1, px);
    } else {
        Rect one = clip.Rects().size() == 1 ? clip.Rects()[0] : Rect{};
        AnySegment<true>(s_, clip, one, x0, y0, x1, y1, px);
    }
}

void Canvas::Show(const Surface& picture, const Region& area) {
    for (Rect r : area.Rects()) {
        r = r.Intersect(s_.Bounds());
        if (r.Empty()) continue;
        for (int y = r.top; y < r.bottom; ++y) std::copy_n(picture.Row(y) + r.left, r.Width(), s_.Row(y) + r.left);
        s_.MarkChanged(r);
    }
}

void Canvas::Mask(const Region& clip, int x, int y, int w, int h, const uint8_t* bits, uint32_t px) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (bits[static_cast<size_t>(r) * w + c] && clip.Contains(x + c, y + r)) s_.Row(y + r)[x + c] = px;
}

void Canvas::Picture(const Region& clip, int x, int y, const char* const* rows, int size, const uint32_t* palette) {
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size && rows[r][c]; ++c) {
            const char ch = rows[r][c];
            if (ch == '.' || !clip.Contains(x + c, y + r)) continue;
            s_.Row(y + r)[x + c] = palette[(ch >= 'A' ? ch - 'A' + 10 : ch - '0') & 15];
            s_.MarkSmall(x + c, y + r, x + c, y + r);
        }
}

void Canvas::Move(const Region& dst, int shift_x, int shift_y, Rop rop, uint32_t pat) {
    switch (rop) {
        case Rop::Copy: Blit<Rop::Copy>(s_, dst, shift_x, shift_y, pat); break;
        case Rop::And: Blit<Rop::And>(s_, dst, shift_x, shift_y, pat); break;
        case Rop::Xor: Blit<Rop::Xor>(s_, dst, shift_x, shift_y, pat); break;
        case Rop::Merge: Blit<Rop::Merge>(s_, dst, shift_x, shift_y, pat); break;
    }
    for (const Rect& r : dst.Rects()) s_.MarkChanged(r);
}

void Canvas::Move(const Rect& dst, int shift_x, int shift_y, Rop rop, uint32_t pat) {
    switch (rop) {
        case Rop::Copy: BlitInPlace<Rop::Copy>(s_, dst, shift_x, shift_y, pat); break;
        case Rop::And: BlitInPlace<Rop::And>(s_, dst, shift_x, shift_y, pat); break;
        case Rop::Xor: BlitInPlace<Rop::Xor>(s_, dst, shift_x, shift_y, pat); break;
        case Rop::Merge: BlitInPlace<Rop::Merge>(s_, dst, shift_x, shift_y, pat); break;
    }
    s_.MarkChanged(dst);
}

void LimitStretchLanes(int lanes) { lane_limit = lanes; }

void Canvas::Stretch(const Region& area, const Rect& dst, const Rect& src) {
    Stretcher(s_, area, dst, src).Rows();
    for (const Rect& r : area.Rects()) s_.MarkChanged(r);
}

}  // namespace platform
