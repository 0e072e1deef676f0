#include "terminal/renderer.hpp"

#include "console/text_screen.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "console/cp437.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// A cell whose glyph is a space shows only its background: its foreground and blink cannot be seen.
bool isBlank(std::uint8_t code) {
    return kCp437ToUnicode[code] == u' ';
}

bool looksAlike(const Cell& a, const Cell& b) {
    if (kCp437ToUnicode[a.character] != kCp437ToUnicode[b.character]) return false;
    if (attributeBackground(a.attribute) != attributeBackground(b.attribute)) return false;
    return isBlank(a.character) || (a.attribute & 0x8F) == (b.attribute & 0x8F);
}

// No redraw after an erase takes fewer bytes than the erase and every visible glyph.
std::size_t leastAfterErase(const Frame& back) {
    std::size_t bytes = 4;
    for (const Cell& cell : back.cells)
        if (!isBlank(cell.character)) bytes += utf8Glyph(cell.character).size;
    return bytes;
}

std::size_t digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

void appendNumber(std::string& out, int n) {
    char text[12];
    auto result = std::to_chars(text, text + sizeof text, n);
    out.append(text, result.ptr);
}

// The parameters of one SGR sequence, built without allocating. The longest (reset, two RGB colours and
// blink) takes 40 characters.
class SgrParameters {
  public:
    void add(int n) {
        if (size_ + 5 > sizeof text_) return;
        if (size_ != 0) text_[size_++] = ';';
        size_ = static_cast<std::size_t>(std::to_chars(text_ + size_, text_ + sizeof text_, n).ptr - text_);
    }
    void addRgb(int selector, std::uint32_t rgb) {
        add(selector);
        add(2);
        add(static_cast<int>((rgb >> 16) & 0xFF));
        add(static_cast<int>((rgb >> 8) & 0xFF));
        add(static_cast<int>(rgb & 0xFF));
    }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {text_, size_}; }

  private:
    char text_[64];
    std::size_t size_ = 0;
};

// A cursor control sequence: CSI [first[;second]] final, with a first of 1 and no second omitted.
struct ControlSequence {
    char final;
    int first;
    int second = 0;

    std::size_t size() const {
        if (second != 0) return 4 + digits(first) + digits(second);
        return first > 1 ? 3 + digits(first) : 3;
    }
    void append(std::string& out) const {
        out += "\x1b[";
        if (second != 0) {
            appendNumber(out, first);
            out += ';';
            appendNumber(out, second);
        } else if (first > 1) {
            appendNumber(out, first);
        }
        out += final;
    }
};

ControlSequence cheapestMove(const Renderer::Position& from, int row, int column) {
    ControlSequence best = column == 1 ? ControlSequence{'H', row} : ControlSequence{'H', row, column};
    if (!from.known) return best;
    auto consider = [&best](ControlSequence candidate) {
        if (candidate.size() < best.size()) best = candidate;
    };
    if (row == from.row) {
        if (column > from.column) consider({'C', column - from.column});
        if (column < from.column) consider({'D', from.column - column});
        consider({'G', column});
    } else if (column == from.column) {
        consider(row > from.row ? ControlSequence{'B', row - from.row}
                                : ControlSequence{'A', from.row - row});
        consider({'d', row});
    }
    return best;
}

}  // namespace

// Draws into one output string, keeping the renderer's idea of the terminal's pen and cursor up to date.
class Renderer::Painter {
  public:
    Painter(std::string& out, Pen& pen, Position& cursor, bool trueColour)
        : out_(out), pen_(pen), cursor_(cursor), trueColour_(trueColour) {}

    // Blanks the whole terminal in `blank`'s background.
    void eraseDisplay(const Cell& blank) {
        changePen(pen_, blank, &out_);
        out_ += "\x1b[2J";
        // Terminals differ on whether an erase homes the cursor.
        cursor_.known = false;
    }

    void moveTo(int row, int column) {
        if (cursor_.known && cursor_.row == row && cursor_.column == column) return;
        cheapestMove(cursor_, row, column).append(out_);
        cursor_ = Position{true, row, column};
    }

