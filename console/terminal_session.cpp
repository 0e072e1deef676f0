/*
 * Puts a terminal into raw mode, remembers each change made to it, and undoes them on exit, on
 * suspension or from a signal handler. Changes are recorded in the order they were made, and the
 * escape bytes that undo them are derived from that list in reverse. Each recorded change also
 * refreshes a process-wide copy of those bytes, which emergencyRestore() writes without touching a
 * session object. restore() ends the session and empties the list, while suspend() keeps it so
 * that resume() can apply the changes again.
 */
#include "console/terminal_session.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "console/renderer.hpp"

namespace brumeda::console {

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
    // True while there is nothing to restore, so a handler that runs before a session exists
    // returns at once.
    std::atomic<bool> done{true};
};

EmergencyRestore emergency;

}  // namespace

// Walks backwards so the latest change is undone first: after RawMode, KittyFlags, DrawingModes,
// the drawing modes are reset before the kitty flags are popped. RawMode adds no bytes because
// tcsetattr undoes it.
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
    // Without ISIG and ICANON, Ctrl+C arrives as byte 3 instead of raising a signal, and bytes
    // arrive without waiting for a line end.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // A read blocks until at least one byte is there, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

TerminalSession::TerminalSession(int fd) : fd_(fd) {
    emergency.length[0].store(0);
    emergency.length[1].store(0);
    emergency.haveSaved.store(false);
    emergency.fd.store(fd);
    // Cleared last, so a handler gets past this flag only once the descriptor and the empty
    // lengths are in place.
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
    // Set after the copy, with release order, so a handler that sees true also sees the complete
    // saved settings.
    emergency.haveSaved.store(true, std::memory_order_release);
    rawMode_ = true;
    record(TerminalChange::RawMode);
    return true;
}

void TerminalSession::record(TerminalChange change) {
    // Recording the same change twice would undo it twice, for instance popping the kitty flags
    // once too often.
    if (has(change) || count_ == kMaxChanges) return;
    changes_[count_++] = change;
    publishEmergencyBytes();
}

bool TerminalSession::has(TerminalChange change) const {
    return std::find(changes_, changes_ + count_, change) != changes_ + count_;
}

void TerminalSession::publishEmergencyBytes() {
    const std::string bytes = undoBytes(changes());
    // Fills the buffer not in use and then switches to it: with current at 0, buffer 1 gets its
    // bytes and length before current becomes 1.
    const int next = 1 - emergency.current.load(std::memory_order_acquire);
    const std::size_t length = std::min(bytes.size(), EmergencyRestore::kBytes);
    std::memcpy(emergency.bytes[next], bytes.data(), length);
    emergency.length[next].store(length, std::memory_order_release);
    emergency.current.store(next, std::memory_order_release);
}

void TerminalSession::writeAll(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the terminal is gone; nothing more can be put back on it
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Sends `last` ahead of the undo bytes, while the session's modes still apply. A second call
// writes only its own `last`, as the list is empty and rawMode_ is false by then.
void TerminalSession::restore(std::string_view last) {
    std::string out(last);
    out += undoBytes(changes());
    writeAll(out);
    if (rawMode_) {
        // Keys typed under the kitty flags are escape codes a shell would only misread: drop them.
        const int when = has(TerminalChange::KittyFlags) ? TCSAFLUSH : TCSADRAIN;
        while (tcsetattr(fd_, when, &saved_) != 0 && errno == EINTR) {
        }
        rawMode_ = false;
    }
    // Emptied only now, because the choice of flush above still looks for KittyFlags in the list.
    count_ = 0;
    emergency.done.store(true, std::memory_order_release);
}

// Leaves rawMode_ and the list as they are; resume() reads both to know what to reapply.
void TerminalSession::suspend() {
    writeAll(undoBytes(changes()));
    if (rawMode_) {
        while (tcsetattr(fd_, TCSADRAIN, &saved_) != 0 && errno == EINTR) {
        }
    }
}

void TerminalSession::resume() {
    // Drawing modes come back with the next drawing.
    const auto drawing = std::find(changes_, changes_ + count_, TerminalChange::DrawingModes);
    if (drawing != changes_ + count_) {
        // Closes the gap so the order of the rest is kept. With the entry gone, has() answers
        // false and a later record() can add the drawing modes again.
        std::copy(drawing + 1, changes_ + count_, drawing);
        --count_;
    }
    reapplyRawMode();
    writeAll(redoBytes(changes()));
    publishEmergencyBytes();
}

void TerminalSession::reapplyRawMode() {
    if (!rawMode_) return;
    const termios raw = rawModeOf(saved_);
    while (tcsetattr(fd_, TCSANOW, &raw) != 0 && errno == EINTR) {
    }
}

void TerminalSession::emergencyRestore() {
    // The exchange lets only the first caller through, and none after restore() has finished. From
    // here on only write and tcsetattr are called, both allowed in a signal handler, and nothing
    // is allocated.
    if (emergency.done.exchange(true)) return;
    const int fd = emergency.fd.load();
    if (fd < 0) return;
    const int current = emergency.current.load();
    const char* bytes = emergency.bytes[current];
    std::size_t length = emergency.length[current].load();
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    if (emergency.haveSaved.load(std::memory_order_acquire)) tcsetattr(fd, TCSANOW, &emergency.saved);
}

}  // namespace brumeda::console
