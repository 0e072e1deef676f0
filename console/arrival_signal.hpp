// A counter the arrival side moves on every keyboard byte, tick or wake-up, so the script side can sleep
// until something may have changed without a lock (C++20 atomic wait).
#pragma once

#include <atomic>
#include <cstdint>

namespace brumeda::console {

class ArrivalSignal {
public:
    std::uint32_t current() const { return count_.load(std::memory_order_acquire); }
    void raise() {
        count_.fetch_add(1, std::memory_order_acq_rel);
        count_.notify_all();
    }
    // Returns once the count differs from `seen` (at once if it already does).
    void waitForChange(std::uint32_t seen) const { count_.wait(seen, std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> count_{0};
};

}  // namespace brumeda::console