    // `shown` is what the terminal shows on this row, null when unknown.
    void paintRow(int row, const Cell* shown, const Cell* back) {
        bool dirty[kScreenWidth];
        for (int i = 0; i < kScreenWidth; ++i) dirty[i] = shown == nullptr || !looksAlike(shown[i], back[i]);

        int i = 0;
        for (;;) {
            while (i < kScreenWidth && !dirty[i]) ++i;
            if (i == kScreenWidth) return;
            reach(row, i, back);
            if (isBlank(back[i].character)) {
                int erased = blankRunToErase(row, i, back, dirty);
                if (erased > 0) {
                    changePen(pen_, back[i], &out_);
                    ControlSequence{'X', erased}.append(out_);
                    i += erased;
                    continue;
                }
            }
            write(row, i, back[i]);
            ++i;
        }
    }

  private:
    // Appends (when `out` is given) the SGR that makes `pen` draw `cell`, and returns its size.
    std::size_t changePen(Pen& pen, const Cell& cell, std::string* out) const {
        SgrParameters parameters;
        Pen target = pen;
        if (!pen.known) {
            parameters.add(0);
            target = Pen{true, -1, -1, false};
        }
        const bool visibleGlyph = !isBlank(cell.character);
        const int foreground = attributeForeground(cell.attribute);
        const int background = attributeBackground(cell.attribute);
        const bool blink = attributeBlinks(cell.attribute);
        if (visibleGlyph && target.foreground != foreground) {
            if (trueColour_)
                parameters.addRgb(38, kPaletteRgb[foreground]);
            else
                parameters.add((foreground < 8 ? 30 : 90) + ansiColourIndex(foreground & 7));
            target.foreground = foreground;
        }
        if (target.background != background) {
            if (trueColour_)
                parameters.addRgb(48, kPaletteRgb[background]);
            else
                parameters.add(40 + ansiColourIndex(background));
            target.background = background;
        }
        if (visibleGlyph && target.blink != blink) {
            parameters.add(blink ? 5 : 25);
            target.blink = blink;
        }
        pen = target;
        if (parameters.empty()) return 0;
        if (out != nullptr) {
            *out += "\x1b[";
            *out += parameters.view();
            *out += 'm';
        }
        return parameters.view().size() + 3;
    }

    std::size_t penCost(const Cell& cell) const {
        Pen pen = pen_;
        return changePen(pen, cell, nullptr);
    }

    // Puts the cursor on cell `index` of `row`: by a move, or by rewriting the unchanged cells before it
    // when that is shorter.
    void reach(int row, int index, const Cell* back) {
        const int column = index + 1;
        if (cursor_.known && cursor_.row == row && cursor_.column == column) return;
        const std::size_t byMove = cheapestMove(cursor_, row, column).size() + penCost(back[index]);
        if (cursor_.known && cursor_.row == row && cursor_.column < column &&
            static_cast<std::size_t>(column - cursor_.column) < byMove) {
            Pen pen = pen_;
            std::size_t byRewrite = 0;
            for (int k = cursor_.column - 1; k < index && byRewrite < byMove; ++k)
                byRewrite += changePen(pen, back[k], nullptr) + utf8Glyph(back[k].character).size;
            byRewrite += changePen(pen, back[index], nullptr);
            if (byRewrite < byMove) {
                for (int k = cursor_.column - 1; k < index; ++k) write(row, k, back[k]);
                return;
            }
        }
        moveTo(row, column);
    }

    // How many cells from `index` (a blank that must be drawn) an ECH should erase, or 0 when writing
    // them is as short. The run covers blanks in the same background up to the last one that must change.
    int blankRunToErase(int row, int index, const Cell* back, const bool* dirty) const {
        const int background = attributeBackground(back[index].attribute);
        int last = index;
        for (int k = index + 1; k < kScreenWidth && isBlank(back[k].character) &&
                                attributeBackground(back[k].attribute) == background;
             ++k)
            if (dirty[k]) last = k;
        const int count = last - index + 1;
        int next = last + 1;
        while (next < kScreenWidth && !dirty[next]) ++next;
        // After an erase the cursor is still on `index`; after writing, just past the run.
        std::size_t byErase = ControlSequence{'X', count}.size();
        std::size_t byWrite = static_cast<std::size_t>(count);
        if (next < kScreenWidth) {
            byErase += cheapestMove(Position{true, row, index + 1}, row, next + 1).size();
            if (next > last + 1) byWrite += cheapestMove(Position{true, row, last + 2}, row, next + 1).size();
        }
        return byErase < byWrite ? count : 0;
    }

