#include "terminal/terminal_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/cp437.hpp"
#include "console/keyboard.hpp"
#include "console/message_table.hpp"
#include "console/text_screen.hpp"
#include "console/tick_clock.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// The start-up queries: cursor position, kitty keyboard flags, primary device attributes (answered by
// nearly every terminal, so its answer says no more answers are coming).
constexpr std::string_view kStartupQueries = "\x1b[6n\x1b[?u\x1b[c";

// Self-pipe bytes: a signal number, or this for "look at the shared state again".
constexpr unsigned char kWakeByte = 0;

// How long the script side may take to end the program after a termination request.
constexpr std::uint64_t kTerminationGraceMicros = 1000000;
// How long a write may wait for a terminal that takes nothing once a termination is pending.
constexpr int kTerminationWriteMs = 250;
// A terminal that takes nothing for this long at the end or at a stop is taken as not reading: no
// signal could end the program while it waited.
constexpr int kStalledTerminalMs = 500;
// How often a stop or continuation held back tries the terminal's lock again.
constexpr std::uint64_t kJobControlRetryMicros = 20000;
// How long a printer that accepts no data may keep the program waiting.
constexpr int kPrinterTimeoutMs = 1000;
constexpr long kReportPauseNanos = 300L * 1000 * 1000;

std::atomic<int> signalPipe{-1};
std::atomic<bool> platformExists{false};

void forwardSignal(int signal) {
    const int saved = errno;
    const int fd = signalPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void crashSignal(int signal) {
    TerminalSession::emergencyRestore();
    // The handler was reset on entry; the signal now takes its default action.
    ::raise(signal);
}

// The signals that arrive from outside and are turned into self-pipe bytes. Only the arrival thread
// takes them, so the script side is never interrupted and a handler always finds a thread in poll().
sigset_t forwardedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP}) sigaddset(&set, signal);
    return set;
}

void setHandler(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

std::uint64_t monotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

bool setNonBlockingCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Writes all of `bytes`; 0 or the errno of the failure. A descriptor that would block is waited for.
int writeFully(int fd, std::string_view bytes, const WriteWait& wait = {}) {
    return writeWaiting(fd, bytes, wait);
}

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

// Code page 437 text for a stream: control codes (CR and LF above all) stay controls, the rest becomes
// the UTF-8 of its glyph.
std::string streamText(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (char c : cp437) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x20)
            out += c;
        else
            appendUtf8(out, code);
    }
    return out;
}

void sleepNanos(long nanos) {
    timespec rest{0, nanos};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Printer

std::uint16_t printerErrorCode(int error) {
    switch (error) {
        case ENOSPC:
            return message::kOutOfPaper;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ETIMEDOUT:
            return message::kDeviceTimeout;
        case ENXIO:
        case ENODEV:
            return message::kDeviceUnavailable;
        default:
            return message::kDeviceIoError;
    }
}

FilePrinter::FilePrinter(const std::string& path) {
    // Non-blocking, so a pipe without a reader or a busy device becomes an error instead of a hang.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
}

FilePrinter::~FilePrinter() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint16_t FilePrinter::write(std::string_view bytes) {
    if (fd_ < 0) return message::kDeviceUnavailable;
    const int error = writeFully(fd_, streamText(bytes), WriteWait{.stalledMs = kPrinterTimeoutMs});
    return error == 0 ? 0 : printerErrorCode(error);
}

// ---------------------------------------------------------------------------------------------------
// Start-up replies

void StartupReplyScanner::feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        if (sequence_.empty()) {
            if (byte == 0x1B && !deviceAttributesSeen_)
                sequence_.push_back(byte);
            else
                typed_.push_back(byte);
            continue;
        }
        if (byte == 0x1B) {
            // What came before was not a reply; this may start one.
            typed_.insert(typed_.end(), sequence_.begin(), sequence_.end());
            sequence_.assign(1, byte);
            continue;
        }
        sequence_.push_back(byte);
        if (sequence_.size() == 2) {
            if (byte != '[') finish();
            continue;
        }
        if (byte >= 0x40 && byte <= 0x7E)
            sequenceEnded();
        else if (byte < 0x20 || sequence_.size() > 32)
            finish();
    }
}

