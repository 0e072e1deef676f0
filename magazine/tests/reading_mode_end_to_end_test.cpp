// The built program in its reading mode (BRUMEDA_LECTURA=1) in a pseudo-terminal: each screen's reading
// text written whole on a cleared terminal, the cursor resting at row 1, column 1, the same screens after
// the same keys as without the mode; the size notice and a report the same way; redirected output as
// without the mode.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "magazine/tests/reading_capture.hpp"
#include "terminal/tests/end_to_end_support.hpp"
#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::magazine {
namespace {

using namespace std::chrono_literals;
using terminal::testing::kPatience;
using terminal::testing::PtyTerminal;
using testing::asShown;
using testing::holdsFrameCharacter;
using testing::readingAfter;
using testing::rowsOf;
using testing::shownText;

const std::string kProgram = BRUMEDA_PROGRAM;
const std::string kProbe = BRUMEDA_PROBE;
const std::string kReading = "BRUMEDA_LECTURA=1";

bool showsLines(PtyTerminal& terminal, const std::vector<std::string>& lines) {
    return testing::showsReading(terminal, lines, kPatience);
}

TEST(ReadingModeEndToEnd, AWalkThroughTheIssueReadsEachScreenWholeWithTheCursorAtTheTop) {
    using namespace scripted::keys;
    using namespace console::scan;
    PtyTerminal::Options options;
    options.environment = {kReading};
    PtyTerminal terminal(kProgram, {}, options);
    struct Step {
        const char* name;
        const char* typed;
        std::vector<std::uint8_t> tap;
    };
    const std::vector<Step> walk = {
        {"title", "", {}},
        {"menu", "a", tap(kA)},
        {"F1", "\x1bOP", tap(kF1)},
        {"F1 again", "\x1bOP", tap(kF1)},
        {"F2", "\x1bOQ", tap(kF2)},
        {"F3", "\x1bOR", tap(kF3)},
        {"Escape", "\x1b", tap(kEscape)},
        {"F2 to the menu", "\x1bOQ", tap(kF2)},
        {"farewell", "\x1b[15~", tap(kF5)},
    };
    std::vector<std::vector<std::uint8_t>> taps;
    std::vector<std::string> last;
    for (const Step& step : walk) {
        SCOPED_TRACE(step.name);
        if (!step.tap.empty()) taps.push_back(step.tap);
        terminal.type(step.typed);
        last = readingAfter(taps);
        ASSERT_TRUE(showsLines(terminal, last)) << shownText(terminal);
        EXPECT_EQ(terminal.cursorColumn(), 1);
        EXPECT_TRUE(terminal.cursorVisible());
        EXPECT_FALSE(holdsFrameCharacter(rowsOf(terminal)));
    }
    EXPECT_EQ(last.front(), "Gracias a...");

    // Each screen was written once, after clearing the terminal: a screen reader hears it once.
    std::size_t clears = 0;
    for (std::size_t at = 0; (at = terminal.output().find("\x1b[H\x1b[2J", at)) != std::string::npos; ++at)
        ++clears;
    EXPECT_EQ(clears, walk.size());

    const std::optional<int> status = terminal.waitForExit(kPatience);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(rowsOf(terminal), asShown(last, terminal.rows())) << "the farewell stays";
    EXPECT_EQ(terminal.cursorRow(), static_cast<int>(last.size()) + 1) << "the shell's prompt comes below it";
    EXPECT_EQ(terminal.cursorColumn(), 1);
    EXPECT_EQ(terminal::testing::leftUndone(terminal), "");
}

TEST(ReadingModeEndToEnd, TheSizeNoticeIsPlainTextWithTheCursorAtTheTop) {
    PtyTerminal::Options options;
    options.rows = 15;
    options.environment = {kReading};
    PtyTerminal terminal(kProgram, {}, options);
    ASSERT_TRUE(terminal.waitForText("Agrande la ventana", kPatience)) << shownText(terminal);
    terminal.pumpUntil([&] { return terminal.cursorRow() == 1; }, kPatience);
    EXPECT_EQ(terminal.cursorRow(), 1);
    EXPECT_EQ(terminal.cursorColumn(), 1);
    EXPECT_FALSE(holdsFrameCharacter(rowsOf(terminal)));

    // Made large enough, the title comes back as its reading text.
    terminal.resize(25, 80);
    EXPECT_TRUE(showsLines(terminal, readingAfter({}))) << shownText(terminal);
}

TEST(ReadingModeEndToEnd, AReportIsWrittenAloneOnAClearedTerminalAndTheShellFollowsIt) {
    PtyTerminal::Options options;
    options.environment = {kReading};
    PtyTerminal terminal(kProbe, {"report"}, options);
    ASSERT_TRUE(terminal.waitForText("Hit any key to return to system", kPatience)) << shownText(terminal);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.cursorRow() == 1 && terminal.cursorColumn() == 1; },
                                   kPatience));
    EXPECT_EQ(terminal.rowText(1).find("Illegal function call"), 0u) << shownText(terminal);
    EXPECT_EQ(terminal.rowText(3).find("Hit any key to return to system"), 0u) << shownText(terminal);
    EXPECT_FALSE(holdsFrameCharacter(rowsOf(terminal)));
    // The report drops the keys typed during its brief pause: typed until one lands after it.
    std::optional<int> status;
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         !status && std::chrono::steady_clock::now() < deadline;) {
        terminal.type("a");
        status = terminal.waitForExit(250ms);
    }
    ASSERT_EQ(status, 1);
    EXPECT_EQ(terminal.cursorRow(), 4) << "the shell's prompt follows the report: " << shownText(terminal);
    EXPECT_EQ(terminal::testing::leftUndone(terminal), "");
}

// Redirected standard output is the same text with or without the mode, and nothing is drawn on the
// terminal in either.
TEST(ReadingModeEndToEnd, RedirectedOutputIsAsWithoutTheMode) {
    std::string outputs[2];
    for (int reading = 0; reading < 2; ++reading) {
        SCOPED_TRACE(reading ? "reading mode" : "without it");
        const terminal::testing::TempFile output;
        PtyTerminal::Options options;
        if (reading) options.environment = {kReading};
        options.standardOutput = output.path();
        PtyTerminal terminal(kProgram, {}, options);
        auto printed = [&](const char* text) {
            return terminal.pumpUntil(
                [&] {
                    return terminal::testing::fileContents(output.path()).find(text) != std::string::npos;
                },
                kPatience);
        };
        ASSERT_TRUE(printed("Libertad"));
        terminal.type("a");
        ASSERT_TRUE(printed("Opciones"));
        terminal.type("\x1b[15~");
        ASSERT_TRUE(terminal.waitForExit(kPatience).has_value());
        outputs[reading] = terminal::testing::fileContents(output.path());
        EXPECT_EQ(terminal.rowText(1).find_first_not_of(' '), std::string::npos);
    }
    EXPECT_NE(outputs[0].find("Gracias a"), std::string::npos);
    EXPECT_EQ(outputs[1], outputs[0]);
}

}  // namespace
}  // namespace brumeda::magazine
