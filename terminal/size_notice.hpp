// What a terminal too small for the grid shows instead of it: a notice of the size needed and the size it
// has. Pure: the terminal's size in, bytes out.
#pragma once

#include <string>

namespace brumeda::terminal {

// Whether a terminal of this size cannot show the 80 x 25 grid. A size of 0 is a terminal that does not
// say: it is taken as large enough.
bool tooSmallForTheGrid(int columns, int rows);

// The bytes that clear the terminal and write the notice, on one line when it fits, else on two.
std::string sizeNotice(int columns, int rows);

}  // namespace brumeda::terminal
