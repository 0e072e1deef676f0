// The PC timer tick: 1193182 / 65536 ticks per second (about 18.2065) on a monotonic clock, counted from a
// chosen start (the terminal platform counts from the start of each timed wait, so 91 ticks last 4.998 s).
// Pure arithmetic in whole microseconds, exact for centuries of running time.
#pragma once

#include <cstdint>

namespace brumeda::console {

namespace tick_clock {

// One tick lasts kMicrosPerTickNumerator / kTicksDenominator microseconds: 65536e6 / 1193182, reduced.
inline constexpr std::uint64_t kTicksDenominator = 596591;             // 1193182 / 2
inline constexpr std::uint64_t kMicrosPerTickNumerator = 32768000000;  // 65536e6 / 2

// The number of ticks that have begun by `micros` after the start (tick 0 begins at the start).
constexpr std::uint64_t ticksAt(std::uint64_t micros) {
    const std::uint64_t whole = micros / kMicrosPerTickNumerator;
    const std::uint64_t rest = micros % kMicrosPerTickNumerator;
    return whole * kTicksDenominator + rest * kTicksDenominator / kMicrosPerTickNumerator;
}

// The first microsecond at which ticksAt() reaches `ticks`.
constexpr std::uint64_t microsAtTick(std::uint64_t ticks) {
    const std::uint64_t whole = ticks / kTicksDenominator;
    const std::uint64_t rest = ticks % kTicksDenominator;
    return whole * kMicrosPerTickNumerator +
           (rest * kMicrosPerTickNumerator + kTicksDenominator - 1) / kTicksDenominator;
}

// Milliseconds to wait from `nowMicros` until `targetMicros`, rounded up so a wake-up is never early.
constexpr int millisUntil(std::uint64_t nowMicros, std::uint64_t targetMicros) {
    if (targetMicros <= nowMicros) return 0;
    const std::uint64_t millis = (targetMicros - nowMicros + 999) / 1000;
    return millis > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(millis);
}

}  // namespace tick_clock

}  // namespace brumeda::console
