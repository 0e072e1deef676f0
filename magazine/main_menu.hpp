// The main menu: the four chapters and the exit inside the magazine's box.
#pragma once

#include "magazine/characters.hpp"
#include "magazine/colours.hpp"
#include "magazine/frame.hpp"
#include "magazine/screen_script.hpp"

namespace brumeda::magazine {

// A text padded with blanks to N characters, at compile time.
template <std::size_t N>
consteval FixedText<N> padRight(std::string_view text) {
    // A throw in a consteval function stops the build, so an overlong text never reaches the
    // screen. Size is counted in bytes, which is why accented texts pass through cp437 first, at
    // one byte a letter.
    if (text.size() > N) throw "text too long for its field";
    FixedText<N> row;
    row.bytes.fill(' ');
    for (std::size_t i = 0; i < text.size(); ++i) row.bytes[i] = text[i];
    return row;
}

namespace menu_text {
inline constexpr auto kOptionsHeading = padRight<74>("Opciones :");
// Entry 0 is the label for F1 and entry 4 for F5, but as text only: where a key leads is set in
// kTransitions, so the two must change together.
inline constexpr FixedText<74> kOptions[] = {
    padRight<74>("F1 - Editorial"),
    padRight<74>(cp437<"F2 - Introducción a la ideología Anarquista">),
    padRight<74>(cp437<"F3 - Breve biográfia sobre Ilvano Strekov">),
    padRight<74>("F4 - Paro de 36 horas del 26 y 27 de Septiembre del '96"),
    padRight<74>(cp437<"F5 - Salir de Brúmeda Tolvenaria">),
};
inline constexpr std::string_view kVerticalAndThreeBlanks = cp437<"║   ">;
inline constexpr auto kHighlightBlanks = padRight<76>("");
inline constexpr auto kMottoLead = padRight<23>(cp437<"║">);
inline constexpr auto kMotto = padRight<55>("     -=[LA UTOPIA AL PODER]=-");
inline constexpr auto kLastRowBlanks = padRight<58>("");
inline constexpr std::string_view kLastRowEnd = cp437<"                   ║">;
// Starting at column 60, 20 characters end at column 79, in line with the right edge of the other
// rows.
static_assert(kLastRowEnd.size() == 20);
}  // namespace menu_text

// The runner checks for events after each statement, so adding or reordering calls on b also moves
// the indices that locationOf reports.
inline constexpr auto kMainMenuStatements = fitScript([] {
    using namespace menu_text;
    using frame::kVertical;
    ScriptBuilder<128, 64> b;
    auto frameColour = [&] { b.setColour(kFrameColour.foreground, kFrameColour.background); };
    auto textColour = [&] { b.setColour(kTextColour.foreground, kTextColour.background); };
    // Expects the frame colour to be current, because the left edge is printed before a colour is
    // set, and leaves it current again. The 74 characters of text fill columns 5 to 78.
    auto textRow = [&](int row, std::string_view text) {
        b.locate(row, 1);
        b.print(kVerticalAndThreeBlanks);
        b.locate(row, 5);
        textColour();
        b.print(text);
        b.locate(row, 79);
        frameColour();
        b.print(kVertical);
    };
    auto emptyRow = [&](int row) {
        b.locate(row, 1);
        b.print(frame::kEmptyRow.view());
    };

    frameColour();
    b.clear();
    // The runner prints its stored string wherever a text holds a double quote; this statement
    // fills it, so it goes ahead of the prints.
    b.setQuoteString();
    frame::drawHeader(b);
    b.locate(4, 1);
    b.print(frame::kVerticalAndBlank);
    b.locate(4, 3);
    b.setColour(kHighlightColour.foreground, kHighlightColour.background);
    b.print(kHighlightBlanks.view());
    b.locate(4, 79);
    frameColour();
    b.print(kVertical);
    textRow(5, kOptionsHeading.view());
    emptyRow(6);
    for (int option = 0; option < 5; ++option) {
        // Options land on rows 7, 9, 11, 13 and 15, each with an empty row below.
        const int row = 7 + 2 * option;
        textRow(row, kOptions[option].view());
        emptyRow(row + 1);
    }
    for (int row : {17, 18, 19}) emptyRow(row);
    b.locate(20, 1);
    b.print(kMottoLead.view());
    b.locate(20, 24);
    textColour();
    b.print(kMotto.view());
    b.locate(20, 79);
    frameColour();
    b.print(kVertical);
    b.locate(21, 1);
    textColour();
    b.print(frame::kEmptyRow.view());
    b.locate(22, 1);
    frameColour();
    b.print(kVertical);
    b.locate(22, 2);
    textColour();
    b.print(kLastRowBlanks.view());
    b.locate(22, 60);
    frameColour();
    b.print(kLastRowEnd);
    b.locate(23, 1);
    b.print(frame::kBottomRow.view());
    return b;
});

}  // namespace brumeda::magazine
