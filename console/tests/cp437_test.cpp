/*
 * Checks the conversions between code page 437, Unicode and UTF-8. The table's entries are first
 * shown to be distinct, because a character shared by two codes could convert back to only one of
 * them; the round trips then rely on that. Screen text and stream text differ below 0x20, and
 * UTF-8 that is malformed or outside the code page yields no value.
 */
#include "console/cp437.hpp"

#include <gtest/gtest.h>

#include <set>

namespace brumeda::console {
namespace {

TEST(Cp437, EveryCodeHasADistinctGlyphExceptTheBlanks) {
    std::set<char16_t> seen;
    // Codes 0 and 0x20 stay out of the set. On a duplicate, insert reports false and the message
    // names the later code.
    for (int code = 1; code < 256; ++code) {
        if (code == 0x20) continue;
        EXPECT_TRUE(seen.insert(kCp437ToUnicode[code]).second) << "code " << code;
    }
}

TEST(Cp437, TheMagazinesCharactersMapBothWays) {
    struct Case {
        std::uint8_t code;
        char16_t unicode;
    };
    const Case cases[] = {
        {0xC9, 0x2554}, {0xCD, 0x2550}, {0xCB, 0x2566}, {0xBB, 0x2557}, {0xBA, 0x2551}, {0xCC, 0x2560},
        {0xCA, 0x2569}, {0xB9, 0x2563}, {0xC8, 0x255A}, {0xBC, 0x255D}, {0x82, 0x00E9}, {0xA0, 0x00E1},
        {0xA1, 0x00ED}, {0xA2, 0x00F3}, {0xA3, 0x00FA}, {0xA4, 0x00F1}, {0xA7, 0x00BA}, {0xAD, 0x00A1},
    };
    for (const Case& c : cases) {
        // The cast makes a failure print the code as a number; a uint8_t would print as a
        // character.
        EXPECT_EQ(kCp437ToUnicode[c.code], c.unicode) << int(c.code);
        EXPECT_EQ(cp437FromUnicode(c.unicode), c.code) << int(c.code);
    }
}

TEST(Cp437, Utf8RoundTripOfAllPrintableCodes) {
    for (int code = 0x20; code < 256; ++code) {
        std::string one(1, static_cast<char>(code));
        std::string utf8 = utf8FromCp437(one);
        EXPECT_EQ(cp437FromUtf8(utf8), one) << code;
    }
    // U+00F3 takes two bytes in UTF-8 and U+2551 takes three, so both lengths are pinned.
    EXPECT_EQ(utf8FromCp437("\xA2"), "\xC3\xB3");
    EXPECT_EQ(utf8FromCp437("\xBA"), "\xE2\x95\x91");
}

// A stream (a printer's text, a report) keeps its controls as controls; only 0x20 and up become glyphs.
TEST(Cp437, StreamTextKeepsControlsAndSpellsTheRest) {
    // The lengths are explicit because the text ends in a NUL, which would otherwise be lost. 0x7F
    // grows to three bytes and 0xA4 to two, so 9 bytes become 12.
    EXPECT_EQ(streamText(std::string("A\r\n\x01\x1F \x7F\xA4\0", 9)),
              std::string("A\r\n\x01\x1F \xE2\x8C\x82\xC3\xB1\0", 12));
    EXPECT_EQ(utf8FromCp437("\x01"), "\xE2\x98\xBA") << "a screen shows the same code as its glyph";
}

TEST(Cp437, RejectsMalformedOrForeignText) {
    EXPECT_FALSE(cp437FromUtf8("\xC3").has_value());          // truncated
    EXPECT_FALSE(cp437FromUtf8("\x80").has_value());          // stray continuation
    EXPECT_FALSE(cp437FromUtf8("\xE2\x82\xAC").has_value());  // euro sign: not in the code page
    // The literals are split because a hex escape would take the following 2 as another digit.
    EXPECT_EQ(cp437FromUtf8("N\xC2\xBA"
                            "2"),
              std::string("N\xA7"
                          "2"));
}

}  // namespace
}  // namespace brumeda::console
