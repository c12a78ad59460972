// An animated GIF of a run: a frame each time the screen changed, holding
// only the changed area (unchanged pixels transparent), with the real
// delays between frames. Frames with more than 255 colours are quantised.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/surface.h"

struct GifFileType;

namespace host {

class GifRecorder {
public:
    GifRecorder(const std::string& path, int width, int height);
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    bool Ok() const { return gif_ != nullptr && !failed_; }
    const std::string& Error() const { return error_; }

    // The screen at time `ms`, changed within `changed` since the last call.
    void Frame(const platform::Surface& screen, std::span<const platform::Rect> changed, uint32_t ms);
    // Writes the last frame and closes the file.
    bool Finish(uint32_t ms);

private:
    struct Pending {
        platform::Rect rect;
        uint32_t cs = 0;  // start time in centiseconds
        std::vector<uint8_t> indices;
        std::vector<uint32_t> palette;  // 0x00RRGGBB; index palette.size() is transparent
    };
    void Encode(const platform::Surface& screen, const platform::Rect& rect, Pending& p);
    void Write(const Pending& p, int delay_cs);

    GifFileType* gif_ = nullptr;
    bool failed_ = false;
    bool started_ = false;
    std::string error_;
    platform::Surface shown_;  // what a viewer shows after the frames written so far
    std::optional<Pending> pending_;
};

}  // namespace host
