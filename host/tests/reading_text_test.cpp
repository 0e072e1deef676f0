// A screen's reading text: small framed and unframed screens drawn from lines of text.
#include "host/reading_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/cp437.hpp"

namespace brumeda::host {
namespace {

using console::Grid;
using console::kScreenWidth;

constexpr std::array<int, 4> kPages = {4, 3, 4, 8};

// A grid whose rows 1, 2, ... hold these lines (UTF-8 of code page 437's glyphs, the ones below 32 too).
Grid screenOf(const std::vector<std::string>& rows) {
    Grid grid{};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::string& line = rows[row];
        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size() && column < kScreenWidth;) {
            const auto lead = static_cast<unsigned char>(line[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
            char32_t point = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
            for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (line[i + k] & 0x3F);
            i += length;
            int code = point >= 0x20 && point < 0x7F ? static_cast<int>(point) : -1;
            for (int c = 1; code < 0 && c < 256; ++c)
                if (console::kCp437ToUnicode[static_cast<std::size_t>(c)] == point) code = c;
            EXPECT_GE(code, 0) << line;
            grid[row * kScreenWidth + column++].character = static_cast<std::uint8_t>(code);
        }
    }
    return grid;
}

TEST(ReadingText, AChapterPageIsHeadedByItsChapterAndPageWithTheHintsLastAndNoMasthead) {
    const Grid page = screenOf({
        "╔══════════════════════╦══════════════════════╗",
        "║  B R U M E D A   X  ║  -=[Número 2]=-        ║",
        "╠══════════════════════╩══════════════════════╣",
        "║ Capitulo Nº3 : Una vida               (2)   ║",
        "║                                             ║",
        "║ Nació en   Odesa, en la calle               ║",
        "║ de los tilos.    (De El Eco, Nº 4)          ║",
        "╠═════════════════════════════════════════════╣",
        "║   F1-Seguir F2-Página anterior F3-Menú      ║",
        "╚═════════════════════════════════════════════╝",
    });
    EXPECT_EQ(readingLines(page, kPages), (std::vector<std::string>{
                                              "Capitulo número 3: Una vida, página 2 de 4",
                                              "Nació en Odesa, en la calle",
                                              "de los tilos. (De El Eco, número 4)",
                                              "F1: Seguir. F2: Página anterior. F3: Menú.",
                                          }));
    EXPECT_TRUE(readingText(page, kPages).starts_with("Capitulo número 3: Una vida, página 2 de 4\nNació"));
}

TEST(ReadingText, TheMenuIsHeadedByTheMastheadAndAnUnframedScreenReadsAsItStands) {
    const Grid menu = screenOf({
        "╔═══════════════════════════════╦═════════════════╗",
        "║  B R U M E D A   T O L V E N A R I A  ║ -=[Número 2]=- ║",
        "╠═══════════════════════════════╩═════════════════╣",
        "║   Opciones :                                     ║",
        "║   F1 - Editorial                                 ║",
        "║              -=[LA UTOPIA AL PODER]=-            ║",
        "╚══════════════════════════════════════════════════╝",
    });
    EXPECT_EQ(readingLines(menu, kPages),
              (std::vector<std::string>{"BRUMEDA TOLVENARIA", "Número 2", "Opciones :", "F1 - Editorial",
                                        "LA UTOPIA AL PODER"}));

    // Bands of blocks around the title are no text; the line between them is not a frame either.
    const Grid title = screenOf({
        "████████████████████",
        "",
        "      T O L V O    ",
        "        Nº2        ",
        "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀",
        "  un y o   ",
    });
    EXPECT_EQ(readingLines(title, kPages), (std::vector<std::string>{"TOLVO", "número 2", "un y o"}));
}

// One line inside a frame, read alone: what the cleaning does to the words.
TEST(ReadingText, WordsOfALine) {
    struct Case {
        const char* row;
        const char* read;
    } cases[] = {
        {"║ B R U M E D A   T O L V E N A R I A ║", "BRUMEDA TOLVENARIA"},
        {"║ a y o ║", "ayo"},                // three single letters spell a word
        {"║ a y b c ║", "aybc"},             // and so do four
        {"║ y o tambien ║", "y o tambien"},  // two are words of their own
        {"║ A B C-D E F ║", "A B C-D E F"},  // letters touching other marks are not spaced out
        {"║ Nº2 y Nº 7 ║", "número 2 y número 7"},
        {"║ UNº ║", "UNº"},
        {"║ 2 / Septiembre y 1/2 ║", "2, Septiembre y 1/2"},  // a slash between blanks is a pause // inside a
                                                              // word the sign stays
        {"║ -=[]=- ║", "-=[]=-"},                             // an ornament around nothing is what there is
        {"║ texto║más ║", "texto\nmás"},                      // a frame between words parts them
        {"║ ñ a ú É Ü ║", "ñaúÉÜ"},
        {"║ ♥ ◙ ☺ ║",
         "♥ ◙ ☺"},  // codes below 32 are glyphs too, never controls       // letters beyond ASCII too,
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& line : readingLines(screenOf({c.row}), kPages))
            joined += (joined.empty() ? "" : "\n") + line;
        EXPECT_EQ(joined, c.read) << c.row;
    }
}

TEST(ReadingText, AHeadingWithoutACountOrAChapterNumberIsNotTakenForOne) {
    struct Case {
        const char* heading;
        const char* first;
    } cases[] = {
        {"Capitulo Nº9 : Otra (1)", "Capitulo número 9: Otra, página 1"},  // no count for chapter 9
        {"Capitulo Nº0 : Otra (1)", "Capitulo número 0: Otra, página 1"},
        {"Sin número (1)", "BRUMEDA"},    // "número" with no digit after it
        {"Capitulo Nº1 (x)", "BRUMEDA"},  // the page is no number
        {"Capitulo Nº1 ()", "BRUMEDA"},
    };
    for (const Case& c : cases) {
        const Grid page = screenOf(
            {"╔════╗", "║ B R U M E D A ║", "╠════╣", std::string("║ ") + c.heading + " ║", "╚════╝"});
        EXPECT_EQ(readingLines(page, kPages).front(), c.first) << c.heading;
    }
}

TEST(ReadingText, AGridOfReadingLinesCarriesALongLineOnAtABlankAndStopsAtTheLastRow) {
    auto rowText = [](const Grid& grid, int row) {
        std::string codes;
        for (int column = 0; column < kScreenWidth; ++column)
            codes += static_cast<char>(grid[static_cast<std::size_t>(row * kScreenWidth + column)].character);
        while (!codes.empty() && codes.back() == ' ') codes.pop_back();
        return console::utf8FromCp437(codes);
    };
    const std::string word(30, 'a');
    const ReadingGrid laid =
        readingGrid({"página uno", word + " " + word + " " + word, std::string(90, 'b')});
    ASSERT_EQ(laid.rows, 5);
    EXPECT_EQ(rowText(laid.grid, 0), "página uno");
    EXPECT_EQ(rowText(laid.grid, 1), word + " " + word);
    EXPECT_EQ(rowText(laid.grid, 2), word);
    EXPECT_EQ(rowText(laid.grid, 3), std::string(80, 'b'));  // no blank to part it at
    EXPECT_EQ(rowText(laid.grid, 4), std::string(10, 'b'));
    EXPECT_EQ(laid.grid[0].attribute, 0x07);

    const ReadingGrid full = readingGrid(std::vector<std::string>(30, "x"));
    EXPECT_EQ(full.rows, console::kScreenHeight);
}

TEST(ReadingText, TheModeIsAskedByAnyValueButNoneEmptyOrZero) {
    EXPECT_TRUE(readingModeAsked("1"));
    EXPECT_TRUE(readingModeAsked("si"));
    EXPECT_FALSE(readingModeAsked(nullptr));
    EXPECT_FALSE(readingModeAsked(""));
    EXPECT_FALSE(readingModeAsked("0"));
}

TEST(ReadingText, ABlankScreenHasNoLines) { EXPECT_TRUE(readingLines(Grid{}, kPages).empty()); }

}  // namespace
}  // namespace brumeda::host
