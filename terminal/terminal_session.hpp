// What the program changes on its terminal, kept as a stack of undo actions so that every way out (the
// normal end, a termination signal, a crash, a stop by job control) puts the terminal back as it was.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brumeda::terminal {

enum class TerminalChange : std::uint8_t {
    RawMode,      // termios switched to raw input
    KittyFlags,   // kitty keyboard flags pushed
    DrawingModes  // cursor hidden and autowrap off while drawing
};

// The kitty keyboard flags pushed: disambiguate (1), event types (2), alternate keys (4: the base-layout key
// that tells which physical key typed a letter beyond ASCII), all keys as escape codes (8).
inline constexpr std::string_view kKittyPush = "\x1b[>15u";
inline constexpr std::string_view kKittyPop = "\x1b[<u";

// The bytes that undo the changes on the terminal's output side, last change first (raw mode has none).
std::string undoBytes(std::span<const TerminalChange> changes);
// The bytes that make the same changes again, first change first (after a stop by job control).
std::string redoBytes(std::span<const TerminalChange> changes);

// How long a write waits for a terminal that takes no more for now (its descriptor non-blocking).
struct WriteWait {
    // Gives up once the terminal has taken nothing for this long; -1 for no such limit.
    int stalledMs = -1;
    // Gives up once this long has passed since the write began; -1 for no such limit.
    int totalMs = -1;
    // Gives up once this descriptor is readable (a termination pending); -1 for none.
    int cancelFd = -1;
};

// Writes all of `bytes`, waiting in poll() for room as `wait` allows, and takes what was written off the
// front of `bytes`: 0, ETIMEDOUT or ECANCELED when it gave up waiting, or the errno of the failed write.
// Async-signal-safe.
int writeWaiting(int fd, std::string_view& bytes, const WriteWait& wait);

// Raw input: no echo, no line editing, no signals from keys, no flow control, no CR/NL translation.
// Output processing is left as it was, so CR LF in reports keeps working.
termios rawModeOf(const termios& saved);

// One terminal's changes. Every member runs on one thread at a time (the caller's lock); the static
// emergencyRestore may run anywhere, in a signal handler too.
class TerminalSession {
public:
    // `fd` is the terminal, not owned. Only one session exists at a time in the process.
    explicit TerminalSession(int fd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Saves the exact termios and switches to raw input; false if the terminal refused.
    bool enterRawMode();
    // Records a change whose bytes the caller writes (pushed flags, drawing modes begun).
    void record(TerminalChange change);
    bool has(TerminalChange change) const;

    // Writes `last` (the final drawing) and the undo bytes in one write, then restores termios; the
    // terminal is then as it was found and nothing is left to undo. When the terminal does not take the
    // bytes within `wait`, termios is restored all the same, without waiting for the output to drain.
    void restore(std::string_view last, const WriteWait& wait = {});
    // The same, but keeps the changes so resume() can make them again (a stop by job control).
    void suspend(const WriteWait& wait = {});
    // After a stop: raw input again and the output-side changes redone. Drawing modes are left to the
    // caller, which redraws anyway; they are forgotten here.
    void resume(const WriteWait& wait = {});
    // Raw input again after an outside stop that did not go through suspend(), whose shell may have set
    // its own modes.
    void reapplyRawMode();

    // Async-signal-safe: writes the precomputed undo bytes and restores termios, once. A terminal that
    // takes no bytes keeps it no longer than a few hundred milliseconds.
    static void emergencyRestore();

private:
    static constexpr std::size_t kMaxChanges = 4;

    std::span<const TerminalChange> changes() const { return {changes_, count_}; }
    void publishEmergencyBytes();
    // Whether all of `bytes` went out.
    bool writeAll(std::string_view bytes, const WriteWait& wait) const;
    // Back to the saved termios; `drain` lets the output written so far go out first, `dropInput` drops
    // the keys typed and not yet read.
    void restoreTermios(bool drain, bool dropInput);

    int fd_;
    termios saved_{};
    bool rawMode_ = false;
    TerminalChange changes_[kMaxChanges]{};
    std::size_t count_ = 0;
};

}  // namespace brumeda::terminal
