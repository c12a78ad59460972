// The desktop as it was: every output copied with wlr-screencopy into the
// screen's memory before anything of ours shows, upright as it is seen.
#include "host/wayland/client_impl.h"
#include "host/wayland/upright.h"

namespace host::wayland {

using platform::Rect;

namespace {

// One output's capture: the compositor names the buffer it wants, we make
// one (a window into the screen itself where the layouts agree), it copies.
struct Capture {
    Client::Impl* owner = nullptr;
    Output* output = nullptr;
    zwlr_screencopy_frame_v1* frame = nullptr;
    uint32_t format = 0;
    int w = 0, h = 0, stride = 0;
    bool offered = false, asked = false, ready = false, failed = false, y_invert = false, direct = false;
    // Set where the copy cannot land in the screen itself: the compositor writes here and Upright
    // reads it afterwards, so the capture keeps it until both are done.
    std::unique_ptr<ShmBlock> block;
    wl_buffer* buffer = nullptr;
    // Both proxies go with the capture, so the early ways out of CaptureOutputs need no clean-up
    // of their own.
    ~Capture() {
        if (buffer) wl_buffer_destroy(buffer);
        if (frame) zwlr_screencopy_frame_v1_destroy(frame);
    }
};

bool Usable(uint32_t f) {
    return f == WL_SHM_FORMAT_XRGB8888 || f == WL_SHM_FORMAT_ARGB8888 || f == WL_SHM_FORMAT_XBGR8888 ||
           f == WL_SHM_FORMAT_ABGR8888;
}

}  // namespace

// Goes over the captures three times: asks for a frame of each finished output, gives each a
// buffer once its format is known, then brings what arrived into the screen. True when at least
// one output was copied; one that failed or did not answer in time is passed over and does not
// spoil the others.
bool Client::CaptureOutputs() {
    Impl& m = *impl_;
    if (!m.screencopy) return false;
    std::vector<std::unique_ptr<Capture>> captures;
    static const auto listener = MakeListener<zwlr_screencopy_frame_v1_listener>([](zwlr_screencopy_frame_v1_listener& l) {
        l.buffer = [](void* d, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
            auto& c = Self<Capture>(d);
            // The first offer is taken whatever its format, so that a later usable one can replace
            // it. A usable one gives way only to XRGB8888, the screen's own layout: of XBGR, ARGB
            // and XRGB in that order, the first is taken, the second passed over and the third
            // kept.
            if (c.offered && !Usable(format)) return;
            if (c.offered && Usable(c.format) && format != WL_SHM_FORMAT_XRGB8888) return;  // ours is best
            c.offered = true;
            c.format = format, c.w = static_cast<int>(w), c.h = static_cast<int>(h), c.stride = static_cast<int>(stride);
        };
        l.flags = [](void* d, zwlr_screencopy_frame_v1*, uint32_t flags) {
            Self<Capture>(d).y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        };
        l.ready = [](void* d, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { Self<Capture>(d).ready = true; };
        l.failed = [](void* d, zwlr_screencopy_frame_v1*) { Self<Capture>(d).failed = true; };
        l.damage = Ignore;
        l.linux_dmabuf = Ignore;
        l.buffer_done = Ignore;
    });
    for (auto& o : m.outputs) {
        if (!o->done) continue;
        auto c = std::make_unique<Capture>();
        c->owner = &m;
        c->output = o.get();
        c->frame = zwlr_screencopy_manager_v1_capture_output(m.screencopy, 0, o->output);
        zwlr_screencopy_frame_v1_add_listener(c->frame, &listener, c.get());
        captures.push_back(std::move(c));
    }
    const uint32_t version = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m.screencopy));
    // Every buffer described (version 3 says when; older ones describe it at once).
    if (version >= 3)
        wl_display_roundtrip(m.display);
    else
        m.DispatchUntil([&] { return std::all_of(captures.begin(), captures.end(), [](auto& c) { return c->offered || c->failed; }); });
    for (auto& c : captures) {
        if (!c->offered || !Usable(c->format) || c->failed) {
            // Marked failed although the compositor said nothing of the kind: no copy is asked for
            // here, and the wait below would otherwise run to its time limit.
            c->failed = true;
            continue;
        }
        const Rect& p = c->output->place;
        // The compositor may write into the screen itself only if its rows fall exactly on the
        // screen's: same pixel layout, no rotation, the size of the output's place, and the same
        // step from row to row. m.stride counts pixels, the frame's stride bytes, hence the 4. A
        // row step that differs would shear the picture.
        c->direct = c->format == WL_SHM_FORMAT_XRGB8888 && c->output->transform == WL_OUTPUT_TRANSFORM_NORMAL &&
                    c->w == p.Width() && c->h == p.Height() && c->stride == m.stride * 4;
        if (c->direct) {
            c->buffer = m.screen->Buffer((static_cast<size_t>(p.top) * m.stride + p.left) * 4, c->w, c->h, c->stride, c->format);
        } else {
            c->block = std::make_unique<ShmBlock>(m.shm, static_cast<size_t>(c->stride) * c->h);
            if (!c->block->Ok()) {
                c->failed = true;
                continue;
            }
            c->buffer = c->block->Buffer(0, c->w, c->h, c->stride, c->format);
        }
        zwlr_screencopy_frame_v1_copy(c->frame, c->buffer);
    }
    m.DispatchUntil([&] { return std::all_of(captures.begin(), captures.end(), [](auto& c) { return c->ready || c->failed; }); });
    bool any = false;
    uint32_t* screen = Pixels();
    for (auto& c : captures) {
        if (!c->ready) continue;
        any = true;
        const Rect& p = c->output->place;
        auto line = [&](int y) { return screen + static_cast<size_t>(p.top + y) * m.stride + p.left; };
        if (c->direct) {
            // In place already: upright, and the byte above the colour the platform's zero.
            for (int y = 0; c->y_invert && y < p.Height() / 2; ++y)
                std::swap_ranges(line(y), line(y) + p.Width(), line(p.Height() - 1 - y));
            for (int y = 0; y < p.Height(); ++y)
                for (uint32_t *q = line(y), *e = q + p.Width(); q < e; ++q) *q &= 0xFFFFFF;
            continue;
        }
        // Else turned upright and scaled to the logical size.
        CapturedBuffer in;
        // Upright gets the buffer as the compositor described it, and the output's top left pixel
        // in the screen with the screen's row step to write to.
        in.data = c->block->Data();
        in.width = c->w, in.height = c->h, in.stride = c->stride;
        in.bgr = c->format == WL_SHM_FORMAT_XBGR8888 || c->format == WL_SHM_FORMAT_ABGR8888;
        in.y_invert = c->y_invert;
        in.transform = c->output->transform;
        Upright(in, line(0), p.Width(), p.Height(), m.stride);
    }
    return any;
}

}  // namespace host::wayland
