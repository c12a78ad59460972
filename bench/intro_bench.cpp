// One step of each intro transition through the platform, against one
// memmove of the whole frame by 4 rows, the two timed side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/pair.h"
#include "host/headless/headless_host.h"
#include "platform/system.h"
#include "shell/lumo5.h"
#include "support/plain_window.h"

namespace {

// A picture with no long runs of one colour.
uint32_t Pattern(int x, int y) { return static_cast<uint32_t>(x * 2654435761u ^ y); }

// A headless screen of w x h showing the pattern, under one full-screen window.
struct Bench {
    Bench(int w, int h) : system(host, w, h, "/nonexistent") {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) system.Screen().Row(y)[x] = Pattern(x, y);
        hwnd = testing_support::PlainWindow("Bench", 0, 0, w, h, WS_EX_TOPMOST);
    }
    host::HeadlessHost host{{}, std::nullopt, 0};
    platform::System system;
    HWND hwnd = 0;
};

// The reference: the whole frame moved down by 4 rows.
struct Memmove {
    Memmove(int w, int h) : w(w), h(h), frame(static_cast<size_t>(w) * h, 0x123456) {}
    void operator()() {
        std::memmove(frame.data() + 4 * static_cast<size_t>(w), frame.data(),
                     static_cast<size_t>(h - 4) * w * sizeof(uint32_t));
        benchmark::DoNotOptimize(frame.data());
    }
    int w, h;
    std::vector<uint32_t> frame;
};

// Types 3 to 6 restart at their first (largest) step, the others at step 0.
void IntroStepBench(benchmark::State& state) {
    int type = static_cast<int>(state.range(0));
    int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    Bench b(w, h);
    Memmove ref(w, h);
    SeedRandom(1);
    bench::Pair(
        state,
        [&] {
            IntroType = static_cast<WORD>(type);
            IntroActive = 1;
            IntroStarted = 0;
            IntroStep = 0;
            RunIntroStep(b.hwnd);
            b.system.Screen().TakeChanges();
        },
        ref);
}

