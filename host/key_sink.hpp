// Where the synthesiser's output goes: one key's set-1 bytes at a time, a character typed on a key, and the
// lock states the host reports.
#pragma once

#include <cstdint>
#include <span>

#include "host/pc_key.hpp"

namespace brumeda::host {

class KeySink {
public:
    virtual ~KeySink() = default;
    // Everything one press, repeat or release sends (E0 and the code; Print Screen's four bytes; Pause's
    // six), in one call: the keyboard takes them as one unit.
    virtual void keyBytes(std::span<const std::uint8_t> bytes) = 0;
    // A press that typed a character the PC's US layout would not give on that key (ñ, á, €, '+' on a
    // German keyboard): the physical key's make code when it is known (its break follows later through
    // keyBytes, as any key's), or 0; kTypesNothing for a dead key.
    virtual void typedCharacter(char32_t codePoint, scan::Code make) = 0;
    // The host's lock states, before the key they came with. Not a keystroke.
    virtual void lockStates(LockStates locks) = 0;
};

}  // namespace brumeda::host
