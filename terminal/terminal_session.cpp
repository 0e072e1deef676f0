#include "terminal/terminal_session.hpp"

#include <pthread.h>
#include <signal.h>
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
    std::atomic<int> keyboardMode{-1};  // the console keyboard's mode before raw mode, or -1
    ConsolePalette palette{};           // the console's palette before the PC's, when havePalette
    std::atomic<bool> havePalette{false};
};

EmergencyRestore emergency;

// How long the emergency bytes may wait for a terminal that takes none: the process is ending.
constexpr int kEmergencyWriteMs = 250;

// A drawing cut short in the output queue may leave the terminal inside an escape sequence: CAN ends it
// (and does nothing outside one), so the undo bytes after it are read as sequences of their own.
constexpr std::string_view kCancelSequence = "\x18";

// Writes `bytes` as `wait` allows; when the terminal does not take them all, drops its queued output, which
// only holds drawing that no longer matters, restarts output that was stopped (tcflow), and writes `undo`
// alone into the room that makes. Whether the terminal took `bytes` whole: only then is its output worth
// waiting for. Async-signal-safe.
bool writeEndingWithUndo(int fd, std::string_view bytes, std::string_view undo, const WriteWait& wait,
                         int undoMs) {
    if (writeWaiting(fd, bytes, wait) == 0) return true;
    if (undo.empty()) return false;
    tcflush(fd, TCOFLUSH);
    tcflow(fd, TCOON);
    char out[80];
    std::size_t length = 0;
    for (std::string_view part : {kCancelSequence, undo})
        for (char byte : part)
            if (length < sizeof out) out[length++] = byte;
    writeWaiting(fd, std::string_view(out, length), WriteWait{.totalMs = undoMs});
    return false;
}

// How long the undo bytes may wait once the queued output was dropped to make room for them.
constexpr int kUndoAfterFlushMs = 250;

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
    emergency.keyboardMode.store(-1);
    emergency.havePalette.store(false);
    emergency.fd.store(fd);
    emergency.done.store(false);
}

TerminalSession::~TerminalSession() { emergency.done.store(true); }

bool TerminalSession::apply(TerminalChange change, std::string& frame) {
    if (stale(change)) {
        frame += formOf(change).apply;
        stale_[static_cast<std::size_t>(change)] = false;
        return true;
    }
    if (has(change)) return true;
    const TerminalChangeForm& form = formOf(change);
    if (form.rawInput && !setRawInput()) return false;
    if (form.rawKeyboard && !takeRawKeyboard()) return false;
    if (form.pcPalette && !takePcPalette()) return false;
    frame += form.apply;
    record(change);
    return true;
}

