// The console on a real terminal: the grid drawn on the controlling terminal, keys read from it through
// the terminal input decoder, ticks from the monotonic clock, the standard streams, a printer file, and
// every change to the terminal undone at the end, on a signal and on a crash.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "console/platform.hpp"
#include "terminal/renderer.hpp"
#include "terminal/terminal_input_decoder.hpp"
#include "terminal/terminal_session.hpp"

namespace brumeda::terminal {

using console::ArrivalSignal;
using console::Keyboard;
using console::Platform;
using console::PrinterSink;
using console::TextScreen;

// The device error a failed printer write reports, from its errno.
std::uint16_t printerErrorCode(int error);

// Appends printer echo to a file as UTF-8. A file that could not be opened reports every write as
// "Device unavailable".
class FilePrinter final : public PrinterSink {
public:
    explicit FilePrinter(const std::string& path);
    ~FilePrinter() override;
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;
    bool opened() const { return fd_ >= 0; }
    std::uint16_t write(std::string_view bytes) override;

private:
    int fd_ = -1;
};

// Picks the terminal's answers to the start-up queries (cursor position, kitty flags, DA1) out of what it
// sends. Anything else, keys typed in the meantime, is kept for the keyboard. Only the first cursor
// report counts, and nothing after the DA1 answer is an answer.
class StartupReplyScanner {
public:
    void feed(std::span<const std::uint8_t> bytes);
    // No more answers will come: a sequence still open is typed bytes.
    void finish();
    bool complete() const { return deviceAttributesSeen_; }
    std::optional<CursorPosition> cursor() const { return cursor_; }
    std::optional<int> kittyFlags() const { return kittyFlags_; }
    const std::vector<std::uint8_t>& typed() const { return typed_; }

private:
    void sequenceEnded();

    std::vector<std::uint8_t> sequence_;
    std::vector<std::uint8_t> typed_;
    std::optional<CursorPosition> cursor_;
    std::optional<int> kittyFlags_;
    bool deviceAttributesSeen_ = false;
};

class TerminalPlatform final : public Platform {
public:
    struct Options {
        // The keyboard and display; empty for none.
        std::string terminalPath = "/dev/tty";
        bool trueColour = false;
        std::optional<std::string> printerPath;
        // How long the terminal may take to answer the start-up queries.
        int replyTimeoutMs = 200;
        // COLORTERM and BRUMEDA_PRINTER.
        static Options fromEnvironment();
    };

    // Opens the terminal, saves and switches its modes, asks its cursor position and keyboard protocol,
    // installs the signal handlers. One platform per process.
    static std::unique_ptr<TerminalPlatform> open(const Options& options = Options::fromEnvironment());
    ~TerminalPlatform() override;
    TerminalPlatform(const TerminalPlatform&) = delete;
    TerminalPlatform& operator=(const TerminalPlatform&) = delete;

    KeyboardProtocol protocol() const { return protocol_; }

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
    void idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) override;
    void present(const TextScreen& screen) override;
    void bell() override;
    bool readStandardInput(std::uint8_t& byte) override;
    void writeStandardOutput(std::string_view bytes) override;
    void pauseBeforeReportKey() override;
    [[noreturn]] void exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) override;

private:
    explicit TerminalPlatform(const Options& options);
    class Sink;

    void openTerminal(const Options& options);
    void askTerminal(int timeoutMs, StartupReplyScanner& replies);
    void installSignalHandlers();

    // Script side.
    void handleRequests(const TextScreen& screen);
    void presentLocked(const TextScreen& screen);
    // Adds the drawing of `screen` to output_.
    void drawLocked(const TextScreen& screen);
    void writeTerminal(std::string_view bytes);
    bool terminalTooSmall() const;
    [[noreturn]] void failStandardOutput(int error);
    void restoreTerminal(const TextScreen* screen, bool cursorAtLogical);

    // Arrival side.
    void arrivalLoop();
    void wakeScriptSide();
    void handleSignal(int signal, std::uint64_t nowMicros);
    // A stop or continuation held back, once the terminal's lock is free.
    void runJobControl();
    void deliverTicks(std::uint64_t nowMicros);
    std::uint64_t nowMicros() const;

    // Start-up facts.
    int ttyFd_ = -1;
    bool standardInputIsTerminal_ = false;
    bool standardOutputIsTerminal_ = false;
    CursorPosition systemCursor_{};
    KeyboardProtocol protocol_ = KeyboardProtocol::Legacy;
    std::unique_ptr<PrinterSink> printer_;
    std::uint64_t startMicros_ = 0;
    std::vector<std::uint8_t> typedAtStart_;
    sigset_t previousMask_{};

    // The terminal, its output guarded by ttyMutex_ (script side; the arrival side for a stop or a
    // continuation, which never waits for it).
    std::mutex ttyMutex_;
    std::unique_ptr<TerminalSession> session_;
    Renderer renderer_;
    std::string output_;
    bool modesBegun_ = false;
    bool textWritten_ = false;
    bool redrawNeeded_ = false;
    int rows_ = 0;
    int columns_ = 0;
    bool noticeShown_ = false;
    CursorPosition lastCursor_{};

    // Redirected standard input.
    std::uint8_t inputBuffer_[512]{};
    std::size_t inputPosition_ = 0;
    std::size_t inputLength_ = 0;
    bool inputEnded_ = false;

    // Between the two sides.
    const TextScreen* screen_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    std::thread arrival_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    // Wakes the script side from a read of redirected standard input (a signal to act on).
    int scriptWakeRead_ = -1;
    int scriptWakeWrite_ = -1;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::uint32_t> waitGeneration_{0};
    std::atomic<bool> resizePending_{false};
    std::atomic<int> terminationSignal_{0};
    // Readable once a termination is pending.
    int terminationRead_ = -1;
    int terminationWrite_ = -1;

    // Arrival side only.
    std::optional<TerminalInputDecoder> decoder_;
    std::uint32_t armedGeneration_ = 0;
    bool ticking_ = false;
    // Ticks of the running timed wait count from its start.
    std::uint64_t tickBase_ = 0;
    std::uint64_t lastTick_ = 0;
    std::uint64_t emergencyDeadline_ = 0;
    bool ttyOpen_ = false;
    bool stopHeld_ = false;
    bool continueHeld_ = false;
};

}  // namespace brumeda::terminal
