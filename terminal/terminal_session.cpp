#include "terminal/terminal_session.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace brumeda::terminal {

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

// tcsetattr, tried again when a signal interrupts it.
bool setModes(int fd, int when, const termios& modes) {
    int result;
    do {
        result = tcsetattr(fd, when, &modes);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

std::string undoBytes(std::span<const TerminalChange> changes) {
    std::string out;
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) out += formOf(*change).undo;
    return out;
}

std::string redoBytes(std::span<const TerminalChange> changes) {
    std::string out;
    for (TerminalChange change : changes) out += formOf(change).apply;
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

bool TerminalSession::apply(TerminalChange change, std::string& frame) {
    if (has(change)) return true;
    const TerminalChangeForm& form = formOf(change);
    if (form.rawInput && !setRawInput()) return false;
    frame += form.apply;
    record(change);
    return true;
}

bool TerminalSession::applyNow(TerminalChange change, const WriteWait& wait) {
    if (has(change)) return true;
    const TerminalChangeForm& form = formOf(change);
    if (form.rawInput && !setRawInput()) return false;
    if (writeWaiting(fd_, form.apply, wait) != 0) return false;
    record(change);
    return true;
}

bool TerminalSession::setRawInput() {
    if (tcgetattr(fd_, &saved_) != 0) return false;
    const termios raw = rawModeOf(saved_);
    if (!setModes(fd_, TCSANOW, raw)) return false;
    emergency.saved = saved_;
    emergency.haveSaved.store(true, std::memory_order_release);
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

bool TerminalSession::lineFeedsReturn() const {
    return (saved_.c_oflag & OPOST) != 0 && (saved_.c_oflag & ONLCR) != 0;
}

void TerminalSession::forgetThoseTheNextFrameMakes() {
    count_ = static_cast<std::size_t>(
        std::remove_if(changes_, changes_ + count_,
                       [](TerminalChange change) { return !formOf(change).remadeOnResume; }) -
        changes_);
    publishEmergencyBytes();
}

void TerminalSession::publishEmergencyBytes() {
    const std::string bytes = undoBytes(changes());
    const int next = 1 - emergency.current.load(std::memory_order_acquire);
    const std::size_t length = std::min(bytes.size(), EmergencyRestore::kBytes);
    std::memcpy(emergency.bytes[next], bytes.data(), length);
    emergency.length[next].store(length, std::memory_order_release);
    emergency.current.store(next, std::memory_order_release);
}

bool TerminalSession::anyRecorded(bool TerminalChangeForm::*property) const {
    return std::any_of(changes_, changes_ + count_,
                       [property](TerminalChange change) { return formOf(change).*property; });
}

void TerminalSession::restoreTermios(bool drain, bool dropInput) {
    if (!anyRecorded(&TerminalChangeForm::rawInput)) return;
    // Without `drain` the output is not waited for: a terminal that took none of it may never take it.
    int when = drain ? TCSADRAIN : TCSANOW;
    if (dropInput) {
        if (drain)
            when = TCSAFLUSH;
        else
            tcflush(fd_, TCIFLUSH);
    }
    setModes(fd_, when, saved_);
}

void TerminalSession::restore(std::string_view last, const WriteWait& wait) {
    if (suspended_) {
        // Put back at the stop already; a program continued in the background that touched the
        // terminal's modes would only be stopped again.
        count_ = 0;
        emergency.done.store(true, std::memory_order_release);
        return;
    }
    std::string out(last);
    out += undoBytes(changes());
    // A terminal that is gone or takes nothing: the rest cannot be put back on it.
    const bool written = writeWaiting(fd_, out, wait) == 0;
    restoreTermios(written, anyRecorded(&TerminalChangeForm::dropsTypedKeys));
    count_ = 0;
    emergency.done.store(true, std::memory_order_release);
}

void TerminalSession::suspend(const WriteWait& wait) {
    const bool written = writeWaiting(fd_, undoBytes(changes()), wait) == 0;
    restoreTermios(written, false);
    suspended_ = true;
    emergency.done.store(true, std::memory_order_release);  // nothing left to undo while stopped
}

void TerminalSession::resume(const WriteWait& wait) {
    suspended_ = false;
    emergency.done.store(false, std::memory_order_release);
    continued();
    writeWaiting(fd_, redoBytes(changes()), wait);
}

void TerminalSession::continued() {
    forgetThoseTheNextFrameMakes();
    if (!anyRecorded(&TerminalChangeForm::rawInput)) return;
    setModes(fd_, TCSANOW, rawModeOf(saved_));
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
