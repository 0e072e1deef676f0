// The screens cell for cell: golden fixtures of whole screens, and the rules every page keeps.
#include "magazine/screens.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "magazine/issue_contents.hpp"
#include "magazine/tests/screen_capture.hpp"

namespace brumeda::magazine {
namespace {

using namespace scripted::keys;
using namespace console::scan;
using testing::captureAfter;
using testing::MagazineUnderTest;

// Returns an empty string when the file cannot be opened, so the caller needs only one check for a
// missing fixture and an empty one. Binary mode keeps line endings as stored, which a byte for
// byte comparison needs.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares with the fixture; BRUMEDA_UPDATE_GOLDEN=1 writes it instead (then read it before committing).
void expectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(BRUMEDA_GOLDEN_DIR) + "/" + name + ".txt";
    // Only the variable's presence counts, not its value. In this mode nothing is compared, so the
    // test passes whatever the screen shows.
    if (std::getenv("BRUMEDA_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    const std::string expected = readFile(path);
    // ASSERT returns from this helper only: the test that called it goes on to its next fixture.
    ASSERT_FALSE(expected.empty()) << "missing fixture " << path;
    EXPECT_EQ(actual, expected) << "screen " << name << " differs from " << path;
}

// The title waits for any key, so this tap comes first wherever a test wants to get past it to the
// menu.
const std::vector<std::uint8_t> kLetter = tap(kA);

TEST(GoldenScreens, Title) {
    MagazineUnderTest magazine;
    expectGolden("title", captureAfter(magazine, {}));
}

TEST(GoldenScreens, MainMenu) {
    MagazineUnderTest magazine;
    expectGolden("main_menu", captureAfter(magazine, {kLetter}));
}

// Each capture runs the program from its start, so each screen needs a magazine of its own.
// Chapter 1 has four pages, so F2 from the menu opens page 5, F1 turns to page 6, and a second F1
// to page 7, the last of chapter 2's three.
TEST(GoldenScreens, FirstMiddleAndLastPages) {
    MagazineUnderTest first;
    expectGolden("page_01_first", captureAfter(first, {kLetter, tap(kF1)}));
    MagazineUnderTest middle;
    expectGolden("page_06_middle", captureAfter(middle, {kLetter, tap(kF2), tap(kF1)}));
    MagazineUnderTest last;
    expectGolden("page_07_last", captureAfter(last, {kLetter, tap(kF2), tap(kF1), tap(kF1)}));
}

TEST(GoldenScreens, Farewell) {
    MagazineUnderTest magazine;
    expectGolden("farewell", captureAfter(magazine, {kLetter, tap(kF5)}));
}

// Every page, reached with Escape from the menu: the frame's rules, row by row.
TEST(ArticleFrame, EveryPageKeepsTheFrame) {
    MagazineUnderTest menu;
    captureAfter(menu, {kLetter});
    // The menu's grid is the reference for the rows that every page shares with it.
    const console::Grid menuGrid = menu.console->screen().grid();

    for (std::size_t page = 0; page < kArticlePages.size(); ++page) {
        std::vector<std::vector<std::uint8_t>> taps = {kLetter};
        // The first Escape from the menu opens page 1, so index 0 takes one Escape and index 18
        // takes nineteen.
        for (std::size_t i = 0; i <= page; ++i) taps.push_back(tap(kEscape));
        MagazineUnderTest magazine;
        captureAfter(magazine, taps);
        const console::TextScreen& screen = magazine.console->screen();
        const ArticlePage& data = kArticlePages[page];
        const std::string where = "page " + std::to_string(page + 1);
        // Confirms that the taps led to the intended page before any cell is judged; otherwise
        // each later check would report a difference against the wrong page's data.
        ASSERT_EQ(magazine.screens.back(), pageScreen(page)) << where;

        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                const console::Cell& cell = screen.cell(row, column);
                // The last two rows and the last column must be blank, and their colour is left
                // unchecked. All other cells must be red on black, whatever they hold.
                if (row >= 24 || column == 80) {
                    EXPECT_EQ(cell.character, ' ') << where << " row " << row << " column " << column;
                } else {
                    EXPECT_EQ(cell.attribute, 0x04) << where << " row " << row << " column " << column;
                }
            }
        // These rows are compared as whole cells, character and attribute together. The grid is
        // one row after another counted from 0, while cell() counts from 1: row 23, column 1 is
        // index 22 * 80 + 0 = 1760.
        for (int row : {1, 2, 3, 23})
            for (int column = 1; column <= 80; ++column)
                EXPECT_EQ(screen.cell(row, column), menuGrid[(row - 1) * 80 + column - 1])
                    << where << " row " << row << " differs from the menu's";
        EXPECT_EQ(screen.cell(4, 74).character, '(') << where;
        // The number is the page's place in its chapter, not in the issue. Adding it to '0' gives
        // a single digit, which holds up to 9; the longest chapter has 8 pages.
        EXPECT_EQ(screen.cell(4, 75).character, '0' + data.pageNumber) << where;
        EXPECT_EQ(screen.cell(4, 76).character, ')') << where;
        EXPECT_EQ(screen.cell(4, 14).character, '0' + data.chapter) << where;
        // The cast matters for accented letters: where char is signed, a code above 0x7F would be
        // negative and never equal the cell's unsigned character.
        for (std::size_t i = 0; i < data.title.size(); ++i)
            EXPECT_EQ(screen.cell(4, 18 + static_cast<int>(i)).character,
                      static_cast<std::uint8_t>(data.title[i]))
                << where;
        // Fifteen lines of 76 characters fill rows 6 to 20 and columns 3 to 78, so row 20, column
        // 78 shows body[14][75]. ASSERT stops at the first wrong character instead of reporting up
        // to 1140 of them.
        for (int row = 6; row <= 20; ++row) {
            const std::string_view line = data.body[static_cast<std::size_t>(row - 6)];
            for (int column = 3; column <= 78; ++column)
                ASSERT_EQ(screen.cell(row, column).character, static_cast<std::uint8_t>(line[column - 3]))
                    << where << " row " << row << " column " << column;
            EXPECT_EQ(screen.cell(row, 79).character, 0xBA) << where << " row " << row;
            EXPECT_EQ(screen.cell(row, 2).character, ' ') << where << " row " << row;
        }
        for (std::size_t i = 0; i < data.legend.size(); ++i)
            EXPECT_EQ(screen.cell(22, data.legendColumn + static_cast<int>(i)).character,
                      static_cast<std::uint8_t>(data.legend[i]))
                << where;
        // After drawing, the cursor rests in the blank rows below the frame.
        EXPECT_EQ(screen.cursorRow(), 24) << where;
        EXPECT_EQ(screen.cursorColumn(), 1) << where;
    }
}

TEST(ArticleFrame, LegendsNameTheKeysThePageBinds) {
    for (std::size_t page = 0; page < kArticlePages.size(); ++page) {
        const ArticlePage& data = kArticlePages[page];
        const TransitionRow& row = kTransitions[positionOf(pageScreen(page))];
        for (int key = 1; key <= 5; ++key) {
            const std::string name = "F" + std::to_string(key) + "-";
            const bool named = data.legend.find(name) != std::string_view::npos;
            // Checked both ways: a legend that names an unbound key fails, and so does a bound key
            // that the legend leaves out.
            EXPECT_EQ(named, row.keys[static_cast<std::size_t>(key - 1)].has_value())
                << "page " << page + 1 << " key " << key;
        }
        const bool first = data.pageNumber == 1;
        // The size test must come first: for the final page it keeps kArticlePages[page + 1] from
        // being read past the end. Elsewhere a page is last when the next one belongs to another
        // chapter, as at index 3, the fourth page of chapter 1.
        const bool last = page + 1 == kArticlePages.size() || kArticlePages[page + 1].chapter != data.chapter;
        const FooterKind kind = first ? FooterKind::First : last ? FooterKind::Last : FooterKind::Middle;
        EXPECT_EQ(data.footer, kind) << "page " << page + 1;
    }
}

TEST(Contents, ChaptersAndPagesInReadingOrder) {
    const int pages[] = {4, 3, 4, 8};
    std::size_t index = 0;
    for (const Chapter& chapter : IssueContents) {
        EXPECT_EQ(static_cast<int>(chapter.pages.size()), pages[chapter.number - 1]);
        for (const ArticlePage& page : chapter.pages) {
            // Compares addresses, not contents: a chapter must refer to the pages in kArticlePages
            // itself, not to copies. As index runs on across chapters, this also proves that they
            // follow each other without gap or overlap, 4 + 3 + 4 + 8 = 19.
            EXPECT_EQ(&page, &kArticlePages[index]);
            EXPECT_EQ(page.chapter, chapter.number);
            ++index;
        }
    }
    EXPECT_EQ(index, 19u);
}

}  // namespace
}  // namespace brumeda::magazine
