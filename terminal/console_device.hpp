// The terminal the console uses: the controlling terminal, or, when there is none (a program started by
// `su -c` or setsid), the terminal on the standard streams; and whether a standard stream is on it.
#pragma once

#include <string>

namespace brumeda::terminal {

struct ConsoleDevice {
    // Non-blocking and closed on exec; -1 when there is no terminal at all.
    int fd = -1;
    // Opened as the controlling terminal: a resize sends SIGWINCH. Without one no signal says so.
    bool controlling = false;
    // The file status flags to put back on the descriptor at the end, or -1. Set when the descriptor
    // shares its open file with a standard stream (the device could not be opened anew), so making it
    // non-blocking changed the stream for whoever else uses it.
    int sharedFlags = -1;
    // Why the terminal could not be opened although there may be one (no descriptor, no memory): the
    // program must not start, for running without the terminal would write plain text onto it.
    int failure = 0;
};

// Opens `controllingPath` (normally /dev/tty); when the process has no controlling terminal (ENXIO), the
// device of the first standard stream that is a terminal, by its name, or else that stream's own open
// file. An empty path is no terminal at all. Any other failure to open is `failure`, with fd -1.
ConsoleDevice openConsoleDevice(const std::string& controllingPath);

// A descriptor that shares its open file with a standard stream gets its flags back on every way out;
// these keep what it needs, for a signal handler too. Async-signal-safe except takeSharedFlags.
// `device` is remembered until the flags are put back.
void takeSharedFlags(const ConsoleDevice& device);
// Puts the flags back, once; the descriptor stays remembered for remakeSharedFlags().
void putSharedFlagsBack();
// After a stop: non-blocking again, and again put back on the way out.
void remakeSharedFlags();

// Whether the program's process group is the terminal's foreground one (or the terminal has no job
// control, or there is no terminal): what a drawing and a read may do on it.
bool inForeground(const ConsoleDevice& device);

// Whether descriptor `fd` is on the console's terminal device.
bool onConsoleDevice(int fd, const ConsoleDevice& console);

}  // namespace brumeda::terminal
