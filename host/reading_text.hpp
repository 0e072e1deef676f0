// A screen as a screen reader or a braille display should get it: plain lines in reading order, with no
// frame. The heading comes first (a chapter page's chapter, page and page count, or the masthead on
// screens without one), the body's lines as they are, the key hints last, in words. Letters spaced out
// for show are read as one word, `Nº` as `número`, a slash between blanks as a comma. The terminal's and the
// Windows console's reading mode and the web page's accessible copy all read a screen through this one rule.
// Pure: a grid in, UTF-8 text out.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "console/grid.hpp"

namespace brumeda::host {

// The most bytes a grid's reading text can take.
inline constexpr std::size_t kReadingTextCapacity = 12 * console::kScreenWidth * console::kScreenHeight;

// Writes the reading text of `grid` into `out`, each line ended by a line feed, with no allocation (the
// web page's module reads every screen so); its length. `pagesPerChapter`: how many pages chapter 1,
// 2, ... has, for the heading's "página 2 de 4"; a chapter it does not cover is headed without its count.
std::size_t writeReadingText(const console::Grid& grid, std::span<const int> pagesPerChapter,
                             std::span<char, kReadingTextCapacity> out);

// The same text, and its lines without their line feeds.
std::string readingText(const console::Grid& grid, std::span<const int> pagesPerChapter);
std::vector<std::string> readingLines(const console::Grid& grid, std::span<const int> pagesPerChapter);

// Reading lines laid on a blank grid (grey on black) from row 1, for a back end that shows grids: a line
// wider than the screen goes on in the next row from its last blank that fits; rows past the screen's
// last are left out. `rows`: the rows used.
struct ReadingGrid {
    console::Grid grid{};
    int rows = 0;
};
ReadingGrid readingGrid(const std::vector<std::string>& lines);

// Whether BRUMEDA_LECTURA's value (null when unset) asks for the reading mode: anything but unset, empty
// or "0".
bool readingModeAsked(const char* value);

}  // namespace brumeda::host