void StartupReplyScanner::finish() {
    typed_.insert(typed_.end(), sequence_.begin(), sequence_.end());
    sequence_.clear();
}

void StartupReplyScanner::sequenceEnded() {
    // ESC [ parameters final
    const std::string_view body(reinterpret_cast<const char*>(sequence_.data()) + 2, sequence_.size() - 3);
    const char final = static_cast<char>(sequence_.back());
    auto allDigits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    auto number = [](std::string_view text) {
        int value = 0;
        for (char c : text) value = std::min(value * 10 + (c - '0'), 1000000);
        return value;
    };
    bool answer = false;
    if (final == 'R' && !cursor_) {
        const std::size_t semicolon = body.find(';');
        if (semicolon != std::string_view::npos) {
            const std::string_view row = body.substr(0, semicolon);
            const std::string_view column = body.substr(semicolon + 1);
            if (!row.empty() && !column.empty() && allDigits(row) && allDigits(column)) {
                cursor_ = CursorPosition{number(row), number(column)};
                answer = true;
            }
        }
    } else if (final == 'u' && !body.empty() && body[0] == '?' && allDigits(body.substr(1))) {
        kittyFlags_ = number(body.substr(1));
        answer = true;
    } else if (final == 'c' && !body.empty() && body[0] == '?') {
        deviceAttributesSeen_ = true;
        answer = true;
    }
    if (answer)
        sequence_.clear();
    else
        finish();
}

// ---------------------------------------------------------------------------------------------------
// The platform

TerminalPlatform::Options TerminalPlatform::Options::fromEnvironment() {
    Options options;
    if (const char* colours = std::getenv("COLORTERM")) {
        const std::string_view value(colours);
        options.trueColour = value == "truecolor" || value == "24bit";
    }
    if (const char* printer = std::getenv("BRUMEDA_PRINTER"); printer && *printer)
        options.printerPath = printer;
    return options;
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::open(const Options& options) {
    if (platformExists.exchange(true)) std::abort();  // signal handlers and the terminal are per process
    return std::unique_ptr<TerminalPlatform>(new TerminalPlatform(options));
}

// A keyboard byte from the decoder goes to the keyboard; a timed wait it ended needs no more ticks.
class TerminalPlatform::Sink final : public ScanCodeSink {
public:
    explicit Sink(TerminalPlatform& owner) : owner_(owner) {}
    void scanByte(std::uint8_t byte) override {
        Keyboard& keyboard = *owner_.keyboard_;
        const bool timed = keyboard.timedWait();
        keyboard.onKeystroke(byte);
        if (timed && !keyboard.timedWait()) owner_.ticking_ = false;
    }
    void typedCharacter(char32_t codePoint, std::uint8_t make) override {
        Keyboard& keyboard = *owner_.keyboard_;
        const bool timed = keyboard.timedWait();
        keyboard.onCharacterKey(codePoint, make);
        if (timed && !keyboard.timedWait()) owner_.ticking_ = false;
    }

private:
    TerminalPlatform& owner_;
};

TerminalPlatform::TerminalPlatform(const Options& options) : renderer_(RenderOptions{options.trueColour}) {
    startMicros_ = monotonicMicros();
    standardInputIsTerminal_ = isatty(STDIN_FILENO) == 1;
    standardOutputIsTerminal_ = isatty(STDOUT_FILENO) == 1;
    if (options.printerPath) printer_ = std::make_unique<FilePrinter>(*options.printerPath);
    int fds[2];
    if (::pipe(fds) == 0) {
        setNonBlockingCloseOnExec(fds[0]);
        setNonBlockingCloseOnExec(fds[1]);
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
    if (::pipe(fds) == 0) {
        setNonBlockingCloseOnExec(fds[0]);
        setNonBlockingCloseOnExec(fds[1]);
        scriptWakeRead_ = fds[0];
        scriptWakeWrite_ = fds[1];
    }
    if (::pipe(fds) == 0) {
        setNonBlockingCloseOnExec(fds[0]);
        setNonBlockingCloseOnExec(fds[1]);
        terminationRead_ = fds[0];
        terminationWrite_ = fds[1];
    }
    installSignalHandlers();
    openTerminal(options);
    decoder_.emplace(protocol_);
    output_.reserve(64 * 1024);
}

TerminalPlatform::~TerminalPlatform() {
    stopArrival();
    restoreTerminal(nullptr, false);
    signalPipe.store(-1);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP, SIGPIPE, SIGSEGV, SIGBUS,
                       SIGFPE, SIGILL, SIGABRT})
        setHandler(signal, SIG_DFL, 0);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    session_.reset();
    if (ttyFd_ >= 0) ::close(ttyFd_);
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
    if (scriptWakeRead_ >= 0) ::close(scriptWakeRead_);
    if (scriptWakeWrite_ >= 0) ::close(scriptWakeWrite_);
    if (terminationRead_ >= 0) ::close(terminationRead_);
    if (terminationWrite_ >= 0) ::close(terminationWrite_);
    platformExists.store(false);
}

