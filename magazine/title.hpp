// The title screen: the review's name, the issue and a quotation between two solid red bands, then a
// wait for any key.
#pragma once

#include "magazine/colours.hpp"
#include "magazine/screen_script.hpp"

namespace brumeda::magazine {

namespace title_text {
inline constexpr std::string_view kName = " B R U M E D A    T O L V E N A R I A                     ";
// Converted at compile time to one byte per character. In UTF-8 the º takes two bytes, so without
// the conversion the size checked below would not be the width on screen.
inline constexpr std::string_view kIssue =
    cp437<"                                       Nº2                                     ">;
inline constexpr std::string_view kSubtitle =
    cp437<"                         Revista Eletrónica Anarquista                         ">;
inline constexpr std::string_view kQuoteOpening = "            ";
inline constexpr std::string_view kQuoteFirstLine =
    " Libertad sin socialismo es privilegio, injusticia...             ";
inline constexpr std::string_view kQuoteSecondLine =
    "             Socialismo sin libertad es esclavitud y brutalidad ";
inline constexpr std::string_view kQuoteClosing = "              ";
inline constexpr std::string_view kBand =
    "                                                                               ";
// Text lines and bands are 79 wide, so from column 1 they stop short of column 80. The name is 58
// because it starts at column 22 and so also ends at column 79.
static_assert(kName.size() == 58 && kIssue.size() == 79 && kSubtitle.size() == 79 && kBand.size() == 79);
static_assert(kQuoteOpening.size() + 1 + kQuoteFirstLine.size() == 79);
// The 1 is the quotation mark that kQuoteString prints between the two pieces: 64 + 1 + 14 = 79.
static_assert(kQuoteSecondLine.size() + 1 + kQuoteClosing.size() == 79);
}  // namespace title_text

inline constexpr auto kTitleStatements = fitScript([] {
    using namespace title_text;
    ScriptBuilder<32, 32> b;
    b.clear();
    // Comes before the two prints below that use kQuoteString.
    b.setQuoteString();
    // This colour serves all three upper bands. The bands are only spaces, so what shows is their
    // background.
    b.setColour(kBandColour.foreground, kBandColour.background);
    for (int row : {3, 4, 5}) {
        b.locate(row, 1);
        b.print(kBand);
    }
    b.locate(8, 22);
    // Holds for everything from the name down to the quotation's second line, until the band
    // colour is set again for rows 19 to 21.
    b.setColour(kTextColour.foreground, kTextColour.background);
    b.print(kName);
    b.locate(12, 1);
    b.print(kIssue);
    b.locate(14, 1);
    b.print(kSubtitle);
    b.locate(16, 1);
    b.print({PrintItem{kQuoteOpening}, kQuoteString, PrintItem{kQuoteFirstLine}});
    b.locate(17, 1);
    b.print({PrintItem{kQuoteSecondLine}, kQuoteString, PrintItem{kQuoteClosing}});
    b.locate(19, 1);
    b.setColour(kBandColour.foreground, kBandColour.background);
    b.print(kBand);
    for (int row : {20, 21}) {
        b.locate(row, 1);
        b.print(kBand);
    }
    return b;
});

}  // namespace brumeda::magazine
