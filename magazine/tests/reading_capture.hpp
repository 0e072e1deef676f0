// The reading mode's screens on a terminal, for the end-to-end tests: what the terminal shows from its
// top, the reading text the same keys give on the scripted platform, and a frame's character anywhere.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host/reading_text.hpp"
#include "magazine/issue_contents.hpp"
#include "magazine/tests/screen_capture.hpp"
#include "terminal/tests/pty_harness.hpp"

namespace brumeda::magazine::testing {

// The terminal's rows, blanks at their ends dropped.
inline std::vector<std::string> rowsOf(const terminal::testing::PtyTerminal& terminal) {
    std::vector<std::string> rows;
    for (int row = 1; row <= terminal.rows(); ++row) {
        std::string text = terminal.rowText(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        rows.push_back(text);
    }
    return rows;
}

// Lines from the top of a terminal of `rows` rows, and blank rows below them.
inline std::vector<std::string> asShown(std::vector<std::string> lines, int rows) {
    lines.resize(static_cast<std::size_t>(rows));
    return lines;
}

// Whether a box-drawing or block character (U+2500-U+259F) is in any row.
inline bool holdsFrameCharacter(const std::vector<std::string>& rows) {
    for (const std::string& row : rows)
        for (std::size_t i = 0; i + 1 < row.size(); ++i)
            if (static_cast<unsigned char>(row[i]) == 0xE2 &&
                static_cast<unsigned char>(row[i + 1]) >= 0x94 &&
                static_cast<unsigned char>(row[i + 1]) <= 0x96)
                return true;
    return false;
}

// The reading text of the screen the magazine shows after these taps.
inline std::vector<std::string> readingAfter(const std::vector<std::vector<std::uint8_t>>& taps) {
    return host::readingLines(gridAfter(taps), kPagesPerChapter);
}

// Until the terminal shows `lines` from its top with the cursor on row 1, or `patience` passes.
inline bool showsReading(terminal::testing::PtyTerminal& terminal, const std::vector<std::string>& lines,
                         std::chrono::milliseconds patience) {
    const std::vector<std::string> expected = asShown(lines, terminal.rows());
    return terminal.pumpUntil([&] { return rowsOf(terminal) == expected && terminal.cursorRow() == 1; },
                              patience);
}

// The terminal's rows and cursor, for a failure's message.
inline std::string shownText(const terminal::testing::PtyTerminal& terminal) {
    std::string text;
    for (const std::string& row : rowsOf(terminal)) text += row + "|\n";
    return text + "cursor " + std::to_string(terminal.cursorRow()) + "," +
           std::to_string(terminal.cursorColumn());
}

}  // namespace brumeda::magazine::testing
