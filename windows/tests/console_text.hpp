// What the test programs read off a console, as UTF-8 (the golden files' and the state file's form).
#pragma once

#include <string>

namespace brumeda::windows::testing {

// One UTF-16 unit of the Basic Multilingual Plane, which is all a console cell holds.
inline void appendUtf8(std::string& out, wchar_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace brumeda::windows::testing
