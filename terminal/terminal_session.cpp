#include "terminal/terminal_session.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "terminal/renderer.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// What a signal handler needs to put the terminal back, prepared in advance. Two byte buffers so the
// script side can prepare the next one while a handler may be reading the current one.
struct EmergencyRestore {
    static constexpr std::size_t kBytes = 64;
    std::atomic<int> fd{-1};
    termios saved{};
    std::atomic<bool> haveSaved{false};
    char bytes[2][kBytes]{};
    std::atomic<std::size_t> length[2]{};
    std::atomic<int> current{0};
    std::atomic<bool> done{true};
};

EmergencyRestore emergency;

// How long the emergency bytes may wait for a terminal that takes none: the process is ending.
constexpr int kEmergencyWriteMs = 250;

std::int64_t monotonicMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int writeWaiting(int fd, std::string_view& bytes, const WriteWait& wait) {
    const std::int64_t began = wait.totalMs >= 0 ? monotonicMillis() : 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return written < 0 ? errno : EIO;
        // No room: wait for some, for no longer than both limits allow.
        int timeout = wait.stalledMs;
        if (wait.totalMs >= 0) {
            const std::int64_t left = began + wait.totalMs - monotonicMillis();
            if (left <= 0) return ETIMEDOUT;
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
        }
        pollfd ready[2] = {{fd, POLLOUT, 0}, {wait.cancelFd, POLLIN, 0}};
        const int result = ::poll(ready, 2, timeout);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return errno;
        if (result == 0) return ETIMEDOUT;
        if (ready[1].revents & POLLIN) return ECANCELED;
    }
    return 0;
}

std::string undoBytes(std::span<const TerminalChange> changes) {
    std::string out;
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        switch (*change) {
            case TerminalChange::RawMode:
                break;
            case TerminalChange::KittyFlags:
                out += kKittyPop;
                break;
            case TerminalChange::DrawingModes:
                out += "\x1b[0m";  // a drawing cut short may have left its colours on
                Renderer::restoreModes(out);
                break;
        }
    }
    return out;
}

std::string redoBytes(std::span<const TerminalChange> changes) {
    std::string out;
    for (TerminalChange change : changes) {
        switch (change) {
            case TerminalChange::RawMode:
                break;
            case TerminalChange::KittyFlags:
                out += kKittyPush;
                break;
            case TerminalChange::DrawingModes:
                Renderer::beginModes(out);
                break;
        }
    }
    return out;
}

termios rawModeOf(const termios& saved) {
    termios raw = saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

TerminalSession::TerminalSession(int fd) : fd_(fd) {
    emergency.length[0].store(0);
    emergency.length[1].store(0);
    emergency.haveSaved.store(false);
    emergency.fd.store(fd);
    emergency.done.store(false);
}

TerminalSession::~TerminalSession() { emergency.done.store(true); }

bool TerminalSession::enterRawMode() {
    if (tcgetattr(fd_, &saved_) != 0) return false;
    const termios raw = rawModeOf(saved_);
    int result;
    do {
        result = tcsetattr(fd_, TCSANOW, &raw);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return false;
    emergency.saved = saved_;
    emergency.haveSaved.store(true, std::memory_order_release);
    rawMode_ = true;
    record(TerminalChange::RawMode);
    return true;
}

void TerminalSession::record(TerminalChange change) {
    if (has(change) || count_ == kMaxChanges) return;
    changes_[count_++] = change;
    publishEmergencyBytes();
}

bool TerminalSession::has(TerminalChange change) const {
    return std::find(changes_, changes_ + count_, change) != changes_ + count_;
}

void TerminalSession::publishEmergencyBytes() {
    const std::string bytes = undoBytes(changes());
    const int next = 1 - emergency.current.load(std::memory_order_acquire);
    const std::size_t length = std::min(bytes.size(), EmergencyRestore::kBytes);
    std::memcpy(emergency.bytes[next], bytes.data(), length);
    emergency.length[next].store(length, std::memory_order_release);
    emergency.current.store(next, std::memory_order_release);
}

bool TerminalSession::writeAll(std::string_view bytes, const WriteWait& wait) const {
    // A terminal that is gone or takes nothing: the rest cannot be put back on it.
    return writeWaiting(fd_, bytes, wait) == 0;
}

void TerminalSession::restoreTermios(bool drain, bool dropInput) {
    if (!rawMode_) return;
    // Without `drain` the output is not waited for: a terminal that took none of it may never take it.
    int when = drain ? TCSADRAIN : TCSANOW;
    if (dropInput) {
        if (drain)
            when = TCSAFLUSH;
        else
            tcflush(fd_, TCIFLUSH);
    }
    while (tcsetattr(fd_, when, &saved_) != 0 && errno == EINTR) {
    }
}

void TerminalSession::restore(std::string_view last, const WriteWait& wait) {
    std::string out(last);
    out += undoBytes(changes());
    const bool written = writeAll(out, wait);
    // Keys typed under the kitty flags are escape codes a shell would only misread: dropped.
    restoreTermios(written, has(TerminalChange::KittyFlags));
    rawMode_ = false;
    count_ = 0;
    emergency.done.store(true, std::memory_order_release);
}

void TerminalSession::suspend(const WriteWait& wait) {
    const bool written = writeAll(undoBytes(changes()), wait);
    restoreTermios(written, false);
}

void TerminalSession::resume(const WriteWait& wait) {
    // Drawing modes come back with the next drawing.
    const auto drawing = std::find(changes_, changes_ + count_, TerminalChange::DrawingModes);
    if (drawing != changes_ + count_) {
        std::copy(drawing + 1, changes_ + count_, drawing);
        --count_;
    }
    reapplyRawMode();
    writeAll(redoBytes(changes()), wait);
    publishEmergencyBytes();
}

void TerminalSession::reapplyRawMode() {
    if (!rawMode_) return;
    const termios raw = rawModeOf(saved_);
    while (tcsetattr(fd_, TCSANOW, &raw) != 0 && errno == EINTR) {
    }
}

void TerminalSession::emergencyRestore() {
    if (emergency.done.exchange(true)) return;
    const int fd = emergency.fd.load();
    if (fd < 0) return;
    const int current = emergency.current.load();
    std::string_view bytes(emergency.bytes[current], emergency.length[current].load());
    writeWaiting(fd, bytes, WriteWait{.totalMs = kEmergencyWriteMs});
    if (emergency.haveSaved.load(std::memory_order_acquire)) tcsetattr(fd, TCSANOW, &emergency.saved);
}

}  // namespace brumeda::terminal
