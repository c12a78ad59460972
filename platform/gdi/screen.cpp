// The screen surface itself: plain fills, and the desktop's picture where
// no window covers it.
#include <algorithm>

#include "platform/system.h"

namespace platform {

void System::FillScreen(const Region& clip, const Rect& r, uint32_t rgb) {
    for (Rect c : clip.Rects()) {
        c = c.Intersect(r);
        if (c.Empty()) continue;
        for (int y = c.top; y < c.bottom; ++y) std::fill(screen_.Row(y) + c.left, screen_.Row(y) + c.right, rgb);
        screen_.MarkChanged(c);
    }
}

void System::FrameScreen(const Region& clip, const Rect& r, uint32_t rgb) {
    FillScreen(clip, {r.left, r.top, r.right, r.top + 1}, rgb);
    FillScreen(clip, {r.left, r.bottom - 1, r.right, r.bottom}, rgb);
    FillScreen(clip, {r.left, r.top, r.left + 1, r.bottom}, rgb);
    FillScreen(clip, {r.right - 1, r.top, r.right, r.bottom}, rgb);
}

void System::InvertScreen(const Region& clip, const Rect& r) {
    for (Rect c : clip.Rects()) {
        c = c.Intersect(r);
        if (c.Empty()) continue;
        for (int y = c.top; y < c.bottom; ++y)
            for (uint32_t* p = screen_.Row(y) + c.left; p != screen_.Row(y) + c.right; ++p) *p ^= 0xFFFFFF;
        screen_.MarkChanged(c);
    }
}

void System::PaintDesktop(const Region& area) {
    // What no window covers shows the desktop's picture again. Without one
    // (a saver covered it all) the pixels stay as the last window left them.
    if (desktop_.Width() != screen_.Width() || desktop_.Height() != screen_.Height()) return;
    for (Rect r : area.Rects()) {
        r = r.Intersect(screen_.Bounds());
        if (r.Empty()) continue;
        for (int y = r.top; y < r.bottom; ++y) std::copy_n(desktop_.Row(y) + r.left, r.Width(), screen_.Row(y) + r.left);
        screen_.MarkChanged(r);
    }
}

}  // namespace platform
