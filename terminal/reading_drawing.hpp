// The reading mode's bytes on a terminal: each screen, notice or report written whole as plain text,
// cleared first, and the cursor left at row 1, column 1, where braille displays and review cursors
// start. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brumeda::terminal {

// The cursor shown at row 1, column 1, after anything else written in the reading mode (the size notice).
inline constexpr std::string_view kReadingCursorRest = "\x1b[H\x1b[?25h";

// The terminal cleared, the cursor shown at row 2, column 1: how every reading screen begins. The
// cursor leaves row 1 with the clear, so a screen reader that speaks what is deleted from the cursor's
// line (BRLTTY's automatic speech) does not say the last screen's heading as it goes; the text then
// brings the cursor back to row 1, and the heading is heard as the line the cursor lands on.
inline constexpr std::string_view kReadingClear = "\x1b[0m\x1b[H\x1b[2J\x1b[2;1H\x1b[?25h";

// How long the cleared terminal is left before a new screen's text. Screen readers that speak the
// cursor's line when the cursor moves to another (BRLTTY's automatic speech) then see it on a blank row
// and hear the new screen's first line, its heading, whole when the cursor comes back to it, even where
// it is the same as the last screen's or differs in one character.
inline constexpr int kReadingBlankMs = 150;

// kReadingClear, `lines` written one a row from the top, the cursor shown at row 1, column 1.
std::string readingScreen(const std::vector<std::string>& lines);

// Text written after a reading screen (an error report, its prompt): the first piece clears the
// terminal, a later one goes on where the last ended; each leaves the cursor at row 1, column 1.
std::string readingTextPiece(std::string_view utf8, bool first);

// At the end: the cursor where what comes next (the shell's prompt) follows the text: the row below a
// screen's `lineCount` lines, or, when text pieces were written last (`afterText`), where they ended.
std::string readingEnd(std::size_t lineCount, bool afterText);

}  // namespace brumeda::terminal
