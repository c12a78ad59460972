// One step of each intro transition through the platform, against one
// memmove of the whole frame by 4 rows, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/headless/headless_host.h"
#include "platform/system.h"
#include "shell/lumo5.h"

namespace {

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Types 3 to 6 restart at their first (largest) step, the others at step 0.
void IntroStepBench(benchmark::State& state) {
    int type = static_cast<int>(state.range(0));
    int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    host::HeadlessHost host({}, std::nullopt, 0, nullptr);
    platform::System system(host, w, h, "/nonexistent");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) system.Screen().Row(y)[x] = static_cast<uint32_t>(x * 2654435761u ^ y);
    WNDCLASS wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = "Bench";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(WS_EX_TOPMOST, "Bench", "", WS_POPUP | WS_VISIBLE, 0, 0, w, h, 0, 0, 0, nullptr);
    SeedRandom(1);
    for (auto _ : state) {
        IntroType = static_cast<WORD>(type);
        IntroActive = 1;
        IntroStarted = 0;
        IntroStep = 0;
        RunIntroStep(hwnd);
        system.Screen().TakeChanges();
    }
}

void Memmove(benchmark::State& state) {
    int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    std::vector<uint32_t> frame(static_cast<size_t>(w) * h, 0x123456);
    for (auto _ : state) {
        std::memmove(frame.data() + 4 * static_cast<size_t>(w), frame.data(),
                     static_cast<size_t>(h - 4) * w * sizeof(uint32_t));
        benchmark::DoNotOptimize(frame.data());
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int type = 0; type <= 12; ++type) {
        b->Args({type, 1920, 1080});
        b->Args({type, 3840, 2160});
    }
}

}  // namespace

BENCHMARK(IntroStepBench)->Apply(Sizes)->Name("Intro");
BENCHMARK(Memmove)->Args({0, 1920, 1080})->Args({0, 3840, 2160});
