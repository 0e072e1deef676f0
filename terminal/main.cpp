// brumeda: issue Nº2 of the magazine on the terminal it is started from. The command line is ignored.
#include <memory>

#include "console/console.hpp"
#include "terminal/standard_streams.hpp"
#include "terminal/terminal_platform.hpp"
#include "magazine/runner.hpp"

int main() {
    using namespace brumeda;
    terminal::openClosedStandardStreams();
    std::unique_ptr<terminal::TerminalPlatform> platform = terminal::TerminalPlatform::open();
    std::unique_ptr<console::Console> console = console::startConsole(*platform);
    magazine::ScreenRunner(*console).run();
}