    void write(int row, int index, const Cell& cell) {
        changePen(pen_, cell, &out_);
        const Utf8Glyph& glyph = utf8Glyph(cell.character);
        out_.append(glyph.bytes.data(), glyph.size);
        // Past the last column the cursor's place depends on the terminal.
        if (index + 1 == kScreenWidth)
            cursor_.known = false;
        else
            cursor_ = Position{true, row, index + 2};
    }

    std::string& out_;
    Pen& pen_;
    Position& cursor_;
    const bool trueColour_;
};

Frame frameOf(const TextScreen& screen) {
    return Frame{screen.grid(),       screen.cursorRow(),      screen.cursorColumn(),
                 screen.clearCount(), screen.clearAttribute(), screen.touched()};
}

Renderer::Renderer(RenderOptions options) : options_(options) {}

void Renderer::render(const Frame& back, std::string& out) {
    if (!back.touched) return;
    const bool cleared = front_ ? back.clearCount != front_->clearCount : back.clearCount != 0;
    // A clear in the background the terminal already shows around the grid (the last clear drawn had it)
    // need not blank the terminal again: the cells that differ from what it shows may take fewer bytes.
    if (cleared && front_ && front_->clearCount != 0 &&
        attributeBackground(back.clearAttribute) == attributeBackground(front_->clearAttribute)) {
        const Pen pen = pen_;
        const Position cursor = cursor_;
        std::string byDiff;
        paint(back, false, byDiff);
        const Pen penAfterDiff = pen_;
        const Position cursorAfterDiff = cursor_;
        pen_ = pen;
        cursor_ = cursor;
        std::string byErase;
        if (byDiff.size() >= leastAfterErase(back)) paint(back, true, byErase);
        if (byErase.empty() || byDiff.size() < byErase.size()) {
            out += byDiff;
            pen_ = penAfterDiff;
            cursor_ = cursorAfterDiff;
        } else {
            out += byErase;
        }
    } else {
        paint(back, cleared, out);
    }
    front_ = back;
}

void Renderer::paint(const Frame& back, bool erase, std::string& out) {
    Painter painter(out, pen_, cursor_, options_.trueColour);
    const Grid* shown = front_ ? &front_->cells : nullptr;
    Grid blank;
    if (erase) {
        blank.fill(Cell{' ', back.clearAttribute});
        painter.eraseDisplay(blank[0]);
        shown = &blank;
    }
    for (int row = 1; row <= kScreenHeight; ++row) {
        const std::size_t offset = static_cast<std::size_t>(row - 1) * kScreenWidth;
        painter.paintRow(row, shown ? shown->data() + offset : nullptr, back.cells.data() + offset);
    }
}

void Renderer::invalidate() {
    front_.reset();
    pen_ = Pen{};
    cursor_ = Position{};
}

void Renderer::finish(const Frame& last, bool cursorAtLogical, std::string& out) {
    render(last, out);
    if (cursorAtLogical) {
        Painter painter(out, pen_, cursor_, options_.trueColour);
        painter.moveTo(std::clamp(last.cursorRow, 1, kScreenHeight),
                       std::clamp(last.cursorColumn, 1, kScreenWidth));
    }
    out += "\x1b[0m\x1b[?25h";
    pen_ = Pen{true, -1, -1, false};
}

void Renderer::beginModes(std::string& out) {
    out += "\x1b[?25l\x1b[?7l";
}

void Renderer::restoreModes(std::string& out) {
    out += "\x1b[?7h\x1b[?25h";
}

std::string renderDiff(const Frame* front, const Frame& back, RenderOptions options) {
    Renderer renderer(options);
    if (front != nullptr && front->touched) renderer.front_ = *front;
    std::string out;
    renderer.render(back, out);
    return out;
}

}  // namespace brumeda::terminal
