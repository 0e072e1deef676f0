// brumeda.exe: issue Nº2 of the magazine on the Windows console it is started from. The command line is
// ignored.
#include <memory>

#include "console/console.hpp"
#include "magazine/issue_contents.hpp"
#include "magazine/runner.hpp"
#include "windows/windows_platform.hpp"

int main() {
    using namespace brumeda;
    windows::WindowsPlatform& platform = windows::WindowsPlatform::open(
        std::vector<int>(magazine::kPagesPerChapter.begin(), magazine::kPagesPerChapter.end()));
    std::unique_ptr<console::Console> console = console::startConsole(platform);
    magazine::ScreenRunner(*console).run();
}
