#include "terminal/terminal_display.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "host/reading_text.hpp"
#include "terminal/reading_drawing.hpp"
#include "terminal/signal_relay.hpp"
#include "terminal/size_notice.hpp"
#include "terminal/terminal_write.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// How long a write may wait for a terminal that takes nothing once a termination is pending.
constexpr int kTerminationWriteMs = 250;

// Where a report written on the terminal begins: the grid's cursor, in the terminal's own colours.
std::string reportStart(CursorPosition cursor) {
    return "\x1b[0m\x1b[" + std::to_string(cursor.row) + ';' +
           std::to_string(std::min(cursor.column, kScreenWidth)) + 'H';
}

int rowsOf(std::uint32_t size) { return static_cast<int>(size >> 16); }
int columnsOf(std::uint32_t size) { return static_cast<int>(size & 0xFFFF); }

}  // namespace

void TerminalDisplay::restoreInEmergency() {
    TerminalSession::emergencyRestore();
    putSharedFlagsBack();
}

void TerminalDisplay::attach(std::unique_ptr<TerminalSession> session, RenderOptions options,
                             bool mayRepeat) {
    session_ = std::move(session);
    mayRepeat_ = mayRepeat;
    renderOptions_ = options;
    renderer_ = Renderer(renderOptions_);
    output_.reserve(64 * 1024);
    readWindowSize();
}

bool TerminalDisplay::readWindowSize() {
    winsize size{};
    if (device_.fd < 0 || ioctl(device_.fd, TIOCGWINSZ, &size) != 0) return false;
    const std::uint32_t packed = (std::uint32_t{size.ws_row} << 16) | size.ws_col;
    return windowSize_.exchange(packed, std::memory_order_acq_rel) != packed;
}

// ---------------------------------------------------------------------------------------------------
// Script side

void TerminalDisplay::present(const TextScreen& screen) {
    if (device_.fd < 0 || !screen.touched()) return;
    std::lock_guard lock(mutex_);
    if (!session_) return;
    output_.clear();
    readingBlankEnds_.reset();
    draw(screen, Drawing::Present);
    if (!output_.empty()) writeOutput();
}

void TerminalDisplay::writeOutput() {
    if (!readingBlankEnds_) {
        write(output_);
        return;
    }
    const std::size_t split = *readingBlankEnds_;
    readingBlankEnds_.reset();
    write(std::string_view(output_).substr(0, split));
    // The pause is a wait like one for the terminal: the arrival side takes the keys and signals
    // meanwhile, so a termination ends it.
    if (handOver_) handOver_();
    pollfd interrupt{drawingInterrupt_.readEnd(), POLLIN, 0};
    if (terminationSignal() == 0) poll(&interrupt, 1, kReadingBlankMs);
    write(std::string_view(output_).substr(split));
}

void TerminalDisplay::draw(const TextScreen& screen, Drawing drawing) {
    // Once a report is on the terminal, the terminal no longer shows the grid alone: leave it as it is.
    if (shown_.reportWritten()) return;
    // Stopped, or continued in the background: the terminal is the shell's until the program is back.
    if (session_->suspended()) return;
    followResize();
    applyDrawingModes();
    pushLateKittyFlags();
    takeLateRepeat();
    takeLateTrueColour();
    const host::WindowSize window = windowSize();
    const host::ShownScreen::Next next =
        drawing == Drawing::Present ? shown_.next(&screen, window)
                                    : shown_.last(&screen, drawing == Drawing::LastAtLogical, window);
    switch (next.kind) {
        case host::ShownScreen::Next::Kind::Nothing:
            break;
        case host::ShownScreen::Next::Kind::Notice:
            output_ += sizeNotice(window.columns, window.rows, next.needed, device_.controlling);
            if (readingPages_) output_ += kReadingCursorRest;
            invalidateDrawing();
            break;
        case host::ShownScreen::Next::Kind::Rows:
            // Everything outside the terminal is blank on black, and a redraw after the notice starts from
            // an erase: nothing is drawn where the terminal has no cells.
            if (readingPages_)
                drawReading(*next.frame);
            else if (drawing == Drawing::Present)
                renderer_.render(next.before, *next.frame, output_);
            else
                renderer_.finish(next.before, *next.frame, drawing == Drawing::LastAtLogical, output_);
            break;
    }
    setScreenUnseen(shown_.unseen());
}

