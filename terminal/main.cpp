// brumeda: issue Nº2 of the magazine on the terminal it is started from. The command line is ignored.
#include <memory>

#include "console/console.hpp"
#include "magazine/issue_contents.hpp"
#include "magazine/runner.hpp"
#include "terminal/standard_streams.hpp"
#include "terminal/terminal_platform.hpp"

int main() {
    using namespace brumeda;
    terminal::openClosedStandardStreams();
    terminal::TerminalPlatform::Options options = terminal::TerminalPlatform::Options::fromEnvironment();
    options.pagesPerChapter.assign(magazine::kPagesPerChapter.begin(), magazine::kPagesPerChapter.end());
    // The title's first statement clears the screen: nothing it draws depends on the terminal's answers
    // until they come, so the title is drawn at once.
    options.replyTimeoutMs = 0;
    std::unique_ptr<terminal::TerminalPlatform> platform = terminal::TerminalPlatform::open(options);
    std::unique_ptr<console::Console> console = console::startConsole(*platform);
    magazine::ScreenRunner(*console).run();
}
