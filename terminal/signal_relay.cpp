#include "terminal/signal_relay.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace brumeda::terminal {

namespace {

std::atomic<int> relayPipe{-1};
std::atomic<void (*)()> fatalAction{nullptr};

// Handlers between taking a signal and writing its byte.
std::atomic<int> forwarding{0};

// The process stopping itself, once the stop is decided after a look at the signals that came.
std::atomic<bool> stopDecided{false};
// The last stop or continuation taken since the look began, by its handler: a continuation that comes
// after the look and before the stop cancels it.
std::atomic<int> lastJobControl{0};
// A continuation that comes once the stop is decided may come before the stop, which would then never be
// continued: a timer continues the process again a moment later, unless a later stop came meanwhile.
timer_t continueTimer{};
std::atomic<bool> haveContinueTimer{false};
constexpr long kLateContinueNanos = 20L * 1000 * 1000;

void setContinueTimer(long nanos) {
    if (!haveContinueTimer.load()) return;
    itimerspec once{};
    once.it_value.tv_nsec = nanos;
    timer_settime(continueTimer, 0, &once, nullptr);
}

// A continuation sent and not yet taken by a handler.
bool continuationPending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

void forward(int signal) {
    forwarding.fetch_add(1);
    const int saved = errno;
    if (signal == SIGCONT || signal == SIGTSTP || signal == SIGTTIN) {
        lastJobControl.store(signal);
        if (stopDecided.load()) setContinueTimer(signal == SIGCONT ? kLateContinueNanos : 0);
    }
    const int fd = relayPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
    forwarding.fetch_sub(1);
}

void fatal(int signal) {
    if (void (*action)() = fatalAction.load(std::memory_order_relaxed)) action();
    // The handler was reset on entry; the signal now takes its default action.
    ::raise(signal);
}

void setHandler(int signal, void (*handler)(int), int flags, struct sigaction* previous = nullptr,
                const sigset_t* held = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    if (held)
        action.sa_mask = *held;
    else
        sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, previous);
}

bool forwarded(SignalRole role) {
    return role == SignalRole::Forwarded || role == SignalRole::ForwardedUnlessIgnored;
}

bool ignoredNow(int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

sigset_t SignalRelay::forwardedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const RelayedSignal& entry : kRelayedSignals)
        if (forwarded(entry.role)) sigaddset(&set, entry.number);
    return set;
}

SignalRelay::SignalRelay(const Pipe& pipe, void (*onFatal)()) {
    relayPipe.store(pipe.writeEnd());
    fatalAction.store(onFatal);
    const sigset_t forwarded = forwardedSignals();
    pthread_sigmask(SIG_BLOCK, &forwarded, &previousMask_);
    for (std::size_t i = 0; i < std::size(kRelayedSignals); ++i) {
        const RelayedSignal& entry = kRelayedSignals[i];
        switch (entry.role) {
            case SignalRole::ForwardedUnlessIgnored:
                if (ignoredNow(entry.number)) {
                    setHandler(entry.number, SIG_IGN, 0, &previous_[i]);
                    break;
                }
                [[fallthrough]];
            case SignalRole::Forwarded:
                // A read from the background is not restarted: it would raise SIGTTIN again at once. No
                // forwarded signal interrupts another's handler, so the bytes come in the signals' order
                // (a continuation after a stop must not be written before it).
                setHandler(entry.number, forward, entry.number == SIGTTIN ? 0 : SA_RESTART, &previous_[i],
                           &forwarded);
                break;
            case SignalRole::Fatal:
                setHandler(entry.number, fatal, SA_RESETHAND | SA_NODEFER, &previous_[i]);
                break;
            case SignalRole::Ignored:
                setHandler(entry.number, SIG_IGN, 0, &previous_[i]);
                break;
        }
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        setHandler(signal, fatal, SA_RESETHAND | SA_NODEFER);
    sigevent continuation{};
    continuation.sigev_notify = SIGEV_SIGNAL;
    continuation.sigev_signo = SIGCONT;
    haveContinueTimer.store(timer_create(CLOCK_MONOTONIC, &continuation, &continueTimer) == 0);
}

SignalRelay::~SignalRelay() {
    relayPipe.store(-1);
    if (haveContinueTimer.exchange(false)) timer_delete(continueTimer);
    for (std::size_t i = 0; i < std::size(kRelayedSignals); ++i)
        sigaction(kRelayedSignals[i].number, &previous_[i], nullptr);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) setHandler(signal, SIG_DFL, 0);
    fatalAction.store(nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void SignalRelay::beginStop() {
    // A signal whose handler stored its number before this still has its byte on the way to the pipe,
    // which the look waits for.
    lastJobControl.store(0);
}

void SignalRelay::endStop(bool stop) {
    if (stop) {
        // The handlers see the decision, or this sees their continuation: never neither.
        stopDecided.store(true);
        // Sent to this thread, the stop is made before the call returns. Sent to the process, it may be
        // taken by another thread while this one goes on and takes the terminal back before it stops.
        // A continuation still waiting for its handler is seen pending: the stop would discard it.
        if (lastJobControl.load() != SIGCONT && !continuationPending()) ::raise(SIGSTOP);
    }
    // Running again: a continuation the timer still holds would undo a later stop. Handlers that may not
    // have seen the phase end are waited for before the timer is cleared.
    stopDecided.store(false);
    while (forwarding.load() != 0) sched_yield();
    setContinueTimer(0);
}

bool SignalRelay::signalsInFlight() {
    sigset_t pending;
    if (sigpending(&pending) == 0)
        for (const RelayedSignal& entry : kRelayedSignals)
            if (forwarded(entry.role) && sigismember(&pending, entry.number) == 1) return true;
    return forwarding.load() != 0;
}

void SignalRelay::acceptHere() {
    const sigset_t forwarded = forwardedSignals();
    pthread_sigmask(SIG_UNBLOCK, &forwarded, nullptr);
}

}  // namespace brumeda::terminal
