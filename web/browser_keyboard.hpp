// A browser's key events as the PC keyboard's set-1 bytes. KeyboardEvent.code names the physical key, so
// every keydown is that key's make code and every keyup its break code: E0 in front of the grey keys,
// Pause's six bytes at the press and nothing at its release, Print Screen in the form its modifiers
// choose, auto-repeat as repeated makes. The keys believed held are tracked, so a lost focus releases
// them all and a keyup for a key not held is dropped. A keydown whose KeyboardEvent.key is a character
// beyond ASCII (ñ, á on a Spanish layout) is that character typed on that key, since the PC's US layout
// has no key for it. Pure: no browser, no clock.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brumeda::web {

enum class KeyEventType { Down, Up };

// Caps Lock, Num Lock and Scroll Lock as the host keyboard has them.
struct LockStates {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
    friend bool operator==(const LockStates&, const LockStates&) = default;
};

struct BrowserKeyEvent {
    std::string_view code;  // KeyboardEvent.code; empty when the event has none
    KeyEventType type = KeyEventType::Down;
    bool repeat = false;
    // From getModifierState, which only real key events carry.
    std::optional<LockStates> locks;
    // KeyboardEvent.key when it is one character (its code point), else 0.
    char32_t typed = 0;
};

// Bytes for the keyboard's arrival side, in order. Large enough for every held key's release at once.
class ScanBytes {
public:
    static constexpr std::size_t kCapacity = 512;
    void push(std::uint8_t byte) {
        if (size_ < kCapacity) bytes_[size_++] = byte;
    }
    std::span<const std::uint8_t> view() const { return {bytes_.data(), size_}; }
    bool empty() const { return size_ == 0; }

private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t size_ = 0;
};

struct Translation {
    // Set on the console before the bytes arrive; absent when nothing is to change.
    std::optional<LockStates> locks;
    ScanBytes bytes;
    // A keydown that typed a character the US layout has no key for: the console takes it with the make
    // code of the key that typed it (0 when no PC key is known), after the bytes.
    std::optional<char32_t> character;
    std::uint8_t characterMake = 0;
    // The code names a key of the PC keyboard (or typed a character): the page keeps the browser's own
    // action from it.
    bool pcKey = false;
};

// The KeyboardEvent.code of the key whose make code is `scan` (after E0 when `grey`); none when no code
// names such a key. Print Screen is the grey 37.
std::optional<std::string_view> browserCodeOf(std::uint8_t scan, bool grey);

// Room for the physical keys of a 102-key PC keyboard, one per KeyboardEvent.code value that names one.
inline constexpr std::size_t kMaxPcKeys = 128;

class BrowserKeyboard {
public:
    Translation translate(const BrowserKeyEvent& event);
    // Focus lost or page hidden: a release for every key believed held. The lock states are taken again
    // from the next event, since they may change while another window has the keyboard.
    ScanBytes releaseAll();
    bool held(std::string_view code) const;

private:
    bool anyHeld(std::initializer_list<std::string_view> codes) const;

    std::bitset<kMaxPcKeys> held_;
    // The form Print Screen was pressed in, so its release and its repeats match the press.
    enum class PrintForm : std::uint8_t { Plain, Modified, SysRq };
    PrintForm printForm_ = PrintForm::Plain;
    bool locksPending_ = true;
};

}  // namespace brumeda::web
