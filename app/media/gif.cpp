/*
 * Turns a series of screen states into an animated GIF. Each Frame call compares the screen with
 * recorded_, gives the changed pixels palette indices and compresses them at once, but the result
 * stays pending, because its delay is known only when a later change or Finish supplies the next
 * time. WritePending then writes it, and only after that brings recorded_ up to date and clears
 * the indices. The encoder packs one image between Begin and End, with Put and PutRun in any order
 * between them. After a failure Ok() is false and no further frames are added.
 */
#include "app/media/gif.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace app {

namespace {

constexpr int kFinalHoldCs = 200;  // the last picture stays two seconds before the loop
constexpr int kMaxCode = 4095;     // GIF's codes are at most 12 bits wide
// Rounds to the nearest centisecond. Start times are rounded, not delays, so the error does not
// add up: starts at 0, 17, 34 and 51 ms become 0, 2, 3 and 5, giving delays of 2, 1 and 2.
uint32_t Cs(uint32_t ms) { return (ms + 5) / 10; }

// Finds the end of a run of zero bytes from `i`, 32 and then eight at a time.
size_t ZeroRunEnd(const uint8_t* p, size_t i, size_t n) {
    // A block with a non-zero byte ends this loop without moving `i`; the finer loops then find
    // the exact place. memcpy lets `p + i` have any alignment.
    while (i + 32 <= n) {
        uint64_t w[4];
        std::memcpy(w, p + i, 32);
        if (w[0] | w[1] | w[2] | w[3]) break;
        i += 32;
    }
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w) break;
        i += 8;
    }
    while (i < n && p[i] == 0) ++i;
    return i;
}

}  // namespace

// ---- LZW ----

LzwEncoder::LzwEncoder() : table_(kSlots, 0), lead_codes_(kMaxCode + 1) {}

// `out` is kept by pointer until End fills it, so it has to outlive the image. Symbols must be
// below 1 << min_code_size, since a symbol's code is its own value.
void LzwEncoder::Begin(int min_code_size, uint8_t run, std::vector<uint8_t>& out) {
    out_ = &out;
    out.clear();
    out.push_back(static_cast<uint8_t>(min_code_size));
    bits_.clear();
    acc_ = 0;
    acc_bits_ = 0;
    min_size_ = min_code_size;
    clear_ = 1 << min_code_size;
    run_ = run;
    prefix_ = -1;
    run_now_ = 0;
    lead_ = -1;
    tail_ = 0;
    Reset();
    Emit(clear_);
}

// Forgets the strings of two or more symbols, as a decoder does on a clear code. The match in
// progress is left alone: Put restarts it right after Add, with the symbol that did not fit.
void LzwEncoder::Reset() {
    std::fill(table_.begin(), table_.end(), 0);
    width_ = min_size_ + 1;
    next_ = clear_ + 1;  // the last code given; new strings get the ones after it
    run_codes_.assign(1, run_);
    for (int c : leads_used_) lead_codes_[static_cast<size_t>(c)].clear();
    leads_used_.clear();
}

void LzwEncoder::Emit(int code) {
    // Codes are packed from the lowest bit up. At width 3 the codes 4, 1 and 6 make 4 + 8 + 384 =
    // 396 in nine bits: the byte 140 goes out and one bit stays.
    acc_ |= static_cast<uint32_t>(code) << acc_bits_;
    acc_bits_ += width_;
    while (acc_bits_ >= 8) {
        bits_.push_back(static_cast<uint8_t>(acc_));
        acc_ >>= 8;
        acc_bits_ -= 8;
    }
}

// The string `prefix` + `symbol` gets the next code; a full dictionary
// starts again after a clear code.
void LzwEncoder::Add(int prefix, int symbol) {
    ++next_;
    const uint32_t key = static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(symbol);
    // The probing ends because the dictionary is cleared at code 4095, so about half of the slots
    // stay empty.
    size_t i = Slot(key);
    while (table_[i]) i = (i + 1) & (kSlots - 1);
    table_[i] = key << 12 | static_cast<uint32_t>(next_);
    // The new string is a run one longer than the longest known, so its code goes at the end. The
    // test against the size keeps run_codes_[k - 1] the code of k run symbols.
    if (symbol == run_ && run_now_ == static_cast<int>(run_codes_.size())) run_codes_.push_back(next_);
    if (symbol == run_ && lead_ >= 0) {
        std::vector<int>& codes = lead_codes_[static_cast<size_t>(lead_)];
        if (tail_ == static_cast<int>(codes.size())) {
            if (codes.empty()) leads_used_.push_back(lead_);
            codes.push_back(next_);
        }
    }
    // A decoder learns each string one code later than it is made here, so the width grows only
    // when next_ itself needs the extra bit: from 3 bits at code 8, not at 7.
    if (next_ >= (1 << width_)) ++width_;
    if (next_ == kMaxCode) {
        // Sent before Reset, because the decoder still reads this code at the old width.
        Emit(clear_);
        Reset();
    }
}

