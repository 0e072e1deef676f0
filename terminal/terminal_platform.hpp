// The console on a real terminal: the grid drawn on the controlling terminal, keys read from it through
// the terminal input decoder, ticks from the monotonic clock, the standard streams, a printer file, and
// every change to the terminal undone at the end, on a signal and on a crash. It composes the terminal's
// parts: the session's changes, the start-up replies, the signal relay, the wake-up schedule, the
// redirected input, the renderer and the size notice.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/keyboard.hpp"
#include "console/platform.hpp"
#include "host/console_keys.hpp"
#include "host/tick_schedule.hpp"
#include "terminal/console_device.hpp"
#include "terminal/pipe.hpp"
#include "terminal/redirected_input.hpp"
#include "terminal/renderer.hpp"
#include "terminal/signal_relay.hpp"
#include "terminal/size_notice.hpp"
#include "terminal/startup_replies.hpp"
#include "terminal/terminal_input_decoder.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/wake_schedule.hpp"

namespace brumeda::terminal {

using console::ArrivalSignal;
using console::Keyboard;
using console::Platform;
using console::PrinterSink;
using console::TextScreen;

class TerminalPlatform final : public Platform {
public:
    struct Options {
        // The keyboard and display; empty for none.
        std::string terminalPath = "/dev/tty";
        bool trueColour = false;
        // Ask the terminal whether it keeps 24-bit colours exact, and use the exact palette if it does.
        bool askTrueColour = false;
        std::optional<std::string> printerPath;
        // How long the terminal may take to answer the start-up queries.
        int replyTimeoutMs = 200;
        // COLORTERM, TERM and BRUMEDA_PRINTER.
        static Options fromEnvironment();
    };

    // Opens the terminal, saves and switches its modes, asks its cursor position and keyboard protocol,
    // installs the signal handlers. One platform per process.
    static std::unique_ptr<TerminalPlatform> open(const Options& options = Options::fromEnvironment());
    ~TerminalPlatform() override;
    TerminalPlatform(const TerminalPlatform&) = delete;
    TerminalPlatform& operator=(const TerminalPlatform&) = delete;

    // Platform
    bool standardInputIsConsole() override { return standardInputIsTerminal_; }
    bool standardOutputIsConsole() override { return standardOutputIsTerminal_; }
    bool hasKeyboard() override { return ttyFd_ >= 0; }
    CursorPosition systemCursor() override { return systemCursor_; }
    PrinterSink* printer() override { return printer_.get(); }
    void attachScreen(const TextScreen& screen) override { screen_ = &screen; }
    void startArrival(Keyboard& keyboard) override;
    void stopArrival() override;
    void waitBegins(std::optional<std::uint32_t> ticks) override;
    void waitEnds() override;
    void idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) override;
    void present(const TextScreen& screen) override;
    void bell() override;
    bool readStandardInput(std::uint8_t& byte) override;
    void writeStandardOutput(std::string_view bytes) override;
    void pauseBeforeReportKey() override;
    [[noreturn]] void exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) override;

