/*
 * Applies the scripts' screen operations to a grid of cells, a cursor and a current attribute, and
 * sends bells, redirected text, printer echo and errors out through the services object. The
 * public operations pass through beginOperation, which raises the revision, and setColour and
 * locate check their arguments before it. print sends text either to the grid or to redirected
 * output, which keeps a column of its own. Rows 1 to 24 scroll while row 25 stays in place, and a
 * cursor column of 81 means that the row is full and the wrap is still to come.
 */
#include "console/text_screen.hpp"

#include <algorithm>

#include "console/message_table.hpp"

namespace brumeda::console {

namespace {

// Arguments arrive as the scripts pass them; anything outside 0-255 is already an error.
bool inByteRange(std::optional<int> value) { return !value || (*value >= 0 && *value <= 255); }

}  // namespace

// The start position is clamped into the screen, so a row of 0 becomes 1. The echo flag comes by
// reference because it can be switched later; print looks at it anew for each text.
TextScreen::TextScreen(ScreenServices& services, CursorPosition start, bool outputRedirected,
                       const bool& printerEcho)
    : services_(services),
      printerEcho_(printerEcho),
      outputRedirected_(outputRedirected),
      cursorRow_(std::clamp(start.row, 1, kScreenHeight)),
      cursorColumn_(std::clamp(start.column, 1, kScreenWidth)) {
    // Row 25 does not scroll, so a start there moves to row 24 and owes one scroll. It is only
    // noted here, because construction must leave the display as it was found.
    if (cursorRow_ == kScreenHeight) {
        cursorRow_ = kScrollBottom;
        scrollPending_ = true;
    }
}

// A form feed inside a print calls clear, which comes through here again, so one print can raise
// the revision twice. Compare revisions for equality; do not read them as a count of calls.
void TextScreen::beginOperation() {
    // Every operation reaches here once its arguments are checked, before it changes anything.
    ++revision_;
    // The first operation completes the display's set-up: from here the terminal's cursor is hidden.
    if (touched_) return;
    touched_ = true;
    cursorShown_ = false;
    // This scroll fills its new row with the attribute from before the operation, since setColour
    // changes the pen only after this returns.
    if (scrollPending_) {
        scrollPending_ = false;
        scrollUp();
    }
}

// Both rows count from 1 and are included: fill(24, 24) covers the cells from index 1840 up to,
// but not including, 1920.
void TextScreen::fill(int firstRow, int lastRow) {
    std::fill(grid_.begin() + (firstRow - 1) * kScreenWidth, grid_.begin() + lastRow * kScreenWidth,
              Cell{' ', attribute_});
}

void TextScreen::scrollUp() {
    // Rows 2 to 24 move to rows 1 to 23. The ranges overlap, which a forward copy allows because
    // the destination starts before the source. Row 25 begins at index 1920, where the copied
    // range ends.
    std::copy(grid_.begin() + kScreenWidth, grid_.begin() + kScrollBottom * kScreenWidth, grid_.begin());
    fill(kScrollBottom, kScrollBottom);
}

void TextScreen::clear() {
    beginOperation();
    fill(1, kScreenHeight);
    cursorRow_ = 1;
    cursorColumn_ = 1;
    ++clearCount_;
    // Keeps the colour of this clear, which a later setColour does not alter.
    clearAttribute_ = attribute_;
}

void TextScreen::setColour(std::optional<int> foreground, std::optional<int> background,
                           std::optional<int> border) {
    if (!foreground && !background && !border) services_.raiseError(message::kIllegalFunctionCall);
    // This check catches negative values, which the upper limits below let through; a foreground
    // of 40 passes here and fails there. The checks have no return of their own and depend on
    // raiseError not coming back.
    if (!inByteRange(foreground) || !inByteRange(background) || !inByteRange(border))
        services_.raiseError(message::kIllegalFunctionCall);
    if ((foreground && *foreground > 31) || (background && *background > 15) || (border && *border > 15))
        services_.raiseError(message::kIllegalFunctionCall);
    beginOperation();  // only now: a failing operation changes nothing
    if (foreground) foreground_ = *foreground;
    if (background) background_ = *background;
    // Recomputed from both stored settings, so changing one keeps the other in full, including the
    // foreground's bit 16.
    attribute_ = makeAttribute(foreground_, background_);
}

void TextScreen::locate(std::optional<int> row, std::optional<int> column) {
    if (!inByteRange(row) || !inByteRange(column)) services_.raiseError(message::kIllegalFunctionCall);
    if ((row && (*row < 1 || *row > kScreenHeight)) || (column && (*column < 1 || *column > kScreenWidth)))
        services_.raiseError(message::kIllegalFunctionCall);
    beginOperation();
    // A row given alone keeps a waiting column of 81, so the next character goes to the row below
    // the one named here.
    if (row) cursorRow_ = *row;
    if (column) cursorColumn_ = *column;
}

// The one place where the display's cursor goes to a new row for a wrap, the fit rule or a line
// end in the text, so the printer hears of them all from here.
void TextScreen::lineEnd() {
    echoLineEnd();
    cursorColumn_ = 1;
    if (cursorRow_ == kScreenHeight) {
        cursorRow_ = kScrollBottom;
        scrollUp();
    } else if (cursorRow_ == kScrollBottom) {
        scrollUp();
    } else {
        ++cursorRow_;
    }
}

void TextScreen::put(std::uint8_t character) {
    // The controls the screen acts on reach the printer as they are; CR and LF as the line end they make.
    const bool control = character == 7 || character == 9 || character == 11 || character == 12 ||
                         (character >= 28 && character <= 31);
    if (control) echoCharacter(static_cast<char>(character));
    switch (character) {
        case 7:
            services_.bell();
            return;
        case 9: {
            // The printer gets the tab itself, not the blanks it makes on the screen.
            const bool echoing = echoing_;
            echoing_ = false;
            // The loop writes at least one blank, so a tab at column 9 goes on to 17. At column 81
            // the first blank wraps, and the tab ends at column 9 of the new row.
            do put(' ');
            while ((cursorColumn_ - 1) % 8 != 0);
            echoing_ = echoing;
            return;
        }
        case 10:
        case 13:
            lineEnd();
            return;
        case 11:
            cursorRow_ = 1;
            cursorColumn_ = 1;
            return;
        case 12:
            clear();
            return;
        case 28:
            // Stops at column 80 without wrapping, and leaves a waiting 81 as it is.
            if (cursorColumn_ < kScreenWidth) ++cursorColumn_;
            return;
        case 29:
            // A waiting 81 counts as column 80, so moving left from it gives 79.
            cursorColumn_ = std::min(cursorColumn_, kScreenWidth);
            if (cursorColumn_ > 1) --cursorColumn_;
            return;
        case 30:
            // Row 25 is outside the vertical moves: up does nothing there, and down stops at row
            // 24.
            if (cursorRow_ > 1 && cursorRow_ <= kScrollBottom) --cursorRow_;
            return;
        case 31:
            if (cursorRow_ < kScrollBottom) ++cursorRow_;
            return;
        default:
            break;
    }
    // The wrap waits until a character needs the next row; a line end after a full row therefore
    // moves down once, not twice.
    if (cursorColumn_ > kScreenWidth) lineEnd();
    echoCharacter(static_cast<char>(character));
    at(cursorRow_, cursorColumn_) = Cell{character, attribute_};
    ++cursorColumn_;
}

void TextScreen::print(std::string_view text, bool withLineEnd) {
    beginOperation();
    echoBuffer_.clear();
    // Text is gathered while this is set and goes to the printer in one call at the end, after the
    // screen or output has changed.
    echoing_ = printerEcho_;
    if (outputRedirected_)
        printRedirected(text, withLineEnd);
    else
        printToDisplay(text, withLineEnd);
    echoing_ = false;
    if (printerEcho_ && !echoBuffer_.empty()) services_.echoToPrinter(echoBuffer_);
}

void TextScreen::printToDisplay(std::string_view text, bool withLineEnd) {
    const int room = kScreenWidth - (cursorColumn_ - 1);
    // The length counts every byte, control codes included. At column 1 no line end is made, as it
    // would only leave an empty row.
    if (static_cast<int>(text.size()) > room && cursorColumn_ > 1) lineEnd();
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
    // control codes.
    const bool plain =
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    // The room is worked out again because the line end above may have moved the cursor to column
    // 1. Only a text longer than 80 still fails here, and it goes through put, which wraps it.
    if (plain && !text.empty() && static_cast<int>(text.size()) <= kScreenWidth - (cursorColumn_ - 1)) {
        // The usual case: one run of cells straight into the grid.
        Cell* first = &at(cursorRow_, cursorColumn_);
        for (std::size_t i = 0; i < text.size(); ++i)
            first[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute_};
        cursorColumn_ += static_cast<int>(text.size());
        if (echoing_) echoBuffer_ += text;
    } else {
        for (char c : text) put(static_cast<std::uint8_t>(c));
    }
    if (withLineEnd) lineEnd();
}

// Follows the same fit and wrap rules with redirectedColumn_, leaving the grid and cursor alone.
// Controls other than CR and LF are passed on unchanged and take a column each; CR followed by LF
// makes two line ends.
void TextScreen::printRedirected(std::string_view text, bool withLineEnd) {
    std::string out;
    out.reserve(text.size() + 8);
    auto newLine = [&] {
        out += "\r\n";
        echoLineEnd();
        redirectedColumn_ = 1;
    };
    const int room = kScreenWidth - (redirectedColumn_ - 1);
    if (static_cast<int>(text.size()) > room && redirectedColumn_ > 1) newLine();
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            newLine();
            continue;
        }
        if (redirectedColumn_ > kScreenWidth) newLine();
        out += c;
        echoCharacter(c);
        ++redirectedColumn_;
    }
    if (withLineEnd) newLine();
    // The whole print goes out in one write, and an empty text without a line end writes nothing.
    if (!out.empty()) services_.writeRedirected(out);
}

}  // namespace brumeda::console
