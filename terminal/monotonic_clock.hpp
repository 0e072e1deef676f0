// The system's monotonic clock, which every timed part of the terminal back end reads.
#pragma once

#include <time.h>

#include <cstdint>

namespace brumeda::terminal {

inline std::uint64_t monotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace brumeda::terminal
