// The hand-over of a timed wait's ticks from the script side, which begins and ends waits, to the side that
// keeps the tick schedule (an arrival thread). The script side posts; the other side takes the latest post
// into its schedule when it next runs. Only a timed wait's begin and end are posted: a wait only a key can
// end leaves the schedule as it is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

#include "host/tick_schedule.hpp"

namespace brumeda::host {

class TickRequest {
public:
    // Script side. Whether something was posted, so the caller knows whether to wake the other side.
    bool waitBegins(std::optional<std::uint32_t> ticks, std::uint64_t nowMicros) {
        if (!ticks) return false;
        post(Posted{true, ticks, nowMicros});
        timedWaitOpen_ = true;
        return true;
    }
    bool waitEnds() {
        if (!timedWaitOpen_) return false;
        timedWaitOpen_ = false;
        post(Posted{true, std::nullopt, 0});
        return true;
    }

    // The other side: the latest post, if any, into `schedule`. The wait's ticks count from when it
    // began, not from when this side took the post.
    void takeInto(TickSchedule& schedule, std::uint64_t nowMicros) {
        std::lock_guard lock(mutex_);
        if (!posted_.posted) return;
        posted_.posted = false;
        if (posted_.ticks)
            schedule.begin(std::min(posted_.atMicros, nowMicros), *posted_.ticks);
        else
            schedule.end();
    }

private:
    struct Posted {
        bool posted = false;
        std::optional<std::uint32_t> ticks;
        std::uint64_t atMicros = 0;
    };
    void post(const Posted& posted) {
        std::lock_guard lock(mutex_);
        posted_ = posted;
    }

    std::mutex mutex_;
    Posted posted_;
    // Script side only: a timed wait's ticks were posted and not yet called off.
    bool timedWaitOpen_ = false;
};

}  // namespace brumeda::host