private:
    explicit TerminalPlatform(const Options& options);
    // A terminal that takes nothing for this long at the end or at a stop is taken as not reading: no
    // signal could end the program while it waited.
    static constexpr int kStalledTerminalMs = 500;
    // The terminal put back from a signal handler or the arrival side's last resort. Async-signal-safe.
    static void restoreInEmergency();
    static void sleepNanos(long nanos);

    void openTerminal(const Options& options);

    // Script side.
    void handleRequests(const TextScreen& screen);
    // Adds the drawing of `screen` to output_, or the size notice when the terminal cannot show it (with
    // the cursor when `cursorShows`); whether the screen is what the terminal shows.
    bool drawLocked(const TextScreen& screen, bool cursorShows = false);
    // Tells the arrival side whether the reader can see the screen.
    void setScreenUnseen(bool unseen);
    void writeTerminal(std::string_view bytes);
    [[noreturn]] void failStandardOutput(int error);
    void restoreTerminal(const TextScreen* screen, bool cursorAtLogical);

    // Arrival side: the arrival thread, or the script side itself while it is idle (one thread fewer
    // between a key and its screen). Whoever holds arrivalMutex_ does the arrival work.
    struct ArrivalWait {
        pollfd ready[2];
        int timeoutMs = -1;
        int result = 0;
    };
    void arrivalLoop();
    void arriveWhileIdle(const ArrivalSignal& arrivals, std::uint32_t seen);
    // Returns with arrivalMutex_ held; waits while the script side does the arrival work.
    void takeArrivalWork(std::unique_lock<std::mutex>& lock);
    // What to poll for: a byte, a signal, or the next deadline. Only the script side wakes for ticks: a
    // timed wait keeps it in idle(), and the ticks that fell due meanwhile are delivered by either side.
    ArrivalWait prepareArrivalWait(bool ticks);
    // Delivers what the poll found and what fell due; false once the arrival side is stopped.
    bool deliverArrivals(const ArrivalWait& wait, host::ConsoleKeys& sink);
    // Bytes from the terminal: late start-up answers taken out, the rest to the decoder, or dropped while
    // the reader cannot see the screen.
    void feedKeys(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros, KeySink& sink);
    // When a sequence the late-answer scanner holds, with no more bytes after it, counts as typed bytes.
    std::uint64_t lateRepliesHeldUntil() const {
        return lastKeyBytesMicros_ + TerminalInputDecoder::kEscapeTimeoutMicros;
    }
    // A sequence the late-answer scanner holds that no more bytes followed: typed bytes after all.
    void expireLateReplies(std::uint64_t nowMicros, KeySink& sink);
    // Keys held when the screen goes out of sight are released to the keyboard; those pressed unseen are
    // forgotten when it comes back.
    void followScreenUnseen(bool unseen, KeySink& sink);
    // Whether the terminal's size changed since the arrival side last looked (no resize signal comes).
    bool windowSizeChanged();
    // The tick clock stands still while the reader cannot see the screen.
    void holdTicksWhileUnseen(std::uint64_t nowMicros);
    void takeTickRequest(std::uint64_t nowMicros);
    void deliverTicks(std::uint64_t nowMicros);
    void handleSignal(int signal, std::uint64_t nowMicros);
    // A stop or continuation held back, once the terminal's lock is free.
    void runJobControl();
    // Whether the program's process group is the terminal's foreground one (or the terminal has none).
    bool inForeground() const;
    // The script side may wait on the keyboard or on redirected input: both are woken.
    void wakeScriptSide() {
        keyboard_->wake();
        scriptWake_.signal();
    }
    std::uint64_t nowMicros() const;

    // Start-up facts.
    ConsoleDevice device_;
    int ttyFd_ = -1;
    bool standardInputIsTerminal_ = false;
    bool standardOutputIsTerminal_ = false;
    CursorPosition systemCursor_{};
    KeyboardProtocol protocol_ = KeyboardProtocol::Legacy;
    std::unique_ptr<PrinterSink> printer_;
    std::uint64_t startMicros_ = 0;
    std::vector<std::uint8_t> typedAtStart_;

    // Signal numbers and wake-ups for the arrival side.
    Pipe arrivalWake_;
    // Wakes the script side from a read of redirected standard input (a signal to act on).
    Pipe scriptWake_;
    // Readable while a termination is pending (never read then, so it stays readable) or a stop waits for
    // the terminal's lock: a drawing waiting for a terminal that reads nothing gives way.
    Pipe drawingInterrupt_;
    std::optional<SignalRelay> relay_;

    // The terminal, its output guarded by ttyMutex_ (script side; the arrival side for a stop or a
    // continuation, which never waits for it).
    std::mutex ttyMutex_;
    std::unique_ptr<TerminalSession> session_;
    RenderOptions renderOptions_;
    Renderer renderer_;
    std::string output_;
    bool textWritten_ = false;
    bool redrawNeeded_ = false;
    int rows_ = 0;
    int columns_ = 0;
    bool noticeShown_ = false;
    GridExtent noticeFor_{};
    CursorPosition lastCursor_{};

    RedirectedInput input_;

    // Between the two sides.
    const TextScreen* screen_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    std::thread arrival_;
    // Held by whoever does the arrival work: the script side for all of its idle(), the arrival thread
    // otherwise (but not while it polls).
    std::mutex arrivalMutex_;
    std::atomic<bool> scriptSideIdle_{false};
    // The arrival thread waits for the script side's idle to end, woken through idleEnded_.
    std::atomic<bool> arrivalAwaitsIdleEnd_{false};
    Pipe idleEnded_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> resizePending_{false};
    std::atomic<int> terminationSignal_{0};
    // The size notice stands in for the screen: keys are dropped and the tick clock stands still.
    std::atomic<bool> screenUnseen_{false};
    // A kitty-protocol answer came late: the script side pushes the flags with its next drawing.
    std::atomic<bool> kittyFlagsWanted_{false};
    // The terminal confirmed 24-bit colour late: the script side redraws in the exact palette.
    std::atomic<bool> trueColourWanted_{false};
    // The ticks the running wait needs, posted by the script side for the arrival side to take.
    struct TickRequest {
        bool posted = false;
        std::optional<std::uint32_t> ticks;
        std::uint64_t atMicros = 0;
    };
    std::mutex tickRequestMutex_;
    TickRequest tickRequest_;
    // Script side only: a timed wait's ticks were asked for and not yet called off.
    bool timedWaitOpen_ = false;

    // Arrival side only, under arrivalMutex_.
    std::optional<TerminalInputDecoder> decoder_;
    // Answers to the start-up queries may still come (no device attributes answer yet), until this time.
    std::optional<StartupReplyScanner> lateReplies_;
    std::uint64_t lateRepliesUntil_ = 0;
    std::uint64_t lastKeyBytesMicros_ = 0;
    // Whether the bytes the decoder may still hold came while the screen was unseen.
    bool heldKeysUnseen_ = false;
    // The screen's unseen state as the arrival side last acted on it.
    bool arrivalSawUnseen_ = false;
    // The size as the arrival side last read it, without a controlling terminal.
    int arrivalRows_ = 0;
    int arrivalColumns_ = 0;
    host::TickSchedule ticks_;
    std::optional<std::uint64_t> emergencyDeadline_;
    bool ttyOpen_ = false;
    bool stopHeld_ = false;
    bool continueHeld_ = false;
};

}  // namespace brumeda::terminal
