// The arrival side of the terminal platform: the poll either side runs, the terminal's bytes with late
// start-up answers taken out and keys dropped while the screen is unseen, the ticks of a timed wait, the
// signals and job control. It never waits for the display side's lock: what the drawings need it posts to
// the display.
//
// The terminal is the script side's while it idles and while it works without waiting: a key that comes
// as it waits wakes that one thread, and one that comes while it works waits in the terminal for its next
// idle. The arrival thread takes the terminal only when the script side is about to wait for something
// else (a drawing waiting for the terminal, redirected input, a pause), when a deadline falls while it
// works, or when a signal comes while it works; it gives the terminal back when the script side next idles.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "console/arrival_signal.hpp"
#include "console/keyboard.hpp"
#include "host/console_keys.hpp"
#include "host/sight_gate.hpp"
#include "host/tick_request.hpp"
#include "terminal/console_device.hpp"
#include "terminal/pipe.hpp"
#include "terminal/raw_keyboard_reader.hpp"
#include "terminal/startup_replies.hpp"
#include "terminal/terminal_display.hpp"
#include "terminal/terminal_input_decoder.hpp"
#include "terminal/wake_schedule.hpp"

namespace brumeda::terminal {

using console::ArrivalSignal;
using console::Keyboard;

class TerminalArrival {
public:
    // `wake` carries the signal relay's signal numbers and wake-ups; `scriptWake` wakes the script side
    // from a read of redirected standard input. `device` is the console's terminal, set once it is open.
    TerminalArrival(const ConsoleDevice& device, TerminalDisplay& display, Pipe& wake, Pipe& scriptWake);

    // The microseconds since the platform was made.
    std::uint64_t nowMicros() const;

    // What start-up learnt: how the terminal's keys are read (with a Linux console's keymap when the
    // terminal speaks that console's convention), and the answers to its queries that may still come
    // (picked out of the keys until `until`).
    // With `rawKeyboard` the terminal is a Linux virtual console in raw mode: its bytes are the PC
    // keyboard's own.
    void setUp(KeyboardProtocol protocol, std::optional<LinuxKeymap> linuxKeymap, bool rawKeyboard,
               std::optional<StartupReplyScanner> lateReplies, std::uint64_t until);
    // Keys typed while the program started reach the keyboard now; then the arrival thread starts.
    void start(Keyboard& keyboard, std::span<const std::uint8_t> typedAtStart);
    void stop();
    // Once stopped (or never started), at the end: the answers to the start-up queries still on their
    // way are read and dropped, until the device attributes answer ends the exchange or `untilMicros`
    // (nowMicros()), so that what the terminal answers does not reach the shell after the program.
    void takeOutstandingReplies(std::uint64_t untilMicros);
    // Whether the arrival thread runs (started and not stopped).
    bool running() const;
    // Why its own pipe could not be made; 0 when it was.
    int pipeError() const { return arrivalCall_.error(); }

    // Script side.
    // A timed wait's ticks, posted for whichever side does the arrival work.
    void waitBegins(std::optional<std::uint32_t> ticks);
    void waitEnds();
    // Does the arrival work itself until something arrives after `seen`.
    void arriveWhileIdle(const ArrivalSignal& arrivals, std::uint32_t seen);
    // The script side is about to wait for something other than the terminal: the arrival thread takes
    // the terminal until the script side next idles.
    void handOver();

private:
    // The keys' way into the console's keyboard.
    using Sink = host::ConsoleKeys;
    // The relay's pipe, the terminal, and for the arrival thread its call.
    struct ArrivalWait {
        pollfd ready[3];
        int timeoutMs = -1;
        int result = 0;
    };

