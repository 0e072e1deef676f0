// A keyboard byte as it arrives, and what key reading returns.
#pragma once

#include <array>
#include <cstdint>

#include "console/scan_codes.hpp"
#include "console/shift_flags.hpp"

namespace brumeda::console {

struct Keystroke {
    scan::Code scan = 0;    // bits 0-6 the scan code, bit 7 set for a release
    bool extended = false;  // came right after a prefix byte 0xE0 or 0xE1
    ShiftState shift = 0;
    bool isPress() const { return !scan::isRelease(scan); }
};

// The result of readKey: empty, one character, or 0 followed by an extended key's scan code.
struct KeyString {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 2> bytes{};

    static constexpr KeyString character(std::uint8_t code) { return KeyString{1, {code, 0}}; }
    static constexpr KeyString extendedKey(std::uint8_t scan) { return KeyString{2, {0, scan}}; }
    bool empty() const { return length == 0; }
    friend bool operator==(const KeyString&, const KeyString&) = default;
};

inline constexpr KeyString kEscapeKey = KeyString::character(27);

}  // namespace brumeda::console
