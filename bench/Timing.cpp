#include "Timing.h"

#include <sys/resource.h>

namespace tandemvale::bench {

namespace {

double megabytesPerSecond(std::size_t bytes, Clock::duration took)
{
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// Processor time spent so far by this process and by the children it waited
// for: unlike the time on the clock, hardly touched by others' load.
double cpuSeconds()
{
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    struct rusage own {
    }, children{};
    ::getrusage(RUSAGE_SELF, &own);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(own.ru_utime) + seconds(own.ru_stime) + seconds(children.ru_utime)
           + seconds(children.ru_stime);
}

}  // namespace

void measureInTurns(std::vector<Figure*> figures, std::size_t bytes, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        for (Figure* figure : figures) {
            figure->prepare();
            const double cpuStart = cpuSeconds();
            const auto start = Clock::now();
            figure->run();
            figure->best = std::max(figure->best, megabytesPerSecond(bytes, Clock::now() - start));
            figure->leastCpu = std::min(figure->leastCpu, cpuSeconds() - cpuStart);
        }
    }
}

}  // namespace tandemvale::bench