void TerminalPlatform::installSignalHandlers() {
    signalPipe.store(wakeWrite_);
    // Held back in this thread (and the threads it starts) until the arrival thread takes them.
    const sigset_t forwarded = forwardedSignals();
    pthread_sigmask(SIG_BLOCK, &forwarded, &previousMask_);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP})
        setHandler(signal, forwardSignal, SA_RESTART);
    setHandler(SIGPIPE, SIG_IGN, 0);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        setHandler(signal, crashSignal, SA_RESETHAND | SA_NODEFER);
}

void TerminalPlatform::openTerminal(const Options& options) {
    if (options.terminalPath.empty()) return;
    // Non-blocking, so every write chooses how long it waits for a terminal that stopped reading.
    const int fd = ::open(options.terminalPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    if (isatty(fd) != 1) {
        ::close(fd);
        return;
    }
    session_ = std::make_unique<TerminalSession>(fd);
    if (!session_->enterRawMode()) {
        session_.reset();
        ::close(fd);
        return;
    }
    ttyFd_ = fd;
    ttyOpen_ = true;

    StartupReplyScanner replies;
    askTerminal(options.replyTimeoutMs, replies);
    if (const std::optional<CursorPosition> cursor = replies.cursor())
        systemCursor_ = CursorPosition{std::clamp(cursor->row, 1, kScreenHeight),
                                       std::clamp(cursor->column, 1, kScreenWidth)};
    // Asked after the cursor position: kitty 0.26 sends F3 in the same shape as a position report.
    if (replies.kittyFlags() &&
        writeFully(ttyFd_, kKittyPush, WriteWait{.stalledMs = options.replyTimeoutMs}) == 0) {
        protocol_ = KeyboardProtocol::Kitty;
        session_->record(TerminalChange::KittyFlags);
    }
    typedAtStart_ = replies.typed();

    winsize size{};
    if (ioctl(ttyFd_, TIOCGWINSZ, &size) == 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    }
}

void TerminalPlatform::askTerminal(int timeoutMs, StartupReplyScanner& replies) {
    // A terminal that takes no queries sends no answers either. Signals wait for the arrival side, so
    // nothing here may wait for the terminal without end.
    if (writeFully(ttyFd_, kStartupQueries, WriteWait{.stalledMs = timeoutMs}) != 0) return;
    const std::uint64_t deadline = monotonicMicros() + static_cast<std::uint64_t>(timeoutMs) * 1000;
    std::array<std::uint8_t, 256> buffer{};
    while (!replies.complete()) {
        const std::uint64_t now = monotonicMicros();
        if (now >= deadline) break;
        pollfd ready{ttyFd_, POLLIN, 0};
        const int result = ::poll(&ready, 1, tick_clock::millisUntil(now, deadline));
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) break;
        const ssize_t count = ::read(ttyFd_, buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        replies.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
    }
    replies.finish();
}

// ---------------------------------------------------------------------------------------------------
// Script side

void TerminalPlatform::startArrival(Keyboard& keyboard) {
    keyboard_ = &keyboard;
    arrival_ = std::thread([this] { arrivalLoop(); });
}

void TerminalPlatform::stopArrival() {
    if (!arrival_.joinable()) return;
    stopRequested_.store(true, std::memory_order_release);
    if (wakeWrite_ >= 0) {
        const unsigned char byte = kWakeByte;
        [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_, &byte, 1);
    }
    arrival_.join();
}

void TerminalPlatform::waitBegins(bool timed) {
    if (!timed) return;  // only a key can end it: the arrival side has nothing new to do
    waitGeneration_.fetch_add(1, std::memory_order_acq_rel);
    const unsigned char byte = kWakeByte;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_, &byte, 1);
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
    arrivals.waitForChange(seen);
    handleRequests(screen);
}