bool TerminalSession::applyNow(TerminalChange change, const WriteWait& wait) {
    if (stale(change)) {
        if (writeWaiting(fd_, formOf(change).apply, wait) != 0) return false;
        stale_[static_cast<std::size_t>(change)] = false;
        return true;
    }
    if (has(change)) return true;
    const TerminalChangeForm& form = formOf(change);
    if (form.rawInput && !setRawInput()) return false;
    if (form.rawKeyboard && !takeRawKeyboard()) return false;
    if (form.pcPalette && !takePcPalette()) return false;
    if (writeWaiting(fd_, form.apply, wait) != 0) {
        if (form.rawKeyboard) restoreKeyboard(true);
        return false;
    }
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

bool TerminalSession::takeRawKeyboard() {
    const std::optional<int> mode = terminal::takeRawKeyboard(fd_);
    if (!mode) return false;
    keyboardMode_ = mode;
    emergency.keyboardMode.store(*mode, std::memory_order_release);
    return true;
}

void TerminalSession::restoreKeyboard(bool forget) {
    if (!keyboardMode_) return;
    setKeyboardMode(fd_, *keyboardMode_);
    if (!forget) return;
    keyboardMode_.reset();
    emergency.keyboardMode.store(-1, std::memory_order_release);
}

bool TerminalSession::takePcPalette() {
    const std::optional<ConsolePalette> found = readConsolePalette(fd_);
    // Only where the console's own palette is not the PC's already.
    if (!found || *found == pcConsolePalette()) return false;
    emergency.palette = *found;
    emergency.havePalette.store(true, std::memory_order_release);
    if (!setConsolePalette(fd_, pcConsolePalette())) {
        emergency.havePalette.store(false, std::memory_order_release);
        return false;
    }
    palette_ = found;
    return true;
}

void TerminalSession::restorePalette(bool forget) {
    if (!palette_) return;
    setConsolePalette(fd_, *palette_);
    if (!forget) return;
    palette_.reset();
    emergency.havePalette.store(false, std::memory_order_release);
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

bool TerminalSession::stale(TerminalChange change) const {
    return stale_[static_cast<std::size_t>(change)] && has(change);
}

void TerminalSession::forgetThoseTheNextFrameMakes() {
    count_ = static_cast<std::size_t>(
        std::remove_if(changes_, changes_ + count_,
                       [](TerminalChange change) { return !formOf(change).remadeOnResume; }) -
        changes_);
    std::fill(std::begin(stale_), std::end(stale_), false);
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
    // From the background (the terminal's foreground moved away) the modes are put back all the same:
    // SIGTTOU, which would stop the program with them raw, is held back meanwhile.
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    setModes(fd_, when, saved_);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalSession::restore(std::string_view last, const WriteWait& wait) {
    if (suspended_) {
        // Put back at the stop already; a program continued in the background that touched the
        // terminal's modes would only be stopped again.
        count_ = 0;
        emergency.done.store(true, std::memory_order_release);
        return;
    }
    const std::string undo = undoBytes(changes());
    std::string out(last);
    out += undo;
    // A terminal that took not all of it is not waited for again: its modes come back at once.
    const bool written = writeEndingWithUndo(fd_, out, undo, wait, kUndoAfterFlushMs);
    restoreKeyboard(true);
    restorePalette(true);
    restoreTermios(written, anyRecorded(&TerminalChangeForm::dropsTypedKeys));
    count_ = 0;
    emergency.done.store(true, std::memory_order_release);
}

void TerminalSession::suspend(const WriteWait& wait) {
    const std::string undo = undoBytes(changes());
    const bool written = writeEndingWithUndo(fd_, undo, undo, wait, kUndoAfterFlushMs);
    restoreKeyboard(false);
    restorePalette(false);
    restoreTermios(written, keyboardMode_.has_value());
    suspended_ = true;
    emergency.done.store(true, std::memory_order_release);  // nothing left to undo while stopped
}

void TerminalSession::resume(const WriteWait& wait) {
    suspended_ = false;
    // The stop undid them all: those the next frame makes are made there, and recorded again then.
    forgetThoseTheNextFrameMakes();
    emergency.done.store(false, std::memory_order_release);
    if (anyRecorded(&TerminalChangeForm::rawInput)) setModes(fd_, TCSANOW, rawModeOf(saved_));
    if (keyboardMode_) setRawKeyboard(fd_);
    if (palette_) setConsolePalette(fd_, pcConsolePalette());
    writeWaiting(fd_, redoBytes(changes()), wait);
}

void TerminalSession::continued() {
    for (std::size_t i = 0; i < count_; ++i)
        if (!formOf(changes_[i]).remadeOnResume) stale_[static_cast<std::size_t>(changes_[i])] = true;
    if (keyboardMode_) setRawKeyboard(fd_);
    if (!anyRecorded(&TerminalChangeForm::rawInput)) return;
    setModes(fd_, TCSANOW, rawModeOf(saved_));
}

void TerminalSession::emergencyRestore() {
    if (emergency.done.exchange(true)) return;
    const int fd = emergency.fd.load();
    if (fd < 0) return;
    const int current = emergency.current.load();
    std::string_view bytes(emergency.bytes[current], emergency.length[current].load());
    writeEndingWithUndo(fd, bytes, bytes, WriteWait{.totalMs = kEmergencyWriteMs}, kEmergencyWriteMs);
    if (emergency.havePalette.load(std::memory_order_acquire)) setConsolePalette(fd, emergency.palette);
    if (const int mode = emergency.keyboardMode.load(std::memory_order_acquire); mode >= 0) {
        setKeyboardMode(fd, mode);
        tcflush(fd, TCIFLUSH);
    }
    if (emergency.haveSaved.load(std::memory_order_acquire)) tcsetattr(fd, TCSANOW, &emergency.saved);
}

}  // namespace brumeda::terminal
