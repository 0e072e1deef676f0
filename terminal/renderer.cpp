#include "terminal/renderer.hpp"

#include <algorithm>
#include <string_view>

#include "console/cp437.hpp"
#include "host/cell_look.hpp"

namespace brumeda::terminal {

using namespace console;
using namespace host;

namespace {

// No redraw after an erase takes fewer bytes than the erase and every visible glyph.
std::size_t leastAfterErase(const Frame& back) {
    std::size_t bytes = kEraseDisplay.size();
    for (const Cell& cell : back.cells)
        if (!showsOnlyBackground(cell.character)) bytes += utf8Glyph(cell.character).size;
    return bytes;
}

}  // namespace

// Draws into one output string, keeping the renderer's idea of the terminal's pen, cursor and the
// background around the grid up to date.
class Renderer::Painter {
public:
    Painter(std::string& out, Pen& pen, CursorState& cursor, int& outside, RenderOptions options)
        : out_(out),
          pen_(pen),
          cursor_(cursor),
          outside_(outside),
          trueColour_(options.trueColour),
          lineFeedReturns_(options.lineFeedReturns),
          repeat_(options.repeat) {}

    // Blanks the whole terminal in `blank`'s background.
    void eraseDisplay(const Cell& blank) {
        penChange(pen_, blank, trueColour_).appendTo(out_);
        out_ += kEraseDisplay;
        cursor_ = CursorState{};
        outside_ = attributeBackground(blank.attribute);
    }

    void moveTo(int row, int column) {
        if (cursor_.isAt(row, column)) return;
        cheapestMove(cursor_, row, column, lineFeedReturns_).appendTo(out_);
        cursor_ = CursorState::at(row, column);
    }

    // `shown` is what the terminal shows on this row, null when unknown.
    void paintRow(int row, const Cell* shown, const Cell* back) {
        bool dirty[kScreenWidth];
        int lastDirty = -1;
        for (int i = 0; i < kScreenWidth; ++i) {
            dirty[i] = shown == nullptr || !looksAlike(shown[i], back[i]);
            if (dirty[i]) lastDirty = i;
        }
        int blankTail = kScreenWidth;
        while (blankTail > 0 && showsOnlyBackground(back[blankTail - 1].character) &&
               attributeBackground(back[blankTail - 1].attribute) == outside_)
            --blankTail;

        int i = 0;
        for (;;) {
            while (i < kScreenWidth && !dirty[i]) ++i;
            if (i == kScreenWidth) return;
            reach(row, i, back);
            if (showsOnlyBackground(back[i].character)) {
                if (erasesToEndOfRow(i, blankTail, lastDirty)) {
                    penChange(pen_, back[i], trueColour_).appendTo(out_);
                    out_ += kEraseLine;
                    return;
                }
                const int erased = blankRunToErase(row, i, back, dirty);
                if (erased > 0) {
                    penChange(pen_, back[i], trueColour_).appendTo(out_);
                    eraseCharacters(erased).appendTo(out_);
                    i += erased;
                    continue;
                }
            }
            write(row, i, back[i]);
            if (repeat_) i += repeatWritten(row, i, back, dirty);
            ++i;
        }
    }

private:
    std::size_t penCost(const Cell& cell) const {
        Pen pen = pen_;
        return penChange(pen, cell, trueColour_).size();
    }

    // Puts the cursor on cell `index` of `row`: by a move, or by rewriting the cells before it (from the
    // cursor, or from the start of the row after a CR or CR LF) when that is shorter.
    void reach(int row, int index, const Cell* back) {
        const int column = index + 1;
        if (cursor_.isAt(row, column)) return;
        const ControlBytes move = cheapestMove(cursor_, row, column, lineFeedReturns_);
        std::size_t best = move.cost() + penCost(back[index]);
        ControlBytes lead;
        int from = -1;
        auto tryRewrite = [&](const ControlBytes& prefix, int start) {
            // Every cell rewritten takes a byte at least.
            if (prefix.cost() + static_cast<std::size_t>(index - start) >= best) return;
            Pen pen = pen_;
            std::size_t bytes = prefix.cost();
            for (int k = start; k < index && bytes < best; ++k)
                bytes += penChange(pen, back[k], trueColour_).size() + utf8Glyph(back[k].character).size;
            bytes += penChange(pen, back[index], trueColour_).size();
            if (bytes < best) {
                best = bytes;
                lead = prefix;
                from = start;
            }
        };
        if (cursor_.rowKnown && cursor_.row == row) {
            if (cursor_.columnKnown && cursor_.column < column)
                tryRewrite(ControlBytes(), cursor_.column - 1);
            tryRewrite(ControlBytes("\r"), 0);
        } else if (cursor_.rowKnown && cursor_.row + 1 == row) {
            tryRewrite(nextLine(lineFeedReturns_), 0);
        }
        if (from < 0) {
            move.appendTo(out_);
            cursor_ = CursorState::at(row, column);
            return;
        }
        lead.appendTo(out_);
        cursor_ = CursorState::at(row, from + 1);
        for (int k = from; k < index; ++k) write(row, k, back[k]);
    }

    // Whether an EL from `index` (a blank that must be drawn) is the shortest way to finish the row: from
    // `blankTail` on every cell is a blank in the background around the grid, which EL also gives the
    // cells past the grid, and writing or ECH-erasing up to the last changed one takes more.
    static bool erasesToEndOfRow(int index, int blankTail, int lastDirty) {
        if (index < blankTail) return false;
        const int count = lastDirty - index + 1;
        return kEraseLine.size() < std::min<std::size_t>(count, eraseCharacters(count).size());
    }

