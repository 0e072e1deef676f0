// The one rule for telling two cells apart on a display.
#include "host/cell_look.hpp"

#include <gtest/gtest.h>

namespace brumeda::host {
namespace {

TEST(HostCellLook, OnlyWhatCanBeSeenTellsTwoCellsApart) {
    struct Case {
        const char* name;
        Cell a, b;
        bool alike;
    };
    const Case cases[] = {
        {"the same cell", Cell{'x', 0x1E}, Cell{'x', 0x1E}, true},
        {"a space in another foreground", Cell{' ', 0x14}, Cell{' ', 0x17}, true},
        {"a blinking space", Cell{' ', 0x97}, Cell{' ', 0x17}, true},
        {"glyph 0 and a space", Cell{0x00, 0x07}, Cell{' ', 0x0C}, true},
        {"a space in another background", Cell{' ', 0x17}, Cell{' ', 0x27}, false},
        {"a letter in another foreground", Cell{'x', 0x14}, Cell{'x', 0x17}, false},
        {"a blinking letter", Cell{'x', 0x87}, Cell{'x', 0x07}, false},
        {"another glyph", Cell{'x', 0x07}, Cell{'y', 0x07}, false},
        // 0xFF is the code page's non-breaking space: a glyph of its own, not a space.
        {"code 0xFF and a space", Cell{0xFF, 0x07}, Cell{' ', 0x07}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksAlike(c.a, c.b), c.alike) << c.name;
        EXPECT_EQ(looksAlike(c.b, c.a), c.alike) << c.name;
    }
    // A display's cell is matched by what it shows: the palette's colours, the foreground only on a glyph.
    EXPECT_EQ(lookOf(Cell{'A', 0x1E}), seenLook(U'A', 0xFFFF55, 0x0000AA, false));
    EXPECT_EQ(lookOf(Cell{' ', 0x9E}), seenLook(U' ', 0x123456, 0x0000AA, true));
}

}  // namespace
}  // namespace brumeda::host
