// A screen as a screen reader or a braille display should get it: plain lines in reading order, with no
// frame. The heading comes first (a chapter page's chapter, page and page count, or the masthead on
// screens without one), the body's lines as they are, the key hints last, in words. Letters spaced out
// for show are read as one word, `Nº` as `número`. The terminal's and the Windows console's reading mode
// and the web page's accessible copy all read a screen through this one rule. Pure: a grid in, UTF-8
// lines out.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "console/grid.hpp"

namespace brumeda::host {

// `pagesPerChapter`: how many pages chapter 1, 2, ... has, for the heading's "página 2 de 4"; a chapter
// it does not cover is headed without its count.
std::vector<std::string> readingLines(const console::Grid& grid, std::span<const int> pagesPerChapter);

// The lines above, each ended by a line feed.
std::string readingText(const console::Grid& grid, std::span<const int> pagesPerChapter);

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