void TerminalPlatform::present(const TextScreen& screen) {
    if (ttyFd_ < 0 || !screen.touched()) return;
    std::lock_guard lock(ttyMutex_);
    if (session_) presentLocked(screen);
}

void TerminalPlatform::presentLocked(const TextScreen& screen) {
    output_.clear();
    drawLocked(screen);
    writeTerminal(output_);
}

void TerminalPlatform::drawLocked(const TextScreen& screen) {
    // Once a report is on the terminal, the terminal no longer shows the grid alone: leave it as it is.
    if (textWritten_) return;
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
    if (!modesBegun_) {
        Renderer::beginModes(output_);
        session_->record(TerminalChange::DrawingModes);
        modesBegun_ = true;
    }
    if (!terminalTooSmall()) {
        renderer_.render(frameOf(screen), output_);
    } else if (!noticeShown_) {
        std::string size;
        appendNumber(size, columns_);
        size += 'x';
        appendNumber(size, rows_);
        const std::string first = "brumeda necesita 80x25;";
        const std::string second = "esta terminal tiene " + size;
        output_ += "\x1b[0m\x1b[H\x1b[2J";
        if (static_cast<int>(first.size() + 1 + second.size()) <= columns_)
            output_ += first + " " + second;
        else
            output_ += first + "\x1b[2;1H" + second;
        noticeShown_ = true;
        renderer_.invalidate();
    }
}

bool TerminalPlatform::terminalTooSmall() const {
    // A size of 0 is a terminal that does not say: it is taken as large enough.
    return (columns_ > 0 && columns_ < kScreenWidth) || (rows_ > 0 && rows_ < kScreenHeight);
}

void TerminalPlatform::writeTerminal(std::string_view bytes) {
    // A slow terminal is waited for as long as it takes, so no drawing is lost, until a termination is
    // pending: the program is ending then, and what the terminal does not take soon is dropped. A
    // terminal that went away is noticed by the arrival side; there is nothing to do about it here.
    if (terminationSignal_.load(std::memory_order_acquire) == 0 &&
        writeWaiting(ttyFd_, bytes, WriteWait{.cancelFd = terminationRead_}) != ECANCELED)
        return;
    writeWaiting(ttyFd_, bytes, WriteWait{.totalMs = kTerminationWriteMs});
}

void TerminalPlatform::bell() {
    if (ttyFd_ < 0) return;
    std::lock_guard lock(ttyMutex_);
    writeTerminal("\a");
}

