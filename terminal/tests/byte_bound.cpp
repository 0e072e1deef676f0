#include "terminal/tests/byte_bound.hpp"

#include <algorithm>
#include <bitset>
#include <vector>

#include "console/cp437.hpp"
#include "host/cell_look.hpp"

namespace brumeda::terminal::testing {

using namespace console;
using namespace host;

namespace {

std::size_t glyphBytes(const Cell& cell) { return utf8Glyph(cell.character).size; }

// The renderer's strategy, recomputed: its cheapest way onto cell `index` of `row`: a move, or rewriting the
// cells before it on the same row (from the cursor, or from column 1 after a CR or CR LF), counting their
// glyphs only.
std::size_t arrival(const CursorState& cursor, int row, int index, const Cell* now) {
    if (cursor.isAt(row, index + 1)) return 0;
    std::size_t best = cheapestMove(cursor, row, index + 1).cost();
    auto rewrite = [&](std::size_t lead, int start) {
        std::size_t bytes = lead;
        for (int k = start; k < index && bytes < best; ++k) bytes += glyphBytes(now[k]);
        best = std::min(best, bytes);
    };
    if (cursor.rowKnown && cursor.row == row) {
        if (cursor.columnKnown && cursor.column < index + 1) rewrite(0, cursor.column - 1);
        rewrite(1, 0);
    } else if (cursor.rowKnown && cursor.row + 1 == row) {
        rewrite(2, 0);
    }
    return best;
}

std::size_t diffCost(const Grid* shown, const Grid& back, StrategyState& state, bool trueColour) {
    std::size_t bytes = 0;
    for (int row = 1; row <= kScreenHeight; ++row) {
        const Cell* now = back.data() + (row - 1) * kScreenWidth;
        const Cell* before = shown ? shown->data() + (row - 1) * kScreenWidth : nullptr;
        bool changed[kScreenWidth];
        for (int i = 0; i < kScreenWidth; ++i) changed[i] = !before || !looksAlike(before[i], now[i]);
        for (int i = 0; i < kScreenWidth;) {
            if (!changed[i]) {
                ++i;
                continue;
            }
            bytes += arrival(state.cursor, row, i, now);
            bytes += penChange(state.pen, now[i], trueColour).size();
            if (!showsOnlyBackground(now[i].character)) {
                bytes += glyphBytes(now[i]);
                state.cursor = i + 1 == kScreenWidth ? CursorState{true, false, row, kScreenWidth}
                                                     : CursorState::at(row, i + 2);
                ++i;
                continue;
            }
            // A stretch of blanks in one background, up to the last that changed: written as spaces, or
            // erased (ECH; EL when the rest of the row is blank in the background around the grid).
            const int background = attributeBackground(now[i].attribute);
            int last = i;
            int end = i;
            while (end + 1 < kScreenWidth && showsOnlyBackground(now[end + 1].character) &&
                   attributeBackground(now[end + 1].attribute) == background) {
                ++end;
                if (changed[end]) last = end;
            }
            const int count = last - i + 1;
            std::size_t erase = eraseCharacters(count).size();
            if (end + 1 == kScreenWidth && background == state.outside)
                erase = std::min(erase, kEraseLine.size());
            if (erase < static_cast<std::size_t>(count)) {
                bytes += erase;
                state.cursor = CursorState::at(row, i + 1);
            } else {
                bytes += static_cast<std::size_t>(count);
                state.cursor = last + 1 == kScreenWidth ? CursorState{true, false, row, kScreenWidth}
                                                        : CursorState::at(row, last + 2);
            }
            i = last + 1;
        }
    }
    return bytes;
}

}  // namespace

std::size_t strategyCost(const Frame* front, const Frame& back, StrategyState& state, bool trueColour) {
    if (!back.touched) return 0;
    const bool cleared = front ? back.clearCount != front->clearCount : back.clearCount != 0;
    const int clearBackground = attributeBackground(back.clearAttribute);
    // With one ED: the pen's background, the ED, then what differs from the blank terminal.
    auto byErase = [&](StrategyState& s) {
        Grid blank;
        blank.fill(Cell{' ', back.clearAttribute});
        std::size_t bytes = penChange(s.pen, blank[0], trueColour).size() + kEraseDisplay.size();
        s.cursor = CursorState{};
        s.outside = clearBackground;
        return bytes + diffCost(&blank, back.cells, s, trueColour);
    };
    const bool mustErase = cleared && state.outside != clearBackground;
    const bool mayErase = back.clearCount != 0 && (cleared || state.outside == clearBackground);
    if (mustErase) return byErase(state);
    StrategyState byDiff = state;
    const std::size_t diff = diffCost(front ? &front->cells : nullptr, back.cells, byDiff, trueColour);
    if (mayErase) {
        StrategyState erased = state;
        const std::size_t bytes = byErase(erased);
        if (bytes < diff) {
            state = erased;
            return bytes;
        }
    }
    state = byDiff;
    return diff;
}

namespace {

// The shortest erase: CSI K, CSI J or CSI X.
constexpr std::size_t kShortestErase = 3;
// The shortest SGR that sets a colour (CSI 3n m, CSI 4n m; the RGB forms are longer), and the shortest that
// sets blink alone (CSI 5 m).
constexpr std::size_t kShortestColourChange = 5;
constexpr std::size_t kShortestBlinkChange = 4;
// The shortest control that puts the cursor on a row it does not know: CSI H, CSI d or CSI f.
constexpr std::size_t kShortestAbsoluteMove = 3;

bool visible(const Cell& cell) { return !showsOnlyBackground(cell.character); }

// The least a REP (CSI n b) over `span` cells is counted at: its own bytes less one, the byte it may save
// a piece by leaving the cursor where the piece begins (charged there as a control would be).
std::size_t repeatCharge(int span) { return controlSequence(span, 'b').size() - 1; }

// The least the final writes of one row's changed cells of one look take, those cells at `columns`
// (ascending): each printed for `glyph` bytes, or a stretch of them written by one REP, which writes every
// cell between too. Each REP gives one pen and one character, so the cells it finally writes have one
// look. `least` is the least of all; `leastWithPrint` the least where one of them at least is printed.
// A cell marked in `leads` is followed by a cell that another write must reach (for a blank, a piece; for
// a glyph, a glyph of another character in its piece): printing it brings the cursor there, but after a
// REP that finally writes it the cell after is written later, by a write the cursor reaches by a control
// (a print or REP over the marked cell would write it last). A REP ending on it may bring the cursor there
// instead: that is the byte repeatCharge leaves out.
struct WriterCost {
    std::size_t least = 0;
    std::size_t leastWithPrint = 0;
};

WriterCost finalWriters(const std::vector<int>& columns, std::size_t glyph,
                        const std::vector<bool>* leads = nullptr) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1) / 4;
    const std::size_t m = columns.size();
    std::vector<std::size_t> noPrint(m + 1, kNone), withPrint(m + 1, kNone);
    noPrint[0] = 0;
    for (std::size_t j = 1; j <= m; ++j) {
        withPrint[j] = std::min(noPrint[j - 1], withPrint[j - 1]) + glyph;
        std::size_t ledOver = 0;  // marked blanks among i..j
        for (std::size_t i = j; i >= 1; --i) {
            if (leads && (*leads)[i - 1]) ++ledOver;
            const std::size_t rep = repeatCharge(columns[j - 1] - columns[i - 1] + 1) + ledOver;
            noPrint[j] = std::min(noPrint[j], noPrint[i - 1] + rep);
            withPrint[j] = std::min(withPrint[j], withPrint[i - 1] + rep);
        }
    }
    return {std::min(noPrint[m], withPrint[m]), withPrint[m]};
}