    void arrivalLoop();
    // Off duty: sleeps until the terminal is handed over, or takes it for a signal that came while the
    // script side works.
    void awaitDuty();
    // On duty: one poll of the terminal and the relay's pipe, and what it found delivered.
    void workOnDuty(Sink& sink);
    // What to poll for: a byte, a signal, or the next deadline. Only the script side wakes for ticks: a
    // timed wait keeps it in idle(), and the ticks that fell due meanwhile are delivered by either side.
    ArrivalWait prepareArrivalWait(bool ticks);
    // Delivers what the poll found and what fell due; false once the arrival side is stopped.
    bool deliverArrivals(const ArrivalWait& wait, Sink& sink);
    // Bytes from the terminal: late start-up answers taken out, the rest to the decoder, or dropped while
    // the reader cannot see the screen.
    void feedKeys(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros, Sink& sink);
    // When a sequence the late-answer scanner holds, with no more bytes after it, counts as typed bytes.
    std::uint64_t lateRepliesHeldUntil() const {
        return lastKeyBytesMicros_ + TerminalInputDecoder::kEscapeTimeoutMicros;
    }
    // A sequence the late-answer scanner holds that no more bytes followed (or, with `now`, any it
    // holds): typed bytes after all.
    void expireLateReplies(std::uint64_t nowMicros, KeySink& sink, bool now = false);
    // The keys' sink while the screen is seen, or one that drops them.
    KeySink& keysGoTo(Sink& sink);
    // Follows the screen going out of sight or coming back (host::SightGate): the bytes held back go where
    // their keys went when they came.
    void followSight(bool unseen, std::uint64_t nowMicros, Sink& sink);
    // The tick clock stands still while the reader cannot see the screen.
    void holdTicksWhileUnseen(std::uint64_t nowMicros);
    void deliverTicks(std::uint64_t nowMicros);
    void handleSignal(int signal, std::uint64_t nowMicros);
    // A stop or continuation held back, once the terminal's lock is free.
    void runJobControl();
    // The script side may wait on the keyboard or on redirected input: both are woken.
    void wakeScriptSide() {
        keyboard_->wake();
        scriptWake_.signal();
    }

    const ConsoleDevice& device_;
    TerminalDisplay& display_;
    Pipe& wake_;
    Pipe& scriptWake_;
    const std::uint64_t startMicros_;
    Keyboard* keyboard_ = nullptr;
    std::thread thread_;

    // Held by whoever does the arrival work: the script side for all of its idle(), the arrival thread
    // while it delivers what its poll found.
    std::mutex mutex_;
    std::atomic<bool> scriptSideIdle_{false};
    // The arrival thread has the terminal (until the script side's next idle).
    std::atomic<bool> onDuty_{false};
    // The arrival thread saw a signal's byte while the script side idled, which takes it: it waits for
    // that idle to end, woken through arrivalCall_, rather than wake again for the same byte.
    std::atomic<bool> awaitsIdleEnd_{false};
    bool signalSeenWhileIdle_ = false;  // arrival thread only
    // Wakes the arrival thread: the terminal handed over or taken back, the idle it waits for ended.
    Pipe arrivalCall_;
    std::atomic<bool> stopRequested_{false};

    // The ticks the running wait needs, posted by the script side for the arrival work to take.
    host::TickRequest tickRequest_;

    // Under mutex_.
    std::optional<TerminalInputDecoder> decoder_;
    // Answers to the start-up queries may still come (no device attributes answer yet), until this time.
    std::optional<StartupReplyScanner> lateReplies_;
    std::uint64_t lateRepliesUntil_ = 0;
    std::uint64_t lastKeyBytesMicros_ = 0;
    // The display's fact that the screen is unseen, as the keys arriving now follow it.
    host::SightGate sight_;
    // A Linux virtual console's raw bytes are read by this instead of the decoder.
    std::optional<RawKeyboardReader> rawKeyboard_;
    host::TickSchedule ticks_;
    std::optional<std::uint64_t> emergencyDeadline_;
    // False once the terminal closed.
    bool terminalOpen_ = true;
    bool stopHeld_ = false;
    bool continueHeld_ = false;
};

}  // namespace brumeda::terminal
