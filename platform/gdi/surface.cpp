/*
 * Handles areas as lists of rectangles and gathers the changed parts of a surface until somebody
 * takes them. Both unions and the comparison rest on subtracting one rectangle, which splits what
 * it cuts so that the list stays free of overlaps. Drawing code passes what it touched to
 * MarkChanged, and TakeChanges hands the gathered list over and starts an empty one.
 */
#include "platform/gdi/surface.h"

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

// The area of r is cut out first, so no pixel belongs to two rectangles and a fill over the list
// visits it once.
void Region::Union(const Rect& r) {
    if (r.Empty()) return;
    Subtract(r);
    rects_.push_back(r);
}

void Region::Union(const Region& o) {
    for (const Rect& r : o.rects_) Union(r);
}

// Cutting {2, 3, 5, 6} from {0, 0, 10, 10} leaves {0, 0, 10, 3} above, {0, 6, 10, 10} below, {0,
// 3, 2, 6} left and {5, 3, 10, 6} right.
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

// Compares the areas, not the lists: the same shape split differently is equal, as neither side
// leaves a rest.
bool Region::operator==(const Region& o) const {
    Region a = *this;
    a.Subtract(o);
    Region b = o;
    b.Subtract(*this);
    return a.Empty() && b.Empty();
}

void Surface::MarkChanged(const Rect& r) {
    Rect c = r.Intersect(Bounds());
    if (c.Empty()) return;
    // Coalesce with the last change when it touches it: lines and blocks
    // arrive in runs.
    if (!changed_.empty()) {
        Rect& last = changed_.back();
        // Only the newest entry is checked, so entries may still overlap.
        if (last.Contains(c)) return;
    }
    if (changed_.size() >= 512) {
        // Too many pieces to be worth keeping apart: keep their outline.
        Rect b = c;
        for (const Rect& r : changed_) b = {std::min(b.left, r.left), std::min(b.top, r.top),
                                            std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
        changed_.assign(1, b);
        return;
    }
    changed_.push_back(c);
}

std::vector<Rect> Surface::TakeChanges() {
    std::vector<Rect> out;
    out.swap(changed_);
    return out;
}

}  // namespace platform
