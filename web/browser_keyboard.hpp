// A browser's key events on the PC keyboard. KeyboardEvent.code names the physical key, so the page's
// keydowns and keyups are that key's presses and releases, handed to the host's synthesiser as they come
// (a keydown on a held key is its auto-repeat); what is here is the table from code to PC key, with
// KeyboardEvent.key handed to the host's own-character rule (ñ, á, '+' on a German keyboard, a dead key's
// nothing). Pure: no browser, no clock.
#pragma once

#include <optional>
#include <string_view>

#include "host/key_sink.hpp"
#include "host/pc_key.hpp"
#include "host/scan_code_synthesiser.hpp"

namespace brumeda::web {

enum class KeyEventType { Down, Up };

struct BrowserKeyEvent {
    std::string_view code;  // KeyboardEvent.code; empty when the event has none
    KeyEventType type = KeyEventType::Down;
    bool repeat = false;
    // From getModifierState, which only real key events carry: all three locks.
    std::optional<host::LockStates> locks;
    // KeyboardEvent.key when it is one character (its code point), host::kTypesNothing for a dead key,
    // else 0.
    char32_t typed = 0;
};

// The PC key a KeyboardEvent.code names, if any. Codes for keys the PC never had (media keys, the
// Japanese and Korean keys, Fn, keypad =) name none.
std::optional<host::Key> pcKeyOf(std::string_view code);

// The KeyboardEvent.code of the key whose make code is `scan` (after E0 when `grey`); none when no code
// names such a key. Print Screen is the grey 37.
std::optional<std::string_view> browserCodeOf(std::uint8_t scan, bool grey);

class BrowserKeyboard {
public:
    // One key event: the lock states it carries, then the key's bytes, into `out`. Answers whether the
    // code names a key of the PC keyboard (or typed a character), whose browser action the page keeps.
    bool event(const BrowserKeyEvent& event, host::KeySink& out);
    // Focus lost or page hidden: a release for every key believed held.
    void releaseAll(host::KeySink& out) { synthesiser_.releaseAll(out); }
    bool held(std::string_view code) const;

private:
    host::ScanCodeSynthesiser synthesiser_;
};

}  // namespace brumeda::web
