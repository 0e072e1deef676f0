// The character table of the whole magazine: the double-line box glyphs and the letters outside ASCII,
// as code page 437 codes. Texts are written in UTF-8 and converted with cp437<...>; these name the
// glyphs where rows are assembled from them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace brumeda::magazine {

namespace glyph {
inline constexpr char kTopLeft = '\xC9';      // ╔
inline constexpr char kHorizontal = '\xCD';   // ═
inline constexpr char kTeeDown = '\xCB';      // ╦
inline constexpr char kTopRight = '\xBB';     // ╗
inline constexpr char kVertical = '\xBA';     // ║
inline constexpr char kTeeRight = '\xCC';     // ╠
inline constexpr char kTeeUp = '\xCA';        // ╩
inline constexpr char kTeeLeft = '\xB9';      // ╣
inline constexpr char kBottomLeft = '\xC8';   // ╚
inline constexpr char kBottomRight = '\xBC';  // ╝
}  // namespace glyph

// The eighteen codes above 0x7F that any text may hold.
inline constexpr std::array<unsigned char, 18> kMagazineCodes = {
    0xC9, 0xCD, 0xCB, 0xBB, 0xBA, 0xCC, 0xCA, 0xB9, 0xC8, 0xBC,  // box glyphs
    0x82, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA7, 0xAD,              // é á í ó ú ñ º ¡
};

// A fixed-length row assembled at compile time.
template <std::size_t N>
struct FixedText {
    std::array<char, N> bytes{};
    constexpr std::string_view view() const { return {bytes.data(), N}; }
};

// A box row: left glyph, fill, an optional glyph at `splitColumn` (1-based, 0 for none), right glyph.
template <std::size_t N>
consteval FixedText<N> boxRow(char left, char fill, char right, std::size_t splitColumn = 0, char split = 0) {
    FixedText<N> row;
    row.bytes.fill(fill);
    row.bytes[0] = left;
    row.bytes[N - 1] = right;
    if (splitColumn != 0) row.bytes[splitColumn - 1] = split;
    return row;
}

}  // namespace brumeda::magazine
