// The process's signals in one table: those that arrive from outside are turned into bytes on a pipe and
// taken by one chosen thread, so the rest of the program is never interrupted; those of a crash put the
// terminal back first; a write to a closed pipe is an error, not a signal.
#pragma once

#include <signal.h>

#include <cstdint>
#include <iterator>

#include "terminal/pipe.hpp"

namespace brumeda::terminal {

enum class SignalRole : std::uint8_t {
    Forwarded,  // its number is written to the relay's pipe; the program ends with status 128 + n
    // The same, unless the program was started with it ignored (nohup, a shell's background job without
    // job control): a polite program keeps it ignored.
    ForwardedUnlessIgnored,
    Fatal,  // the relay's fatal action runs, then the signal's default action ends the process
    Ignored
};

struct RelayedSignal {
    int number;
    SignalRole role;
};

// Every signal whose default action ends the process and that can be caught is here, so none of them
// leaves the terminal raw. The real-time signals, whose numbers are known only at run time, are Fatal
// as well (see SignalRelay).
inline constexpr RelayedSignal kRelayedSignals[] = {
    {SIGTERM, SignalRole::ForwardedUnlessIgnored},
    {SIGHUP, SignalRole::ForwardedUnlessIgnored},
    {SIGINT, SignalRole::ForwardedUnlessIgnored},
    {SIGQUIT, SignalRole::ForwardedUnlessIgnored},
    {SIGWINCH, SignalRole::Forwarded},
    {SIGCONT, SignalRole::Forwarded},
    {SIGTSTP, SignalRole::Forwarded},
    {SIGTTIN, SignalRole::Forwarded},
    {SIGPIPE, SignalRole::Ignored},
    {SIGSEGV, SignalRole::Fatal},
    {SIGBUS, SignalRole::Fatal},
    {SIGFPE, SignalRole::Fatal},
    {SIGILL, SignalRole::Fatal},
    {SIGABRT, SignalRole::Fatal},
    {SIGTRAP, SignalRole::Fatal},
    {SIGSYS, SignalRole::Fatal},
    {SIGUSR1, SignalRole::Fatal},
    {SIGUSR2, SignalRole::Fatal},
    {SIGALRM, SignalRole::Fatal},
    {SIGVTALRM, SignalRole::Fatal},
    {SIGPROF, SignalRole::Fatal},
    {SIGXCPU, SignalRole::Fatal},
    {SIGXFSZ, SignalRole::Fatal},
    {SIGIO, SignalRole::Fatal},
#ifdef SIGPWR
    {SIGPWR, SignalRole::Fatal},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, SignalRole::Fatal},
#endif
};

class SignalRelay {
public:
    // Installs the handlers. The forwarded signals are held back in the calling thread, and in the threads
    // it starts from now on, until a thread calls acceptHere(). `onFatal` must be async-signal-safe.
    // One relay at a time in the process.
    SignalRelay(const Pipe& pipe, void (*onFatal)());
    ~SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    // The forwarded signals are delivered to the calling thread from now on.
    static void acceptHere();
    static sigset_t forwardedSignals();
    // The process stops itself (after a SIGTSTP): beginStop() before the last look at the signals that
    // came, endStop(true) to stop (false: it does not). A SIGCONT after the look cancels the stop; one
    // that comes as the stop is made may come before it and never continue it: the process is then
    // continued again a moment later, unless a stop came after that continuation. Nothing of this
    // outlives endStop(), so a later stop of the same burst stays made.
    static void beginStop();
    static void endStop(bool stop);
    // Whether a forwarded signal has come whose byte is not on the pipe yet: pending while the calling
    // thread holds it back, or its handler running in another thread.
    static bool signalsInFlight();

private:
    sigset_t previousMask_{};
    // The dispositions found at start, put back at the end, by the table's order.
    struct sigaction previous_[std::size(kRelayedSignals)]{};
};

}  // namespace brumeda::terminal