// What the zoom's first step must move, on a frame laid out as the
// platform's: every row but the 32-pixel ring, read from the row the
// shrink maps it to. Variant 0 copies each row whole (one memcpy: the
// least a shrink could cost); variant 1 copies the runs between merged
// columns as the step does (fixed blocks of 32 pixels, the AND of two
// pixels after each), without the platform.
void ZoomFloor(benchmark::State& state) {
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    const int pitch = platform::Surface::StrideFor(w);  // rows laid out as the platform's
    const int dw = w - 65, dh = h - 65, sw = w - 1, sh = h - 1;
    std::vector<uint32_t> frame(static_cast<size_t>(pitch) * h + 32, 0x123456);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y) * pitch + x] = Pattern(x, y);
    struct Run { int dst, src; };
    std::vector<Run> runs;
    for (int i = 0, prev = -2; i < dw; ++i) {
        const int first = static_cast<int>(static_cast<int64_t>(i) * sw / dw);
        const int last = static_cast<int>(static_cast<int64_t>(i + 1) * sw / dw) - 1;
        if (last > first || prev != first - 1) runs.push_back({i, first});
        prev = last;
    }
    Memmove ref(w, h);
    bench::Pair(state, [&] {
        for (int y = dh - 1; y >= 0; --y) {
            const uint32_t* src = frame.data() + static_cast<size_t>(static_cast<int64_t>(y) * sh / dh) * pitch;
            uint32_t* dst = frame.data() + static_cast<size_t>(y + 32) * pitch + 32;
            if (state.range(0) == 0) {
                std::memmove(dst, src, static_cast<size_t>(dw) * sizeof(uint32_t));
                continue;
            }
            for (size_t k = 0; k < runs.size(); ++k) {
                std::memcpy(dst + runs[k].dst, src + runs[k].src, 32 * sizeof(uint32_t));
                const int end = k + 1 < runs.size() ? runs[k + 1].dst : dw;
                dst[end - 1] = src[runs[k].src + (end - 1 - runs[k].dst)] & src[runs[k].src + (end - runs[k].dst)];
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }, ref);
}

// The least that some steps must do, on a frame whose rows lie as the
// platform lays out a screen's (Surface::StrideFor), beside the memmove:
// what the platform's step costs above it is what the step adds.
// 1: type 1's first step, its hollow frames 32 pixels apart drawn as rows
// filled and sides stored; 5: the slide's first step, every row moved 8
// pixels to the right and its first 8 filled, rows bottom-up; 7 to 10: the
// block the step draws (the same random numbers), row by row: moved (7),
// ANDed (8) or XORed (9) into the destination, or ANDed with the white
// brush's pixel (10), each row a plain loop compiled as the platform's
// pixel loops are; 11: the zoom's first step with its rows copied whole
// (ZoomFloor/0), then its 32 frames.
void BareFrame(uint32_t* f, int pitch, int l, int t, int r, int b) {
    std::fill(f + static_cast<size_t>(t) * pitch + l, f + static_cast<size_t>(t) * pitch + r, 0u);
    std::fill(f + static_cast<size_t>(b - 1) * pitch + l, f + static_cast<size_t>(b - 1) * pitch + r, 0u);
    for (uint32_t* p = f + static_cast<size_t>(t + 1) * pitch; p < f + static_cast<size_t>(b - 1) * pitch; p += pitch)
        p[l] = 0, p[r - 1] = 0;
}

void IntroFloor(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    const int pitch = platform::Surface::StrideFor(w);  // rows laid out as the platform's
    std::vector<uint32_t> frame(static_cast<size_t>(pitch) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y) * pitch + x] = Pattern(x, y);
    uint32_t* f = frame.data();
    SeedRandom(1);
    const int dw = w - 65, dh = h - 65, sh = h - 1;
    Memmove ref(w, h);
    bench::Pair(state, [&] {
        if (type == 1) {
            for (int l = 0, t = 0, r = w, b = h; r >= l && t <= b && r - l >= 2 && b - t >= 2; l += 32, t += 32, r -= 32, b -= 32)
                BareFrame(f, pitch, l, t, r, b);
        } else if (type == 5) {
            // Bottom-up: each row's move runs backward, so the whole step is
            // one walk down through memory.
            for (int y = h - 1; y >= 0; --y) {
                uint32_t* row = f + static_cast<size_t>(y) * pitch;
                std::memmove(row + 8, row, static_cast<size_t>(w - 8) * sizeof(uint32_t));
                std::fill(row, row + 8, 0u);
            }
        } else if (type >= 7 && type <= 10) {
            const int side = std::min({NextRandom() % 65 + 64, w, h});
            const int xs = NextRandom() % (w - side + 1), ys = NextRandom() % (h - side + 1);
            const int xd = NextRandom() % (w - side + 1), yd = NextRandom() % (h - side + 1);
            // Rows moved down go bottom-up; on one row moved right, each
            // pixel backward (the source read before it is written).
            const bool backward = yd == ys && xd > xs;
            for (int k = 0; k < side; ++k) {
                const int y = yd > ys ? side - 1 - k : k;
                uint32_t* d = f + static_cast<size_t>(yd + y) * pitch + xd;
                const uint32_t* s = f + static_cast<size_t>(ys + y) * pitch + xs;
                if (type == 7)
                    std::memmove(d, s, static_cast<size_t>(side) * sizeof(uint32_t));
                else if (backward)
                    for (int i = side - 1; i >= 0; --i) d[i] = type == 8 ? d[i] & s[i] : type == 9 ? d[i] ^ s[i] : s[i] & 0xFFFFFF;
                else if (type == 8)
                    for (int i = 0; i < side; ++i) d[i] &= s[i];
                else if (type == 9)
                    for (int i = 0; i < side; ++i) d[i] ^= s[i];
                else
                    for (int i = 0; i < side; ++i) d[i] = s[i] & 0xFFFFFF;
            }
        } else {
            for (int y = dh - 1; y >= 0; --y)
                std::memmove(f + static_cast<size_t>(y + 32) * pitch + 32,
                             f + static_cast<size_t>(static_cast<int64_t>(y) * sh / dh) * pitch,
                             static_cast<size_t>(dw) * sizeof(uint32_t));
            for (int i = 0; i < 32; ++i) BareFrame(f, pitch, i, i, w - i, h - i);
        }
        benchmark::DoNotOptimize(f);
    }, ref);
}

// The zoom's first StretchBlt alone, through the platform, without the 32
// ring frames the step draws after it.
void ZoomStretch(benchmark::State& state) {
    int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    Bench b(w, h);
    Memmove ref(w, h);
    HDC dc = GetDC(b.hwnd);
    bench::Pair(state, [&] {
        StretchBlt(dc, 32, 32, w - 65, h - 65, dc, 0, 0, w - 1, h - 1, SRCCOPY);
        b.system.Screen().TakeChanges();
    }, ref);
    ReleaseDC(b.hwnd, dc);
}

// From a small screen to the largest width the platform takes, with the
// sizes between whose frame fits the shared cache (the memmove beside the
// step is fastest there) and an odd height.
constexpr int kSizes[][2] = {{640, 480},   {800, 600},   {1000, 701},  {1024, 768},  {1280, 720},
                             {1366, 768},  {1920, 1080}, {2560, 1440}, {3840, 2160}, {16384, 2048}};

void Sizes(benchmark::internal::Benchmark* b) {
    for (int type = 0; type <= 12; ++type)
        for (auto [w, h] : kSizes) b->Args({type, w, h});
    b->UseManualTime()->MinTime(0.2);
}

void EachSize(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : kSizes) b->Args({0, w, h});
    b->UseManualTime()->MinTime(0.2);
}

void EachSizeBoth(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : kSizes) b->Args({0, w, h})->Args({1, w, h});
    b->UseManualTime()->MinTime(0.2);
}

}  // namespace

BENCHMARK(IntroStepBench)->Apply(Sizes)->Name("Intro");
BENCHMARK(ZoomStretch)->Apply(EachSize);
BENCHMARK(ZoomFloor)->Apply(EachSizeBoth);
BENCHMARK(IntroFloor)->Apply([](benchmark::internal::Benchmark* b) {
    for (int type : {1, 5, 7, 8, 9, 10, 11})
        for (auto [w, h] : kSizes) b->Args({type, w, h});
    b->UseManualTime()->MinTime(0.2);
});
