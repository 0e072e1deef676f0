// The frame all 19 article pages share, and drawArticlePage: the drawing steps of a page's script,
// generated at compile time from its ArticlePage.
#pragma once

#include <array>

#include "magazine/characters.hpp"
#include "magazine/colours.hpp"
#include "magazine/frame.hpp"
#include "magazine/issue_contents.hpp"
#include "magazine/screen_script.hpp"

namespace brumeda::magazine {

// The fixed-width pieces of a page's header and legend rows, assembled once at compile time.
struct PageRows {
    FixedText<13> labelField;    // "║ " and the label: columns 1-13
    FixedText<60> chapterField;  // chapter digit, " : ", the title, blanks: columns 14-73
    FixedText<6> pageField;      // "(", page digit, ")", two blanks, "║": columns 74-79
    FixedText<79> legendRow;     // "║", the legend at its column, "║"
};

constexpr PageRows composePageRows(const ArticlePage& page) {
    PageRows rows{};
    const std::string_view lead = cp437<"║ ">;
    auto copyInto = [](auto& field, std::size_t at, std::string_view text) {
        if (at + text.size() > field.bytes.size()) throw "text overflows its field";
        for (std::size_t i = 0; i < text.size(); ++i) field.bytes[at + i] = text[i];
    };
    if (page.label.size() != 11) throw "a chapter label has 11 characters";
    copyInto(rows.labelField, 0, lead);
    copyInto(rows.labelField, 2, page.label);

    rows.chapterField.bytes.fill(' ');
    rows.chapterField.bytes[0] = static_cast<char>('0' + page.chapter);
    copyInto(rows.chapterField, 1, " : ");
    if (page.title.size() > 56) throw "a chapter title has at most 56 characters";
    copyInto(rows.chapterField, 4, page.title);

    if (page.pageNumber < 1 || page.pageNumber > 8) throw "page numbers have one digit";
    rows.pageField.bytes = {'(', static_cast<char>('0' + page.pageNumber), ')', ' ', ' ', glyph::kVertical};

    rows.legendRow = boxRow<79>(glyph::kVertical, ' ', glyph::kVertical);
    if (page.legendColumn < 2 || page.legendColumn + page.legend.size() > 79)
        throw "legend outside the frame";
    copyInto(rows.legendRow, static_cast<std::size_t>(page.legendColumn - 1), page.legend);
    return rows;
}

// Kept in an array of static lifetime, so the views that drawArticlePage passes to print stay
// valid.
inline constexpr std::array<PageRows, 19> kPageRows = [] {
    std::array<PageRows, 19> rows{};
    for (std::size_t i = 0; i < 19; ++i) rows[i] = composePageRows(kArticlePages[i]);
    return rows;
}();

using PageScriptBuilder = ScriptBuilder<160, 160>;

// Builds the statements in the order they run: header, chapter row, empty row, body, closing rows.
// Position and colour carry over from one statement to the next, so moving a step can change how
// later ones look.
constexpr PageScriptBuilder drawArticlePage(const ArticlePage& page, const PageRows& rows) {
    PageScriptBuilder b;
    auto frameColour = [&] { b.setColour(kFrameColour.foreground, kFrameColour.background); };
    auto textColour = [&] { b.setColour(kTextColour.foreground, kTextColour.background); };

    b.clear();
    // Comes before the body text, whose double quotes are printed through it.
    b.setQuoteString();
    frameColour();
    frame::drawHeader(b);
    b.locate(4, 1);
    b.print(rows.labelField.view());
    b.locate(4, 14);
    textColour();
    b.print(rows.chapterField.view());
    b.locate(4, 74);
    frameColour();
    b.print(rows.pageField.view());
    b.locate(5, 1);
    b.print(frame::kEmptyRow.view());
    // Fifteen body lines, rows 6 to 20, taken from body[0] to body[14]. Each row switches to the
    // text colour and back, so the next row's left bar is drawn in the frame colour again.
    for (int row = 6; row <= 20; ++row) {
        b.locate(row, 1);
        // Marked once, after the cursor is placed and before anything of the body is printed.
        if (row == 6) b.mark(ScriptPoint::Body);
        b.print(frame::kVerticalAndBlank);
        b.locate(row, 3);
        textColour();
        b.print(page.body[static_cast<std::size_t>(row - 6)]);  // double quotes go through the quote string
        b.locate(row, 79);
        frameColour();
        b.print(frame::kVertical);
    }
    // Fills rows 21 to 23; the loop has left the frame colour set.
    frame::drawRows(b, 21, {frame::kSeparatorRow.view(), rows.legendRow.view(), frame::kBottomRow.view()});
    return b;
}

// Page `Page`'s script (0-based, in reading order), each at its own size.
template <std::size_t Page>
inline constexpr auto kPageStatements = fitScript([] {
    return drawArticlePage(kArticlePages[Page], kPageRows[Page]);
});

}  // namespace brumeda::magazine
