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

#include "console/keyboard.hpp"
#include "console/text_screen.hpp"
#include "terminal/printer_file.hpp"
#include "terminal/stream_text.hpp"
#include "terminal/terminal_write.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// How long the script side may take to end the program after a termination request.
constexpr std::uint64_t kTerminationGraceMicros = 1000000;
// How long a write may wait for a terminal that takes nothing once a termination is pending.
constexpr int kTerminationWriteMs = 250;
// A terminal that takes nothing for this long at the end or at a stop is taken as not reading: no
// signal could end the program while it waited.
constexpr int kStalledTerminalMs = 500;
// How often a stop or continuation held back tries the terminal's lock again.
constexpr std::uint64_t kJobControlRetryMicros = 20000;
constexpr long kReportPauseNanos = 300L * 1000 * 1000;
// How long after start an answer to the start-up queries is still taken as one, unless the device
// attributes answer, which comes last, ends it earlier. Start-up itself waits no longer than
// Options::replyTimeoutMs; a slow link's answers are picked out of the keys until then.
constexpr std::uint64_t kLateRepliesMicros = 5000000;

std::atomic<bool> platformExists{false};

// The terminal put back from a signal handler or the arrival side's last resort. Async-signal-safe.
void emergencyRestore() {
    TerminalSession::emergencyRestore();
    putSharedFlagsBack();
}

// Keys that reach nothing: the reader cannot see the screen they would act on.
class DroppedKeys final : public ScanCodeSink {
public:
    void scanByte(std::uint8_t) override {}
    void typedCharacter(char32_t, scan::Code) override {}
};

std::uint64_t monotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

void sleepNanos(long nanos) {
    timespec rest{0, nanos};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// Where a report written on the terminal begins: the grid's cursor, in the terminal's own colours.
std::string reportStart(CursorPosition cursor) {
    return "\x1b[0m\x1b[" + std::to_string(cursor.row) + ';' +
           std::to_string(std::min(cursor.column, kScreenWidth)) + 'H';
}

}  // namespace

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

// A keyboard byte or a typed character from the decoder goes to the keyboard.
class TerminalPlatform::Sink final : public ScanCodeSink {
public:
    explicit Sink(Keyboard& keyboard) : keyboard_(keyboard) {}
    void scanByte(std::uint8_t byte) override { keyboard_.onKeystroke(byte); }
    void typedCharacter(char32_t codePoint, scan::Code make) override {
        keyboard_.onCharacterKey(codePoint, make);
    }

private:
    Keyboard& keyboard_;
};

TerminalPlatform::TerminalPlatform(const Options& options)
    : renderOptions_{.trueColour = options.trueColour},
      renderer_(renderOptions_),
      input_(STDIN_FILENO, scriptWake_) {
    startMicros_ = monotonicMicros();
    if (options.printerPath) printer_ = std::make_unique<FilePrinter>(*options.printerPath);
    relay_.emplace(arrivalWake_, &emergencyRestore);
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
    Sink sink(keyboard);
    const std::uint64_t now = nowMicros();
    decoder_->feed(typedAtStart_, now / 1000, sink);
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
    const std::string text = streamText(bytes);
    if (!standardOutputIsTerminal_ || ttyFd_ < 0) {
        if (const int error = writeWaiting(STDOUT_FILENO, text); error != 0) failStandardOutput(error);
        return;
    }
    std::lock_guard lock(ttyMutex_);
    std::string out;
    if (session_ && session_->has(TerminalChange::DrawingModes) && !textWritten_)
        out += reportStart(lastCursor_);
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
    writeWaiting(STDERR_FILENO, message);
    _exit(2);
}

void TerminalPlatform::pauseBeforeReportKey() { sleepNanos(kReportPauseNanos); }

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

void TerminalPlatform::arrivalLoop() {
    // Signals are always taken here, even while the script side does the arrival work: their handler
    // only writes to the pipe both sides poll.
    SignalRelay::acceptHere();
    Sink sink(*keyboard_);
    std::unique_lock lock(arrivalMutex_, std::defer_lock);
    for (;;) {
        takeArrivalWork(lock);
        if (stopRequested_.load(std::memory_order_acquire)) return;
        // The poll runs unlocked, so the script side can take over the arrival work at once when it goes
        // idle. What woke this thread may be gone by the time the work is its own again; the reads are
        // non-blocking, so a stale wake-up delivers nothing.
        ArrivalWait wait = prepareArrivalWait(/*ticks=*/false);
        lock.unlock();
        wait.result = ::poll(wait.ready, 2, wait.timeoutMs);
        if (wait.result < 0 && errno != EINTR) sleepNanos(10L * 1000 * 1000);  // not expected; do not spin
        takeArrivalWork(lock);
        if (!deliverArrivals(wait, sink)) return;
        lock.unlock();
    }
}