// Where the string matched so far begins anew with the symbol `s`.
void LzwEncoder::Start(int s) {
    prefix_ = s;
    run_now_ = s == run_;
    lead_ = s == run_ ? -1 : s;
    tail_ = 0;
}

void LzwEncoder::Put(const uint8_t* symbols, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int s = symbols[i];
        if (prefix_ < 0) {
            Start(s);
            continue;
        }
        int c = Child(prefix_, s);
        if (c >= 0) {
            prefix_ = c;
            if (s != run_) {
                run_now_ = 0;
                lead_ = c, tail_ = 0;
            } else if (run_now_) {
                ++run_now_;
            } else {
                ++tail_;
            }
            continue;
        }
        // With a code size of 2 and the symbols 1, 1, 1, the second finds no string: 1 is emitted,
        // the pair gets code 6 and matching restarts at 1. The third finds the pair, and 6 is left
        // for End to emit.
        Emit(prefix_);
        Add(prefix_, s);
        Start(s);
    }
}

void LzwEncoder::PutRun(size_t n) {
    while (n > 0) {
        // The dictionary holds every run up to run_codes_.size() symbols, and
        // the lead string with as many as its lead_codes_ list has after it:
        // those are taken in one step.
        const std::vector<int>* codes = nullptr;
        int* have = nullptr;
        if (prefix_ >= 0 && run_now_ > 0)
            codes = &run_codes_, have = &run_now_;
        else if (prefix_ >= 0 && lead_ >= 0)
            codes = &lead_codes_[static_cast<size_t>(lead_)], have = &tail_;
        // Say runs of up to three are known, one symbol is matched and n is 10: two are taken
        // here, leaving 8. The next goes through Put, which emits the string, adds the run of four
        // and restarts with one matched, leaving 7.
        if (codes && codes->size() > static_cast<size_t>(*have)) {
            size_t take = std::min(codes->size() - static_cast<size_t>(*have), n);
            *have += static_cast<int>(take);
            prefix_ = (*codes)[static_cast<size_t>(*have - 1)];
            n -= take;
            continue;
        }
        Put(&run_, 1);
        --n;
    }
}

void LzwEncoder::End() {
    if (prefix_ >= 0) Emit(prefix_);
    Emit(clear_);
    width_ = min_size_ + 1;
    Emit(clear_ + 1);  // end of information
    if (acc_bits_ > 0) bits_.push_back(static_cast<uint8_t>(acc_));
    // A sub-block's length is one byte, hence 255 at most: 600 bytes become blocks of 255, 255 and
    // 90. The zero length after them ends the image data.
    for (size_t at = 0; at < bits_.size(); at += 255) {
        size_t len = std::min<size_t>(255, bits_.size() - at);
        out_->push_back(static_cast<uint8_t>(len));
        out_->insert(out_->end(), bits_.begin() + static_cast<ptrdiff_t>(at),
                     bits_.begin() + static_cast<ptrdiff_t>(at + len));
    }
    out_->push_back(0);
}

// ---- the file ----