// One row's changed cells of one look (visible glyphs), or its changed blanks of one background.
struct CellGroup {
    int row;
    std::uint8_t character;
    int key;  // the attribute of a glyph, the background of a blank
    std::vector<int> columns;
    std::vector<bool> leads;  // for blanks: followed by a piece
};

CellGroup& groupOf(std::vector<CellGroup>& groups, int row, std::uint8_t character, int key) {
    for (CellGroup& group : groups)
        if (group.row == row && group.character == character && group.key == key) return group;
    return groups.emplace_back(CellGroup{row, character, key, {}, {}});
}

void addToGroup(std::vector<CellGroup>& groups, int row, std::uint8_t character, int key, int column) {
    CellGroup& group = groupOf(groups, row, character, key);
    group.columns.push_back(column);
    group.leads.push_back(false);
}

}  // namespace

// Every term counts bytes of one kind that any correct output must send, and no byte is counted twice:
// the final prints of changed cells, erases, cursor controls and prints of cells that did not change,
// SGR. A "piece" is a stretch of adjacent changed glyphs (not spaces) on a row in one attribute.
//
// Drawing afresh (ED, then every glyph) is one of the outputs this counts, not an alternative to it: its
// ED is an erase in one background and the cells it redraws come on top of those that changed.
std::size_t byteLowerBound(const Frame* front, const Frame& back, LowerBoundState& state) {
    if (!back.touched) return 0;
    const bool known = front != nullptr && front->touched;
    const bool cleared = known ? back.clearCount != front->clearCount : back.clearCount != 0;
    const int clearBackground = attributeBackground(back.clearAttribute);
    const int outside = known ? state.outside : -1;
    // The terminal may be larger than the grid: only an erase reaches the area around it, whose size is
    // not known, so a clear in a new background takes one erase in that background at least.
    const bool mustErase = cleared && outside != clearBackground;
    state.outside = cleared ? clearBackground : outside;

    std::vector<CellGroup> glyphGroups;
    std::vector<CellGroup> blankGroups;  // the character is left 0: a REP of any blank gives the background
    // Changed spaces, and pieces just after a changed space, by row and background.
    std::size_t blanks[kScreenHeight][8] = {};
    std::size_t afterBlank[kScreenHeight][8] = {};
    std::size_t afterUnchanged = 0;       // pieces at column 1 or just after a cell that did not change
    std::size_t afterOtherAttribute = 0;  // pieces just after a changed glyph in another attribute
    std::size_t pieces = 0;
    std::bitset<256> attributes;  // of the changed glyphs
    std::bitset<8> blankBackgrounds;
    if (mustErase) blankBackgrounds.set(static_cast<std::size_t>(clearBackground));
    for (int row = 0; row < kScreenHeight; ++row) {
        const Cell* now = back.cells.data() + row * kScreenWidth;
        const Cell* before = known ? front->cells.data() + row * kScreenWidth : nullptr;
        auto changed = [&](int i) { return before == nullptr || !looksAlike(before[i], now[i]); };
        for (int i = 0; i < kScreenWidth; ++i) {
            if (!changed(i)) continue;
            if (!visible(now[i])) {
                const int background = attributeBackground(now[i].attribute);
                ++blanks[row][background];
                blankBackgrounds.set(static_cast<std::size_t>(background));
                addToGroup(blankGroups, row, 0, background, i);
                continue;
            }
            addToGroup(glyphGroups, row, now[i].character, now[i].attribute, i);
            attributes.set(now[i].attribute);
            if (i > 0 && changed(i - 1) && visible(now[i - 1]) && now[i - 1].attribute == now[i].attribute &&
                now[i - 1].character != now[i].character)
                groupOf(glyphGroups, row, now[i - 1].character, now[i - 1].attribute).leads.back() = true;
            if (i > 0 && changed(i - 1) && visible(now[i - 1]) && now[i - 1].attribute == now[i].attribute)
                continue;
            ++pieces;
            // A REP may run over an unchanged cell of the piece's look into the piece: no byte of its own.
            if (i > 0 && !changed(i - 1) && lookOf(now[i - 1]) == lookOf(now[i])) continue;
            if (i == 0 || !changed(i - 1))
                ++afterUnchanged;
            else if (!visible(now[i - 1])) {
                ++afterBlank[row][attributeBackground(now[i - 1].attribute)];
                // The blank just before, the last of its group so far.
                groupOf(blankGroups, row, 0, attributeBackground(now[i - 1].attribute)).leads.back() = true;
            } else
                ++afterOtherAttribute;
        }
    }

    // A changed glyph is shown only by a final write of it: a print (its UTF-8 bytes) or a REP (see
    // finalWriters). A REP repeats the last character printed, so a character written by REP is printed
    // somewhere too: in a final write counted here, or in another print, of which one byte may be counted
    // below as a way to reach a piece. Only the character the terminal printed last before this output
    // may go without (with a known front, whichever that was).
    std::size_t glyphs = 0;
    std::size_t spared = 0;  // the most the character printed last before this output can spare
    std::bitset<256> characters;
    for (const CellGroup& group : glyphGroups) characters.set(group.character);
    for (std::size_t character = 0; character < 256; ++character) {
        if (!characters[character]) continue;
        const std::size_t glyph = utf8Glyph(static_cast<std::uint8_t>(character)).size;
        std::size_t least = 0;
        std::size_t extraForPrint = glyph - 1;
        for (const CellGroup& group : glyphGroups) {
            if (group.character != character) continue;
            const WriterCost cost = finalWriters(group.columns, glyph, &group.leads);
            least += cost.least;
            extraForPrint = std::min(extraForPrint, cost.leastWithPrint - cost.least);
        }
        glyphs += least + extraForPrint;
        spared = std::max(spared, extraForPrint);
    }
    if (known) glyphs -= spared;

    // The first write into a piece is at its first cell (the cells before it on the row are not the
    // piece's) unless the cursor already stood inside it, which only the output's first write can find, or
    // a REP runs into it over an unchanged cell of its look (not counted). The cursor got there by a
    // cursor control (1 byte at least: CR, BS, LF, HT), by printing the cell before (1 byte at least), by
    // a REP ending there (its byte is charged in finalWriters), or, after a glyph in another attribute, by
    // writing that glyph and then changing the pen. After an unchanged cell or at column 1 that is a byte
    // not counted elsewhere.
    std::size_t bytes = glyphs + afterUnchanged;

    // A changed space is printed (1 byte), written by a REP of a blank, or erased in its background. The
    // erases: ECH and EL (3 bytes at least) reach one row; ED (3 bytes at least) reaches whole rows (CSI J
    // from the cursor's row down, CSI 1J down to it, CSI 2J all of them; the cursor's own row may be only
    // partly erased). Per background and row, then: either every changed space of the row is printed or
    // repeated (and that also brings the cursor to the piece after it), or one erase at least reaches the
    // row, after which a piece after a space is reached by a control or by writing that space again, 1 byte
    // each; the erase is the row's own ECH or EL, or an ED that the background pays once for all the rows
    // it reaches.
    //
    // An ED also blanks what did not change on the rows it reaches wholly: a glyph there (a "spoiled" one)
    // is written again after it. Only glyphs are counted that no piece follows (printing them is not the
    // byte that reaches a piece) and whose look no changed glyph of their row has (no REP counted above
    // writes them). Each such glyph is then printed after the ED (its UTF-8 bytes) or repeated (a REP, 3
    // bytes, of which 1 may be a piece's byte counted above; the print of the character it repeats may
    // serve REPs on other rows): min(its bytes, 2), and two of them on a row more. A character some changed
    // glyph has may have one print counted above but for a byte (the print a REP of it needs): 1 byte less
    // for each such character (or, where that is more, only the glyphs of characters no changed glyph has).
    // Rows reached by EDs of two backgrounds are written again once, so the rewriting is counted for one
    // background only: the one where it weighs most.
    std::size_t spoiled[kScreenHeight] = {};
    std::size_t spoiledApart[kScreenHeight] = {};  // by glyphs of characters no changed glyph has
    std::bitset<256> sharedCharacters;             // of spoiled glyphs, that changed glyphs have too
    if (known) {
        // Per look of such glyphs on a row: its bytes (min(UTF-8 bytes, 2)), first and last column.
        struct Spoiled {
            CellLook look;
            std::size_t bytes;
            int first;
            int last;
            bool apart;
        };
        for (int row = 0; row < kScreenHeight; ++row) {
            const Cell* now = back.cells.data() + row * kScreenWidth;
            const Cell* before = front->cells.data() + row * kScreenWidth;
            auto changed = [&](int i) { return !looksAlike(before[i], now[i]); };
            std::vector<CellLook> changedLooks;
            for (int i = 0; i < kScreenWidth; ++i)
                if (changed(i) && visible(now[i])) changedLooks.push_back(lookOf(now[i]));
            std::vector<Spoiled> found;
            for (int i = 0; i < kScreenWidth; ++i) {
                if (changed(i) || !visible(now[i])) continue;
                if (i + 1 < kScreenWidth && changed(i + 1) && visible(now[i + 1])) continue;
                const CellLook look = lookOf(now[i]);
                if (std::find(changedLooks.begin(), changedLooks.end(), look) != changedLooks.end()) continue;
                auto same = std::find_if(found.begin(), found.end(),
                                         [&](const Spoiled& s) { return s.look == look; });
                if (same != found.end()) {
                    same->last = i;
                    continue;
                }
                const bool apart = !characters[now[i].character];
                if (!apart) sharedCharacters.set(now[i].character);
                found.push_back({look, std::min<std::size_t>(glyphBytes(now[i]), 2), i, i, apart});
            }
            // One such glyph, or two: two of different looks take two writes; two of one look, two writes
            // or one REP over both (its count at least their distance; 1 of its bytes may be counted above).
            for (std::size_t x = 0; x < found.size(); ++x) {
                std::size_t most = found[x].bytes;
                if (found[x].last > found[x].first)
                    most = std::max(most, std::min(2 * found[x].bytes,
                                                   repeatLast(found[x].last - found[x].first).size() - 1));
                spoiled[row] = std::max(spoiled[row], most);
                if (found[x].apart) spoiledApart[row] = std::max(spoiledApart[row], most);
                for (std::size_t y = x + 1; y < found.size(); ++y) {
                    const std::size_t both = found[x].bytes + found[y].bytes;
                    spoiled[row] = std::max(spoiled[row], both);
                    if (found[x].apart && found[y].apart)
                        spoiledApart[row] = std::max(spoiledApart[row], both);
                }
            }
        }
    }
    const std::size_t sharedPrints = sharedCharacters.count();
    std::size_t written[kScreenHeight][8] = {};
    for (const CellGroup& group : blankGroups)
        written[group.row][group.key] += finalWriters(group.columns, 1, &group.leads).least;
    std::size_t blankBytes = 0;
    std::size_t mostSpoiled = 0;  // the most the rewriting after EDs adds to one background's bytes
    for (std::size_t background = 0; background < 8; ++background) {
        const bool forced = mustErase && static_cast<int>(background) == clearBackground;
        // A row's bytes when no ED reaches it, and when one does.
        std::size_t alone[kScreenHeight];
        std::size_t reached[kScreenHeight];
        std::size_t aloneSum = 0;
        std::size_t leastRowErase = kShortestErase;  // a forced erase that is a row's ECH or EL
        for (int row = 0; row < kScreenHeight; ++row) {
            reached[row] = afterBlank[row][background];
            alone[row] = blanks[row][background] == 0
                             ? 0
                             : std::min({blanks[row][background], written[row][background],
                                         kShortestErase + reached[row]});
            aloneSum += alone[row];
            leastRowErase = std::min(leastRowErase, kShortestErase + reached[row] - alone[row]);
        }
        if (!forced && blankBackgrounds[background] == false) continue;
        // The EDs that matter: one reaching rows [0, top] (row `top` maybe in part), one reaching rows
        // [bottom, last] (row `bottom` maybe in part), both, or one reaching all rows wholly. Counted
        // without the rewriting (`plain`) and with it (`spoilt`).
        std::size_t plain = forced ? aloneSum + leastRowErase : aloneSum;
        std::size_t spoilt = plain;
        // Sums over rows [0, k) of what a row takes reached and alone, and of its rewriting.
        std::size_t reachedBefore[kScreenHeight + 1] = {}, aloneBefore[kScreenHeight + 1] = {};
        std::size_t spoiledBefore[kScreenHeight + 1] = {}, apartBefore[kScreenHeight + 1] = {};
        for (int row = 0; row < kScreenHeight; ++row) {
            reachedBefore[row + 1] = reachedBefore[row] + reached[row];
            aloneBefore[row + 1] = aloneBefore[row] + alone[row];
            spoiledBefore[row + 1] = spoiledBefore[row] + spoiled[row];
            apartBefore[row + 1] = apartBefore[row] + spoiledApart[row];
        }
        // Rows [0, top] and [bottom, last] reached (top < bottom); rewritten: all of them when `whole`,
        // else those but rows `top` and `bottom`.
        auto weigh = [&](std::size_t eds, int top, int bottom, bool whole) {
            const std::size_t bytes = eds * kShortestErase + reachedBefore[top + 1] +
                                      (aloneBefore[bottom] - aloneBefore[top + 1]) +
                                      (reachedBefore[kScreenHeight] - reachedBefore[bottom]);
            auto outside = [&](const std::size_t* sums) {
                if (whole) return sums[kScreenHeight];
                return sums[std::max(top, 0)] + sums[kScreenHeight] -
                       sums[std::min(bottom + 1, kScreenHeight)];
            };
            const std::size_t rewriting = outside(spoiledBefore);
            const std::size_t shared =
                std::max(outside(apartBefore), rewriting > sharedPrints ? rewriting - sharedPrints : 0);
            plain = std::min(plain, bytes);
            spoilt = std::min(spoilt, bytes + shared);
        };
        constexpr int kNoRow = -1;
        constexpr int kPastRows = kScreenHeight;
        weigh(1, kScreenHeight - 1, kPastRows, true);
        for (int top = 0; top < kScreenHeight; ++top) weigh(1, top, kPastRows, false);
        for (int bottom = 0; bottom < kScreenHeight; ++bottom) weigh(1, kNoRow, bottom, false);
        // (Two that overlap cost more than one ED for all rows: their rows spared rewriting save 2 bytes at
        // most, the second ED costs 3.)
        for (int top = 0; top < kScreenHeight; ++top)
            for (int bottom = top + 1; bottom < kScreenHeight; ++bottom) weigh(2, top, bottom, false);
        blankBytes += plain;
        mostSpoiled = std::max(mostSpoiled, spoilt - plain);
    }
    bytes += blankBytes + mostSpoiled;

    // Colours. An SGR leaves one pen, so each pen the changed cells need takes an SGR of its own, but the
    // one the terminal may have already: a glyph's attribute, and for spaces a background no needed
    // glyph has. After a glyph in another attribute a piece takes such an SGR or 1 byte of cursor
    // control or printing: with `changes` SGRs needed anyway, the rest of those pieces take 1 byte each.
    std::bitset<8> glyphBackgrounds;
    bool blinks = false;
    for (std::size_t attribute = 0; attribute < 256; ++attribute)
        if (attributes[attribute]) {
            glyphBackgrounds.set(
                static_cast<std::size_t>(attributeBackground(static_cast<CellAttribute>(attribute))));
            blinks = blinks || attributeBlinks(static_cast<CellAttribute>(attribute));
        }
    std::size_t pens = attributes.count() + (blankBackgrounds & ~glyphBackgrounds).count();
    const std::size_t changes = known && pens > 0 ? pens - 1 : pens;
    bytes += changes * (blinks ? kShortestBlinkChange : kShortestColourChange);
    if (afterOtherAttribute > changes) bytes += afterOtherAttribute - changes;

    if (pieces > 0) {
        if (known) {
            // The piece the cursor may stand in already: its byte above need not be sent.
            bytes -= 1;
        } else {
            // A cursor whose position is unknown needs an absolute move before anything is printed where
            // it belongs; 1 byte of it may be counted above.
            bytes += kShortestAbsoluteMove - 1;
        }
    }
    return bytes;
}

}  // namespace brumeda::terminal::testing
