// The size notice on a terminal too small for the screen: the terminal cleared and the notice's lines
// written from its top left. Pure: the sizes in, bytes out.
#pragma once

#include <string>

#include "host/window_fit.hpp"

namespace brumeda::terminal {

using host::GridExtent;

// The bytes that clear the terminal and write the notice. `resizeSignalled`: the program hears of a
// resize by itself; otherwise the reader is asked for a key after enlarging the window.
std::string sizeNotice(int columns, int rows, GridExtent needed, bool resizeSignalled);

}  // namespace brumeda::terminal
