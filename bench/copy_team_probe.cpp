// Where waking the OpenMP team for a byte copy starts to pay: the same loop as CMD5's copies,
// on one thread and on the team, timed by the wall clock (best of 7, the two interleaved).
// The threshold in Libraly/md5.cpp comes from this measurement.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/probe_support.h"

namespace {

constexpr size_t kLargest = 16 * 1024 * 1024;

__attribute__((noinline)) void copyAlone(uint8_t* destination, const uint8_t* source,
                                         size_t length) {
    for (size_t i = 0; i < length; ++i) destination[i] = source[i];
}

__attribute__((noinline)) void copyOnTeam(uint8_t* destination, const uint8_t* source,
                                          size_t length) {
#pragma omp parallel for schedule(static)
    for (size_t i = 0; i < length; ++i) destination[i] = source[i];
}

// Best time per copy in ns, for both ways.
std::pair<double, double> bestTimes(std::vector<uint8_t>& to, const std::vector<uint8_t>& from,
                                    size_t length) {
    using Clock = std::chrono::steady_clock;
    const size_t repeats = std::max<size_t>(4, (256u << 10) / length);
    double best[2] = {1e300, 1e300};
    for (int trial = 0; trial < 7; ++trial) {
        for (int team = 0; team < 2; ++team) {
            const auto start = Clock::now();
            for (size_t r = 0; r < repeats; ++r) {
                (team ? copyOnTeam : copyAlone)(to.data(), from.data(), length);
                asm volatile("" ::: "memory");
            }
            const double ns =
                std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            best[team] = std::min(best[team], ns / static_cast<double>(repeats));
        }
    }
    return {best[0], best[1]};
}

std::string sizeText(size_t bytes) {
    if (bytes >= 1024 * 1024) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " B";
}

int run() {
    std::vector<uint8_t> from(kLargest, 1), to(kLargest);
    size_t paysFrom = 0;
    for (size_t length = 64; length <= kLargest; length *= 4) {
        const auto [alone, team] = bestTimes(to, from, length);
        std::fprintf(stderr, "copy %9zu bytes: one thread %12.0f ns, team %12.0f ns\n", length,
                     alone, team);
        if (team < alone * 0.9 && paysFrom == 0) paysFrom = length;
    }
    probe::report("OpenMP copy: team first 10% faster at", paysFrom ? sizeText(paysFrom) : "never",
                  "64 KiB in CMD5", "-");
    return 0;
}

}  // namespace

int main() {
    return probe::runProbe("copy_team_probe", run);
}
