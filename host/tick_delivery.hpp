// The ticks of a timed wait into the keyboard, the same way for every back end: each tick that fell due
// one onTick() call, never more than the wait still needs; and how long a back end's timer or wait runs
// until the wait's last tick, in whole milliseconds rounded up (a wake-up is never early).
#pragma once

#include <cstdint>
#include <optional>

#include "console/tick_clock.hpp"
#include "host/tick_schedule.hpp"

namespace brumeda::host {

// Delivers the ticks due by `nowMicros` to `keyboard` (the console's keyboard, or anything with its
// onTick()); how many.
template <typename Keyboard>
std::uint32_t deliverDueTicks(TickSchedule& ticks, std::uint64_t nowMicros, Keyboard& keyboard) {
    const std::uint32_t due = ticks.take(nowMicros);
    for (std::uint32_t i = 0; i < due; ++i) keyboard.onTick();
    return due;
}

// The milliseconds from `nowMicros` until `deadlineMicros`, rounded up; none without a deadline.
inline std::optional<int> millisUntilDeadline(std::uint64_t nowMicros,
                                              std::optional<std::uint64_t> deadlineMicros) {
    if (!deadlineMicros) return std::nullopt;
    return console::tick_clock::millisUntil(nowMicros, *deadlineMicros);
}

}  // namespace brumeda::host
