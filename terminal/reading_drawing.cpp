#include "terminal/reading_drawing.hpp"

namespace brumeda::terminal {

namespace {
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";
static_assert(kReadingClear.starts_with(kClear));
// DECSC / DECRC: the place a text piece ended, kept while the cursor rests at row 1, column 1.
constexpr std::string_view kSavePlace =
    "\x1b"
    "7";
constexpr std::string_view kRestorePlace =
    "\x1b"
    "8";
}  // namespace

std::string readingScreen(const std::vector<std::string>& lines) {
    std::string out(kReadingClear);
    out += "\x1b[H";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i];
    }
    out += kReadingCursorRest;
    return out;
}

std::string readingTextPiece(std::string_view utf8, bool first) {
    std::string out(first ? kClear : kRestorePlace);
    // A report begins with a line end, meant to leave the screen's last line: on a cleared terminal it
    // would only push the text down.
    if (first)
        while (!utf8.empty() && (utf8.front() == '\r' || utf8.front() == '\n')) utf8.remove_prefix(1);
    out += utf8;
    out += kSavePlace;
    out += kReadingCursorRest;
    return out;
}

std::string readingEnd(std::size_t lineCount, bool afterText) {
    if (afterText) return std::string(kRestorePlace);
    return "\x1b[" + std::to_string(lineCount + 1) + ";1H";
}

}  // namespace brumeda::terminal
