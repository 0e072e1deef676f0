// What every part of the benchmark shares: the clock, the keys as a terminal sends them, small helpers.
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

namespace brumeda::bench {

using Clock = std::chrono::steady_clock;

// The hex escape ends after 1b because neither O nor [ is a hex digit, so the literals need no
// splitting.
constexpr std::string_view kTermF1 = "\x1bOP";
constexpr std::string_view kTermF2 = "\x1bOQ";
constexpr std::string_view kTermF3 = "\x1bOR";
constexpr std::string_view kTermF4 = "\x1bOS";
constexpr std::string_view kTermF5 = "\x1b[15~";

inline double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline void sleepMillis(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A file that cannot be opened gives an empty string, which usageOf and readFrames take as no
// data.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The result is cut at 511 characters. Values pass through C varargs, so a std::string must be
// given as c_str().
template <typename... Values>
std::string format(const char* pattern, Values... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace brumeda::bench
