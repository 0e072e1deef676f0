// The bytes of the terminal controls the renderer draws with, and their sizes: cursor moves, colour
// changes, erases and repeats. Pure; the renderer chooses by these sizes, and the tests' recomputation of its
// strategy counts with them. The tests' lower bound does not: it counts the least any output must send.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/cell_attribute.hpp"
#include "console/grid.hpp"
#include "host/cell_look.hpp"

namespace brumeda::terminal {

// A few control bytes built without allocating. The longest (an SGR with a reset, two RGB colours and
// blink) takes 43.
class ControlBytes {
public:
    ControlBytes() = default;
    explicit ControlBytes(std::string_view text) { add(text); }

    void add(std::string_view text) {
        for (char c : text)
            if (size_ < sizeof bytes_) bytes_[size_++] = c;
    }
    void addNumber(int n) {
        if (size_ + 11u > sizeof bytes_) return;
        size_ =
            static_cast<std::uint8_t>(std::to_chars(bytes_ + size_, bytes_ + sizeof bytes_, n).ptr - bytes_);
    }
    void add(const ControlBytes& more) {
        add(more.view());
        added_ = static_cast<std::uint8_t>(added_ + more.added_);
    }
    // A line feed the terminal's output processing sends as CR LF: one byte more on the wire.
    void addReturningLineFeed() {
        add("\n");
        ++added_;
    }
    // The bytes written, and the bytes the terminal receives: what a choice between controls weighs.
    std::size_t size() const { return size_; }
    std::size_t cost() const { return std::size_t{size_} + added_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {bytes_, size_}; }
    void appendTo(std::string& out) const { out.append(bytes_, size_); }

private:
    char bytes_[64];
    std::uint8_t size_ = 0;
    std::uint8_t added_ = 0;
};

// Column 1 of the next row: CR LF, or LF alone where the terminal's output processing turns LF into
// CR LF (OPOST and ONLCR, as a terminal's line discipline usually has them). The terminal receives CR LF
// either way.
inline ControlBytes nextLine(bool lineFeedReturns) {
    ControlBytes bytes;
    if (lineFeedReturns)
        bytes.addReturningLineFeed();
    else
        bytes.add("\r\n");
    return bytes;
}

// CSI [n] final, with a parameter of 1 left out (it is the default).
inline ControlBytes controlSequence(int n, char final) {
    ControlBytes bytes("\x1b[");
    if (n != 1) bytes.addNumber(n);
    bytes.add(std::string_view(&final, 1));
    return bytes;
}

// Erase `count` cells from the cursor in the pen's background (ECH); the cursor stays.
inline ControlBytes eraseCharacters(int count) { return controlSequence(count, 'X'); }
// The character printed last, printed `count` times more from the cursor on (REP).
inline ControlBytes repeatLast(int count) { return controlSequence(count, 'b'); }
// Erase from the cursor to the end of its row, past the grid too (EL); the cursor stays.
inline constexpr std::string_view kEraseLine = "\x1b[K";
// Erase the whole terminal (ED 2). Terminals differ on whether it homes the cursor.
inline constexpr std::string_view kEraseDisplay = "\x1b[2J";

// Where the terminal's cursor is, 1-based, as far as it is known. Writing the last column leaves the
// column to the terminal (80 on an 80-column terminal, 81 on a wider one) but the row known.
struct CursorState {
    bool rowKnown = false;
    bool columnKnown = false;
    int row = 1;
    int column = 1;

    static CursorState at(int row, int column) { return CursorState{true, true, row, column}; }
    bool isAt(int r, int c) const { return rowKnown && columnKnown && row == r && column == c; }
};

// One part of a cursor move: a CSI with a count or position (`final` A, B, C, D, G, d), `count` CRs or
// BSs, `count` new rows (CR LF), or nothing.
struct MovePart {
    char final = 0;
    int count = 0;