GifRecorder::GifRecorder(const std::string& path, int width, int height)
    : width_(width), height_(height), recorded_(width, height, ~0u),  // nothing recorded yet: every pixel differs
      index_(static_cast<size_t>(width) * height, 0) {
    // Opened here rather than by stdio, which would make it private to the owner.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        // Read before close, which may change errno. A failed fdopen leaves the descriptor open,
        // and file_ stays null, so Ok() is false.
        error_ = std::strerror(errno);
        ::close(fd);
        return;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    const uint8_t header[] = {
        'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
        0x70, 0, 0,  // no global colour table, 8 bits of colour resolution
        // Loop for ever.
        0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    if (std::fwrite(header, sizeof header, 1, file_) != 1) Fail(std::strerror(errno));
}

// Only closes the file: without Finish, the pending frame and the trailer are not written.
GifRecorder::~GifRecorder() {
    if (file_) std::fclose(file_);
}

void GifRecorder::Fail(const std::string& why) {
    if (!failed_) error_ = why;
    failed_ = true;
}

// A pixel is changed when it differs from what the last frames recorded of
// it (not from their quantised colours, which would send every pixel of a
// quantised picture again whenever something near it changed).
bool GifRecorder::Build(const platform::Surface& screen) {
    palette_.clear();
    pixels_.clear();
    // WritePending runs when the screen may have moved on, so the pixels are copied now. It reads
    // them back in this same order, so rects_ must not change without a new Build.
    for (const platform::Rect& r : rects_)
        for (int y = r.top; y < r.bottom; ++y) pixels_.insert(pixels_.end(), screen.Row(y) + r.left, screen.Row(y) + r.right);
    std::unordered_map<uint32_t, uint8_t> exact;
    uint32_t last = 0;
    uint8_t last_index = 0;
    bool fits = true;
    box_ = {width_, height_, 0, 0};
    for (const platform::Rect& r : rects_) {
        for (int y = r.top; y < r.bottom; ++y) {
            const uint32_t* now = screen.Row(y);
            const uint32_t* seen = recorded_.Row(y);
            uint8_t* idx = index_.data() + static_cast<size_t>(y) * width_;
            for (int x = r.left; x < r.right; ++x) {
                uint32_t c = now[x];
                if (c == seen[x]) {
                    // An earlier build within the same centisecond may have left an index on a
                    // pixel that has since gone back.
                    idx[x] = 0;
                    continue;
                }
                box_ = {std::min(box_.left, x), std::min(box_.top, y), std::max(box_.right, x + 1),
                        std::max(box_.bottom, y + 1)};
                // Past 255 colours the indices are set by the quantiser below, but the box still
                // has to reach its full extent.
                if (!fits) continue;
                if (last_index && c == last) {
                    idx[x] = last_index;
                    continue;
                }
                auto [it, added] = exact.try_emplace(c, static_cast<uint8_t>(palette_.size() + 1));
                if (added) {
                    if (palette_.size() == 255) {
                        fits = false;
                        continue;
                    }
                    palette_.push_back(c);
                }
                idx[x] = last_index = it->second;
                last = c;
            }
        }
    }
    if (box_.Empty()) box_ = {0, 0, 1, 1};  // nothing visible changed: a one-pixel frame keeps the timing
    if (fits) return true;

    // More colours than a frame holds: giflib's quantiser over the changed pixels.
    red_.clear(), green_.clear(), blue_.clear();
    for (const platform::Rect& r : rects_)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                uint32_t c = screen.At(x, y);
                if (c == recorded_.At(x, y)) continue;
                red_.push_back(static_cast<uint8_t>(c >> 16));
                green_.push_back(static_cast<uint8_t>(c >> 8));
                blue_.push_back(static_cast<uint8_t>(c));
            }
    int size = 255;
    quantised_.resize(red_.size());
    GifColorType map[256];
    if (GifQuantizeBuffer(static_cast<unsigned>(red_.size()), 1, &size, red_.data(), green_.data(), blue_.data(),
                          quantised_.data(), map) == GIF_ERROR) {
        Fail("cannot quantise a frame");
        return false;
    }
    palette_.clear();
    for (int k = 0; k < size; ++k)
        palette_.push_back((uint32_t(map[k].Red) << 16) | (uint32_t(map[k].Green) << 8) | map[k].Blue);
    // The same order and test as when the colours were collected, so the k-th result belongs to
    // the k-th changed pixel.
    size_t k = 0;
    for (const platform::Rect& r : rects_)
        for (int y = r.top; y < r.bottom; ++y) {
            uint8_t* idx = index_.data() + static_cast<size_t>(y) * width_;
            for (int x = r.left; x < r.right; ++x)
                if (screen.At(x, y) != recorded_.At(x, y)) idx[x] = static_cast<uint8_t>(quantised_[k++] + 1);
        }
    return true;
}

