// The PC's US layout, as the back ends ask it: the key for an ASCII character, and whether a key types one.
#include "host/us_layout.hpp"

#include <gtest/gtest.h>

namespace brumeda::host {
namespace {

// Key and modifiers are checked together, so a character no key types must come back as kNoKey
// with no modifier left set.
TEST(UsLayout, TheKeyThatTypesACharacter) {
    struct Case {
        char32_t character;
        Key key;
        std::uint8_t mods;
    };
    // Space types the same with and without Shift, and its row pins the answer to no Shift. 0x7F
    // is the first value past the printable range, and ñ (0xF1) lies further out.
    const Case cases[] = {
        {'a', plain(scan::kA), 0},
        {'A', plain(scan::kA), modifier::kShift},
        {'@', plain(scan::k2), modifier::kShift},
        {' ', plain(scan::kSpace), 0},
        {'\\', plain(scan::kBackslash), 0},  // the main block's, not the 102nd key's
        {'<', plain(scan::kComma), modifier::kShift},
        {'~', plain(scan::kGrave), modifier::kShift},
        {0x7F, kNoKey, 0},
        {U'ñ', kNoKey, 0},
    };
    for (const Case& c : cases) {
        const TypedKey typed = usKeyFor(c.character);
        EXPECT_EQ(typed.key, c.key) << static_cast<unsigned>(c.character);
        EXPECT_EQ(typed.mods, c.mods) << static_cast<unsigned>(c.character);
    }
}

// Shift is an input here, where usKeyFor gives it as a result.
TEST(UsLayout, WhetherAKeyTypesACharacter) {
    struct Case {
        const char* name;
        Key key;
        bool shift;
        char32_t character;
        bool types;
    };
    // The rows for 2 and Q mark where case is forgiven: without Shift, Q counts as typing 'Q', but
    // 2 does not count as typing '@', because only letters have a case.
    const Case cases[] = {
        {"2 alone", plain(scan::k2), false, '2', true},
        {"@ is Shift+2", plain(scan::k2), true, '@', true},
        {"@ without Shift is another layout's", plain(scan::k2), false, '@', false},
        {"a letter in either case", plain(scan::kQ), false, 'Q', true},
        {"another letter is not", plain(scan::kQ), false, 'a', false},
        {"'+' right of P is another layout's", plain(scan::kRightBracket), false, '+', false},
        {"the 102nd key types a backslash", plain(scan::k102nd), false, '\\', true},
        {"and no '<'", plain(scan::k102nd), false, '<', false},
        {"a grey key types no character", grey(scan::kKeypadSlash), false, '/', false},
        {"nor a key without a character", plain(scan::kF1), false, 'a', false},
        {"nor one beyond ASCII", plain(scan::kSemicolon), false, U'ñ', false},
    };
    // The row's name is printed on failure, since the key and character alone would not say which
    // rule broke.
    for (const Case& c : cases) EXPECT_EQ(usLayoutTypes(c.key, c.shift, c.character), c.types) << c.name;
}

}  // namespace
}  // namespace brumeda::host
