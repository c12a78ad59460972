// A sweep tick through the platform against the least code that draws the
// same pixels: the tick's 12 segments stepped along by a pointer into a
// plain array. Both sides run whole sweep cycles (a line's length follows
// where the sweep is), side by side; before timing, the reference is
// checked to draw exactly the platform's pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/pair.h"
#include "host/headless/headless_host.h"
#include "platform/system.h"
#include "shell/lumo5.h"
#include "support/plain_window.h"

namespace {

// From (x0, y0) included to (x1, y1) excluded, on a w x h array.
void BareLine(uint32_t* base, int w, int h, int x0, int y0, int x1, int y1, uint32_t c) {
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const ptrdiff_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? w : -w;
    if (std::max(x0, x1) >= w || std::max(y0, y1) >= h) {
        // Once a cycle a corner lies one row below the screen: the same
        // steps, each pixel checked.
        int x = x0, y = y0;
        for (int i = 0, err = (dx >= dy ? dx : dy) / 2; i < (dx >= dy ? dx : dy); ++i) {
            if (x < w && y < h) base[static_cast<ptrdiff_t>(y) * w + x] = c;
            if (dx >= dy) {
                x += static_cast<int>(sx);
                if ((err -= dy) < 0) y += sy > 0 ? 1 : -1, err += dx;
            } else {
                y += sy > 0 ? 1 : -1;
                if ((err -= dx) < 0) x += static_cast<int>(sx), err += dy;
            }
        }
        return;
    }
    uint32_t* p = base + static_cast<ptrdiff_t>(y0) * w + x0;
    if (dx >= dy) {
        for (int i = 0, err = dx / 2; i < dx; ++i) {
            *p = c;
            p += sx;
            if ((err -= dy) < 0) p += sy, err += dx;
        }
    } else {
        for (int i = 0, err = dy / 2; i < dy; ++i) {
            *p = c;
            p += sy;
            if ((err -= dx) < 0) p += sx, err += dy;
        }
    }
}

// The sweep's corners at position p of w x h (p = 0: the screen's edge).
void Corners(int w, int h, int p, int v[8]) {
    const int q = static_cast<int>(static_cast<long>(w + 1) * p / (h + 1));
    const int c[8] = {q, 0, w - 1, p, p ? w - q : w - 1, h - 1, 0, p ? h - p : h - 1};
    std::memcpy(v, c, sizeof c);
}

// The bare loop's cost moves with where its branches fall in the
// instruction cache's lines, as the platform's line routine's does: both
// start on a line of their own, so that code added elsewhere moves neither.
#if defined(__x86_64__)
__attribute__((aligned(64)))
#endif
void Quad(uint32_t* base, int w, int h, const int v[8], uint32_t c) {
    for (int i = 0; i < 4; ++i)
        BareLine(base, w, h, v[2 * i], v[2 * i + 1], v[(2 * i + 2) % 8], v[(2 * i + 3) % 8], c);
}

// One tick from position `pos` to the next: the new quadrilateral, the old
// one in black, the new one again.
int BareTick(uint32_t* base, int w, int h, int pos, uint32_t c) {
    int prev[8], now[8];
    Corners(w, h, pos, prev);
    pos = pos + 1 > h ? 0 : pos + 1;
    Corners(w, h, pos, now);
    Quad(base, w, h, now, c);
    Quad(base, w, h, prev, 0);
    Quad(base, w, h, now, c);
    return pos;
}

struct Sweep {
    Sweep(int w, int h) : system(host, w, h, "/nonexistent") {
        hwnd = testing_support::PlainWindow("Bench", 0, 0, w, h, WS_EX_TOPMOST);
        system.Screen().TakeChanges();
        SweepInitialized = 0;
        SeedRandom(1);
        DrawSweepStep(hwnd);  // the first tick: the screen's edge
        system.Screen().TakeChanges();
    }
    // A tick as every run pays it: the step, then the changes collected for
    // the host to present.
    void Tick() {
        DrawSweepStep(hwnd);
        // The list itself, not a copy (which the program never makes), by a
        // pointer held in an lvalue: Debian 13's benchmark deprecates the const one.
        const std::vector<platform::Rect>* changes = &system.Screen().TakeChanges();
        benchmark::DoNotOptimize(changes);
    }
    host::HeadlessHost host{{}, std::nullopt, 0};
    platform::System system;
    HWND hwnd = 0;
};

// Whether the bare ticks, given the platform's colours, leave the platform's
// picture over a whole cycle and a bit.
bool SamePixels(int w, int h) {
    Sweep s(w, h);
    const platform::Surface& scr = s.system.Screen();
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(&px[static_cast<size_t>(y) * w], scr.Row(y), w * sizeof(uint32_t));
    int pos = 0;
    for (int t = 0; t < h + 1 + h / 3; ++t) {
        s.Tick();
        int v[8];
        Corners(w, h, pos + 1 > h ? 0 : pos + 1, v);
        pos = BareTick(px.data(), w, h, pos, scr.At(v[0], v[1]));
    }
    for (int y = 0; y < h; ++y)
        if (std::memcmp(&px[static_cast<size_t>(y) * w], scr.Row(y), w * sizeof(uint32_t)) != 0) return false;
    return true;
}

void SweepTick(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    if (!SamePixels(w, h)) {
        state.SkipWithError("the bare sweep draws other pixels than the platform");
        return;
    }
    Sweep s(w, h);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    int pos = 0;
    bench::Pair(
        state, [&] { for (int t = 0; t <= h; ++t) s.Tick(); },
        [&] {
            for (int t = 0; t <= h; ++t) pos = BareTick(px.data(), w, h, pos, 0x4080C0u + static_cast<uint32_t>(t));
            benchmark::DoNotOptimize(px.data());
        },
        h + 1);
}

}  // namespace

// From a small screen to the largest width the platform takes: the tick's
// cost must follow the lines it draws, not the screen's size.
BENCHMARK(SweepTick)
    ->Args({640, 480})
    ->Args({1024, 768})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Args({16384, 2048})
    ->UseManualTime()
    ->MinTime(0.5);
BENCHMARK_MAIN();
