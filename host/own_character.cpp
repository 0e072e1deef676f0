#include "host/own_character.hpp"

#include "host/us_layout.hpp"

namespace brumeda::host {

namespace {

constexpr bool printableAscii(char32_t c) { return c >= 0x20 && c <= 0x7E; }

constexpr bool onKeypad(scan::Code code) {
    return code == scan::kKeypadStar || (code >= scan::kKeypad7 && code <= scan::kKeypadPeriod);
}

}  // namespace

bool commandChordHeld(const ScanCodeSynthesiser& keys) {
    const bool ctrl = keys.familyHeld(modifier::kCtrl);
    const bool alt = keys.familyHeld(modifier::kAlt);
    const bool altGr = keys.isHeld(grey(scan::kRightAlt)) || (ctrl && alt);
    return isCommandChord(ctrl, alt, altGr);
}

char32_t ownCharacter(Key key, char32_t character, bool shift, bool commandChord) {
    // A dead key's press reaches the keyboard as its key's make with nothing buffered; with no key it is
    // nothing at all.
    if (character == kTypesNothing) return key.kind == Key::Kind::Plain ? character : 0;
    if (beyondUsLayout(character)) return character;
    if (!printableAscii(character)) return 0;
    if (key.kind == Key::Kind::None) return character;
    if (key.kind != Key::Kind::Plain || onKeypad(key.code) || commandChord) return 0;
    return usLayoutTypes(key, shift, character) ? 0 : character;
}

}  // namespace brumeda::host
