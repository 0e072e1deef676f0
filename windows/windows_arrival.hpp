// The arrival side of the Windows platform: a thread that sleeps on the console input until a key record
// comes, the next tick is due or the blink turns over; key records through the key translation into the
// keyboard, dropped while the screen is unseen; the ticks of a timed wait. It never waits for the display
// side's lock but to turn the blink over.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "console/keyboard.hpp"
#include "host/key_sink.hpp"
#include "host/sight_gate.hpp"
#include "host/tick_request.hpp"
#include "host/tick_schedule.hpp"
#include "windows/key_record.hpp"
#include "windows/wake_event.hpp"
#include "windows/windows_display.hpp"

namespace brumeda::windows {

using console::Keyboard;

class WindowsArrival {
public:
    // `reader.input` is the keyboard, set once the console's facts are taken; `wake` is signalled by the
    // script side and the display for this side.
    WindowsArrival(const ReaderConsole& reader, WindowsDisplay& display, WakeEvent& wake);

    // The microseconds since the platform was made.
    std::uint64_t nowMicros() const;

    // Keys typed while the program started reach the keyboard now; then the arrival thread starts.
    void start(Keyboard& keyboard);
    // Returns once no further call into the keyboard can happen.
    void stop();

    // Script side: a timed wait's ticks, posted for the arrival thread.
    void waitBegins(std::optional<std::uint32_t> ticks);
    void waitEnds();

private:
    void arrivalLoop();
    void readRecords(host::KeySink& sink);
    // Follows the screen going out of sight or coming back (host::SightGate), keys and ticks.
    void followSight(std::uint64_t nowMicros, host::KeySink& keyboard);

    const ReaderConsole& reader_;
    WindowsDisplay& display_;
    WakeEvent& wake_;
    const std::chrono::steady_clock::time_point start_;
    Keyboard* keyboard_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    host::TickRequest tickRequest_;  // a timed wait's ticks, posted by the script side

    // Arrival thread only.
    KeyRecordInput keys_;
    host::TickSchedule ticks_;
    host::SightGate sight_;
    std::optional<std::uint64_t> nextBlinkMicros_;
};

}  // namespace brumeda::windows
