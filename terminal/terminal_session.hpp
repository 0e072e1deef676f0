// What the program changes on its terminal, in one table of changes with the bytes that make and undo each,
// and the session that applies them and keeps the record, so that every way out (the normal end, a
// termination signal, a crash, a stop by job control) puts the terminal back as it was.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "terminal/linux_console.hpp"
#include "terminal/terminal_write.hpp"

namespace brumeda::terminal {

enum class TerminalChange : std::uint8_t { RawMode, KittyFlags, DrawingModes, RawKeyboard, PcPalette };

// How one change is made and undone.
struct TerminalChangeForm {
    TerminalChange change;
    std::string_view apply;
    std::string_view undo;
    // Also switches termios to raw input; undone by the termios saved then.
    bool rawInput;
    // After a stop by job control it is made again at once; otherwise the next frame makes it again.
    bool remadeOnResume;
    // Keys typed while it is in force mean nothing to a shell: they are dropped when it is undone.
    bool dropsTypedKeys;
    // Puts a Linux virtual console's keyboard in raw mode; undone by the keyboard mode saved then.
    bool rawKeyboard = false;
    // Gives a Linux virtual console the PC's palette, where its own differs; undone by the palette saved
    // then (`ESC ] R` would reset it to the kernel's default, not to the reader's).
    bool pcPalette = false;
};

inline constexpr TerminalChangeForm kTerminalChanges[] = {
    {TerminalChange::RawMode, "", "", true, true, false},
    // The kitty keyboard flags pushed: disambiguate (1), event types (2), alternate keys (4: the base-layout
    // key that tells which physical key typed a letter beyond ASCII), all keys as escape codes (8).
    {TerminalChange::KittyFlags, "\x1b[>15u", "\x1b[<u", false, true, true},
    // Cursor hidden and autowrap off while drawing. The undo resets the colours first: a drawing cut short
    // may have left its own on.
    {TerminalChange::DrawingModes, "\x1b[?25l\x1b[?7l", "\x1b[0m\x1b[?7h\x1b[?25h", false, false, false},
    // The PC keyboard's own bytes from a Linux virtual console. Made after raw input, so it is undone
    // before the termios, whose flush then drops the raw bytes typed meanwhile.
    {TerminalChange::RawKeyboard, "", "", false, true, true, true},
    {TerminalChange::PcPalette, "", "", false, true, false, false, true},
};

constexpr const TerminalChangeForm& formOf(TerminalChange change) {
    return kTerminalChanges[static_cast<std::size_t>(change)];
}

// The bytes that undo the changes, last change first.
std::string undoBytes(std::span<const TerminalChange> changes);
// The bytes that make the changes, first change first.
std::string redoBytes(std::span<const TerminalChange> changes);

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

    // Makes `change`: its termios at once, its bytes appended to `frame` for the caller's one write, and
    // the change recorded for every undo. Nothing if it is made already; false, and nothing recorded, if
    // the terminal refused the termios.
    bool apply(TerminalChange change, std::string& frame);
    // The same with its bytes written at once; recorded only if the terminal took them within `wait`.
    bool applyNow(TerminalChange change, const WriteWait& wait = {});
    bool has(TerminalChange change) const;
    // Between suspend() and resume(): the terminal is as it was found, and the shell's.
    bool suspended() const { return suspended_; }
    // Whether the terminal's output processing, which raw mode keeps, sends LF as CR LF.
    bool lineFeedsReturn() const;
    // The termios found at start (what raw input replaced), and the console's keyboard mode before raw
    // mode, while RawKeyboard is made.
    const termios& savedModes() const { return saved_; }
    std::optional<int> savedKeyboardMode() const { return keyboardMode_; }
    // The console's palette before the PC's replaced it, while PcPalette is made.
    const std::optional<ConsolePalette>& savedPalette() const { return palette_; }

    // Writes `last` (the final drawing) and the undo bytes in one write, then restores termios; the
    // terminal is then as it was found and nothing is left to undo. When the terminal does not take the
    // bytes within `wait`, what it has not taken is dropped from its output queue and the undo bytes go
    // alone into the room that makes; termios is restored all the same.
    void restore(std::string_view last, const WriteWait& wait = {});
    // The same, but keeps the record so resume() can make the changes again (a stop by job control).
    void suspend(const WriteWait& wait = {});
    // After a stop: the changes made again, except those the next frame makes, which are forgotten.
    void resume(const WriteWait& wait = {});
    // Continued after a stop that did not go through suspend(), whose shell may have set its own modes:
    // raw input again, and the changes the next frame makes are made again by it. Until then they stay
    // recorded, so every undo still undoes them.
    void continued();

    // Async-signal-safe: writes the prepared undo bytes and restores termios, once. A terminal that takes
    // no bytes keeps it no longer than a few hundred milliseconds; its queued output is dropped then, to
    // make room for the undo bytes.
    static void emergencyRestore();

private:
    static constexpr std::size_t kMaxChanges = std::size(kTerminalChanges);

    std::span<const TerminalChange> changes() const { return {changes_, count_}; }
    bool setRawInput();
    void record(TerminalChange change);
    void forgetThoseTheNextFrameMakes();
    bool stale(TerminalChange change) const;
    bool anyRecorded(bool TerminalChangeForm::*property) const;
    void publishEmergencyBytes();
    // Back to the saved termios; `drain` lets the output written so far go out first, `dropInput` drops
    // the keys typed and not yet read.
    void restoreTermios(bool drain, bool dropInput);
    bool takeRawKeyboard();
    bool takePcPalette();
    void restorePalette(bool forget);
    // The keyboard mode saved, put back (`forget`: and forgotten, at the end).
    void restoreKeyboard(bool forget);

    int fd_;
    termios saved_{};
    TerminalChange changes_[kMaxChanges]{};
    std::size_t count_ = 0;
    // Recorded and still undone at the end, but the terminal may have lost them meanwhile (a shell's
    // modes while stopped): the next apply() makes them again.
    bool stale_[kMaxChanges]{};
    bool suspended_ = false;
    std::optional<int> keyboardMode_;
    std::optional<ConsolePalette> palette_;
};

}  // namespace brumeda::terminal
