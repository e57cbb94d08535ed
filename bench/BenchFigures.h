#pragma once
// Figures every benchmark prints the same way: each sample timed in wall time
// and in CPU time of the calling (main) thread, summed up as median, 99th
// percentile and worst; the load average heads the output, because on a
// shared machine it says how far the figures can be trusted.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace qv::bench {

inline double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Sample {
    double wall = 0; // milliseconds
    double cpu = 0;  // milliseconds of the calling thread
};

inline Sample sampleOf(const std::function<void()>& work)
{
    const double cpuStart = threadCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(end - start).count(), threadCpuMilliseconds() - cpuStart};
}

inline Sample operator+(Sample a, Sample b) { return {a.wall + b.wall, a.cpu + b.cpu}; }

struct Spread {
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t p99 = std::min(values.size() - 1, (values.size() * 99 + 99) / 100 - 1);
    return {values[values.size() / 2], values[p99], values.back()};
}

struct Timing {
    Spread wall;
    Spread cpu;
    size_t samples = 0;
};

inline Timing timingOf(const std::vector<Sample>& samples)
{
    std::vector<double> wall, cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    return {spreadOf(wall), spreadOf(cpu), samples.size()};
}

inline Timing measureSamples(int runs, const std::function<void()>& work)
{
    std::vector<Sample> samples;
    for (int i = 0; i < runs; ++i)
        samples.push_back(sampleOf(work));
    return timingOf(samples);
}

// One line: wall median / p99 / worst, then the CPU time of the thread that
// did the work (the main thread, but for a worker's own figures) the same
// way, and the number of samples; frames over 16.7 ms are counted.
inline void printTiming(const char* what, const Timing& t, const std::vector<Sample>* frames = nullptr)
{
    std::printf("  %-46s wall %8.3f / %8.3f / %8.3f ms   CPU %8.3f / %8.3f / %8.3f ms   (%zu)", what,
                t.wall.median, t.wall.p99, t.wall.worst, t.cpu.median, t.cpu.p99, t.cpu.worst, t.samples);
    if (frames) {
        size_t over = 0;
        for (const Sample& s : *frames)
            over += s.wall > 1000.0 / 60.0;
        std::printf("  over a frame: %zu", over);
    }
    std::printf("\n");
}

inline void printLoadAverage()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("figures: median / 99th percentile / worst\n");
}

} // namespace qv::bench
