/*
 * Turns clock readings into due ticks from a start time and two counts, the ticks taken and those
 * left. A hold is settled in goOn by moving the start forward, so the tick arithmetic never has to
 * allow for it.
 */
#include "host/tick_schedule.hpp"

#include <algorithm>

#include "console/tick_clock.hpp"

namespace brumeda::host {

namespace tick_clock = console::tick_clock;

void TickSchedule::begin(std::uint64_t nowMicros, std::uint32_t ticks) {
    startMicros_ = nowMicros;
    // Restarts a running hold at the new wait, so goOn adds only the time since then: begun at 21
    // s and released at 30 s, the wait starts at 30 s, whenever the hold began.
    if (heldSince_) heldSince_ = nowMicros;
    taken_ = 0;
    left_ = ticks;
}

void TickSchedule::hold(std::uint64_t nowMicros) {
    if (!heldSince_) heldSince_ = nowMicros;
}

void TickSchedule::goOn(std::uint64_t nowMicros) {
    if (!heldSince_) return;
    if (nowMicros > *heldSince_) startMicros_ += nowMicros - *heldSince_;
    heldSince_.reset();
}

std::optional<std::uint64_t> TickSchedule::deadline() const {
    if (!active() || heldSince_) return std::nullopt;
    // take moves ticks from left_ to taken_, so their sum stays the wait's total and early
    // deliveries do not shift the deadline.
    return startMicros_ + tick_clock::microsAtTick(taken_ + left_);
}

std::uint32_t TickSchedule::take(std::uint64_t nowMicros) {
    if (!active() || heldSince_ || nowMicros < startMicros_) return 0;
    const std::uint64_t begun = tick_clock::ticksAt(nowMicros - startMicros_);
    if (begun <= taken_) return 0;
    const auto due = static_cast<std::uint32_t>(std::min<std::uint64_t>(begun - taken_, left_));
    taken_ += due;
    left_ -= due;
    return due;
}

}  // namespace brumeda::host
