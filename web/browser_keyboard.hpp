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

// Whose a keydown is while the issue runs. The magazine gets what the PC keyboard had and the issue
// reads; the browser keeps its own chords (the address bar, back, search, print, full screen, moving the
// focus away), which the page neither cancels nor hands on. A bare Ctrl or Alt waits: the next key says
// whose the chord is.
enum class KeyOwner { Magazine = 0, Browser = 1, HeldBack = 2 };

// A keydown as the owner rule reads it: its code, the modifiers the event reports, what it typed (as in
// BrowserKeyEvent), and whether the page has a selection (Ctrl+C then copies).
struct KeyChord {
    std::string_view code;
    bool shift = false, ctrl = false, alt = false, meta = false, altGraph = false;
    char32_t typed = 0;
    bool selection = false;
};

KeyOwner ownerOf(const KeyChord& chord);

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
