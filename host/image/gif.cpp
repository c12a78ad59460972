/*
 * Writes a run's screen changes as an animated GIF. A GIF frame states its own delay, which is
 * known only when the next change comes, so Frame keeps the newest frame in pending_ and writes it
 * on the following one. Encode compares the screen with shown_, and Write brings shown_ up to date
 * once a frame is in the file. Finish writes the last frame and closes the file. After a failure,
 * failed_ turns further Frame and Write calls into no-ops.
 */
#include "host/image/gif.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <unordered_map>

namespace host {

namespace {
constexpr int kFinalHoldCs = 200;  // the last picture stays two seconds before the loop
// Rounds to the nearest centisecond: 14 ms gives 1, 15 ms gives 2. Start times are rounded and
// delays taken as their differences, so errors do not add up: frames at 0, 16, 32 and 48 ms start
// at 0, 2, 3 and 5.
uint32_t Cs(uint32_t ms) { return (ms + 5) / 10; }
}  // namespace

GifRecorder::GifRecorder(const std::string& path, int width, int height)
    : shown_(width, height, ~0u) {  // nothing shown yet: every pixel differs
    int err = 0;
    // Opened here rather than by giflib, which would make it private to the owner.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    // Once this succeeds the descriptor belongs to gif_, and EGifCloseFile closes it.
    gif_ = EGifOpenFileHandle(fd, &err);
    if (!gif_) {
        ::close(fd);
        error_ = GifErrorString(err);
        return;
    }
    // Must come before the screen descriptor, with which giflib writes the version; the extensions
    // used here need GIF89a.
    EGifSetGifVersion(gif_, true);
    // There is no global colour map, so each frame has to bring its own.
    if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR) failed_ = true;
    // Loop for ever.
    unsigned char app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    unsigned char loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof app, app) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR)
        failed_ = true;
    if (failed_) error_ = GifErrorString(gif_->Error);
}

// Closes the file if Finish was not called; a frame still pending is then not written. After
// Finish, gif_ is null and nothing is left to do.
GifRecorder::~GifRecorder() {
    if (gif_) {
        int err = 0;
        EGifCloseFile(gif_, &err);
    }
}

void GifRecorder::Encode(const platform::Surface& screen, const platform::Rect& area, Pending& p) {
    // Shrink to the pixels that differ from what is shown.
    platform::Rect r{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y) {
        const uint32_t* a = screen.Row(y);
        const uint32_t* b = shown_.Row(y);
        for (int x = area.left; x < area.right; ++x)
            if (a[x] != b[x]) {
                r.left = std::min(r.left, x);
                r.right = std::max(r.right, x + 1);
                r.top = std::min(r.top, y);
                r.bottom = std::max(r.bottom, y + 1);
            }
    }
    if (r.Empty()) r = {0, 0, 1, 1};  // nothing visible changed: a one-pixel frame keeps the timing
    p.rect = r;
    size_t n = static_cast<size_t>(r.Width()) * r.Height();
    p.indices.assign(n, 0);
    p.palette.clear();
    std::unordered_map<uint32_t, uint8_t> exact;
    bool fits = true;
    for (int y = r.top; y < r.bottom && fits; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint32_t c = screen.At(x, y);
            if (c == shown_.At(x, y) || exact.count(c)) continue;
            // One of the 256 indices is kept for transparent, so the 256th distinct changed colour
            // ends the exact attempt. The break leaves only the row; `fits` stops the outer loop.
            if (exact.size() == 255) {
                fits = false;
                break;
            }
            // A colour's index is its position in the palette, so the two must grow together.
            exact.emplace(c, static_cast<uint8_t>(exact.size()));
            p.palette.push_back(c);
        }
    if (fits) {
        // The index just past the last colour: with three colours they are 0 to 2 and transparent
        // is 3.
        uint8_t transparent = static_cast<uint8_t>(p.palette.size());
        size_t i = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x, ++i) {
                uint32_t c = screen.At(x, y);
                p.indices[i] = c == shown_.At(x, y) ? transparent : exact[c];
            }
        return;
    }
    // More colours than a frame holds: giflib's quantiser over the changed pixels.
    std::vector<GifByteType> red, green, blue;
    // The quantiser gets the changed pixels packed in one row; this keeps where each belongs in
    // the rectangle.
    std::vector<size_t> where;
    size_t i = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x, ++i) {
            uint32_t c = screen.At(x, y);
            if (c == shown_.At(x, y)) continue;
            red.push_back(static_cast<GifByteType>(c >> 16));
            green.push_back(static_cast<GifByteType>(c >> 8));
            blue.push_back(static_cast<GifByteType>(c));
            where.push_back(i);
        }
    int size = 255;
    std::vector<GifByteType> out(where.size());
    GifColorType map[256];
    if (GifQuantizeBuffer(static_cast<unsigned>(where.size()), 1, &size, red.data(), green.data(), blue.data(),
                          out.data(), map) == GIF_ERROR) {
        failed_ = true;
        error_ = "cannot quantise a frame";
        return;
    }
    for (int k = 0; k < size; ++k)
        p.palette.push_back((uint32_t(map[k].Red) << 16) | (uint32_t(map[k].Green) << 8) | map[k].Blue);
    std::fill(p.indices.begin(), p.indices.end(), static_cast<uint8_t>(size));
    for (size_t k = 0; k < where.size(); ++k) p.indices[where[k]] = out[k];
}

