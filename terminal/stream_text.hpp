// Code page 437 text as a byte stream receives it (the printer file, a redirected standard output, a report
// on the terminal): control codes, CR and LF above all, stay controls; the rest becomes the UTF-8 of its
// glyph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/cp437.hpp"

namespace brumeda::terminal {

inline std::string streamText(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (char c : cp437) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x20)
            out += c;
        else
            console::appendUtf8(out, code);
    }
    return out;
}

}  // namespace brumeda::terminal