void TerminalPlatform::takeArrivalWork(std::unique_lock<std::mutex>& lock) {
    // While the script side is idle it does the work itself. This thread waits for that to end in poll(),
    // not on the lock, so a signal's handler runs here at once, as it must for the script side to see it.
    while (!lock.try_lock()) {
        arrivalAwaitsIdleEnd_.store(true);
        if (scriptSideIdle_.load()) {
            pollfd ended{idleEnded_.readEnd(), POLLIN, 0};
            ::poll(&ended, 1, -1);
        } else {
            std::this_thread::yield();  // the script side is taking the lock or just let go of it
        }
        arrivalAwaitsIdleEnd_.store(false);
        idleEnded_.drain([](unsigned char) {});
        if (stopRequested_.load(std::memory_order_acquire)) {
            lock.lock();
            return;
        }
    }
}

void TerminalPlatform::arriveWhileIdle(const ArrivalSignal& arrivals, std::uint32_t seen) {
    std::unique_lock lock(arrivalMutex_);
    scriptSideIdle_.store(true);
    Sink sink(*keyboard_);
    while (arrivals.current() == seen) {
        ArrivalWait wait = prepareArrivalWait(/*ticks=*/true);
        wait.result = ::poll(wait.ready, 2, wait.timeoutMs);
        if (wait.result < 0 && errno != EINTR) sleepNanos(10L * 1000 * 1000);
        if (!deliverArrivals(wait, sink)) break;
    }
    // Busy again: keys that arrive while the script side runs are the arrival thread's. It is woken for a
    // deadline it may not know of yet, and if it waits for the idle to end.
    if (prepareArrivalWait(/*ticks=*/false).timeoutMs >= 0) arrivalWake_.signal();
    scriptSideIdle_.store(false);
    lock.unlock();
    if (arrivalAwaitsIdleEnd_.exchange(false)) idleEnded_.signal();
}

TerminalPlatform::ArrivalWait TerminalPlatform::prepareArrivalWait(bool ticks) {
    const std::uint64_t now = nowMicros();
    takeTickRequest(now);
    holdTicksWhileUnseen(now);
    WakeDeadlines deadlines;
    if (ticks) deadlines.lastTick = ticks_.deadline();
    if (const std::optional<std::uint64_t> escape = decoder_->deadline()) deadlines.escape = *escape * 1000;
    if (lateReplies_ && lateReplies_->heldBytes() > 0) {
        const std::uint64_t held = lastKeyBytesMicros_ + TerminalInputDecoder::kEscapeTimeoutMs * 1000;
        deadlines.escape = deadlines.escape ? std::min(*deadlines.escape, held) : held;
    }
    deadlines.termination = emergencyDeadline_;
    if (stopHeld_ || continueHeld_) deadlines.jobControlRetry = now + kJobControlRetryMicros;
    ArrivalWait wait;
    wait.ready[0] = {arrivalWake_.readEnd(), POLLIN, 0};
    wait.ready[1] = {ttyOpen_ ? ttyFd_ : -1, POLLIN, 0};
    wait.timeoutMs = pollTimeoutMs(now, nextWake(deadlines));
    return wait;
}

bool TerminalPlatform::deliverArrivals(const ArrivalWait& wait, Sink& sink) {
    const std::uint64_t now = nowMicros();
    const bool woken = wait.result > 0;
    if (woken && (wait.ready[0].revents & POLLIN))
        arrivalWake_.drain([&](unsigned char byte) {
            if (byte != 0) handleSignal(byte, now);
        });
    if (stopRequested_.load(std::memory_order_acquire)) return false;
    runJobControl();

    takeTickRequest(now);
    holdTicksWhileUnseen(now);
    deliverTicks(now);

    if (woken && ttyOpen_ && (wait.ready[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        std::array<std::uint8_t, 256> buffer;
        const ssize_t count = ::read(ttyFd_, buffer.data(), buffer.size());
        if (count > 0) {
            feedKeys(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)), now,
                     sink);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The terminal closed: the program ends as on a hang-up.
            ttyOpen_ = false;
            handleSignal(SIGHUP, now);
        }
    }
    DroppedKeys dropped;
    ScanCodeSink& keys =
        screenUnseen_.load(std::memory_order_acquire) ? static_cast<ScanCodeSink&>(dropped) : sink;
    expireLateReplies(now, keys);
    decoder_->expire(now / 1000, keys);

    if (emergencyDeadline_ && now >= *emergencyDeadline_) {
        // The script side did not end the program in time: put the terminal back from here.
        emergencyRestore();
        _exit(128 + terminationSignal_.load());
    }
    return true;
}

