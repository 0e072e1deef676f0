#include "terminal/terminal_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/cp437.hpp"
#include "console/keyboard.hpp"
#include "console/text_screen.hpp"
#include "terminal/monotonic_clock.hpp"
#include "terminal/printer_file.hpp"
#include "terminal/terminal_write.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// How long a write may wait for a terminal that takes nothing once a termination is pending.
constexpr int kTerminationWriteMs = 250;
// How long after start an answer to the start-up queries is still taken as one, unless the device
// attributes answer, which comes last, ends it earlier. Start-up itself waits no longer than
// Options::replyTimeoutMs; a slow link's answers are picked out of the keys until then.
constexpr std::uint64_t kLateRepliesMicros = 5000000;

std::atomic<bool> platformExists{false};

// Where a report written on the terminal begins: the grid's cursor, in the terminal's own colours.
std::string reportStart(CursorPosition cursor) {
    return "\x1b[0m\x1b[" + std::to_string(cursor.row) + ';' +
           std::to_string(std::min(cursor.column, kScreenWidth)) + 'H';
}

}  // namespace

void TerminalPlatform::restoreInEmergency() {
    TerminalSession::emergencyRestore();
    putSharedFlagsBack();
}

void TerminalPlatform::sleepNanos(long nanos) {
    timespec rest{0, nanos};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

TerminalPlatform::Options TerminalPlatform::Options::fromEnvironment() {
    Options options;
    if (const char* colours = std::getenv("COLORTERM")) {
        const std::string_view value(colours);
        options.trueColour = value == "truecolor" || value == "24bit";
    }
    // The Linux console reads no control strings: the question would show as text.
    const char* terminal = std::getenv("TERM");
    options.askTrueColour =
        !options.trueColour && !(terminal && std::string_view(terminal).starts_with("linux"));
    if (const char* printer = std::getenv("BRUMEDA_PRINTER"); printer && *printer)
        options.printerPath = printer;
    return options;
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::open(const Options& options) {
    if (platformExists.exchange(true)) std::abort();  // signal handlers and the terminal are per process
    return std::unique_ptr<TerminalPlatform>(new TerminalPlatform(options));
}

TerminalPlatform::TerminalPlatform(const Options& options)
    : renderOptions_{.trueColour = options.trueColour},
      renderer_(renderOptions_),
      input_(STDIN_FILENO, scriptWake_) {
    startMicros_ = monotonicMicros();
    if (options.printerPath) printer_ = std::make_unique<FilePrinter>(*options.printerPath);
    relay_.emplace(arrivalWake_, &restoreInEmergency);
    openTerminal(options);
    // A standard stream is the console when it is on the console's own terminal device; one on another
    // terminal is redirected like a file.
    standardInputIsTerminal_ = onConsoleDevice(STDIN_FILENO, device_);
    standardOutputIsTerminal_ = onConsoleDevice(STDOUT_FILENO, device_);
    decoder_.emplace(protocol_);
    output_.reserve(64 * 1024);
}

TerminalPlatform::~TerminalPlatform() {
    stopArrival();
    restoreTerminal(nullptr, false);
    relay_.reset();
    session_.reset();
    putSharedFlagsBack();
    if (ttyFd_ >= 0) ::close(ttyFd_);
    platformExists.store(false);
}

void TerminalPlatform::openTerminal(const Options& options) {
    ConsoleDevice device = openConsoleDevice(options.terminalPath);
    if (device.fd < 0) return;
    const int fd = device.fd;
    takeSharedFlags(device);
    session_ = std::make_unique<TerminalSession>(fd);
    if (!session_->applyNow(TerminalChange::RawMode)) {
        session_.reset();
        putSharedFlagsBack();
        ::close(fd);
        return;
    }
    device_ = device;
    ttyFd_ = fd;
    ttyOpen_ = true;
    // Where the terminal turns LF into CR LF, LF alone starts the next row: one byte fewer per row.
    renderOptions_.lineFeedReturns = session_->lineFeedsReturn();

    StartupReplyScanner replies =
        collectStartupReplies(ttyFd_, options.replyTimeoutMs, options.askTrueColour);
    if (replies.trueColourConfirmed()) renderOptions_.trueColour = true;
    renderer_ = Renderer(renderOptions_);
    if (const std::optional<CursorPosition> cursor = replies.cursor())
        systemCursor_ = CursorPosition{std::clamp(cursor->row, 1, kScreenHeight),
                                       std::clamp(cursor->column, 1, kScreenWidth)};
    // Pushed after the cursor position was asked: kitty 0.26 sends F3 in the same shape as a position
    // report.
    if (replies.kittyFlags() &&
        session_->applyNow(TerminalChange::KittyFlags, WriteWait{.stalledMs = options.replyTimeoutMs}))
        protocol_ = KeyboardProtocol::Kitty;
    // A lone Escape is a key typed: an answer's first bytes come together.
    if (replies.heldBytes() == 1) replies.finish();
    typedAtStart_ = replies.typed();
    if (!replies.complete()) {
        // Over a slow link the answers may still come: until the device attributes answer (or a few
        // seconds), answers are picked out of what the terminal sends and never read as keys.
        replies.clearTyped();
        lateReplies_.emplace(std::move(replies));
        lateRepliesUntil_ = nowMicros() + kLateRepliesMicros;
    }

    winsize size{};
    if (ioctl(ttyFd_, TIOCGWINSZ, &size) == 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    }
    arrivalRows_ = rows_;
    arrivalColumns_ = columns_;
}

// ---------------------------------------------------------------------------------------------------
// Script side

void TerminalPlatform::startArrival(Keyboard& keyboard) {
    keyboard_ = &keyboard;
    // Keys typed while the program started reach the keyboard now, before the first statement: one typed
    // before the title's wait began does not end it. All their bytes are here, so an Escape among them
    // is the key, not the start of a sequence.
    host::ConsoleKeys sink(keyboard);
    const std::uint64_t now = nowMicros();
    decoder_->feed(typedAtStart_, now, sink);
    if (const std::optional<std::uint64_t> escape = decoder_->deadline()) decoder_->expire(*escape, sink);
    lastKeyBytesMicros_ = now;
    arrival_ = std::thread([this] { arrivalLoop(); });
}

void TerminalPlatform::stopArrival() {
    if (!arrival_.joinable()) return;
    stopRequested_.store(true, std::memory_order_release);
    arrivalWake_.signal();
    idleEnded_.signal();
    arrival_.join();
}

void TerminalPlatform::waitBegins(std::optional<std::uint32_t> ticks) {
    // A wait only a key can end gives the arrival side nothing new to do. A timed one needs no wake-up
    // either: the script side waits in idle(), where it takes the request and ticks itself.
    if (!ticks) return;
    std::lock_guard lock(tickRequestMutex_);
    tickRequest_ = TickRequest{true, ticks, nowMicros()};
    timedWaitOpen_ = true;
}

void TerminalPlatform::waitEnds() {
    if (!timedWaitOpen_) return;
    timedWaitOpen_ = false;
    std::lock_guard lock(tickRequestMutex_);
    tickRequest_ = TickRequest{true, std::nullopt, 0};
}

void TerminalPlatform::handleRequests(const TextScreen& screen) {
    if (const int signal = terminationSignal_.load(std::memory_order_acquire); signal != 0) {
        stopArrival();
        restoreTerminal(&screen, !textWritten_);
        _exit(128 + signal);
    }
}

void TerminalPlatform::idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) {
    handleRequests(screen);
    present(screen);
    if (arrival_.joinable() && !stopRequested_.load(std::memory_order_acquire))
        arriveWhileIdle(arrivals, seen);
    else
        arrivals.waitForChange(seen);
    handleRequests(screen);
}

void TerminalPlatform::present(const TextScreen& screen) {
    if (ttyFd_ < 0 || !screen.touched()) return;
    std::lock_guard lock(ttyMutex_);
    if (!session_) return;
    output_.clear();
    drawLocked(screen);
    writeTerminal(output_);
}

void TerminalPlatform::setScreenUnseen(bool unseen) {
    if (screenUnseen_.exchange(unseen, std::memory_order_acq_rel) != unseen) arrivalWake_.signal();
}

bool TerminalPlatform::drawLocked(const TextScreen& screen, bool cursorShows) {
    // Once a report is on the terminal, the terminal no longer shows the grid alone: leave it as it is.
    if (textWritten_) return false;
    // Stopped, or continued in the background: the terminal is the shell's until the program is back.
    if (session_ && session_->suspended()) return false;
    lastCursor_ = CursorPosition{screen.cursorRow(), screen.cursorColumn()};
    if (resizePending_.exchange(false, std::memory_order_acq_rel) || redrawNeeded_) {
        redrawNeeded_ = false;
        winsize size{};
        if (ioctl(ttyFd_, TIOCGWINSZ, &size) == 0) {
            rows_ = size.ws_row;
            columns_ = size.ws_col;
        }
        renderer_.invalidate();
        noticeShown_ = false;
    }
    session_->apply(TerminalChange::DrawingModes, output_);
    if (kittyFlagsWanted_.exchange(false, std::memory_order_acq_rel))
        session_->apply(TerminalChange::KittyFlags, output_);
    if (trueColourWanted_.exchange(false, std::memory_order_acq_rel)) {
        renderOptions_.trueColour = true;
        renderer_ = Renderer(renderOptions_);  // knows nothing of the terminal: draws it all
        noticeShown_ = false;
    }
    const Frame frame = frameOf(screen);
    const GridExtent needed = shownExtent(
        frame.cells,
        cursorShows ? std::optional(CursorPosition{frame.cursorRow, frame.cursorColumn}) : std::nullopt);
    if (fitsOnTerminal(needed, columns_, rows_)) {
        // Everything outside the terminal is blank on black, and a redraw after the notice starts from an
        // erase: nothing is drawn where the terminal has no cells.
        renderer_.render(frame, output_);
        noticeShown_ = false;
        setScreenUnseen(false);
        return true;
    }
    if (!noticeShown_ || needed != noticeFor_) {
        output_ += sizeNotice(columns_, rows_, needed, device_.controlling);
        noticeShown_ = true;
        noticeFor_ = needed;
        renderer_.invalidate();
    }
    setScreenUnseen(true);
    return false;
}

void TerminalPlatform::writeTerminal(std::string_view bytes) {
    // A slow terminal is waited for as long as it takes, so no drawing is lost, until a termination is
    // pending: the program is ending then, and what the terminal does not take soon is dropped. A
    // terminal that went away is noticed by the arrival side; there is nothing to do about it here.
    if (terminationSignal_.load(std::memory_order_acquire) == 0) {
        if (writeWaiting(ttyFd_, bytes, WriteWait{.cancelFd = drawingInterrupt_.readEnd()}) != ECANCELED)
            return;
        if (terminationSignal_.load(std::memory_order_acquire) == 0) {
            // A stop waits for the terminal: the rest is dropped, and the screen drawn whole afterwards.
            redrawNeeded_ = true;
            return;
        }
    }
    writeWaiting(ttyFd_, bytes, WriteWait{.totalMs = kTerminationWriteMs});
}

void TerminalPlatform::bell() {
    if (ttyFd_ < 0) return;
    std::lock_guard lock(ttyMutex_);
    writeTerminal("\a");
}

bool TerminalPlatform::readStandardInput(std::uint8_t& byte) {
    // The input may keep the program waiting: the screen is shown first, and signals are acted on meanwhile.
    return input_.next(
        byte,
        [this] {
            if (screen_) present(*screen_);
        },
        [this] {
            if (!screen_) return;
            handleRequests(*screen_);
            present(*screen_);
        });
}

void TerminalPlatform::writeStandardOutput(std::string_view bytes) {
    const std::string text = console::streamText(bytes);
    if (!standardOutputIsTerminal_ || ttyFd_ < 0) {
        if (const int error = writeWaiting(STDOUT_FILENO, text); error != 0) failStandardOutput(error);
        return;
    }
    std::lock_guard lock(ttyMutex_);
    std::string out;
    if (session_ && session_->has(TerminalChange::DrawingModes) && !textWritten_)
        out += reportStart(lastCursor_);
    textWritten_ = true;
    // The report is written over whatever shows, the notice too: its key must be able to end it.
    setScreenUnseen(false);
    out += text;
    writeTerminal(out);
}

void TerminalPlatform::failStandardOutput(int error) {
    stopArrival();
    restoreTerminal(nullptr, false);
    std::string message = "brumeda: no se puede escribir en la salida estándar: ";
    message += std::strerror(error);
    message += '\n';
    writeWaiting(STDERR_FILENO, message);
    _exit(2);
}

void TerminalPlatform::pauseBeforeReportKey() {
    sleepNanos(static_cast<long>(kReportPauseMillis) * 1000 * 1000);
}

void TerminalPlatform::restoreTerminal(const TextScreen* screen, bool cursorAtLogical) {
    if (!session_) return;
    std::lock_guard lock(ttyMutex_);
    // The last drawing goes out with the undo bytes. The arrival side is stopped: no signal can end a
    // wait for a terminal that reads nothing, so the wait ends by itself.
    output_.clear();
    if (screen && screen->touched() && !textWritten_ && drawLocked(*screen, cursorAtLogical))
        renderer_.finish(frameOf(*screen), cursorAtLogical, output_);
    const WriteWait wait = terminationSignal_.load(std::memory_order_acquire) != 0
                               ? WriteWait{.totalMs = kTerminationWriteMs}
                               : WriteWait{.stalledMs = kStalledTerminalMs};
    session_->restore(output_, wait);
    session_.reset();
    putSharedFlagsBack();
}

void TerminalPlatform::exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) {
    stopArrival();
    restoreTerminal(screen, cursorAtLogical);
    _exit(status);
}

// ---------------------------------------------------------------------------------------------------
// Arrival side

std::uint64_t TerminalPlatform::nowMicros() const { return monotonicMicros() - startMicros_; }

}  // namespace brumeda::terminal
