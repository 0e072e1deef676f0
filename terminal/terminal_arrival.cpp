#include "terminal/terminal_arrival.hpp"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "host/tick_delivery.hpp"
#include "terminal/linux_console.hpp"
#include "terminal/monotonic_clock.hpp"
#include "terminal/signal_relay.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// How long the script side may take to end the program after a termination request.
constexpr std::uint64_t kTerminationGraceMicros = 1000000;
// How often a stop or continuation held back tries the terminal's lock again.
constexpr std::uint64_t kJobControlRetryMicros = 20000;

bool isJobControl(int signal) { return signal == SIGTSTP || signal == SIGTTIN || signal == SIGCONT; }

// After a poll() that failed unexpectedly: do not spin.
void pauseAfterFailedPoll() {
    timespec rest{0, 10L * 1000 * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace

TerminalArrival::TerminalArrival(const ConsoleDevice& device, TerminalDisplay& display, Pipe& wake,
                                 Pipe& scriptWake)
    : device_(device),
      display_(display),
      wake_(wake),
      scriptWake_(scriptWake),
      startMicros_(monotonicMicros()) {}

std::uint64_t TerminalArrival::nowMicros() const { return monotonicMicros() - startMicros_; }

void TerminalArrival::setUp(KeyboardProtocol protocol, std::optional<LinuxKeymap> linuxKeymap,
                            bool rawKeyboard, std::optional<StartupReplyScanner> lateReplies,
                            std::uint64_t until) {
    decoder_.emplace(protocol, linuxKeymap);
    if (rawKeyboard) rawKeyboard_.emplace();
    lateReplies_ = std::move(lateReplies);
    lateRepliesUntil_ = until;
}

void TerminalArrival::start(Keyboard& keyboard, std::span<const std::uint8_t> typedAtStart) {
    keyboard_ = &keyboard;
    // Keys typed while the program started reach the keyboard now, before the first statement: one typed
    // before the title's wait began does not end it. All their bytes are here, so an Escape among them
    // is the key, not the start of a sequence.
    Sink sink(keyboard);
    const std::uint64_t now = nowMicros();
    decoder_->feed(typedAtStart, now, sink);
    if (const std::optional<std::uint64_t> escape = decoder_->deadline()) decoder_->expire(*escape, sink);
    lastKeyBytesMicros_ = now;
    thread_ = std::thread([this] { arrivalLoop(); });
}

void TerminalArrival::stop() {
    if (!thread_.joinable()) return;
    stopRequested_.store(true, std::memory_order_release);
    wake_.signal();
    arrivalCall_.signal();
    thread_.join();
}

void TerminalArrival::takeOutstandingReplies(std::uint64_t untilMicros) {
    std::lock_guard lock(mutex_);
    if (!lateReplies_ || device_.fd < 0 || !terminalOpen_) return;
    const std::uint64_t now = nowMicros();
    readReplies(device_.fd, *lateReplies_, monotonicMicros() + (untilMicros > now ? untilMicros - now : 0));
    lateReplies_.reset();
}

bool TerminalArrival::running() const {
    return thread_.joinable() && !stopRequested_.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------------
// Script side

void TerminalArrival::waitBegins(std::optional<std::uint32_t> ticks) {
    // A wait only a key can end gives the arrival side nothing new to do. A timed one needs no wake-up
    // either: the script side waits in idle(), where it takes the request and ticks itself.
    tickRequest_.waitBegins(ticks, nowMicros());
}

void TerminalArrival::waitEnds() { tickRequest_.waitEnds(); }

void TerminalArrival::arriveWhileIdle(const ArrivalSignal& arrivals, std::uint32_t seen) {
    std::unique_lock lock(mutex_);
    scriptSideIdle_.store(true);
    // The terminal is this side's while it idles: the arrival thread, if it had it, lets go.
    if (onDuty_.exchange(false)) arrivalCall_.signal();
    Sink sink(*keyboard_);
    while (arrivals.current() == seen) {
        ArrivalWait wait = prepareArrivalWait(/*ticks=*/true);
        wait.result = ::poll(wait.ready, 2, wait.timeoutMs);
        if (wait.result < 0 && errno != EINTR) pauseAfterFailedPoll();
        if (!deliverArrivals(wait, sink)) break;
    }
    // Busy again: keys that come now wait in the terminal for the next idle, unless a deadline (a held
    // Escape, a termination's grace, a stop held back) falls meanwhile.
    const bool deadline = prepareArrivalWait(/*ticks=*/false).timeoutMs >= 0;
    scriptSideIdle_.store(false);
    lock.unlock();
    if (deadline)
        handOver();
    else if (awaitsIdleEnd_.exchange(false))
        arrivalCall_.signal();
}

void TerminalArrival::handOver() {
    if (running() && !onDuty_.exchange(true)) arrivalCall_.signal();
}

// ---------------------------------------------------------------------------------------------------
// Whoever does the arrival work

void TerminalArrival::arrivalLoop() {
    // Signals are always taken here, even while the script side does the arrival work: their handler
    // only writes to the pipe both sides poll.
    SignalRelay::acceptHere();
    Sink sink(*keyboard_);
    while (!stopRequested_.load(std::memory_order_acquire)) {
        if (onDuty_.load())
            workOnDuty(sink);
        else
            awaitDuty();
    }
}

void TerminalArrival::awaitDuty() {
    // A signal's byte wakes this thread too. While the script side idles the byte is its own; this
    // thread then waits for that idle to end, looking at the byte again only after it.
    int count = 2;
    if (signalSeenWhileIdle_) {
        signalSeenWhileIdle_ = false;
        awaitsIdleEnd_.store(true);
        if (scriptSideIdle_.load())
            count = 1;
        else
            awaitsIdleEnd_.store(false);
    }
    pollfd ready[2] = {{arrivalCall_.readEnd(), POLLIN, 0}, {wake_.readEnd(), POLLIN, 0}};
    const int result = ::poll(ready, static_cast<nfds_t>(count), -1);
    awaitsIdleEnd_.store(false);
    if (result < 0 && errno != EINTR) pauseAfterFailedPoll();
    if (result > 0 && (ready[0].revents & POLLIN)) arrivalCall_.drain([](unsigned char) {});
    if (count == 2 && result > 0 && (ready[1].revents & POLLIN)) {
        if (scriptSideIdle_.load())
            signalSeenWhileIdle_ = true;
        else
            onDuty_.store(true);  // until the script side's next idle
    }
}

void TerminalArrival::workOnDuty(Sink& sink) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The script side is taking the terminal back for its idle.
        std::this_thread::yield();
        return;
    }
    if (!onDuty_.load()) return;
    // The poll runs unlocked, so the script side can take the terminal back at once when it goes idle.
    // What woke this thread may be gone by then; the reads are non-blocking, so a stale wake-up
    // delivers nothing.
    ArrivalWait wait = prepareArrivalWait(/*ticks=*/false);
    wait.ready[2] = {arrivalCall_.readEnd(), POLLIN, 0};
    lock.unlock();
    wait.result = ::poll(wait.ready, 3, wait.timeoutMs);
    if (wait.result < 0 && errno != EINTR) pauseAfterFailedPoll();
    if (wait.result > 0 && (wait.ready[2].revents & POLLIN)) arrivalCall_.drain([](unsigned char) {});
    if (!lock.try_lock()) return;  // the script side idles: the arrival work is its own
    deliverArrivals(wait, sink);
}

TerminalArrival::ArrivalWait TerminalArrival::prepareArrivalWait(bool ticks) {
    const std::uint64_t now = nowMicros();
    tickRequest_.takeInto(ticks_, now);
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
    wait.ready[0] = {wake_.readEnd(), POLLIN, 0};
    wait.ready[1] = {terminalOpen_ ? device_.fd : -1, POLLIN, 0};
    wait.ready[2] = {-1, 0, 0};
    wait.timeoutMs = pollTimeoutMs(now, nextWake(deadlines));
    return wait;
}

bool TerminalArrival::deliverArrivals(const ArrivalWait& wait, Sink& sink) {
    const std::uint64_t now = nowMicros();
    const bool woken = wait.result > 0;
    if (woken && (wait.ready[0].revents & POLLIN)) {
        // A burst of stops and continuations counts as its last one: a stop a later continuation
        // cancelled is not made.
        int jobControl = 0;
        wake_.drain([&](unsigned char byte) {
            if (isJobControl(byte))
                jobControl = byte;
            else if (byte != 0)
                handleSignal(byte, now);
        });
        if (jobControl != 0) handleSignal(jobControl, now);
    }
    if (stopRequested_.load(std::memory_order_acquire)) return false;
    runJobControl();

    tickRequest_.takeInto(ticks_, now);
    holdTicksWhileUnseen(now);
    deliverTicks(now);

    if (woken && terminalOpen_ && device_.fd >= 0 &&
        (wait.ready[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        std::array<std::uint8_t, 256> buffer;
        const ssize_t count = ::read(device_.fd, buffer.data(), buffer.size());
        if (count > 0) {
            feedKeys(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)), now,
                     sink);
        } else if (count < 0 && errno == EIO && !inForeground(device_)) {
            // A read from the background, where SIGTTIN is held back (or the group is orphaned): the
            // program stops as SIGTTIN would stop it.
            handleSignal(SIGTTIN, now);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The terminal closed: the program ends as on a hang-up.
            terminalOpen_ = false;
            handleSignal(SIGHUP, now);
        }
    }
    followSight(display_.screenUnseen(), now, sink);
    expireLateReplies(now, keysGoTo(sink));
    decoder_->expire(now, keysGoTo(sink));

    if (emergencyDeadline_ && now >= *emergencyDeadline_) {
        // The script side did not end the program in time: put the terminal back from here.
        TerminalDisplay::restoreInEmergency();
        _exit(128 + display_.terminationSignal());
    }
    return true;
}

KeySink& TerminalArrival::keysGoTo(Sink& sink) { return sight_.keysGoTo(sink); }

void TerminalArrival::feedKeys(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros, Sink& sink) {
    lastKeyBytesMicros_ = nowMicros;
    bool unseen = display_.screenUnseen();
    // Without a controlling terminal no signal tells of a resize: a key is the moment to look. The key
    // that finds a new size only brings the screen (or the notice) up to date; it was typed unseeing.
    if (!device_.controlling && display_.readWindowSize()) {
        display_.resized();
        wakeScriptSide();
        unseen = true;
    }
    followSight(unseen, nowMicros, sink);
    KeySink& keys = keysGoTo(sink);
    if (rawKeyboard_) {
        // Ctrl+Alt+F: the console is left, and the keys held go up here, not on the next console.
        if (const int console = rawKeyboard_->feed(bytes, keys)) {
            rawKeyboard_->releaseAll(keys);
            activateConsole(device_.fd, console);
        }
        return;
    }
    // Past the window for late answers, these bytes are keys whatever they look like.
    if (lateReplies_ && nowMicros >= lateRepliesUntil_) expireLateReplies(nowMicros, keys);
    if (!lateReplies_) {
        decoder_->feed(bytes, nowMicros, keys);
        return;
    }
    const bool kittyKnown = lateReplies_->kittyFlags().has_value();
    const bool trueColourKnown = lateReplies_->trueColourConfirmed();
    const bool repeatKnown = repeatsGlyphs(lateReplies_->identity());
    lateReplies_->feed(bytes);
    if (!repeatKnown && repeatsGlyphs(lateReplies_->identity())) display_.repeatAnsweredLate();
    if (!kittyKnown && lateReplies_->kittyFlags() && decoder_->protocol() == KeyboardProtocol::Legacy) {
        // The terminal speaks the kitty protocol after all: its keys are read that way from now on, and
        // the flags go out with the next drawing.
        decoder_.emplace(KeyboardProtocol::Kitty, decoder_->linuxKeymap());
        display_.kittyFlagsAnsweredLate();
        wakeScriptSide();
    }
    if (!trueColourKnown && lateReplies_->trueColourConfirmed()) {
        display_.trueColourAnsweredLate();
        wakeScriptSide();
    }
    decoder_->feed(lateReplies_->typed(), nowMicros, keys);
    lateReplies_->clearTyped();
    if (lateReplies_->complete()) lateReplies_.reset();
}

void TerminalArrival::expireLateReplies(std::uint64_t nowMicros, KeySink& sink, bool now) {
    if (!lateReplies_) return;
    const bool over = nowMicros >= lateRepliesUntil_;
    if (lateReplies_->heldBytes() > 0 && (now || over || nowMicros >= lateRepliesHeldUntil())) {
        lateReplies_->finish();
        decoder_->feed(lateReplies_->typed(), nowMicros, sink);
        lateReplies_->clearTyped();
    }
    if (over) lateReplies_.reset();
}

void TerminalArrival::followSight(bool unseen, std::uint64_t nowMicros, Sink& sink) {
    if (!sight_.changes(unseen)) return;
    // Bytes held back (a lone Escape, the start of a late answer) go where their keys went when they came.
    KeySink& held = keysGoTo(sink);
    expireLateReplies(nowMicros, held, /*now=*/true);
    if (const std::optional<std::uint64_t> escape = decoder_->deadline()) decoder_->expire(*escape, held);
    sight_.follow(unseen, sink, [&](KeySink& releases) {
        decoder_->releaseAll(releases);
        if (rawKeyboard_) rawKeyboard_->releaseAll(releases);
    });
}

void TerminalArrival::holdTicksWhileUnseen(std::uint64_t nowMicros) {
    host::SightGate::followTicks(display_.screenUnseen(), nowMicros, ticks_);
}

void TerminalArrival::deliverTicks(std::uint64_t nowMicros) {
    host::deliverDueTicks(ticks_, nowMicros, *keyboard_);
}

void TerminalArrival::handleSignal(int signal, std::uint64_t nowMicros) {
    switch (signal) {
        case SIGWINCH:
            display_.resized();
            wakeScriptSide();
            return;
        case SIGTSTP:
        case SIGTTIN:  // a read while the terminal's foreground is another's: stopped as by SIGTSTP
        case SIGCONT:
            // Once the program is ending, its restore puts the terminal back in any case.
            if (display_.terminationSignal() != 0) return;
            if (signal != SIGCONT) {
                // Keys held now may be let go while stopped, unseen.
                Sink sink(*keyboard_);
                decoder_->releaseAll(sink);
                stopHeld_ = true;
                display_.giveWayToStop();
            } else {
                stopHeld_ = false;  // a stop still held back is cancelled, as the kernel cancels one
                continueHeld_ = true;
            }
            runJobControl();
            return;
        default:
            if (display_.terminate(signal)) {
                emergencyDeadline_ = nowMicros + kTerminationGraceMicros;
                stopHeld_ = false;
                continueHeld_ = false;
            }
            wakeScriptSide();
            return;
    }
}

void TerminalArrival::runJobControl() {
    if (!stopHeld_ && !continueHeld_) return;
    if (!display_.tryJobControl(stopHeld_)) return;
    stopHeld_ = false;
    continueHeld_ = false;
    wakeScriptSide();
}

}  // namespace brumeda::terminal
