#include "terminal/linux_console.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#if defined(__linux__)
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

namespace brumeda::terminal {

#if defined(__linux__)
namespace {

// The kernel's key codes of F1-F10, F11 and F12.
constexpr unsigned char kFunctionKeyCodes[kPcFunctionKeys] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};
constexpr unsigned char kPlainTable = 0, kShiftTable = 1;
constexpr unsigned kFunctionType = 1;  // the keysym type of the function strings
constexpr unsigned kConsoleMajor = 4;  // /dev/tty1-63
constexpr unsigned kLastConsole = 63;

// The function string an entry sends, or -1 for any other keysym. `ok` turns false when the ioctl fails.
int functionString(int fd, unsigned char table, unsigned char keyCode, bool& ok) {
    kbentry entry{};
    entry.kb_table = table;
    entry.kb_index = keyCode;
    if (::ioctl(fd, KDGKBENT, &entry) != 0) {
        ok = false;
        return -1;
    }
    unsigned value = entry.kb_value;
    // Unicode keymaps mark keysyms that are not characters with 0xF000.
    if ((value & 0xF000) == 0xF000) value ^= 0xF000;
    if ((value >> 8) != kFunctionType) return -1;
    return static_cast<int>(value & 0xFF);
}

void pauseMillis(long millis) {
    timespec rest{0, millis * 1000 * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<LinuxKeymap> readLinuxKeymap(int fd) {
    std::array<int, kPcFunctionKeys> plain{}, shifted{};
    bool ok = true;
    for (int i = 0; i < kPcFunctionKeys && ok; ++i) {
        plain[i] = functionString(fd, kPlainTable, kFunctionKeyCodes[i], ok);
        shifted[i] = functionString(fd, kShiftTable, kFunctionKeyCodes[i], ok);
    }
    if (!ok) return std::nullopt;
    return LinuxKeymap::fromBindings(plain, shifted);
}

int virtualConsoleNumber(int fd) {
    // The terminal itself, also when it was opened as /dev/tty.
    unsigned device = 0;
    if (::ioctl(fd, TIOCGDEV, &device) != 0) {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return 0;
        device = static_cast<unsigned>(status.st_rdev);
    }
    const unsigned number = minor(device);
    if (major(device) != kConsoleMajor || number < 1 || number > kLastConsole) return 0;
    return static_cast<int>(number);
}

std::optional<int> takeRawKeyboard(int fd) {
    const int number = virtualConsoleNumber(fd);
    if (number == 0) return std::nullopt;
    vt_stat state{};
    if (::ioctl(fd, VT_GETSTATE, &state) != 0 || state.v_active != number) return std::nullopt;
    int mode = -1;
    if (::ioctl(fd, KDGKBMODE, &mode) != 0 || (mode != K_XLATE && mode != K_UNICODE)) return std::nullopt;
    if (::ioctl(fd, KDSKBMODE, K_RAW) != 0) return std::nullopt;
    return mode;
}

bool setKeyboardMode(int fd, int mode) { return ::ioctl(fd, KDSKBMODE, mode) == 0; }

std::optional<ConsolePalette> readConsolePalette(int fd) {
    ConsolePalette palette{};
    if (::ioctl(fd, GIO_CMAP, palette.data()) != 0) return std::nullopt;
    return palette;
}

bool setConsolePalette(int fd, const ConsolePalette& palette) {
    return ::ioctl(fd, PIO_CMAP, const_cast<std::uint8_t*>(palette.data())) == 0;
}

namespace console_switches {

namespace {
std::atomic<bool> awayNow{false};
std::atomic<bool> watching{false};
}  // namespace

void watch(int fd, int own, int wakeFd) {
    if (watching.exchange(true)) return;
    const int console = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int wake = ::fcntl(wakeFd, F_DUPFD_CLOEXEC, 3);
    if (console < 0 || wake < 0) return;
    std::thread([console, own, wake] {
        // Signals are taken by the arrival thread, not here.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            vt_event event{};
            event.event = VT_EVENT_SWITCH;
            if (::ioctl(console, VT_WAITEVENT, &event) != 0) {
                if (errno == EINTR) continue;
                return;
            }
            awayNow.store(event.newev != static_cast<unsigned>(own), std::memory_order_release);
            const unsigned char byte = 0;
            if (::write(wake, &byte, 1) < 0) {
            }
        }
    }).detach();
}

bool away() { return awayNow.load(std::memory_order_acquire); }

}  // namespace console_switches

bool setRawKeyboard(int fd) { return setKeyboardMode(fd, K_RAW); }

bool activateConsole(int fd, int number) { return ::ioctl(fd, VT_ACTIVATE, number) == 0; }

KeyboardGuardian::KeyboardGuardian(int consoleNumber, int keyboardMode, const termios& modes,
                                   const std::optional<ConsolePalette>& palette, std::string_view undoBytes) {
    char path[16];
    std::snprintf(path, sizeof path, "/dev/tty%d", consoleNumber);
    char undo[128];
    const std::size_t undoLength = std::min(undoBytes.size(), sizeof undo);
    std::copy_n(undoBytes.data(), undoLength, undo);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    if (pid > 0) {
        ::close(ends[0]);
        pid_ = pid;
        pipe_ = ends[1];
        return;
    }
    // The guardian: only async-signal-safe calls from here on, the program may have other threads.
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        ::signal(signal, SIG_IGN);
    for (int fd = 0; fd < 1024; ++fd)
        if (fd != ends[0]) ::close(fd);
    char said = 0;
    ssize_t got;
    do {
        got = ::read(ends[0], &said, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) _exit(0);  // put back by the program itself
    // The program died. A console is changed by a process whose controlling terminal it is, or by
    // root: after a session leader's death the console belongs to no session, and this process takes it
    // in a session of its own. The kernel may take a moment to let go of the dead session.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && !setKeyboardMode(fd, keyboardMode)) {
            ::close(fd);
            ::setsid();
            fd = ::open(path, O_RDWR | O_NONBLOCK);  // becomes this new session's terminal
            if (fd >= 0 && !setKeyboardMode(fd, keyboardMode)) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) {
            if (palette) setConsolePalette(fd, *palette);
            ::tcsetattr(fd, TCSANOW, &modes);
            ::tcflush(fd, TCIFLUSH);  // the raw bytes typed meanwhile mean nothing to a shell
            if (::write(fd, undo, undoLength) < 0) {
            }
            ::close(fd);
            _exit(0);
        }
        pauseMillis(20);
    }
    _exit(1);
}

void KeyboardGuardian::release() {
    if (pid_ < 0) return;
    const char done = 'd';
    if (::write(pipe_, &done, 1) < 0) {
    }
    ::close(pipe_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    pipe_ = -1;
}

#else
std::optional<LinuxKeymap> readLinuxKeymap(int) { return std::nullopt; }
int virtualConsoleNumber(int) { return 0; }
std::optional<int> takeRawKeyboard(int) { return std::nullopt; }
bool setKeyboardMode(int, int) { return false; }
bool setRawKeyboard(int) { return false; }
namespace console_switches {
void watch(int, int, int) {}
bool away() { return false; }
}  // namespace console_switches
bool activateConsole(int, int) { return false; }
std::optional<ConsolePalette> readConsolePalette(int) { return std::nullopt; }
bool setConsolePalette(int, const ConsolePalette&) { return false; }
KeyboardGuardian::KeyboardGuardian(int, int, const termios&, const std::optional<ConsolePalette>&,
                                   std::string_view) {}
void KeyboardGuardian::release() {}
#endif

}  // namespace brumeda::terminal