    // The bytes the terminal receives for it.
    std::size_t cost() const {
        switch (final) {
            case 0:
                return 0;
            case '\r':
            case '\b':
                return static_cast<std::size_t>(count);
            case '\n':
                return 2 * static_cast<std::size_t>(count);
            default:
                return count == 1 ? 3 : count < 10 ? 4 : count < 100 ? 5 : 6;
        }
    }
    void appendTo(ControlBytes& bytes, bool lineFeedReturns) const {
        switch (final) {
            case 0:
                return;
            case '\r':
            case '\b':
                for (int k = 0; k < count; ++k) bytes.add(std::string_view(&final, 1));
                return;
            case '\n':
                for (int k = 0; k < count; ++k) bytes.add(nextLine(lineFeedReturns));
                return;
            default:
                bytes.add(controlSequence(count, final));
        }
    }
};

// The cheapest bytes that put the cursor on `row`, `column` from `from`: an absolute move (CUP), or a
// vertical part (CUU, CUD, VPA, or CR LF per row) joined with a horizontal one (CR, BS, CUF, CUB, CHA).
// LF never stands for a plain move down: the terminal's output processing may return the carriage too.
// Candidates are weighed by their sizes; only the winner is built.
inline ControlBytes cheapestMove(const CursorState& from, int row, int column, bool lineFeedReturns = false) {
    auto digits = [](int n) -> std::size_t { return n < 10 ? 1 : n < 100 ? 2 : 3; };
    std::size_t best = row == 1 && column == 1 ? 3
                       : column == 1           ? 3 + digits(row)
                                               : 4 + digits(row) + digits(column);
    MovePart bestParts[3];
    bool absolute = true;
    auto consider = [&](MovePart a, MovePart b, MovePart c = {}) {
        const std::size_t cost = a.cost() + b.cost() + c.cost();
        if (cost >= best) return;
        best = cost;
        bestParts[0] = a;
        bestParts[1] = b;
        bestParts[2] = c;
        absolute = false;
    };
    if (from.rowKnown) {
        // Horizontal parts after `vertical`, from a column that is `startColumn` (0 when unknown).
        auto horizontals = [&](MovePart vertical, int startColumn) {
            if (startColumn == column) consider(vertical, {});
            if (column == 1) consider(vertical, {'\r', 1});
            consider(vertical, {'G', column});
            if (startColumn != 0 && column > startColumn) consider(vertical, {'C', column - startColumn});
            if (startColumn != 0 && column < startColumn) {
                consider(vertical, {'D', startColumn - column});
                if (startColumn - column <= 3) consider(vertical, {'\b', startColumn - column});
            }
            if (column > 1) consider(vertical, {'\r', 1}, {'C', column - 1});
        };
        const int startColumn = from.columnKnown ? from.column : 0;
        if (row == from.row) {
            horizontals({}, startColumn);
        } else {
            horizontals(row > from.row ? MovePart{'B', row - from.row} : MovePart{'A', from.row - row},
                        startColumn);
            horizontals({'d', row}, startColumn);
        }
        // Down a row or three by CR LF, which lands on column 1.
        if (row > from.row && row - from.row <= 3) {
            const MovePart lines{'\n', row - from.row};
            if (column == 1)
                consider(lines, {});
            else
                consider(lines, {'C', column - 1});
        }
    }
    ControlBytes bytes;
    if (absolute) {
        bytes.add("\x1b[");
        if (row != 1 || column != 1) bytes.addNumber(row);
        if (column != 1) {
            bytes.add(";");
            bytes.addNumber(column);
        }
        bytes.add("H");
        return bytes;
    }
    for (const MovePart& part : bestParts) part.appendTo(bytes, lineFeedReturns);
    return bytes;
}

// The terminal's SGR state as far as it is known; colour -1 is the terminal's default.
struct Pen {
    bool known = false;
    int foreground = -1;
    int background = -1;
    bool blink = false;
};

// The SGR that makes `pen` draw `cell` (empty when it already does), and `pen` updated. A space needs only
// its background; an unknown pen starts with a reset.
inline ControlBytes penChange(Pen& pen, const console::Cell& cell, bool trueColour) {
    using namespace console;
    using host::showsOnlyBackground;
    ControlBytes parameters;
    auto add = [&parameters](int n) {
        if (!parameters.empty()) parameters.add(";");
        parameters.addNumber(n);
    };
    auto addColour = [&](int selector, int colour) {
        if (!trueColour) {
            add(selector == 38 ? (colour < 8 ? 30 : 90) + ansiColourIndex(colour & 7)
                               : 40 + ansiColourIndex(colour));
            return;
        }
        const std::uint32_t rgb = kPaletteRgb[colour];
        add(selector);
        add(2);
        add(static_cast<int>((rgb >> 16) & 0xFF));
        add(static_cast<int>((rgb >> 8) & 0xFF));
        add(static_cast<int>(rgb & 0xFF));
    };
    const bool visibleGlyph = !showsOnlyBackground(cell.character);
    const int foreground = attributeForeground(cell.attribute);
    const int background = attributeBackground(cell.attribute);
    const bool blink = attributeBlinks(cell.attribute);
    // Most cells need no change at all.
    if (pen.known && pen.background == background &&
        (!visibleGlyph || (pen.foreground == foreground && pen.blink == blink)))
        return parameters;
    if (!pen.known) {
        add(0);
        pen = Pen{true, -1, -1, false};
    }
    if (visibleGlyph && pen.foreground != foreground) {
        addColour(38, foreground);
        pen.foreground = foreground;
    }
    if (pen.background != background) {
        addColour(48, background);
        pen.background = background;
    }
    if (visibleGlyph && pen.blink != blink) {
        add(blink ? 5 : 25);
        pen.blink = blink;
    }
    if (parameters.empty()) return parameters;
    ControlBytes sgr("\x1b[");
    sgr.add(parameters);
    sgr.add("m");
    return sgr;
}

}  // namespace brumeda::terminal