bool TerminalPlatform::readStandardInput(std::uint8_t& byte) {
    if (inputPosition_ == inputLength_) {
        if (inputEnded_) return false;
        // The input may keep the program waiting: show the screen first, and wake for signals meanwhile.
        if (screen_) present(*screen_);
        for (;;) {
            pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {scriptWakeRead_, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0 && errno != EINTR) break;
            if (ready[1].revents & POLLIN) {
                unsigned char drained[16];
                while (::read(scriptWakeRead_, drained, sizeof drained) > 0) {
                }
                if (screen_) {
                    handleRequests(*screen_);
                    present(*screen_);
                }
            }
            if (ready[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) break;
        }
        ssize_t count;
        do {
            count = ::read(STDIN_FILENO, inputBuffer_, sizeof inputBuffer_);
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            inputEnded_ = true;
            return false;
        }
        inputPosition_ = 0;
        inputLength_ = static_cast<std::size_t>(count);
    }
    byte = inputBuffer_[inputPosition_++];
    return true;
}

void TerminalPlatform::writeStandardOutput(std::string_view bytes) {
    const std::string text = streamText(bytes);
    if (!standardOutputIsTerminal_ || ttyFd_ < 0) {
        if (const int error = writeFully(STDOUT_FILENO, text); error != 0) failStandardOutput(error);
        return;
    }
    // The terminal itself: the text goes where the grid's cursor stands, in the terminal's own colours.
    std::lock_guard lock(ttyMutex_);
    std::string out;
    if (modesBegun_ && !textWritten_) {
        out += "\x1b[0m\x1b[";
        appendNumber(out, lastCursor_.row);
        out += ';';
        appendNumber(out, std::min(lastCursor_.column, kScreenWidth));
        out += 'H';
    }
    textWritten_ = true;
    out += text;
    writeTerminal(out);
}

void TerminalPlatform::failStandardOutput(int error) {
    stopArrival();
    restoreTerminal(nullptr, false);
    std::string message = "brumeda: no se puede escribir en la salida estándar: ";
    message += std::strerror(error);
    message += '\n';
    writeFully(STDERR_FILENO, message);
    _exit(2);
}

void TerminalPlatform::pauseBeforeReportKey() { sleepNanos(kReportPauseNanos); }

void TerminalPlatform::restoreTerminal(const TextScreen* screen, bool cursorAtLogical) {
    if (!session_) return;
    std::lock_guard lock(ttyMutex_);
    // The last drawing goes out with the undo bytes. The arrival side is stopped: no signal can end a
    // wait for a terminal that reads nothing, so the wait ends by itself.
    output_.clear();
    if (screen && screen->touched() && !textWritten_) {
        drawLocked(*screen);
        if (!terminalTooSmall()) renderer_.finish(frameOf(*screen), cursorAtLogical, output_);
    }
    const WriteWait wait = terminationSignal_.load(std::memory_order_acquire) != 0
                               ? WriteWait{.totalMs = kTerminationWriteMs}
                               : WriteWait{.stalledMs = kStalledTerminalMs};
    session_->restore(output_, wait);
    session_.reset();
}

void TerminalPlatform::exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) {
    stopArrival();
    restoreTerminal(screen, cursorAtLogical);
    _exit(status);
}

// ---------------------------------------------------------------------------------------------------
// Arrival side

std::uint64_t TerminalPlatform::nowMicros() const { return monotonicMicros() - startMicros_; }

void TerminalPlatform::arrivalLoop() {
    const sigset_t forwarded = forwardedSignals();
    pthread_sigmask(SIG_UNBLOCK, &forwarded, nullptr);
    Sink sink(*this);
    std::array<std::uint8_t, 256> buffer{};
    Keyboard& keyboard = *keyboard_;
    if (!typedAtStart_.empty()) decoder_->feed(typedAtStart_, nowMicros() / 1000, sink);

    for (;;) {
        // Sleep until a byte, a signal, the next tick a timed wait needs, the decoder's Escape timeout or
        // the end of a termination's grace period, whichever comes first.
        std::uint64_t now = nowMicros();
        std::optional<std::uint64_t> wakeAt;
        auto wakeNoLaterThan = [&wakeAt](std::uint64_t micros) {
            wakeAt = wakeAt ? std::min(*wakeAt, micros) : micros;
        };
        if (ticking_)
            wakeNoLaterThan(tickBase_ + tick_clock::microsAtTick(
                                            lastTick_ + std::max<std::uint32_t>(1, keyboard.waitTicks())));
        if (const std::optional<std::uint64_t> escape = decoder_->deadline()) wakeNoLaterThan(*escape * 1000);
        if (emergencyDeadline_ != 0) wakeNoLaterThan(emergencyDeadline_);
        if (stopHeld_ || continueHeld_) wakeNoLaterThan(now + kJobControlRetryMicros);
        const int timeout = wakeAt ? tick_clock::millisUntil(now, *wakeAt) : -1;

        pollfd ready[2] = {{wakeRead_, POLLIN, 0}, {ttyOpen_ ? ttyFd_ : -1, POLLIN, 0}};
        const int result = ::poll(ready, 2, timeout);
        if (result < 0 && errno != EINTR) sleepNanos(10L * 1000 * 1000);  // not expected; do not spin
        now = nowMicros();

        if (result > 0 && (ready[0].revents & POLLIN)) {
            unsigned char bytes[64];
            ssize_t count;
            while ((count = ::read(wakeRead_, bytes, sizeof bytes)) > 0)
                for (ssize_t i = 0; i < count; ++i)
                    if (bytes[i] != kWakeByte) handleSignal(bytes[i], now);
        }
        if (stopRequested_.load(std::memory_order_acquire)) return;
        runJobControl();

        // A timed wait that began since: its ticks count from now.
        const std::uint32_t generation = waitGeneration_.load(std::memory_order_acquire);
        if (generation != armedGeneration_) {
            armedGeneration_ = generation;
            ticking_ = keyboard.timedWait();
            tickBase_ = now;
            lastTick_ = 0;
        }
        deliverTicks(now);

        if (result > 0 && ttyOpen_ && (ready[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            const ssize_t count = ::read(ttyFd_, buffer.data(), buffer.size());
            if (count > 0) {
                decoder_->feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)),
                               now / 1000, sink);
            } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The terminal closed: the program ends as on a hang-up.
                ttyOpen_ = false;
                handleSignal(SIGHUP, now);
            }
        }
        decoder_->expire(now / 1000, sink);

        if (emergencyDeadline_ != 0 && now >= emergencyDeadline_) {
            // The script side did not end the program in time: put the terminal back from here.
            TerminalSession::emergencyRestore();
            _exit(128 + terminationSignal_.load());
        }
    }
}

