// A sweep tick through the platform against the bare line work it does:
// the same 12 segments drawn by a plain Bresenham into a plain array.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "host/headless/headless_host.h"
#include "platform/system.h"
#include "shell/lumo5.h"
#include "support/plain_window.h"

namespace {

void SweepTick(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    host::HeadlessHost host({}, std::nullopt, 0, nullptr);
    platform::System system(host, w, h, "/nonexistent");
    HWND hwnd = testing_support::PlainWindow("Bench", 0, 0, w, h, WS_EX_TOPMOST);
    SweepInitialized = 0;
    // A tick as every run pays it: the step, then the changes collected for
    // the host to present.
    for (auto _ : state) {
        DrawSweepStep(hwnd);
        benchmark::DoNotOptimize(system.Screen().TakeChanges());
    }
}

void Line(std::vector<uint32_t>& px, int width, int x0, int y0, int x1, int y1, uint32_t c, int height) {
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0), sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    int n = dx >= dy ? dx : dy, err = n / 2;
    for (int i = 0; i < n; ++i) {
        if (static_cast<unsigned>(x0) < static_cast<unsigned>(width) && static_cast<unsigned>(y0) < static_cast<unsigned>(height))
            px[static_cast<size_t>(y0) * width + x0] = c;
        if (dx >= dy) {
            x0 += sx;
            if ((err -= dy) < 0) y0 += sy, err += dx;
        } else {
            y0 += sy;
            if ((err -= dx) < 0) x0 += sx, err += dy;
        }
    }
}

void ReferenceBresenham(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    int pos = 0;
    auto quad = [&](int p, int q[8]) {
        int qx = (w + 1) * p / (h + 1);
        int v[8] = {qx, 0, w - 1, p, w - qx, h - 1, 0, h - p};
        if (p == 0) v[4] = w - 1, v[7] = h - 1;
        for (int i = 0; i < 8; ++i) q[i] = v[i];
    };
    for (auto _ : state) {
        int prev[8], now[8];
        quad(pos, prev);
        pos = (pos + 1) % (h + 1);
        quad(pos, now);
        for (int pass = 0; pass < 3; ++pass) {
            int* v = pass == 1 ? prev : now;
            uint32_t c = pass == 1 ? 0 : 0x4080C0u + static_cast<uint32_t>(pos);
            for (int i = 0; i < 4; ++i)
                Line(px, w, v[2 * i], v[2 * i + 1], v[(2 * i + 2) % 8], v[(2 * i + 3) % 8], c, h);
        }
        benchmark::DoNotOptimize(px.data());
    }
}

}  // namespace

// Screens up to the largest the platform takes: the tick's cost must follow
// what changed, not the screen's size.
BENCHMARK(SweepTick)->Args({1920, 1080})->Args({3840, 2160})->Args({16384, 16384});
BENCHMARK(ReferenceBresenham)->Args({1920, 1080})->Args({3840, 2160})->Args({16384, 16384});
BENCHMARK_MAIN();
