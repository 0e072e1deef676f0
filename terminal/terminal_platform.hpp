// The console on a real terminal: the grid drawn on the controlling terminal, keys read from it through
// the terminal input decoder, ticks from the monotonic clock, the standard streams, a printer file, and
// every change to the terminal undone at the end, on a signal and on a crash. It composes the start-up
// (the console's terminal, the session's first changes, the start-up replies), the signal relay, the
// redirected input and its two sides: the display (terminal_display) and the arrival (terminal_arrival).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/keyboard.hpp"
#include "console/platform.hpp"
#include "terminal/console_device.hpp"
#include "terminal/linux_console.hpp"
#include "terminal/pipe.hpp"
#include "terminal/redirected_input.hpp"
#include "terminal/signal_relay.hpp"
#include "terminal/terminal_arrival.hpp"
#include "terminal/terminal_display.hpp"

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
        // Ask the terminal to name itself, and send REP to one that named itself as one that repeats.
        bool askIdentity = false;
        bool mayRepeat = false;
        // TERM names the Linux console (over ssh from one, say): its keys are read by that console's
        // convention. On one of its virtual consoles they are whatever TERM says.
        bool linuxConsoleKeys = false;
        std::optional<std::string> printerPath;
        // How long start-up waits for the answers to its queries before the program begins. With 0 it waits
        // not at all: every answer is taken as it comes (never as a key), the kitty keyboard push and the
        // exact colours follow it at the next drawing, and the program starts at the top left corner
        // unless the cursor's position was already there, which suits a program that clears first.
        int replyTimeoutMs = 200;
        // Written to standard error at start: the locale says the terminal is not UTF-8.
        std::optional<std::string> localeLine;
        // Each screen written whole as its reading text (BRUMEDA_LECTURA), headed with these page counts.
        bool reading = false;
        std::vector<int> pagesPerChapter;
        // COLORTERM, TERM, TMUX, STY, BRUMEDA_PRINTER, BRUMEDA_LECTURA and the locale.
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
    bool hasKeyboard() override { return device_.fd >= 0; }
    CursorPosition systemCursor() override { return systemCursor_; }
    PrinterSink* printer() override { return printer_.get(); }
    void attachScreen(const TextScreen& screen) override { screen_ = &screen; }
    void startArrival(Keyboard& keyboard) override;
    void stopArrival() override { arrival_.stop(); }
    void waitBegins(std::optional<std::uint32_t> ticks) override { arrival_.waitBegins(ticks); }
    void waitEnds() override { arrival_.waitEnds(); }
    void idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) override;
    void present(const TextScreen& screen) override { display_.present(screen); }
    void bell() override { display_.bell(); }
    bool readStandardInput(std::uint8_t& byte) override;
    void writeStandardOutput(std::string_view bytes) override;
    void pauseBeforeReportKey() override;
    [[noreturn]] void exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) override;

private:
    explicit TerminalPlatform(const Options& options);
    void openTerminal(const Options& options);
    // The arrival side stopped for the end, and the start-up answers still on their way taken.
    void endArrival();
    // The keyboard is put back: its guardian ends.
    void releaseGuardian() {
        if (guardian_) guardian_->release();
    }
    // A termination signal came: the program ends here, on the script side.
    void handleRequests(const TextScreen& screen);
    [[noreturn]] void failStandardOutput(int error);
    [[noreturn]] static void failStart(int error);

    // Start-up facts.
    ConsoleDevice device_;
    bool standardInputIsTerminal_ = false;
    bool standardOutputIsTerminal_ = false;
    CursorPosition systemCursor_{};
    std::unique_ptr<PrinterSink> printer_;
    std::unique_ptr<KeyboardGuardian> guardian_;
    std::vector<std::uint8_t> typedAtStart_;
    const TextScreen* screen_ = nullptr;

    // Signal numbers and wake-ups for the arrival side.
    Pipe arrivalWake_;
    // Wakes the script side from a read of redirected standard input (a signal to act on).
    Pipe scriptWake_;
    TerminalDisplay display_{device_, arrivalWake_};
    TerminalArrival arrival_{device_, display_, arrivalWake_, scriptWake_};
    std::optional<SignalRelay> relay_;
    RedirectedInput input_;
};

}  // namespace brumeda::terminal
