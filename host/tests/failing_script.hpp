// The script of the back ends' report probes (programs that fail on purpose, for the tests of the error
// report): a line and a blinking word, then a colour that does not exist, which is error 5: the report
// over the last screen, a key, the end.
#pragma once

#include <memory>

#include "console/console.hpp"

namespace brumeda::host::testing {

[[noreturn]] inline void drawThenFail(console::Platform& platform) {
    std::unique_ptr<console::Console> console = console::startConsole(platform);
    console::TextScreen& screen = console->screen();
    screen.clear();
    screen.setColour(4, 0);
    screen.locate(3, 5);
    screen.print("antes del fallo", true);
    screen.setColour(20, 0);  // 16 + 4: red, blinking
    screen.print("parpadea", true);
    screen.setColour(40, 0);  // out of range: the report, a key, the end
    console->endProgram();
}

}  // namespace brumeda::host::testing
