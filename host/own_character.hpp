// Which character a host reports with a key press is the reader's own: buffered as typed, in place of
// what the PC's US layout would make of the key. One rule for every back end that gets characters from
// its host (a terminal, a browser, the Windows console).
#pragma once

#include <cstdint>

#include "host/pc_key.hpp"
#include "host/scan_code_synthesiser.hpp"

namespace brumeda::host {

// A character no key of the US layout types: beyond ASCII and the C1 controls (U+00A0 on). Surrogates
// are no characters, and the Private Use Area is where kitty numbers its functional keys, which type
// nothing (and code page 437 has none of it either).
constexpr bool beyondUsLayout(char32_t code) {
    return code >= 0xA0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
           !(code >= 0xE000 && code <= 0xF8FF);
}

// Whether the modifiers held make the key a command rather than typing: Ctrl or Alt, but not AltGr (or
// the Option key that a host reports as it), which types the layout's characters.
constexpr bool isCommandChord(bool ctrl, bool alt, bool altGr) { return (ctrl || alt) && !altGr; }

// The same for a host that reports every press and release: AltGr is Right Alt held, or Ctrl and Alt
// together, which is how Windows reports AltGr (a left Ctrl with the Right Alt) and what a browser there
// passes on.
bool commandChordHeld(const ScanCodeSynthesiser& keys);

// What a press of `key` buffers as typed, given the character the host says it typed (0 for none,
// kTypesNothing for a dead key); 0 when what the PC makes of the key is what counts.
// - A dead key's nothing stays so on a key of the main block (its make reaches the keyboard, nothing is
//   buffered), and is nothing without one.
// - A character beyond the US layout is typed, with a key or without, chord or not.
// - Without a key (text pasted, a key the PC lacks) a printable ASCII character is typed too.
// - On a key of the main block, a printable ASCII character is typed where the US layout would type
//   another on that key with Shift as held (German '+' on the US '='), but never in a command chord
//   (Ctrl+A stays Ctrl with the A key on any layout).
// - Controls never: Ctrl+Backspace's DEL or Ctrl+['s ESC say only which chord was pressed. The keypad
//   types by the PC's own Num Lock, a grey key types nothing but itself.
char32_t ownCharacter(Key key, char32_t character, bool shift, bool commandChord);

}  // namespace brumeda::host