void TerminalPlatform::feedKeys(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros,
                                ScanCodeSink& sink) {
    lastKeyBytesMicros_ = nowMicros;
    bool unseen = screenUnseen_.load(std::memory_order_acquire);
    // Without a controlling terminal no signal tells of a resize: a key is the moment to look. The key
    // that finds a new size only brings the screen (or the notice) up to date; it was typed unseeing.
    if (!device_.controlling && windowSizeChanged()) {
        resizePending_.store(true, std::memory_order_release);
        keyboard_->wake();
        wakeScriptSide();
        unseen = true;
    }
    DroppedKeys dropped;
    ScanCodeSink& keys = unseen ? static_cast<ScanCodeSink&>(dropped) : sink;
    if (!lateReplies_) {
        decoder_->feed(bytes, nowMicros / 1000, keys);
        return;
    }
    const bool kittyKnown = lateReplies_->kittyFlags().has_value();
    const bool trueColourKnown = lateReplies_->trueColourConfirmed();
    lateReplies_->feed(bytes);
    if (!kittyKnown && lateReplies_->kittyFlags() && decoder_->protocol() == KeyboardProtocol::Legacy) {
        // The terminal speaks the kitty protocol after all: its keys are read that way from now on, and
        // the flags go out with the next drawing.
        decoder_.emplace(KeyboardProtocol::Kitty);
        kittyFlagsWanted_.store(true, std::memory_order_release);
        keyboard_->wake();
        wakeScriptSide();
    }
    if (!trueColourKnown && lateReplies_->trueColourConfirmed()) {
        trueColourWanted_.store(true, std::memory_order_release);
        keyboard_->wake();
        wakeScriptSide();
    }
    decoder_->feed(lateReplies_->typed(), nowMicros / 1000, keys);
    lateReplies_->clearTyped();
    if (lateReplies_->complete()) lateReplies_.reset();
}

void TerminalPlatform::expireLateReplies(std::uint64_t nowMicros, ScanCodeSink& sink) {
    if (!lateReplies_) return;
    const bool over = nowMicros >= lateRepliesUntil_;
    if (lateReplies_->heldBytes() > 0 &&
        (over || nowMicros >= lastKeyBytesMicros_ + TerminalInputDecoder::kEscapeTimeoutMs * 1000)) {
        lateReplies_->finish();
        decoder_->feed(lateReplies_->typed(), nowMicros / 1000, sink);
        lateReplies_->clearTyped();
    }
    if (over) lateReplies_.reset();
}

bool TerminalPlatform::windowSizeChanged() {
    winsize size{};
    if (ioctl(ttyFd_, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_row == arrivalRows_ && size.ws_col == arrivalColumns_) return false;
    arrivalRows_ = size.ws_row;
    arrivalColumns_ = size.ws_col;
    return true;
}

void TerminalPlatform::holdTicksWhileUnseen(std::uint64_t nowMicros) {
    if (screenUnseen_.load(std::memory_order_acquire))
        ticks_.hold(nowMicros);
    else
        ticks_.goOn(nowMicros);
}

void TerminalPlatform::takeTickRequest(std::uint64_t nowMicros) {
    std::lock_guard lock(tickRequestMutex_);
    if (!tickRequest_.posted) return;
    tickRequest_.posted = false;
    if (tickRequest_.ticks)
        ticks_.begin(std::min(tickRequest_.atMicros, nowMicros), *tickRequest_.ticks);
    else
        ticks_.end();
}

void TerminalPlatform::deliverTicks(std::uint64_t nowMicros) {
    for (std::uint32_t due = ticks_.take(nowMicros); due > 0; --due) keyboard_->onTick();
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
                Sink sink(*keyboard_);
                decoder_->releaseAll(sink);
                stopHeld_ = true;
                // A drawing waiting for a terminal that reads nothing lets the stop have the terminal.
                drawingInterrupt_.signal();
            } else {
                continueHeld_ = true;
            }
            runJobControl();
            return;
        default:
            if (terminationSignal_.load() == 0) {
                terminationSignal_.store(signal, std::memory_order_release);
                emergencyDeadline_ = nowMicros + kTerminationGraceMicros;
                // Ends the script side's waits for the terminal.
                drawingInterrupt_.signal(static_cast<unsigned char>(signal));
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
        // The drawing that gave way is drawn again after the stop; later writes wait as usual.
        drawingInterrupt_.drain([](unsigned char) {});
        if (session_) session_->suspend(WriteWait{.stalledMs = kStalledTerminalMs});
        putSharedFlagsBack();
        ::raise(SIGSTOP);
        remakeSharedFlags();
        if (session_) session_->resume(WriteWait{.stalledMs = kStalledTerminalMs});
    } else if (session_) {
        // Continued after a stop we did not see coming: the shell may have set its own modes.
        session_->continued();
    }
    stopHeld_ = false;
    continueHeld_ = false;
    redrawNeeded_ = true;
    lock.unlock();
    keyboard_->wake();
    wakeScriptSide();
}

}  // namespace brumeda::terminal
