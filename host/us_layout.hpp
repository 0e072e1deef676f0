// The PC's own layout, US PC-101: which key types a printable ASCII character, and what a key types. A
// back end compares a host's character with it to know whether the PC would type the same on that key.
#pragma once

#include <cstdint>

#include "host/pc_key.hpp"

namespace brumeda::host {

// A key together with the modifiers needed to type a character (Shift for 'A').
struct TypedKey {
    Key key;
    std::uint8_t mods = 0;
};

// The US key that types a printable ASCII character (0x20-0x7E), with Shift where needed; no key for
// anything else.
TypedKey usKeyFor(std::uint32_t character);

// Whether the PC's US layout types `character` on `key` with Shift as given. Letters count in either case,
// since Caps Lock, which the PC keeps, chooses their case.
bool usLayoutTypes(Key key, bool shift, char32_t character);

}  // namespace brumeda::host
