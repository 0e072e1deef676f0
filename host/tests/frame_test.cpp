// The frame a back end hands its display: the snapshot, the rows that changed, the revision it showed.
#include "host/frame.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>

#include "console/tests/console_fixture.hpp"
#include "host/tests/grid_with.hpp"

namespace brumeda::host {
namespace {

using console::testing::ConsoleUnderTest;
using testing::gridWith;

TEST(HostFrame, ChangedRowsSpanFromTheFirstToTheLastChangedCellOfEachRow) {
    struct Case {
        const char* name;
        Grid after;
        std::initializer_list<std::tuple<int, RowSpan>> spans;  // row, span; every other row unchanged
        std::uint32_t mask;
    };
    const Case cases[] = {
        {"nothing", gridWith({}), {}, 0},
        {"one cell", gridWith({{3, 10, Cell{'x', 0x07}}}), {{3, RowSpan{9, 9}}}, 1u << 2},
        {"the attribute alone", gridWith({{1, 1, Cell{' ', 0x17}}}), {{1, RowSpan{0, 0}}}, 1u},
        // A cell that looks the same (a space in another foreground) still changed: the grid is what is
        // handed over.
        {"a space's foreground", gridWith({{2, 5, Cell{' ', 0x04}}}), {{2, RowSpan{4, 4}}}, 1u << 1},
        {"the ends of a row",
         gridWith({{25, 1, Cell{'a', 0x07}}, {25, 80, Cell{'b', 0x07}}}),
         {{25, RowSpan{0, 79}}},
         1u << 24},
        {"two rows",
         gridWith({{4, 20, Cell{'a', 0x07}}, {4, 30, Cell{'b', 0x07}}, {12, 1, Cell{'c', 0x07}}}),
         {{4, RowSpan{19, 29}}, {12, RowSpan{0, 0}}},
         (1u << 3) | (1u << 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChangedRows changed = changedRows(Grid{}, c.after);
        std::array<RowSpan, kScreenHeight> expected{};
        for (const auto& [row, span] : c.spans) expected[static_cast<std::size_t>(row - 1)] = span;
        for (int row = 1; row <= kScreenHeight; ++row)
            EXPECT_EQ(changed.rows[static_cast<std::size_t>(row - 1)],
                      expected[static_cast<std::size_t>(row - 1)])
                << "row " << row;
        EXPECT_EQ(changed.mask(), c.mask);
        EXPECT_EQ(changed.any(), c.mask != 0);
        // From the grid to itself nothing changed, whichever grid it is.
        EXPECT_FALSE(changedRows(c.after, c.after).any());
    }
    const ChangedRows all = allRowsChanged();
    EXPECT_EQ(all.mask(), (1u << kScreenHeight) - 1);
    for (const RowSpan& span : all.rows) EXPECT_EQ(span, (RowSpan{0, kScreenWidth - 1}));
}

TEST(HostFrame, TheSnapshotIsTheScreensCellsCursorAndLastClear) {
    ConsoleUnderTest t;
    TextScreen& screen = t.screen();
    const Frame untouched = frameOf(screen);
    EXPECT_FALSE(untouched.touched);
    EXPECT_TRUE(untouched.cursorShown);

    screen.setColour(14, 1);
    screen.clear();
    screen.locate(7, 9);
    screen.print("hola", false);
    const Frame frame = frameOf(screen);
    EXPECT_TRUE(frame.touched);
    EXPECT_FALSE(frame.cursorShown);
    EXPECT_EQ(frame.cells, screen.grid());
    EXPECT_EQ(frame.cursorRow, 7);
    EXPECT_EQ(frame.cursorColumn, 13);
    EXPECT_EQ(frame.clearCount, 1u);
    EXPECT_EQ(frame.clearAttribute, 0x1E);
}

TEST(HostFrame, AShownRevisionIsCurrentUntilTheScreenChangesOrTheDisplayForgetsIt) {
    ConsoleUnderTest t;
    TextScreen& screen = t.screen();
    ShownRevision shown;
    EXPECT_FALSE(shown.current(screen));  // nothing shown yet, not even the untouched screen
    shown.shown(screen);
    EXPECT_TRUE(shown.current(screen));
    screen.locate(2, 2);  // the cursor alone
    EXPECT_FALSE(shown.current(screen));
    shown.shown(screen);
    EXPECT_TRUE(shown.current(screen));
    shown.forget();
    EXPECT_FALSE(shown.current(screen));
}

}  // namespace
}  // namespace brumeda::host