void GifRecorder::Write(const Pending& p, int delay_cs) {
    if (!Ok()) return;
    int transparent = static_cast<int>(p.palette.size());
    GraphicsControlBlock gcb{};
    // The earlier picture has to stay on the screen, since transparent pixels rely on it showing
    // through.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    // The delay field has 16 bits, so a longer pause is cut to 65535 centiseconds.
    gcb.DelayTime = std::clamp(delay_cs, 0, 65535);
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    // The smallest map that holds the colours and the transparent index:
    // small maps give short codes, which keeps frames of few colours small.
    int bits = 1;
    while ((1 << bits) < transparent + 1) ++bits;
    // giflib accepts only powers of two as a map's size. Two colours and transparent make three
    // indices, so bits is 2 and the map has four entries.
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (!map) {
        failed_ = true;
        return;
    }
    for (int k = 0; k < (1 << bits); ++k) {
        // Entries past the colours are filled with black, the transparent one included, whose
        // colour is not drawn.
        uint32_t c = k < transparent ? p.palette[k] : 0;
        map->Colors[k] = {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                          static_cast<GifByteType>(c)};
    }
    bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) != GIF_ERROR &&
              EGifPutImageDesc(gif_, p.rect.left, p.rect.top, p.rect.Width(), p.rect.Height(), false, map) !=
                  GIF_ERROR;
    // Can go at once, on success or failure, because EGifPutImageDesc keeps its own copy.
    GifFreeMapObject(map);
    std::vector<GifPixelType> line(static_cast<size_t>(p.rect.Width()));
    for (int y = 0; ok && y < p.rect.Height(); ++y) {
        // Copied because EGifPutLine takes a writable buffer and `p` is const.
        std::copy_n(p.indices.begin() + static_cast<ptrdiff_t>(y) * p.rect.Width(), p.rect.Width(), line.begin());
        ok = EGifPutLine(gif_, line.data(), p.rect.Width()) != GIF_ERROR;
    }
    if (!ok) {
        failed_ = true;
        error_ = GifErrorString(gif_->Error);
        return;
    }
    // The viewer now shows this frame.
    size_t i = 0;
    // Taken from the palette and not from the screen, so that shown_ holds the colours the file
    // really has.
    for (int y = p.rect.top; y < p.rect.bottom; ++y)
        for (int x = p.rect.left; x < p.rect.right; ++x, ++i)
            if (p.indices[i] != transparent) shown_.Row(y)[x] = p.palette[p.indices[i]];
}

void GifRecorder::Frame(const platform::Surface& screen, std::span<const platform::Rect> changed, uint32_t ms) {
    if (!Ok()) return;
    platform::Rect area;
    if (!started_) {
        // The first frame covers the whole screen, whatever `changed` says.
        area = screen.Bounds();
        started_ = true;
    } else {
        if (changed.empty()) return;
        area = changed[0];
        for (const platform::Rect& r : changed)
            area = {std::min(area.left, r.left), std::min(area.top, r.top), std::max(area.right, r.right),
                    std::max(area.bottom, r.bottom)};
    }
    uint32_t cs = Cs(ms);
    if (pending_ && pending_->cs == cs) {
        // Same centisecond: one frame shows both changes.
        platform::Rect r = pending_->rect;
        // Encode starts the pending frame afresh against shown_, which does not contain it yet.
        // The area must therefore include its old rectangle, or the earlier change would be lost.
        area = {std::min(area.left, r.left), std::min(area.top, r.top), std::max(area.right, r.right),
                std::max(area.bottom, r.bottom)};
        Encode(screen, area, *pending_);
        return;
    }
    // Has to precede Encode: Write updates shown_, the picture the new frame is compared with.
    if (pending_) Write(*pending_, static_cast<int>(cs - pending_->cs));
    Pending p;
    p.cs = cs;
    Encode(screen, area, p);
    pending_ = std::move(p);
}

bool GifRecorder::Finish(uint32_t ms) {
    if (gif_ && pending_) Write(*pending_, std::max<int>(kFinalHoldCs, static_cast<int>(Cs(ms) - pending_->cs)));
    pending_.reset();
    int err = 0;
    // Read after Write, which may fail, and before gif_ is cleared, which would make Ok() false.
    bool ok = Ok();
    if (gif_ && EGifCloseFile(gif_, &err) == GIF_ERROR) {
        ok = false;
        error_ = GifErrorString(err);
    }
    gif_ = nullptr;
    return ok;
}

}  // namespace host
