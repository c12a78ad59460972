// A held key's repeats, which Wayland leaves to the client: the compositor
// tells the rate and the delay (wl_keyboard.repeat_info), the client
// presses the key again on that beat until it is let go. No timer of its
// own: the host waits no longer than Until() says, then asks Due().
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace host::wayland {

class KeyRepeat {
public:
    using Clock = std::chrono::steady_clock;

    // `per_second` 0: keys do not repeat.
    void SetRate(int per_second, int delay_ms) {
        per_second_ = per_second > 0 ? per_second : 0;
        delay_ = std::chrono::milliseconds(delay_ms > 0 ? delay_ms : 0);
        if (per_second_ == 0) Stop();
    }
    // A key went down; `repeats`: the keymap lets it repeat (modifiers do not).
    void Press(uint32_t key, bool repeats, Clock::time_point now) {
        if (!repeats || per_second_ == 0) {
            Stop();  // as on X11, the key pressed last repeats, or none
            return;
        }
        key_ = key;
        next_ = now + delay_;
    }
    void Release(uint32_t key) {
        if (key_ && *key_ == key) Stop();
    }
    void Stop() { key_.reset(); }

    // The key to press again now, if a repeat is due; each call takes one.
    // A wait far longer than the beat (the program was busy) does not make
    // a burst: the beat starts again from now.
    std::optional<uint32_t> Due(Clock::time_point now) {
        if (!key_ || now < next_) return std::nullopt;
        next_ += Interval();
        if (next_ + 4 * Interval() < now) next_ = now + Interval();
        return key_;
    }
    // Milliseconds until the next repeat (rounded up), none when no key is held.
    std::optional<int> Until(Clock::time_point now) const {
        if (!key_) return std::nullopt;
        if (now >= next_) return 0;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(next_ - now).count();
        return static_cast<int>((us + 999) / 1000);
    }

private:
    Clock::duration Interval() const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(1000000 / per_second_));
    }

    int per_second_ = 25;  // until the compositor says (version 4 seats tell it; older ones get this)
    Clock::duration delay_ = std::chrono::milliseconds(600);
    std::optional<uint32_t> key_;
    Clock::time_point next_;
};

}  // namespace host::wayland
