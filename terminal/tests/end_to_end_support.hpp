// Small pieces the end-to-end tests share: comparing terminal modes, what a program left undone on its
// terminal, reading files, temporary files, the program's own terminal and state.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// The modes every new pseudo-terminal starts with: those of the test's terminal before the program ran,
// read from a terminal of their own so the program cannot have changed them first.
inline const termios& freshModes() {
    static const termios modes = [] {
        termios fresh{};
        const int master = openPseudoTerminal();
        if (master >= 0) {
            const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
            if (slave >= 0) {
                tcgetattr(slave, &fresh);
                ::close(slave);
            }
        }
        if (master >= 0) ::close(master);
        return fresh;
    }();
    return modes;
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
    if (!sameModes(terminal.modes(), freshModes())) undone += "line modes not restored; ";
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

}  // namespace brumeda::terminal::testing
