// What keys and the tick clock do while the reader cannot see the screen (a notice stands in for it),
// and what follows when it is seen again. The display states the fact; the side that takes the keys
// follows it here. Keys typed unseen reach nothing, as they would act on a screen nobody sees; the keys
// held when the screen goes out of sight are let go into the keyboard (their releases end no wait); those
// pressed while it was unseen are forgotten when it comes back, so the next key's modifiers are pressed
// again; no tick of a wait falls due while unseen, so a timed wait lasts as long as it is seen.
#pragma once

#include <cstdint>

#include "host/console_keys.hpp"
#include "host/key_sink.hpp"
#include "host/tick_schedule.hpp"

namespace brumeda::host {

class SightGate {
public:
    // The fact the keys follow now.
    bool unseen() const { return unseen_; }
    // Whether the display's fact `unseen` is news to the keys.
    bool changes(bool unseen) const { return unseen != unseen_; }

    // Where keys go: into `keyboard` while the screen is seen, nowhere while it is not.
    KeySink& keysGoTo(KeySink& keyboard) { return unseen_ ? static_cast<KeySink&>(dropped_) : keyboard; }

    // Follows the display's fact. On a change, `releaseHeld(sink)` lets go of the keys the back end's
    // translation believes held, into the sink their releases go to: `keyboard` as the screen goes out of
    // sight, nowhere as it comes back. Whether it changed.
    template <typename ReleaseHeld>
    bool follow(bool unseen, KeySink& keyboard, ReleaseHeld&& releaseHeld) {
        if (!changes(unseen)) return false;
        unseen_ = unseen;
        releaseHeld(unseen ? keyboard : static_cast<KeySink&>(dropped_));
        return true;
    }

    // The tick clock stands still while the screen is unseen, from `nowMicros` on, and goes on when it is
    // seen again. Either side may call it as often as it looks.
    static void followTicks(bool unseen, std::uint64_t nowMicros, TickSchedule& ticks) {
        if (unseen)
            ticks.hold(nowMicros);
        else
            ticks.goOn(nowMicros);
    }

private:
    bool unseen_ = false;
    DroppedKeys dropped_;
};

}  // namespace brumeda::host
