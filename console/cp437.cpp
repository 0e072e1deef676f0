/*
 * Converts between code page 437 bytes and UTF-8. The glyph for each of the 256 codes is worked
 * out at compile time from kCp437ToUnicode, so output is a table lookup and an append; the way
 * back goes through decodeUtf8ToCp437 and can fail.
 */
#include "console/cp437.hpp"

namespace brumeda::console {

namespace {

// Three bytes is the longest form built, so a code point must not exceed 0xFFFF. For example
// U+00E9 takes the middle branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
constexpr Utf8Glyph encode(char32_t codePoint) {
    Utf8Glyph glyph{};
    if (codePoint < 0x80) {
        glyph.bytes[0] = static_cast<char>(codePoint);
        glyph.size = 1;
    } else if (codePoint < 0x800) {
        glyph.bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        glyph.bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        glyph.size = 2;
    } else {
        glyph.bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        glyph.bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        glyph.bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        glyph.size = 3;
    }
    return glyph;
}

constexpr std::array<Utf8Glyph, 256> makeGlyphs() {
    std::array<Utf8Glyph, 256> glyphs{};
    for (std::size_t code = 0; code < 256; ++code) glyphs[code] = encode(kCp437ToUnicode[code]);
    return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = makeGlyphs();

}  // namespace

const Utf8Glyph& utf8Glyph(std::uint8_t code) { return kGlyphs[code]; }

void appendUtf8(std::string& out, std::uint8_t code) {
    const Utf8Glyph& glyph = kGlyphs[code];
    out.append(glyph.bytes.data(), glyph.size);
}

std::optional<std::string> cp437FromUtf8(std::string_view utf8) {
    // A character takes at least one byte in UTF-8 and one in the code page, so the input's size
    // is always room enough.
    std::string out(utf8.size(), '\0');
    std::size_t length = 0;
    if (!decodeUtf8ToCp437(utf8, out.data(), length)) return std::nullopt;
    out.resize(length);
    return out;
}

std::string utf8FromCp437(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (char c : cp437) appendUtf8(out, static_cast<std::uint8_t>(c));
    return out;
}

std::string streamText(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (char c : cp437) {
        const auto code = static_cast<std::uint8_t>(c);
        // Controls stay raw, so a line feed still acts as one instead of showing its glyph.
        if (code < 0x20)
            out += c;
        else
            appendUtf8(out, code);
    }
    return out;
}

}  // namespace brumeda::console
