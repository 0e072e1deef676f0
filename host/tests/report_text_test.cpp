// An error report written over the last screen as a console shows it.
#include "host/report_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brumeda::host {
namespace {

using console::Cell;
using console::Grid;
using console::kScreenWidth;

std::string rowText(const Grid& grid, int row) {
    std::string text;
    for (int column = 1; column <= kScreenWidth; ++column)
        text += static_cast<char>(grid[(row - 1) * kScreenWidth + column - 1].character);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Grid redScreen() {
    Grid grid;
    grid.fill(Cell{'x', 0x04});
    return grid;
}

TEST(ReportText, StartsAfterTheCursorAndKeepsTheScreenAround) {
    ReportText report(redScreen(), {5, 7});
    report.write("\r\nIllegal function call\r\n");
    EXPECT_EQ(rowText(report.grid(), 6).substr(0, 21), "Illegal function call");
    EXPECT_EQ(report.grid()[5 * kScreenWidth].attribute, 0x07);
    EXPECT_EQ(report.grid()[5 * kScreenWidth + 21], (Cell{'x', 0x04}));  // the rest of the row stays
    EXPECT_EQ(report.grid()[4 * kScreenWidth + 6], (Cell{'x', 0x04}));   // nothing written at the cursor
    EXPECT_EQ(report.cursor().row, 7);
    EXPECT_EQ(report.cursor().column, 1);
}

TEST(ReportText, ScrollsTheWholeScreenAtTheBottomAndWrapsPastColumn80) {
    Grid grid{};
    grid[0] = Cell{'T', 0x04};
    grid[kScreenWidth] = Cell{'S', 0x04};
    ReportText report(grid, {25, 79});
    report.write("abc");
    // The third character wrapped: everything moved up one row, row 25 is new.
    EXPECT_EQ(report.grid()[23 * kScreenWidth + 78].character, 'a');
    EXPECT_EQ(report.grid()[23 * kScreenWidth + 79].character, 'b');
    EXPECT_EQ(rowText(report.grid(), 25), "c");
    EXPECT_EQ(rowText(report.grid(), 1), "S");
    report.write("\n");
    EXPECT_EQ(rowText(report.grid(), 24), "c");
    EXPECT_EQ(report.cursor().column, 2);  // a line feed alone keeps the column
}

TEST(ReportText, ACursorOutsideTheGridStartsAtItsEdge) {
    ReportText report(Grid{}, {40, 90});
    EXPECT_EQ(report.cursor().row, 25);
    EXPECT_EQ(report.cursor().column, 81);
    report.write("z");
    EXPECT_EQ(rowText(report.grid(), 25), "z");
}

}  // namespace
}  // namespace brumeda::host