void TerminalDisplay::followResize() {
    // A resize, or the terminal's content unknown after a stop or a drawing cut short: the size read
    // again, and everything drawn anew.
    if (!resizePending_.exchange(false, std::memory_order_acq_rel) && !redrawNeeded_) return;
    redrawNeeded_ = false;
    readWindowSize();
    invalidateDrawing();
    shown_.forget();
}

void TerminalDisplay::invalidateDrawing() {
    renderer_.invalidate();
    readingShown_.reset();
}

void TerminalDisplay::drawReading(const Frame& frame) {
    // A screen whose words did not change (a colour, the cursor) is not written again: a screen reader
    // would read it all once more.
    std::vector<std::string> lines = host::readingLines(frame.cells, *readingPages_);
    if (readingShown_ == lines) return;
    readingBlankEnds_ = output_.size() + kReadingClear.size();
    output_ += readingScreen(lines);
    readingShown_ = std::move(lines);
}

void TerminalDisplay::pushLateKittyFlags() {
    if (kittyFlagsWanted_.exchange(false, std::memory_order_acq_rel))
        session_->apply(TerminalChange::KittyFlags, output_);
}

void TerminalDisplay::takeLateTrueColour() {
    if (!trueColourWanted_.exchange(false, std::memory_order_acq_rel)) return;
    renderOptions_.trueColour = true;
    renderer_ = Renderer(renderOptions_);  // knows nothing of the terminal: draws it all
    shown_.forget();
}

void TerminalDisplay::takeLateRepeat() {
    if (!repeatWanted_.exchange(false, std::memory_order_acq_rel) || !mayRepeat_) return;
    renderOptions_.repeat = true;
    renderer_.repeatFromNowOn();
}

host::WindowSize TerminalDisplay::windowSize() const {
    const std::uint32_t size = windowSize_.load(std::memory_order_acquire);
    return {columnsOf(size), rowsOf(size)};
}

void TerminalDisplay::setScreenUnseen(bool unseen) {
    if (screenUnseen_.exchange(unseen, std::memory_order_acq_rel) != unseen) arrivalWake_.signal();
}

void TerminalDisplay::write(std::string_view bytes) {
    // A slow terminal is waited for as long as it takes, so no drawing is lost, until a termination is
    // pending: the program is ending then, and what the terminal does not take soon is dropped. A
    // terminal that went away is noticed by the arrival side; there is nothing to do about it here.
    if (terminationSignal() == 0) {
        const WriteWait wait{.cancelFd = drawingInterrupt_.readEnd(),
                             .beforeWaiting = handOver_ ? &handOver_ : nullptr};
        if (writeWaiting(device_.fd, bytes, wait) != ECANCELED) return;
        if (terminationSignal() == 0) {
            // A stop waits for the terminal: the rest is dropped, and the screen drawn whole afterwards.
            redrawNeeded_ = true;
            return;
        }
    }
    writeWaiting(device_.fd, bytes, WriteWait{.totalMs = kTerminationWriteMs});
}

void TerminalDisplay::bell() {
    if (device_.fd < 0) return;
    std::lock_guard lock(mutex_);
    write("\a");
}

void TerminalDisplay::writeText(std::string_view utf8) {
    std::lock_guard lock(mutex_);
    std::string out;
    const bool drawing = session_ && session_->has(TerminalChange::DrawingModes);
    if (drawing && readingPages_) {
        out = readingTextPiece(utf8, !shown_.reportWritten());
    } else {
        if (drawing && !shown_.reportWritten()) out += reportStart(shown_.lastCursor());
        out += utf8;
    }
    shown_.textWrittenOver();
    setScreenUnseen(shown_.unseen());
    write(out);
}

