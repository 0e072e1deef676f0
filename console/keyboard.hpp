// The keyboard side of the console: the arrival of every keyboard byte and clock tick, and the two script
// statements readKey (never waits) and waitForKey (a key press or a number of seconds).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "console/arrival_signal.hpp"
#include "console/cp437.hpp"
#include "console/key_traps.hpp"
#include "console/keystroke.hpp"
#include "console/pc_keyboard.hpp"
#include "console/platform.hpp"

namespace brumeda::console {

// What the keyboard asks of the rest of the console.
class KeyboardServices {
public:
    virtual ~KeyboardServices() = default;
    // Redirected standard input is exhausted: the program ends normally.
    [[noreturn]] virtual void endOfInput() = 0;
    virtual void idle(std::uint32_t seen) = 0;
};

// Ticks a wait of `seconds` lasts: 18 per second plus a fifth of a second per 5 seconds, rounded; none
// (no time limit) for 0, negative values and 131072 seconds or more.
constexpr std::optional<std::uint32_t> waitTicksFor(std::int32_t seconds) {
    const std::uint32_t bits = static_cast<std::uint32_t>(seconds);
    if (seconds == 0 || (bits >> 16) > 1) return std::nullopt;
    return 18 * bits + (bits + 2) / 5;
}

// The extended codes readKey accepts, 105 of them: Ctrl+2; Shift+Tab and Alt with a letter; F1-F10; the
// cursor keys but for the keypad's middle column (Alt+minus, 5, Alt+plus); and everything from End to
// Alt+F12 (the shifted function keys, Alt with a digit, F11 and F12).
constexpr bool acceptedExtendedScan(std::uint8_t code) {
    constexpr std::uint8_t kAltF12 = 0x8C;
    return code == scan::k2 || (code >= scan::kTab && code <= scan::kP) ||
           (code >= scan::kA && code <= scan::kL) || (code >= scan::kZ && code <= scan::kM) ||
           (code >= scan::kF1 && code <= scan::kF10) || (code >= scan::kHome && code <= scan::kPageUp) ||
           code == scan::kLeft || code == scan::kRight || (code >= scan::kEnd && code <= kAltF12);
}

// What a key that typed `codePoint` leaves in the buffer as its character: the code page 437 code, where
// there is one that is printable and that readKey would not take for an extended key's prefix (0xE0 and
// 0xF0). Nothing for the rest (€, the controls), though the press still counts.
constexpr std::optional<std::uint8_t> typedCharacterCode(char32_t codePoint) {
    const std::optional<std::uint8_t> code = cp437FromUnicode(codePoint);
    if (!code || *code < 0x20 || *code == 0x7F || *code == 0xE0 || *code == 0xF0) return std::nullopt;
    return code;
}

class Keyboard {
public:
    Keyboard(Platform& platform, KeyTrapTable& traps, KeyboardServices& services, bool consoleInput,
             bool enhancedKeyboard);

    // Arrival side: one byte from the keyboard, one clock tick. Constant work, no allocation, no waiting.
    void onKeystroke(scan::Code byte) { onKeyBytes(std::span<const scan::Code>(&byte, 1)); }
    // Everything one key's press, repeat or release sends (E0 and the code, Pause's six bytes), as one
    // unit: the bytes are taken as the traps found the pause when the first came, so an event check the
    // script side runs between two of them cannot split the key (Pause's second E1 would otherwise arrive
    // paused and end the pause Pause itself began). Lock-free: the pause is read once, not waited for.
    void onKeyBytes(std::span<const scan::Code> bytes);
    void onTick();
    // A key press that typed a character the PC's US layout has no key for (ñ, á, ç, €, a dead key's
    // result), as a terminal or a browser reports it. `make` is the physical key's make code when the back
    // end knows it: that key is pressed as with onKeystroke (traps see it; its release comes through
    // onKeystroke), but what is buffered is the character, as typedCharacterCode gives it, with scan code 0,
    // as Alt with keypad digits leaves it. With `make` 0 no key is known: the press ends a wait (and a
    // pause) all the same.
    void onCharacterKey(char32_t codePoint, scan::Code make);
    // Arrival side: the lock states a host keyboard reports (shift:: lock bits: those it reports, and
    // which of them are on). Not a keystroke: it ends no wait.
    void setLocks(ShiftFlags reported, ShiftFlags on) { pc_.setLocks(reported, on); }

    // Script side.
    KeyString readKey();
    void waitForKey(std::int32_t seconds);
    // An error report's wait: drops the keys typed so far, then waits until a key is buffered.
    void waitForReportKey();
    bool keyBuffered() const { return !buffer_.empty(); }

    // The wait's state, as the arrival side sees it.
    bool waiting() const { return waiting_.load(std::memory_order_acquire); }
    bool timedWait() const { return timedWait_.load(std::memory_order_acquire); }
    const ArrivalSignal& arrivals() const { return arrivals_; }
    // Lets a platform wake the script side (a resize, a signal) without a keystroke.
    void wake() { arrivals_.raise(); }

private:
    void receive(scan::Code byte, bool paused);
    void endWait();
    Platform& platform_;
    KeyTrapTable& traps_;
    KeyboardServices& services_;
    // False when standard input is redirected: readKey takes its bytes instead of the keyboard's.
    const bool consoleInput_;
    const bool enhancedKeyboard_;
    TypeAheadBuffer buffer_;
    PcKeyboard pc_{buffer_};
    ArrivalSignal arrivals_;
    std::atomic<bool> waiting_{false};
    std::atomic<bool> timedWait_{false};
    std::atomic<std::uint32_t> waitTicks_{0};
    // Arrival side only.
    Prefix pendingPrefix_ = Prefix::None;
};

}  // namespace brumeda::console
