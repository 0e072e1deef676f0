// The process's signals in one table: those that arrive from outside are turned into bytes on a pipe and
// taken by one chosen thread, so the rest of the program is never interrupted; those of a crash put the
// terminal back first; a write to a closed pipe is an error, not a signal.
#pragma once

#include <signal.h>

#include <cstdint>

#include "terminal/pipe.hpp"

namespace brumeda::terminal {

enum class SignalRole : std::uint8_t {
    Forwarded,  // its number is written to the relay's pipe; the program ends with status 128 + n
    Fatal,      // the relay's fatal action runs, then the signal's default action ends the process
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
    {SIGTERM, SignalRole::Forwarded}, {SIGHUP, SignalRole::Forwarded},   {SIGINT, SignalRole::Forwarded},
    {SIGQUIT, SignalRole::Forwarded}, {SIGWINCH, SignalRole::Forwarded}, {SIGCONT, SignalRole::Forwarded},
    {SIGTSTP, SignalRole::Forwarded}, {SIGPIPE, SignalRole::Ignored},    {SIGSEGV, SignalRole::Fatal},
    {SIGBUS, SignalRole::Fatal},      {SIGFPE, SignalRole::Fatal},       {SIGILL, SignalRole::Fatal},
    {SIGABRT, SignalRole::Fatal},     {SIGTRAP, SignalRole::Fatal},      {SIGSYS, SignalRole::Fatal},
    {SIGUSR1, SignalRole::Fatal},     {SIGUSR2, SignalRole::Fatal},      {SIGALRM, SignalRole::Fatal},
    {SIGVTALRM, SignalRole::Fatal},   {SIGPROF, SignalRole::Fatal},      {SIGXCPU, SignalRole::Fatal},
    {SIGXFSZ, SignalRole::Fatal},     {SIGIO, SignalRole::Fatal},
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

private:
    sigset_t previousMask_{};
};

}  // namespace brumeda::terminal
