// The arrival side of the terminal platform: the poll either side runs (the arrival thread, or the script
// side while it is idle), the terminal's bytes with late start-up answers taken out and keys dropped while
// the screen is unseen, the ticks, the signals and job control.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "console/keyboard.hpp"
#include "terminal/terminal_platform.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// How long the script side may take to end the program after a termination request.
constexpr std::uint64_t kTerminationGraceMicros = 1000000;
// How often a stop or continuation held back tries the terminal's lock again.
constexpr std::uint64_t kJobControlRetryMicros = 20000;

}  // namespace

void TerminalPlatform::arrivalLoop() {
    // Signals are always taken here, even while the script side does the arrival work: their handler
    // only writes to the pipe both sides poll.
    SignalRelay::acceptHere();
    host::ConsoleKeys sink(*keyboard_);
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
    host::ConsoleKeys sink(*keyboard_);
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
    if (const std::optional<std::uint64_t> escape = decoder_->deadline()) deadlines.escape = *escape;
    if (lateReplies_ && lateReplies_->heldBytes() > 0) {
        const std::uint64_t held = lateRepliesHeldUntil();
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

bool TerminalPlatform::deliverArrivals(const ArrivalWait& wait, host::ConsoleKeys& sink) {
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
    // Bytes held back (a lone Escape, the start of a late answer) go where their keys went when they came.
    host::DroppedKeys dropped;
    followScreenUnseen(screenUnseen_.load(std::memory_order_acquire), sink);
    KeySink& keys = heldKeysUnseen_ ? static_cast<KeySink&>(dropped) : sink;
    expireLateReplies(now, keys);
    decoder_->expire(now, keys);

    if (emergencyDeadline_ && now >= *emergencyDeadline_) {
        // The script side did not end the program in time: put the terminal back from here.
        restoreInEmergency();
        _exit(128 + terminationSignal_.load());
    }
    return true;
}

void TerminalPlatform::feedKeys(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros, KeySink& sink) {
    lastKeyBytesMicros_ = nowMicros;
    bool unseen = screenUnseen_.load(std::memory_order_acquire);
    // Without a controlling terminal no signal tells of a resize: a key is the moment to look. The key
    // that finds a new size only brings the screen (or the notice) up to date; it was typed unseeing.
    if (!device_.controlling && windowSizeChanged()) {
        resizePending_.store(true, std::memory_order_release);
        wakeScriptSide();
        unseen = true;
    }
    followScreenUnseen(unseen, sink);
    heldKeysUnseen_ = unseen;
    host::DroppedKeys dropped;
    KeySink& keys = unseen ? static_cast<KeySink&>(dropped) : sink;
    // Past the window for late answers, these bytes are keys whatever they look like.
    if (lateReplies_ && nowMicros >= lateRepliesUntil_) expireLateReplies(nowMicros, keys);
    if (!lateReplies_) {
        decoder_->feed(bytes, nowMicros, keys);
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
        wakeScriptSide();
    }
    if (!trueColourKnown && lateReplies_->trueColourConfirmed()) {
        trueColourWanted_.store(true, std::memory_order_release);
        wakeScriptSide();
    }
    decoder_->feed(lateReplies_->typed(), nowMicros, keys);
    lateReplies_->clearTyped();
    if (lateReplies_->complete()) lateReplies_.reset();
}

void TerminalPlatform::expireLateReplies(std::uint64_t nowMicros, KeySink& sink) {
    if (!lateReplies_) return;
    const bool over = nowMicros >= lateRepliesUntil_;
    if (lateReplies_->heldBytes() > 0 && (over || nowMicros >= lateRepliesHeldUntil())) {
        lateReplies_->finish();
        decoder_->feed(lateReplies_->typed(), nowMicros, sink);
        lateReplies_->clearTyped();
    }
    if (over) lateReplies_.reset();
}

void TerminalPlatform::followScreenUnseen(bool unseen, KeySink& sink) {
    if (unseen == arrivalSawUnseen_) return;
    arrivalSawUnseen_ = unseen;
    if (unseen) {
        // The keys held now are let go unseen: the keyboard hears their releases, which end no wait.
        decoder_->releaseAll(sink);
    } else {
        // Keys pressed while the screen was unseen never reached the keyboard: forget them, so the next
        // key's modifiers press them again.
        host::DroppedKeys dropped;
        decoder_->releaseAll(dropped);
    }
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
            wakeScriptSide();
            return;
        case SIGTSTP:
        case SIGCONT:
            // Once the program is ending, its restore puts the terminal back in any case.
            if (terminationSignal_.load(std::memory_order_acquire) != 0) return;
            if (signal == SIGTSTP) {
                // Keys held now may be let go while stopped, unseen.
                host::ConsoleKeys sink(*keyboard_);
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
            wakeScriptSide();
            return;
    }
}

bool TerminalPlatform::inForeground() const {
    const pid_t foreground = tcgetpgrp(ttyFd_);
    return foreground < 0 || foreground == getpgrp();  // no job control on this terminal: always ours
}

void TerminalPlatform::runJobControl() {
    // The terminal's lock may be held for as long as a terminal that reads nothing keeps a drawing
    // waiting: the stop or continuation waits for its next try, and signals are answered meanwhile.
    if (!stopHeld_ && !continueHeld_) return;
    std::unique_lock lock(ttyMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const bool stopping = stopHeld_;
    if (stopping) {
        // The drawing that gave way is drawn again after the stop; later writes wait as usual.
        drawingInterrupt_.drain([](unsigned char) {});
        if (session_) session_->suspend(WriteWait{.stalledMs = kStalledTerminalMs});
        putSharedFlagsBack();
        ::raise(SIGSTOP);
        remakeSharedFlags();
    }
    // Continued in the background (`bg`, or `kill %1`, which sends TERM and then CONT): the terminal
    // stays the shell's, since setting its modes from there would stop the program again; a later
    // continuation in the foreground takes it back.
    if (session_ && inForeground()) {
        if (session_->suspended())
            session_->resume(WriteWait{.stalledMs = kStalledTerminalMs});
        else if (!stopping)
            session_->continued();  // after a stop we did not see coming: the shell may have set its modes
        redrawNeeded_ = true;
    }
    stopHeld_ = false;
    continueHeld_ = false;
    lock.unlock();
    wakeScriptSide();
}

}  // namespace brumeda::terminal
