// The farewell panel: thanks in a box, shown for at most five seconds before the program ends.
#pragma once

#include <array>

#include "magazine/characters.hpp"
#include "magazine/colours.hpp"
#include "magazine/issue_text.hpp"  // the acknowledgement lines, from magazine/pages/farewell.txt
#include "magazine/screen_script.hpp"

namespace brumeda::magazine {

namespace farewell_text {

// One 79-character panel line: 14 blanks, a 50-column box row holding `inside` from `insideColumn`, 15
// blanks.
constexpr FixedText<79> panelLine(char left, char fill, char right, std::string_view inside = {},
                                  std::size_t insideColumn = 17) {
    FixedText<79> line;
    line.bytes.fill(' ');
    line.bytes[14] = left;
    for (std::size_t column = 16; column <= 63; ++column) line.bytes[column - 1] = fill;
    line.bytes[63] = right;
    if (insideColumn + inside.size() > 64) throw "text overflows the panel";
    for (std::size_t i = 0; i < inside.size(); ++i) line.bytes[insideColumn - 1 + i] = inside[i];
    return line;
}

inline constexpr std::array<FixedText<79>, 14> kPanel = [] {
    using namespace glyph;
    const auto& thanks = issue_text::kFarewell;
    std::array<FixedText<79>, 14> rows{};
    rows[0] = panelLine(kTopLeft, kHorizontal, kTopRight);
    rows[1] = panelLine(kVertical, ' ', kVertical, "Gracias a...");
    rows[2] = panelLine(kVertical, ' ', kVertical);
    for (std::size_t i = 0; i < 9; ++i) rows[3 + i] = panelLine(kVertical, ' ', kVertical, thanks[i]);
    rows[12] = panelLine(kVertical, ' ', kVertical, thanks[9], 26);
    rows[13] = panelLine(kBottomLeft, kHorizontal, kBottomRight);
    return rows;
}();

}  // namespace farewell_text

inline constexpr auto kFarewellStatements = fitScript([] {
    ScriptBuilder<32, 16> b;
    b.clear();
    b.setQuoteString();
    b.setColour(kTextColour.foreground, kTextColour.background);
    for (int row = 5; row <= 18; ++row) {
        b.locate(row, 1);
        b.print(farewell_text::kPanel[static_cast<std::size_t>(row - 5)].view());
    }
    return b;
});

}  // namespace brumeda::magazine