void TerminalPlatform::wakeScriptSide() {
    const unsigned char byte = kWakeByte;
    [[maybe_unused]] const ssize_t ignored = ::write(scriptWakeWrite_, &byte, 1);
}

void TerminalPlatform::deliverTicks(std::uint64_t nowMicros) {
    if (!ticking_) return;
    Keyboard& keyboard = *keyboard_;
    const std::uint64_t now = tick_clock::ticksAt(nowMicros - tickBase_);
    while (ticking_ && lastTick_ < now) {
        ++lastTick_;
        keyboard.onTick();
        if (!keyboard.timedWait()) ticking_ = false;
    }
    lastTick_ = now;
}

void TerminalPlatform::handleSignal(int signal, std::uint64_t nowMicros) {
    switch (signal) {
        case SIGWINCH:
            resizePending_.store(true, std::memory_order_release);
            keyboard_->wake();
            wakeScriptSide();
            return;
        case SIGTSTP:
        case SIGCONT:
            // Once the program is ending, its restore puts the terminal back in any case.
            if (terminationSignal_.load(std::memory_order_acquire) != 0) return;
            if (signal == SIGTSTP) {
                // Keys held now may be let go while stopped, unseen.
                Sink sink(*this);
                decoder_->releaseAll(sink);
                stopHeld_ = true;
            } else {
                continueHeld_ = true;
            }
            runJobControl();
            return;
        default:
            if (terminationSignal_.load() == 0) {
                terminationSignal_.store(signal, std::memory_order_release);
                emergencyDeadline_ = nowMicros + kTerminationGraceMicros;
                // Ends the script side's waits for the terminal; never read, so it stays readable.
                const unsigned char byte = static_cast<unsigned char>(signal);
                [[maybe_unused]] const ssize_t ignored = ::write(terminationWrite_, &byte, 1);
                stopHeld_ = false;
                continueHeld_ = false;
            }
            keyboard_->wake();
            wakeScriptSide();
            return;
    }
}

void TerminalPlatform::runJobControl() {
    // The terminal's lock may be held for as long as a terminal that reads nothing keeps a drawing
    // waiting: the stop or continuation waits for its next try, and signals are answered meanwhile.
    if (!stopHeld_ && !continueHeld_) return;
    std::unique_lock lock(ttyMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (stopHeld_) {
        if (session_) session_->suspend(WriteWait{.stalledMs = kStalledTerminalMs});
        ::raise(SIGSTOP);
        if (session_) session_->resume(WriteWait{.stalledMs = kStalledTerminalMs});
    } else if (session_) {
        // Continued after a stop we did not see coming: the shell may have set its own modes.
        session_->reapplyRawMode();
    }
    stopHeld_ = false;
    continueHeld_ = false;
    modesBegun_ = false;
    redrawNeeded_ = true;
    lock.unlock();
    keyboard_->wake();
    wakeScriptSide();
}

}  // namespace brumeda::terminal