void TerminalDisplay::restore(const TextScreen* screen, bool cursorAtLogical) {
    if (!session_) return;
    std::lock_guard lock(mutex_);
    // The last drawing goes out with the undo bytes.
    output_.clear();
    if (screen && screen->touched()) draw(*screen, cursorAtLogical ? Drawing::LastAtLogical : Drawing::Last);
    // In the reading mode what follows the program starts below the text, whatever the screen's own cursor.
    if (readingPages_ && session_->has(TerminalChange::DrawingModes) &&
        (shown_.reportWritten() || readingShown_))
        output_ += readingEnd(readingShown_ ? readingShown_->size() : 0, shown_.reportWritten());
    session_->restore(output_, endingWait());
    session_.reset();
    putSharedFlagsBack();
}

WriteWait TerminalDisplay::endingWait() {
    if (terminationSignal() != 0) return WriteWait{.totalMs = kTerminationWriteMs};
    // At the normal end nothing else waits: the terminal is waited for as long as it takes, until a
    // signal comes. The arrival side is stopped, so signals are taken here now; one taken already ends
    // the wait at once.
    SignalRelay::acceptHere();
    bool signalled = false;
    arrivalWake_.drain([&](unsigned char byte) { signalled = signalled || byte != 0; });
    if (signalled) return WriteWait{.totalMs = kTerminationWriteMs};
    return WriteWait{.cancelFd = arrivalWake_.readEnd()};
}

// ---------------------------------------------------------------------------------------------------
// Arrival side

bool TerminalDisplay::terminate(int signal) {
    int none = 0;
    if (!terminationSignal_.compare_exchange_strong(none, signal, std::memory_order_acq_rel)) return false;
    // Ends the script side's waits for the terminal.
    drawingInterrupt_.signal(static_cast<unsigned char>(signal));
    return true;
}

void TerminalDisplay::stopUnlessContinuedMeanwhile() {
    // A continuation that came after the stop, while the terminal was put back, cancels it: a stop made
    // after it would never be continued. The look waits for signals still on their way to the pipe (this
    // side may not be the thread that takes them); the others are left for the next poll.
    SignalRelay::beginStop();
    int jobControl = 0;
    std::vector<unsigned char> others;
    for (bool quiet = false; !quiet;) {
        // Quiet once a look finds nothing on its way and no new stop or continuation: a stop's
        // continuation may follow it closely.
        quiet = !SignalRelay::signalsInFlight();
        arrivalWake_.drain([&](unsigned char byte) {
            if (byte == SIGTSTP || byte == SIGTTIN || byte == SIGCONT) {
                jobControl = byte;
                quiet = false;
            } else {
                others.push_back(byte);
            }
        });
        if (!quiet) std::this_thread::yield();
    }
    SignalRelay::endStop(jobControl != SIGCONT);
    for (unsigned char byte : others) arrivalWake_.signal(byte);
}

bool TerminalDisplay::tryJobControl(bool stopping) {
    // The terminal's lock may be held for as long as a terminal that reads nothing keeps a drawing
    // waiting: the stop or continuation waits for its next try, and signals are answered meanwhile.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (stopping) {
        // The drawing that gave way is drawn again after the stop; later writes wait as usual.
        drawingInterrupt_.drain([](unsigned char) {});
        if (session_) session_->suspend(WriteWait{.stalledMs = kStalledTerminalMs});
        putSharedFlagsBack();
        stopUnlessContinuedMeanwhile();
        remakeSharedFlags();
    }
    // Continued in the background (`bg`, or `kill %1`, which sends TERM and then CONT): the terminal
    // stays the shell's, since setting its modes from there would stop the program again; a later
    // continuation in the foreground takes it back.
    if (session_ && inForeground(device_)) {
        if (session_->suspended())
            session_->resume(WriteWait{.stalledMs = kStalledTerminalMs});
        else if (!stopping)
            session_->continued();  // after a stop we did not see coming: the shell may have set its modes
        redrawNeeded_ = true;
    }
    return true;
}

}  // namespace brumeda::terminal
