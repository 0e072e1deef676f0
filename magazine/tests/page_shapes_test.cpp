// Every page of the issue keeps its typographic shape: blank rows, short rows ending at their column,
// rows with double quotes, the two signatures, and running text everywhere else. Also the farewell's
// acknowledgement lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "magazine/characters.hpp"
#include "magazine/issue_contents.hpp"
#include "magazine/issue_text.hpp"

namespace brumeda::magazine {
namespace {

struct PageShape {
    std::vector<int> blankRows;
    std::map<int, int> shortRows;  // row -> last text column
    std::map<int, int> quoteRows;  // row -> number of double quotes
};

// Rows are screen rows 6-20; columns are screen columns (a body line spans 3-78).
const PageShape kShapes[19] = {
    {{}, {{7, 29}, {12, 24}}, {{9, 1}, {10, 1}}},
    {{}, {}, {}},
    {{}, {{16, 14}}, {}},
    {{18, 20}, {{8, 29}, {13, 22}, {16, 38}}, {{17, 2}}},
    {{}, {{6, 21}, {11, 17}, {19, 14}}, {}},
    {{}, {{18, 33}, {19, 50}}, {}},
    {{17, 19, 20}, {{9, 14}, {16, 26}}, {}},
    {{}, {{7, 5}, {13, 25}}, {}},
    {{}, {{12, 35}, {20, 48}}, {}},
    {{}, {{12, 23}}, {{10, 1}, {11, 1}}},
    {{}, {{10, 23}, {16, 57}, {19, 25}}, {}},
    {{}, {{7, 36}, {12, 47}, {13, 58}}, {{10, 2}}},
    {{}, {{16, 40}}, {{12, 2}}},
    {{}, {{19, 11}}, {{9, 2}}},
    {{}, {}, {{8, 2}}},
    {{}, {{20, 38}}, {{16, 2}}},
    {{}, {{15, 18}}, {}},
    {{}, {{9, 33}}, {{12, 2}, {13, 1}, {15, 1}}},
    {{18, 20}, {{6, 14}, {7, 55}, {14, 15}, {16, 50}, {17, 25}}, {}},
};

struct Signature {
    int page, row, firstColumn, lastColumn;
};
const Signature kSignatures[] = {{4, 19, 51, 57}, {19, 19, 62, 68}};

std::string_view line(int page, int row) { return issue_text::kBodies[page - 1][row - 6]; }
int lastTextColumn(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? 0 : static_cast<int>(last) + 3;
}
bool inMagazineSet(unsigned char code) {
    if (code >= 0x20 && code <= 0x7E) return true;
    return std::find(kMagazineCodes.begin() + 10, kMagazineCodes.end(), code) != kMagazineCodes.end();
}

TEST(PageShapes, EveryRowOfEveryPage) {
    for (int page = 1; page <= 19; ++page) {
        const PageShape& shape = kShapes[page - 1];
        const Signature* signature = nullptr;
        for (const Signature& s : kSignatures)
            if (s.page == page) signature = &s;
        for (int row = 6; row <= 20; ++row) {
            const std::string_view text = line(page, row);
            const std::string where = "page " + std::to_string(page) + " row " + std::to_string(row) + ": ";
            ASSERT_EQ(text.size(), 76u) << where << "a body line has 76 characters";
            for (unsigned char c : text)
                EXPECT_TRUE(inMagazineSet(c)) << where << "character " << int(c) << " outside the set";

            const auto quotes = shape.quoteRows.find(row);
            EXPECT_EQ(std::count(text.begin(), text.end(), '"'),
                      quotes == shape.quoteRows.end() ? 0 : quotes->second)
                << where << "double quotes";

            if (std::find(shape.blankRows.begin(), shape.blankRows.end(), row) != shape.blankRows.end()) {
                EXPECT_EQ(lastTextColumn(text), 0) << where << "blank row";
                continue;
            }
            ASSERT_NE(lastTextColumn(text), 0) << where << "blank, should hold text";
            if (signature && signature->row == row) {
                const std::size_t first = text.find_first_not_of(' ');
                EXPECT_EQ(static_cast<int>(first) + 3, signature->firstColumn) << where << "signature start";
                EXPECT_EQ(lastTextColumn(text), signature->lastColumn) << where << "signature end";
                continue;
            }
            EXPECT_NE(text[0], ' ') << where << "text starts at column 3";
            const auto shortRow = shape.shortRows.find(row);
            if (shortRow != shape.shortRows.end()) {
                EXPECT_EQ(lastTextColumn(text), shortRow->second) << where << "short row's last column";
            } else {
                EXPECT_GE(lastTextColumn(text), 62) << where << "running text reaches column 62";
            }
        }
    }
}

TEST(PageShapes, RolesOfTheirOwn) {
    // The editorial's quotation: row 16 ends with a colon, row 17 is enclosed in double quotes, with the
    // sentence's full stop after the closing quote as everywhere else in the issue.
    EXPECT_EQ(line(4, 16).substr(0, 36).back(), ':');
    const std::string_view quotation =
        line(4, 17).substr(0, static_cast<std::size_t>(lastTextColumn(line(4, 17)) - 2));
    EXPECT_EQ(quotation.front(), '"');
    EXPECT_EQ(quotation.substr(quotation.size() - 2), "\".");
    // The same signature closes the editorial and the strike article.
    EXPECT_EQ(line(4, 19).substr(48, 7), line(19, 19).substr(59, 7));
    // Chapter 2 opens with a heading in capitals ending with " :".
    const std::string_view heading = line(5, 6).substr(0, 19);
    EXPECT_EQ(heading.substr(heading.size() - 2), " :");
    EXPECT_TRUE(std::none_of(heading.begin(), heading.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    // The two source citations, in parentheses: chapter 2's at columns 3-70, chapter 3's filling the row.
    EXPECT_EQ(line(7, 18).front(), '(');
    EXPECT_EQ(lastTextColumn(line(7, 18)), 70);
    EXPECT_EQ(line(7, 18)[67], ')');
    EXPECT_EQ(line(11, 20).front(), '(');
    EXPECT_EQ(line(11, 20).back(), ')');
}

TEST(PageShapes, FarewellLines) {
    const std::size_t lengths[] = {47, 46, 46, 46, 45, 46, 46, 45, 39, 37};
    for (std::size_t i = 0; i < 10; ++i) {
        const std::string_view text = issue_text::kFarewell[i];
        EXPECT_EQ(text.size(), lengths[i]) << "farewell line " << i + 1;
        EXPECT_NE(text.front(), ' ') << "farewell line " << i + 1;
        EXPECT_NE(text.back(), ' ') << "farewell line " << i + 1;
        EXPECT_EQ(text.find('"'), std::string_view::npos) << "farewell line " << i + 1;
        for (unsigned char c : text) EXPECT_TRUE(inMagazineSet(c)) << "farewell line " << i + 1;
    }
    // The nine lines are one running text of thanks, its names separated by semicolons.
    std::string thanks;
    for (std::size_t i = 0; i < 9; ++i) thanks += std::string(issue_text::kFarewell[i]) + " ";
    EXPECT_GE(std::count(thanks.begin(), thanks.end(), ';'), 5);
    EXPECT_NE(issue_text::kFarewell[9].find("Ilvano Strekov"), std::string_view::npos);
}

}  // namespace
}  // namespace brumeda::magazine
