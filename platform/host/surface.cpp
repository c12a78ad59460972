/*
 * Keeps areas as lists of rectangles that do not overlap, and a surface whose pixels lie in its
 * own vector or in memory lent to it. Drawing reports rectangles to MarkChanged, which records
 * them as square tiles; TakeChanges sorts the recorded tiles, joins them into rectangles and
 * resets the record. The reported rectangles therefore cover whole tiles and may be larger than
 * what was drawn. Copying, moving and switching memory must keep data_, stride_ and pixels_ in
 * step, since rows are found through them.
 */
#include "platform/host/surface.h"

#include <cstring>

namespace platform {

Rect Region::Bounds() const {
    if (rects_.empty()) return {};
    Rect b = rects_.front();
    for (const Rect& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool Region::Contains(int x, int y) const {
    return std::any_of(rects_.begin(), rects_.end(), [&](const Rect& r) { return r.Contains(x, y); });
}

void Region::Union(const Rect& r) {
    if (r.Empty()) return;
    Subtract(r);
    rects_.push_back(r);
}

void Region::Union(const Region& o) {
    for (const Rect& r : o.rects_) Union(r);
}

// Pieces go to a new list because rects_ is being walked. A cut that covers a rectangle completely
// leaves no piece of it.
void Region::Subtract(const Rect& cut) {
    if (cut.Empty()) return;
    std::vector<Rect> out;
    out.reserve(rects_.size() + 4);
    for (const Rect& r : rects_) {
        Rect i = r.Intersect(cut);
        if (i.Empty()) {
            out.push_back(r);
            continue;
        }
        // Up to four pieces: the bands above and below, then left and right of the cut.
        if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
    }
    rects_ = std::move(out);
}

// The other region must be a different object: each step replaces rects_, which would pull the
// list from under this loop.
void Region::Subtract(const Region& o) {
    for (const Rect& r : o.rects_) Subtract(r);
}

void Region::Intersect(const Rect& clip) {
    std::vector<Rect> out;
    for (const Rect& r : rects_) {
        Rect i = r.Intersect(clip);
        if (!i.Empty()) out.push_back(i);
    }
    rects_ = std::move(out);
}

// Every pair is tried; since neither list overlaps itself, the resulting pieces do not overlap
// either.
void Region::Intersect(const Region& o) {
    std::vector<Rect> out;
    for (const Rect& a : rects_)
        for (const Rect& b : o.rects_) {
            Rect i = a.Intersect(b);
            if (!i.Empty()) out.push_back(i);
        }
    rects_ = std::move(out);
}

void Region::Offset(int dx, int dy) {
    for (Rect& r : rects_) r = r.Offset(dx, dy);
}

bool Region::operator==(const Region& o) const {
    Region a = *this;
    a.Subtract(o);
    Region b = o;
    b.Subtract(*this);
    return a.Empty() && b.Empty();
}

// A copy owns its pixels even when the source borrows, with rows packed at the width. Hence the
// copy goes row by row, as the source's stride may differ. pixels_ has to be declared before
// data_, which points into it.
Surface::Surface(const Surface& o)
    : width_(o.width_), height_(o.height_), stride_(o.width_), pixels_(static_cast<size_t>(o.width_) * o.height_),
      data_(pixels_.data()), tiles_x_(o.tiles_x_), tiles_y_(o.tiles_y_), tiles_(o.tiles_), dirty_(o.dirty_) {
    for (int y = 0; y < height_; ++y) std::copy_n(o.Row(y), width_, Row(y));
}

Surface& Surface::operator=(const Surface& o) {
    if (this != &o) *this = Surface(o);
    return *this;
}

Surface::Surface(Surface&& o) noexcept { *this = std::move(o); }

// Whether o borrows is asked before its members are moved away. Lent memory is passed on by
// pointer; otherwise data_ is taken anew from the moved vector. The source ends as an empty
// surface.
Surface& Surface::operator=(Surface&& o) noexcept {
    bool borrowed = o.Borrowed();
    width_ = o.width_;
    height_ = o.height_;
    stride_ = o.stride_;
    pixels_ = std::move(o.pixels_);
    data_ = borrowed ? o.data_ : pixels_.data();
    tiles_x_ = o.tiles_x_;
    tiles_y_ = o.tiles_y_;
    tiles_ = std::move(o.tiles_);
    dirty_ = std::move(o.dirty_);
    o.width_ = o.height_ = o.stride_ = o.tiles_x_ = o.tiles_y_ = 0;
    o.pixels_.clear();
    o.data_ = nullptr;
    o.tiles_.clear();
    o.dirty_.clear();
    return *this;
}

// The current picture is copied over before the switch, so drawing carries on where it was. The
// stride counts pixels, not bytes, and the memory must stay valid while the surface uses it.
void Surface::UseMemory(uint32_t* pixels, int stride) {
    for (int y = 0; y < height_; ++y) std::copy_n(Row(y), width_, pixels + static_cast<ptrdiff_t>(y) * stride);
    data_ = pixels;
    stride_ = stride;
    pixels_ = {};
}

// The lent memory is still read here, so call this before it goes away.
void Surface::UseOwnMemory() {
    if (!Borrowed()) return;
    std::vector<uint32_t> own(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) std::copy_n(Row(y), width_, own.data() + static_cast<size_t>(y) * width_);
    pixels_ = std::move(own);
    data_ = pixels_.data();
    stride_ = width_;
}

void Surface::MarkChanged(const Rect& r) {
    Rect c = r.Intersect(Bounds());
    if (c.Empty()) return;
    // Right and bottom edges are exclusive, hence the minus one: a rectangle ending at 2 * kTile
    // touches tile 1 but not tile 2.
    int x0 = c.left / kTile, x1 = (c.right - 1) / kTile;
    for (int ty = c.top / kTile; ty <= (c.bottom - 1) / kTile; ++ty)
        for (int tx = x0; tx <= x1; ++tx) MarkTile(ty, tx);
}

// Marks just the four corner tiles, which is the whole block only if it spans at most two tiles
// each way.
void Surface::MarkTiles(int ta, int tb, int l, int r) {
    MarkTile(ta, l), MarkTile(ta, r), MarkTile(tb, l), MarkTile(tb, r);
}

std::vector<Rect> Surface::TakeChanges() {
    std::vector<Rect> out;
    if (dirty_.empty()) return out;
    // Row by row (a counting sort over the tile rows), left to right within
    // a row (a few tiles each): the cost follows the changed tiles, not the
    // screen.
    rows_.assign(static_cast<size_t>(tiles_y_) + 1, 0);
    // The upper 16 bits of an entry are its tile row, the lower its column. Counting one slot
    // higher makes the running sum give each row's start: tiles in rows 0, 2 and 2 of three yield
    // 0, 1, 1, 3, so row 2 starts at index 1.
    for (uint32_t t : dirty_) ++rows_[(t >> 16) + 1];
    for (size_t r = 1; r < rows_.size(); ++r) rows_[r] += rows_[r - 1];
    sorted_.resize(dirty_.size());
    for (uint32_t t : dirty_) sorted_[rows_[t >> 16]++] = t;
    for (size_t a = 0, b; a < sorted_.size(); a = b) {
        for (b = a + 1; b < sorted_.size() && (sorted_[b] >> 16) == (sorted_[a] >> 16); ++b) {
            uint32_t v = sorted_[b];  // insertion into the sorted part of the row
            size_t k = b;
            for (; k > a && sorted_[k - 1] > v; --k) sorted_[k] = sorted_[k - 1];
            sorted_[k] = v;
        }
    }
    // Runs of changed tiles in each tile row; a run that continues the same
    // run of the row above extends that rectangle downward.
    std::vector<size_t> open, now;  // indices into `out` of the runs of the previous and this tile row
    int row = -1;
    for (size_t k = 0; k < sorted_.size();) {
        const int ty = static_cast<int>(sorted_[k] >> 16), start = static_cast<int>(sorted_[k] & 0xFFFF);
        int end = start + 1;
        // Columns 3, 4, 5 and 8 give the runs 3 to 5 and 8. Comparing the row as well stops a run
        // at the end of its tile row.
        for (++k; k < sorted_.size() && sorted_[k] == (static_cast<uint32_t>(ty) << 16 | static_cast<uint32_t>(end)); ++k)
            ++end;
        // Resets the flags of this run, to match dirty_ being emptied at the end.
        std::fill_n(tiles_.begin() + static_cast<ptrdiff_t>(ty) * tiles_x_ + start, end - start, uint8_t{0});
        if (ty != row) {
            // A new tile row: only the one right below continues the open runs.
            if (ty == row + 1)
                open.swap(now);
            else
                open.clear();
            now.clear();
            row = ty;
        }
        // Tiles at the right and bottom edges may reach past the surface, so the rectangle is cut
        // to its size.
        Rect r{start * kTile, ty * kTile, std::min(end * kTile, width_), std::min((ty + 1) * kTile, height_)};
        auto same = std::find_if(open.begin(), open.end(), [&](size_t i) {
            return out[i].left == r.left && out[i].right == r.right && out[i].bottom == r.top;
        });
        // Only a run with the same left and right edges is extended: columns 2 to 4 in two
        // adjacent rows become one rectangle, but 2 to 4 above 2 to 5 stay two.
        if (same != open.end()) {
            out[*same].bottom = r.bottom;
            now.push_back(*same);
        } else {
            now.push_back(out.size());
            out.push_back(r);
        }
    }
    dirty_.clear();
    return out;
}

}  // namespace platform