void GifRecorder::Encode() {
    // The table must hold the palette and the transparent index: 3 colours need 2 bits, 4 need 3.
    // WritePending has to arrive at the same number. The code size is at least 2, the least GIF
    // allows.
    int bits = 1;
    while ((1u << bits) < palette_.size() + 1) ++bits;
    lzw_.Begin(std::max(2, bits), 0, encoded_);
    const size_t w = static_cast<size_t>(box_.Width());
    for (int y = box_.top; y < box_.bottom; ++y) {
        const uint8_t* row = index_.data() + static_cast<size_t>(y) * width_ + box_.left;
        // The encoder carries its match across row ends, so transparent pixels that go on in the
        // next row still count as one run.
        for (size_t i = 0; i < w;) {
            size_t j = ZeroRunEnd(row, i, w);
            if (j > i) {
                lzw_.PutRun(j - i);
                i = j;
                continue;
            }
            while (j < w && row[j] != 0) ++j;
            lzw_.Put(row + i, j - i);
            i = j;
        }
    }
    lzw_.End();
}

void GifRecorder::WritePending(int delay_cs) {
    if (!Ok()) return;
    int bits = 1;
    while ((1u << bits) < palette_.size() + 1) ++bits;
    // The field has 16 bits, so the delay stops at 65535, about eleven minutes. A time before the
    // frame's start gives a negative delay, held at 0.
    const int delay = std::clamp(delay_cs, 0, 65535);
    const platform::Rect& b = box_;
    std::vector<uint8_t> head = {
        // Graphic control: keep the picture, index 0 transparent, the delay.
        0x21, 0xF9, 4, 0x05, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8), 0, 0,
        // Image descriptor with a local colour table of 2^bits entries.
        0x2C, static_cast<uint8_t>(b.left), static_cast<uint8_t>(b.left >> 8), static_cast<uint8_t>(b.top),
        static_cast<uint8_t>(b.top >> 8), static_cast<uint8_t>(b.Width()), static_cast<uint8_t>(b.Width() >> 8),
        static_cast<uint8_t>(b.Height()), static_cast<uint8_t>(b.Height() >> 8), static_cast<uint8_t>(0x80 | (bits - 1))};
    for (int k = 0; k < (1 << bits); ++k) {
        uint32_t c = k >= 1 && static_cast<size_t>(k) <= palette_.size() ? palette_[static_cast<size_t>(k - 1)] : 0;
        head.insert(head.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    }
    if (std::fwrite(head.data(), head.size(), 1, file_) != 1 ||
        std::fwrite(encoded_.data(), encoded_.size(), 1, file_) != 1) {
        Fail(std::strerror(errno));
        return;
    }
    // Recorded now; the indices are free again.
    const uint32_t* px = pixels_.data();
    for (const platform::Rect& r : rects_)
        for (int y = r.top; y < r.bottom; ++y, px += r.Width()) {
            std::copy_n(px, r.Width(), recorded_.Row(y) + r.left);
            // Encode reads the whole box, also between the rectangles, so an index left here could
            // reappear in a later frame.
            std::fill_n(index_.data() + static_cast<size_t>(y) * width_ + r.left, r.Width(), 0);
        }
    pending_ = false;
}

void GifRecorder::Frame(const platform::Surface& screen, std::span<const platform::Rect> changed, uint32_t ms) {
    if (!Ok()) return;
    const platform::Rect bounds{0, 0, width_, height_};
    const bool first = !started_;
    started_ = true;
    // With no change the pending frame just lasts longer. The first call goes on regardless, so
    // the file starts with a full picture.
    if (!first && changed.empty()) return;
    uint32_t cs = Cs(ms);
    // This must precede Build, which overwrites the pending frame's box, palette and pixels.
    if (pending_ && pending_cs_ != cs) {
        WritePending(static_cast<int>(cs - pending_cs_));
        rects_.clear();
    }
    // Same centisecond: one frame shows both changes.
    if (first) rects_.push_back(bounds);
    for (const platform::Rect& r : changed)
        if (!r.Intersect(bounds).Empty()) rects_.push_back(r.Intersect(bounds));
    pending_ = true;
    pending_cs_ = cs;
    if (Build(screen)) Encode();
}

bool GifRecorder::Finish(uint32_t ms) {
    // A last frame from 480 with the end at 490 is held for 200 centiseconds; with the end at 700,
    // for 220.
    if (file_ && pending_) WritePending(std::max<int>(kFinalHoldCs, static_cast<int>(Cs(ms) - pending_cs_)));
    if (file_ && Ok() && std::fputc(0x3B, file_) == EOF) Fail(std::strerror(errno));
    // Closing flushes the buffer, so a late write error shows up here. The stream is gone even
    // then, and file_ is cleared to keep the destructor from closing it again.
    if (file_ && std::fclose(file_) != 0) Fail(std::strerror(errno));
    file_ = nullptr;
    return !failed_;
}

}  // namespace app
