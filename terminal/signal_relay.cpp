#include "terminal/signal_relay.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace brumeda::terminal {

namespace {

std::atomic<int> relayPipe{-1};
std::atomic<void (*)()> fatalAction{nullptr};

void forward(int signal) {
    const int saved = errno;
    const int fd = relayPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void fatal(int signal) {
    if (void (*action)() = fatalAction.load(std::memory_order_relaxed)) action();
    // The handler was reset on entry; the signal now takes its default action.
    ::raise(signal);
}

void setHandler(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

}  // namespace

sigset_t SignalRelay::forwardedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const RelayedSignal& entry : kRelayedSignals)
        if (entry.role == SignalRole::Forwarded) sigaddset(&set, entry.number);
    return set;
}

SignalRelay::SignalRelay(const Pipe& pipe, void (*onFatal)()) {
    relayPipe.store(pipe.writeEnd());
    fatalAction.store(onFatal);
    const sigset_t forwarded = forwardedSignals();
    pthread_sigmask(SIG_BLOCK, &forwarded, &previousMask_);
    for (const RelayedSignal& entry : kRelayedSignals) {
        switch (entry.role) {
            case SignalRole::Forwarded:
                setHandler(entry.number, forward, SA_RESTART);
                break;
            case SignalRole::Fatal:
                setHandler(entry.number, fatal, SA_RESETHAND | SA_NODEFER);
                break;
            case SignalRole::Ignored:
                setHandler(entry.number, SIG_IGN, 0);
                break;
        }
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        setHandler(signal, fatal, SA_RESETHAND | SA_NODEFER);
}

SignalRelay::~SignalRelay() {
    relayPipe.store(-1);
    for (const RelayedSignal& entry : kRelayedSignals) setHandler(entry.number, SIG_DFL, 0);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) setHandler(signal, SIG_DFL, 0);
    fatalAction.store(nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void SignalRelay::acceptHere() {
    const sigset_t forwarded = forwardedSignals();
    pthread_sigmask(SIG_UNBLOCK, &forwarded, nullptr);
}

}  // namespace brumeda::terminal
