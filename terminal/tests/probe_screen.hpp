// The screen the console probe draws, shared with the tests that check it on a terminal.
#pragma once

#include "console/text_screen.hpp"

namespace brumeda::terminal::testing {

using namespace console;

// Colours on four backgrounds, code page 437 glyphs, a blinking cell, the last row, and the logical cursor
// left at row 20, column 5.
inline void drawProbeScreen(TextScreen& screen) {
    screen.setColour(15, 1);
    screen.clear();
    screen.locate(1, 1);
    screen.print("brumeda: prueba de consola", false);
    screen.setColour(14, 4);
    screen.locate(5, 10);
    screen.print("\xC9\xCD\xCD\xBB amarillo sobre rojo \xBA", false);
    screen.setColour(10, 0);
    screen.locate(12, 30);
    screen.print("verde: \xA2 \xA4 \xB0\xB1\xB2\xDB \x9B", false);
    screen.setColour(28, 2);
    screen.locate(13, 30);
    screen.print("parpadea", false);
    screen.setColour(0, 7);
    screen.locate(25, 1);
    screen.print("fila 25, la que no se desplaza", false);
    screen.setColour(7, 1);
    screen.locate(20, 5);
}

}  // namespace brumeda::terminal::testing
