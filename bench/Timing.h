// Timing: figures measured in turns, the best run of each counting, and
// medians for the short key derivations.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace tandemvale::bench {

using Clock = std::chrono::steady_clock;

// One figure: a run over a known number of bytes, timed several times.
// Runs of all figures take turns, round after round, so that a burst of load
// from elsewhere on the machine hits raw rates and engine rates alike; the
// best run of each counts.
struct Figure {
    std::function<void()> run;
    std::function<void()> prepare = [] {};  // untimed, before each run
    double best = 0;                        // MB/s
    double leastCpu = 1e300;                // seconds of processor time, this process's and its children's
};

void measureInTurns(std::vector<Figure*> figures, std::size_t bytes, int rounds);

// The median of `runs` derivations, in milliseconds.
template <typename Derive>
double medianMilliseconds(int runs, Derive&& derive)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        derive();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

}  // namespace tandemvale::bench
