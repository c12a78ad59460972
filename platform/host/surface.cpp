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

Surface::Surface(const Surface& o)
    : width_(o.width_), height_(o.height_), stride_(o.width_), pixels_(static_cast<size_t>(o.width_) * o.height_),
      data_(pixels_.data()), tiles_x_(o.tiles_x_), tiles_y_(o.tiles_y_), tiles_(o.tiles_), changed_(o.changed_) {
    for (int y = 0; y < height_; ++y) std::copy_n(o.Row(y), width_, Row(y));
}

Surface& Surface::operator=(const Surface& o) {
    if (this != &o) *this = Surface(o);
    return *this;
}

Surface::Surface(Surface&& o) noexcept { *this = std::move(o); }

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
    changed_ = o.changed_;
    o.width_ = o.height_ = o.stride_ = o.tiles_x_ = o.tiles_y_ = 0;
    o.pixels_.clear();
    o.data_ = nullptr;
    o.tiles_.clear();
    o.changed_ = false;
    return *this;
}

void Surface::UseMemory(uint32_t* pixels, int stride) {
    for (int y = 0; y < height_; ++y) std::copy_n(Row(y), width_, pixels + static_cast<ptrdiff_t>(y) * stride);
    data_ = pixels;
    stride_ = stride;
    pixels_ = {};
}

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
    changed_ = true;
    int x0 = c.left / kTile, x1 = (c.right - 1) / kTile;
    for (int ty = c.top / kTile; ty <= (c.bottom - 1) / kTile; ++ty)
        std::fill_n(tiles_.begin() + static_cast<ptrdiff_t>(ty) * tiles_x_ + x0, x1 - x0 + 1, uint8_t{1});
}

std::vector<Rect> Surface::TakeChanges() {
    std::vector<Rect> out;
    if (!changed_) return out;
    // Runs of changed tiles in each tile row; a run that continues the same
    // run of the row above extends that rectangle downward.
    std::vector<size_t> open;  // indices into `out` of the runs of the previous tile row
    for (int ty = 0; ty < tiles_y_; ++ty) {
        std::vector<size_t> now;
        uint8_t* row = tiles_.data() + static_cast<size_t>(ty) * tiles_x_;
        if (!std::memchr(row, 1, static_cast<size_t>(tiles_x_))) {
            open.clear();
            continue;
        }
        for (int tx = 0; tx < tiles_x_;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            int start = tx;
            while (tx < tiles_x_ && row[tx]) row[tx++] = 0;
            Rect r{start * kTile, ty * kTile, std::min(tx * kTile, width_), std::min((ty + 1) * kTile, height_)};
            auto same = std::find_if(open.begin(), open.end(), [&](size_t i) {
                return out[i].left == r.left && out[i].right == r.right && out[i].bottom == r.top;
            });
            if (same != open.end()) {
                out[*same].bottom = r.bottom;
                now.push_back(*same);
            } else {
                now.push_back(out.size());
                out.push_back(r);
            }
        }
        open.swap(now);
    }
    changed_ = false;
    return out;
}

}  // namespace platform
