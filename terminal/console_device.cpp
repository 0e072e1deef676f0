#include "terminal/console_device.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace brumeda::terminal {

namespace {

std::atomic<int> sharedFd{-1};
std::atomic<int> sharedFlags{-1};
std::atomic<bool> sharedFlagsChanged{false};

int openTerminal(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && isatty(fd) != 1) {
        ::close(fd);
        errno = ENOTTY;
        return -1;
    }
    return fd;
}

// Errors that say nothing about whether there is a terminal, only that the process is short of room.
bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

ConsoleDevice failedWith(int error) {
    ConsoleDevice device;
    device.failure = error;
    return device;
}

}  // namespace

ConsoleDevice openConsoleDevice(const std::string& controllingPath) {
    ConsoleDevice device;
    if (controllingPath.empty()) return device;
    // Non-blocking, so every write chooses how long it waits for a terminal that stopped reading.
    device.fd = openTerminal(controllingPath.c_str());
    if (device.fd >= 0) {
        // /dev/tty is the controlling terminal; another path (a test's pseudo-terminal) may not be.
        device.controlling = tcgetsid(device.fd) == getsid(0);
        return device;
    }
    // Only a process without a controlling terminal (`su -c`, setsid) looks for one elsewhere; out of
    // descriptors, /dev/tty fails the same way whether or not the process has one.
    if (errno != ENXIO) return failedWith(errno);
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (isatty(stream) != 1) continue;
        char name[PATH_MAX];
        if (ttyname_r(stream, name, sizeof name) == 0) {
            device.fd = openTerminal(name);
            if (device.fd < 0 && isShortage(errno)) return failedWith(errno);
        }
        if (device.fd >= 0 && onConsoleDevice(stream, device)) return device;
        if (device.fd >= 0) ::close(device.fd);
        // The device belongs to someone else (`su` to another user): the stream's own open file, whose
        // flags are put back at the end.
        device.fd = fcntl(stream, F_DUPFD_CLOEXEC, 3);
        if (device.fd < 0 && isShortage(errno)) return failedWith(errno);
        if (device.fd < 0) continue;
        device.sharedFlags = fcntl(device.fd, F_GETFL);
        if (device.sharedFlags >= 0 && fcntl(device.fd, F_SETFL, device.sharedFlags | O_NONBLOCK) == 0)
            return device;
        ::close(device.fd);
        device = ConsoleDevice{};
    }
    return device;
}

void takeSharedFlags(const ConsoleDevice& device) {
    if (device.fd < 0 || device.sharedFlags < 0) return;
    sharedFlags.store(device.sharedFlags);
    sharedFd.store(device.fd);
    sharedFlagsChanged.store(true);
}

void putSharedFlagsBack() {
    if (sharedFlagsChanged.exchange(false)) fcntl(sharedFd.load(), F_SETFL, sharedFlags.load());
}

void remakeSharedFlags() {
    const int fd = sharedFd.load();
    if (fd < 0 || sharedFlagsChanged.load()) return;
    fcntl(fd, F_SETFL, sharedFlags.load() | O_NONBLOCK);
    sharedFlagsChanged.store(true);
}

bool inForeground(const ConsoleDevice& device) {
    const pid_t foreground = tcgetpgrp(device.fd);
    return foreground < 0 || foreground == getpgrp();  // no job control on this terminal: always ours
}

bool onConsoleDevice(int fd, const ConsoleDevice& console) {
    if (console.fd < 0 || isatty(fd) != 1) return false;
    // /dev/tty names no device of its own: a stream is on the controlling terminal when the terminal
    // answers for this process's session.
    if (console.controlling) return tcgetsid(fd) == getsid(0);
    struct stat stream {};
    struct stat device {};
    return fstat(fd, &stream) == 0 && fstat(console.fd, &device) == 0 && S_ISCHR(stream.st_mode) &&
           stream.st_rdev == device.st_rdev;
}

}  // namespace brumeda::terminal
