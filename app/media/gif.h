// An animated GIF of a run: a frame each time the screen changed, with the
// real delays between frames. A frame is one image over the pixels that
// changed since the frame before; the others in its box are the transparent
// index, so a viewer keeps showing them. Frames with more than 255 colours
// are quantised (giflib's quantiser); the LZW encoder is our own, because it
// skips long transparent runs without looking at each pixel, which keeps a
// frame's cost to what changed on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "contract/surface.h"

namespace app {

// GIF's LZW for one image: codes of growing width packed into sub-blocks.
// `Put` takes a row of indices; runs of `run` (the transparent index) are
// consumed a dictionary string at a time.
class LzwEncoder {
public:
    LzwEncoder();
    void Begin(int min_code_size, uint8_t run, std::vector<uint8_t>& out);
    void Put(const uint8_t* symbols, size_t n);
    // Puts `n` copies of the run symbol.
    void PutRun(size_t n);
    void End();

private:
    void Emit(int code);
    void Add(int prefix, int symbol);
    void Reset();
    void Start(int s);
    // The dictionary: an open-addressed table of 32 KiB, small enough to
    // stay in the first-level cache; an entry is prefix << 20 | symbol << 12 |
    // code, 0 an empty slot (no string gets a code below the clear code's).
    static constexpr size_t kSlots = 8192;
    static size_t Slot(uint32_t key) { return (key * 2654435761u >> 19) & (kSlots - 1); }
    int Child(int prefix, int symbol) const {
        const uint32_t key = static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(symbol);
        for (size_t i = Slot(key);; i = (i + 1) & (kSlots - 1)) {
            uint32_t e = table_[i];
            if (!e) return -1;
            if ((e >> 12) == key) return static_cast<int>(e & 0xFFF);
        }
    }

    std::vector<uint8_t>* out_ = nullptr;
    std::vector<uint8_t> bits_;  // the code stream before it is cut into sub-blocks
    std::vector<uint32_t> table_;
    int min_size_ = 2, clear_ = 4, next_ = 6, width_ = 3;
    int prefix_ = -1;  // the code of the string matched so far
    uint32_t acc_ = 0;
    int acc_bits_ = 0;
    // Codes of the strings of 1..run_max_ run symbols, all in the dictionary.
    uint8_t run_ = 0;
    int run_now_ = 0;  // the string matched so far is this many run symbols (0: something else)
    std::vector<int> run_codes_;
    // The same for any string followed by run symbols (changed pixels, then
    // transparent ones): lead_codes_[c][k - 1] is the code of the string of
    // code c and k run symbols. The string matched so far is that of lead_
    // and tail_ run symbols (lead_ < 0: a pure run, or nothing yet).
    int lead_ = -1, tail_ = 0;
    std::vector<std::vector<int>> lead_codes_;
    std::vector<int> leads_used_;  // the lists to empty at a clear code
};

class GifRecorder {
public:
    GifRecorder(const std::string& path, int width, int height);
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    bool Ok() const { return file_ != nullptr && !failed_; }
    const std::string& Error() const { return error_; }

    // The screen at time `ms`, changed within `changed` since the last call.
    void Frame(const platform::Surface& screen, std::span<const platform::Rect> changed, uint32_t ms);
    // Writes the last frame and closes the file.
    bool Finish(uint32_t ms);

private:
    // Indices of the pending frame's changed pixels (0 is transparent), its
    // colours (index k + 1 is palette[k]) and the box of what differs.
    bool Build(const platform::Surface& screen);
    void Encode();
    void WritePending(int delay_cs);
    void Fail(const std::string& why);

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string error_;
    int width_, height_;
    platform::Surface recorded_;   // the screen as the frames written so far recorded it (before quantising)
    std::vector<uint8_t> index_;   // a screen of indices, 0 wherever no frame is pending
    bool started_ = false;
    bool pending_ = false;
    uint32_t pending_cs_ = 0;      // the pending frame's start in centiseconds
    std::vector<platform::Rect> rects_;  // where it changed
    std::vector<uint32_t> pixels_;       // the screen within rects_ when it was built
    platform::Rect box_;
    std::vector<uint32_t> palette_;
    std::vector<uint8_t> encoded_;
    LzwEncoder lzw_;
    // For the quantiser.
    std::vector<uint8_t> red_, green_, blue_, quantised_;
};

}  // namespace app
