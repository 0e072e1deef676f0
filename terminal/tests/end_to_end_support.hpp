// Small pieces the end-to-end tests share: comparing terminal modes, what a program left undone on its
// terminal, reading files, temporary files, the program's own terminal and state.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "terminal/tests/pty_harness.hpp"

namespace brumeda::terminal::testing {

// The line discipline modes that matter to a shell: flags and control characters.
inline bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// No echo, no line editing, no signals from keys, no flow control, no CR translation.
inline bool rawMode(const termios& modes) {
    return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (modes.c_iflag & (IXON | ICRNL)) == 0;
}

// Writes a row one character longer than the terminal is wide: it wraps only if autowrap is on.
// Overwrites the top of the screen, so it is the last thing looked at.
inline bool autowrapOn(PtyTerminal& terminal) {
    terminal.display("\x1b[1;1H" + std::string(static_cast<std::size_t>(terminal.columns()), '-') + "#");
    return terminal.cell(2, 1).text == "#";
}

// What the program left undone on the terminal; empty when the terminal is as it was.
inline std::string leftUndone(PtyTerminal& terminal) {
    std::string undone;
    if (!sameModes(terminal.modes(), terminal.modesBefore())) undone += "line modes not restored; ";
    if (!terminal.cursorVisible()) undone += "cursor hidden; ";
    if (terminal.kittyDepth() != 0) undone += "kitty keyboard flags left pushed; ";
    if (!autowrapOn(terminal)) undone += "autowrap left off; ";
    return undone;
}

inline std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A file under /tmp that is removed when the test is done with it.
class TempFile {
public:
    TempFile() {
        char pattern[] = "/tmp/brumeda-test-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) ::close(fd);
        path_ = pattern;
    }
    explicit TempFile(std::string_view contents) : TempFile() {
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A descriptor closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The program's end of its pseudo-terminal (its standard error), opened again by the test.
inline Descriptor openProgramsTerminal(pid_t pid, int access) {
    char path[64] = {};
    if (readlink(("/proc/" + std::to_string(pid) + "/fd/2").c_str(), path, sizeof path - 1) <= 0)
        return Descriptor(-1);
    return Descriptor(::open(path, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

// The process's state letter (R, S, Z...); '?' once it is gone.
inline char processState(pid_t pid) {
    const std::string stat = fileContents("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() ? '?' : stat[name + 2];
}

inline void sleepMillis(long millis) {
    timespec rest{millis / 1000, (millis % 1000) * 1000000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// Bytes typed on a terminal (a descriptor of its program's end) that nobody has read yet.
inline int waitingInput(int terminal) {
    int count = 0;
    return ioctl(terminal, FIONREAD, &count) == 0 ? count : 0;
}

// Bytes the process has read so far, from any file; nullopt once it is gone.
inline std::optional<long long> bytesRead(pid_t pid) {
    std::istringstream io(fileContents("/proc/" + std::to_string(pid) + "/io"));
    std::string name;
    long long count = 0;
    while (io >> name >> count)
        if (name == "rchar:") return count;
    return std::nullopt;
}

// Types `bytes` and waits, without taking the program's output, until the program has read them; false
// if it has not within `patience`. For a program that reads nothing else meanwhile. Typed bytes reach
// the program's side of the terminal a moment later, so none waiting is not enough: the program must
// also have read since.
inline bool typeAndAwaitRead(PtyTerminal& terminal, std::string_view bytes,
                             std::chrono::milliseconds patience) {
    const Descriptor keyboard = openProgramsTerminal(terminal.pid(), O_RDONLY);
    const std::optional<long long> before = bytesRead(terminal.pid());
    if (keyboard.get() < 0 || !before) return false;
    terminal.type(bytes);
    const auto read = [&] {
        const std::optional<long long> now = bytesRead(terminal.pid());
        return now && *now > *before && waitingInput(keyboard.get()) == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!read()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleepMillis(5);
    }
    return true;
}

// Waits, without taking the program's output, until the process is in `state` (its letter in
// /proc/PID/stat); false if it is not within `patience`.
inline bool awaitProcessState(pid_t pid, char state, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (processState(pid) != state) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleepMillis(5);
    }
    return true;
}

}  // namespace brumeda::terminal::testing
