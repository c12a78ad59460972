// A step and its reference timed in turn within every iteration, the order
// swapped from one iteration to the next, so that both meet the same
// neighbours on a shared machine: a repetition's ratio is that of two runs
// side by side. Times are the thread's CPU time.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>

namespace bench {

inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What reading the clock adds to an interval timed with it: the median of
// empty intervals. The thread's CPU clock is a system call (half a
// microsecond on a virtual machine), a tenth of a short step's time, so
// each side's time is taken less this.
inline double ClockCost() {
    double d[101];
    for (double& x : d) {
        const double t0 = ThreadSeconds();
        x = ThreadSeconds() - t0;
    }
    std::nth_element(d, d + 50, d + 101);
    return d[50];
}

// Reports step_ns and reference_ns (each per iteration, the clock's cost
// taken off) and their ratio; `per` divides the times (ticks in an
// iteration, say).
template <class Step, class Reference>
void Pair(benchmark::State& state, Step&& step, Reference&& reference, double per = 1) {
    const double clock = ClockCost();
    double a = 0, b = 0;
    bool flip = false;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        if (flip) reference(); else step();
        double t1 = ThreadSeconds();
        if (flip) step(); else reference();
        double t2 = ThreadSeconds();
        a += (flip ? t2 - t1 : t1 - t0) - clock;
        b += (flip ? t1 - t0 : t2 - t1) - clock;
        flip = !flip;
        state.SetIterationTime(t2 - t0);
    }
    const double n = static_cast<double>(state.iterations()) * per;
    state.counters["step_ns"] = a * 1e9 / n;
    state.counters["reference_ns"] = b * 1e9 / n;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

}  // namespace bench
