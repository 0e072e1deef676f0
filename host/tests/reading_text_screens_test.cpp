// The reading text of every screen of the issue, as the magazine draws it: the heading, the body whole and
// in order, the hints, and never a frame's character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "host/reading_text.hpp"
#include "magazine/issue_contents.hpp"
#include "magazine/tests/screen_capture.hpp"

namespace brumeda::host {
namespace {

using magazine::kArticlePages;
using magazine::kPagesPerChapter;
using Taps = std::vector<std::vector<std::uint8_t>>;

// A tap is a make code and its break code, which is the make code with the high bit set: 0x39 |
// 0x80 = 0xB9, and for Escape 0x01 | 0x80 = 0x81.
const std::vector<std::uint8_t> kSpace = {0x39, 0xB9};
const std::vector<std::uint8_t> kEscape = {0x01, 0x81};

// The title, the menu, the 19 pages and the farewell, each reached by Escape from the menu.
Taps tapsTo(int screen) {
    // Screen 0 needs no taps and screen 1 one Space. Screen 2 adds one Escape, and screen 21 ends
    // with twenty of them.
    Taps taps;
    if (screen >= 1) taps.push_back(kSpace);
    for (int k = 1; k < screen; ++k) taps.push_back(kEscape);
    return taps;
}

// The whole sequence of taps is handed over on each call, so a test may read the screens in any
// order.
std::vector<std::string> readingOf(int screen) {
    return readingLines(magazine::testing::gridAfter(tapsTo(screen)), kPagesPerChapter);
}

// The bytes are cast to unsigned char because a signed char would make 0xE2 negative and never
// match. The bound i + 1 < size also keeps an empty line from being read.
bool hasFrameCharacter(const std::string& line) {
    // Box drawing and blocks are U+2500-U+259F: UTF-8 E2 94 80 to E2 96 9F.
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (static_cast<unsigned char>(line[i]) == 0xE2 && static_cast<unsigned char>(line[i + 1]) >= 0x94 &&
            static_cast<unsigned char>(line[i + 1]) <= 0x96)
            return true;
    return false;
}

// A body line as the reading text carries it: blanks collapsed, the number sign spelled.
std::string asRead(std::string_view cp437) {
    // A blank is kept only after a character that is not one, so "  a   b " becomes "a b ", and
    // the loop after it drops the last blank.
    std::string line = console::utf8FromCp437(cp437), out;
    for (char c : line)
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // "Nº" takes three bytes in UTF-8, so at + 3 is what follows it. "Nº2" gains a blank and "Nº
    // 7" keeps its own: "número 2", "número 7". The replacement holds no "Nº", so the search ends.
    for (std::size_t at; (at = out.find("Nº")) != std::string::npos;) {
        const bool digitFollows = at + 3 < out.size() && out[at + 3] >= '0' && out[at + 3] <= '9';
        out.replace(at, 3, digitFollows ? "número " : "número");
    }
    return out;
}

// The expected text is built from the page's own data, so an edit to an article's body needs no
// change here.
TEST(ReadingTextOfTheIssue, EveryPageIsHeadedCarriesItsBodyInOrderAndEndsWithItsHintsInWords) {
    for (std::size_t index = 0; index < kArticlePages.size(); ++index) {
        const auto& page = kArticlePages[index];
        SCOPED_TRACE("page " + std::to_string(index + 1));
        // The title and the menu are screens 0 and 1, so the page at index 0 is screen 2.
        const std::vector<std::string> lines = readingOf(2 + static_cast<int>(index));
        // This must stop the test before the body is cut out below: with fewer than two lines,
        // begin() + 1 would lie past end() - 1.
        ASSERT_GE(lines.size(), 2u);
        std::string label = console::utf8FromCp437(page.label);
        // Each label must contain "Nº", or replace() throws on npos.
        label.replace(label.find("Nº"), 3, "número ");
        // Chapters count from 1 and kPagesPerChapter from 0, hence the chapter - 1.
        EXPECT_EQ(lines.front(), label + std::to_string(page.chapter) + ": " +
                                     console::utf8FromCp437(page.title) + ", página " +
                                     std::to_string(page.pageNumber) + " de " +
                                     std::to_string(kPagesPerChapter[page.chapter - 1]));
        std::vector<std::string> body;
        // Rows with nothing left after cleaning are dropped, as the reading text has no blank
        // lines. Comparing whole vectors then catches a line that is missing, added or out of
        // order.
        for (std::string_view row : page.body)
            if (std::string read = asRead(row); !read.empty()) body.push_back(read);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), body);
        const std::string& hints = lines.back();
        EXPECT_EQ(hints.find("-"), std::string::npos) << hints;
        EXPECT_EQ(hints.back(), '.') << hints;
        // Position 0 is required, so the hints must begin with these words. A Last page starts at
        // F2 because it offers no F1 to read on.
        EXPECT_EQ(hints.find(page.footer == magazine::FooterKind::Last ? "F2: Página anterior. F3: Menú"
                                                                       : "F1: Seguir. F2: "),
                  0u)
            << hints;
        EXPECT_EQ(hints.find("BRUMEDA"), std::string::npos);
    }
}

TEST(ReadingTextOfTheIssue, TheTitleAndTheMenuAloneCarryTheMasthead) {
    const std::vector<std::string> title = readingOf(0);
    // The size is asserted first because the lines below index the vector without a check.
    ASSERT_GE(title.size(), 3u);
    EXPECT_EQ(title[0], "BRUMEDA TOLVENARIA");
    EXPECT_EQ(title[1], "número 2");
    const std::vector<std::string> menu = readingOf(1);
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[0], "BRUMEDA TOLVENARIA");
    EXPECT_EQ(menu[1], "Número 2, Septiembre 1996");
    EXPECT_EQ(menu.back(), "LA UTOPIA AL PODER");
    // Screens 2 to 20 are the 19 pages and 21 is the farewell.
    for (int screen = 2; screen <= 21; ++screen)
        for (const std::string& line : readingOf(screen)) EXPECT_EQ(line.find("BRUMEDA"), std::string::npos);
}

TEST(ReadingTextOfTheIssue, NoScreenCarriesAFrameCharacterOrABlankLine) {
    for (int screen = 0; screen <= 21; ++screen) {
        const std::vector<std::string> lines = readingOf(screen);
        EXPECT_FALSE(lines.empty()) << screen;
        for (const std::string& line : lines) {
            EXPECT_FALSE(hasFrameCharacter(line)) << screen << ": " << line;
            // empty() is asked first, since front() and back() are undefined on an empty string.
            EXPECT_FALSE(line.empty() || line.front() == ' ' || line.back() == ' ')
                << screen << ": [" << line << "]";
        }
    }
    EXPECT_EQ(readingOf(21).front(), "Gracias a...");
}

}  // namespace
}  // namespace brumeda::host