    // How many cells from `index` (a blank that must be drawn) an ECH should erase, or 0 when writing
    // them is as short. The run covers blanks in the same background up to the last one that must change.
    int blankRunToErase(int row, int index, const Cell* back, const bool* dirty) const {
        const int background = attributeBackground(back[index].attribute);
        int last = index;
        for (int k = index + 1; k < kScreenWidth && showsOnlyBackground(back[k].character) &&
                                attributeBackground(back[k].attribute) == background;
             ++k)
            if (dirty[k]) last = k;
        const int count = last - index + 1;
        int next = last + 1;
        while (next < kScreenWidth && !dirty[next]) ++next;
        // After an erase the cursor is still on `index`; after writing, just past the run.
        std::size_t byErase = eraseCharacters(count).size();
        std::size_t byWrite = static_cast<std::size_t>(count);
        if (next < kScreenWidth) {
            byErase += cheapestMove(CursorState::at(row, index + 1), row, next + 1).cost();
            if (next > last + 1)
                byWrite += cheapestMove(CursorState::at(row, last + 2), row, next + 1).cost();
        }
        return byErase < byWrite ? count : 0;
    }

    void write(int row, int index, const Cell& cell) {
        penChange(pen_, cell, trueColour_).appendTo(out_);
        const Utf8Glyph& glyph = utf8Glyph(cell.character);
        out_.append(glyph.bytes.data(), glyph.size);
        // Past the last column the cursor's column depends on the terminal.
        if (index + 1 == kScreenWidth)
            cursor_ = CursorState{true, false, row, kScreenWidth};
        else
            cursor_ = CursorState::at(row, index + 2);
    }

    // After cell `index` was written: the same cell on the cells after it, up to the last of them that
    // must change, by one REP where that takes fewer bytes than writing them. How many cells it wrote.
    int repeatWritten(int row, int index, const Cell* back, const bool* dirty) {
        const Cell& written = back[index];
        const bool glyph = !showsOnlyBackground(written.character);
        auto same = [&](const Cell& cell) {
            return cell.character == written.character &&
                   (glyph ? cell.attribute == written.attribute
                          : attributeBackground(cell.attribute) == attributeBackground(written.attribute));
        };
        int last = index;
        for (int k = index + 1; k < kScreenWidth && same(back[k]); ++k)
            if (dirty[k]) last = k;
        const int count = last - index;
        if (count == 0) return 0;
        const ControlBytes repeat = repeatLast(count);
        if (repeat.size() >= static_cast<std::size_t>(count) * utf8Glyph(written.character).size) return 0;
        repeat.appendTo(out_);
        cursor_ = last + 1 == kScreenWidth ? CursorState{true, false, row, kScreenWidth}
                                           : CursorState::at(row, last + 2);
        return count;
    }

    std::string& out_;
    Pen& pen_;
    CursorState& cursor_;
    int& outside_;
    const bool trueColour_;
    const bool lineFeedReturns_;
    const bool repeat_;
};

Renderer::Renderer(RenderOptions options) : options_(options) {}

void Renderer::render(const Frame* shown, const Frame& back, std::string& out) {
    if (!back.touched) return;
    const bool cleared = shown ? back.clearCount != shown->clearCount : back.clearCount != 0;
    // A clear in the background the terminal already shows around the grid (the last clear drawn had it)
    // need not blank the terminal again: the cells that differ from what it shows may take fewer bytes.
    if (cleared && shown && outside_ == attributeBackground(back.clearAttribute)) {
        const Pen pen = pen_;
        const CursorState cursor = cursor_;
        std::string byDiff;
        paint(shown, back, false, byDiff);
        const Pen penAfterDiff = pen_;
        const CursorState cursorAfterDiff = cursor_;
        pen_ = pen;
        cursor_ = cursor;
        std::string byErase;
        if (byDiff.size() >= leastAfterErase(back)) paint(shown, back, true, byErase);
        if (byErase.empty() || byDiff.size() < byErase.size()) {
            out += byDiff;
            pen_ = penAfterDiff;
            cursor_ = cursorAfterDiff;
        } else {
            out += byErase;
        }
    } else {
        paint(shown, back, cleared, out);
    }
}

void Renderer::paint(const Frame* shown, const Frame& back, bool erase, std::string& out) {
    Painter painter(out, pen_, cursor_, outside_, options_);
    const Grid* before = shown ? &shown->cells : nullptr;
    Grid blank;
    if (erase) {
        blank.fill(Cell{' ', back.clearAttribute});
        painter.eraseDisplay(blank[0]);
        before = &blank;
    }
    for (int row = 1; row <= kScreenHeight; ++row) {
        const std::size_t offset = static_cast<std::size_t>(row - 1) * kScreenWidth;
        painter.paintRow(row, before ? before->data() + offset : nullptr, back.cells.data() + offset);
    }
}

void Renderer::invalidate() {
    pen_ = Pen{};
    cursor_ = CursorState{};
    outside_ = -1;
}

void Renderer::finish(const Frame* shown, const Frame& last, bool cursorAtLogical, std::string& out) {
    render(shown, last, out);
    if (cursorAtLogical) {
        Painter painter(out, pen_, cursor_, outside_, options_);
        painter.moveTo(std::clamp(last.cursorRow, 1, kScreenHeight),
                       std::clamp(last.cursorColumn, 1, kScreenWidth));
    }
}

std::string renderDiff(const Frame* front, const Frame& back, RenderOptions options) {
    Renderer renderer(options);
    if (front != nullptr && !front->touched) front = nullptr;
    // A terminal showing a cleared frame shows the clear's background around the grid too.
    if (front != nullptr && front->clearCount != 0)
        renderer.outside_ = attributeBackground(front->clearAttribute);
    std::string out;
    renderer.render(front, back, out);
    return out;
}

}  // namespace brumeda::terminal
