// A program that fails on purpose on the Windows console, for the tests of the error report: it draws a
// line and a blinking word, then asks for a colour that does not exist, which is error 5: the report, a
// key, the end.
#include <memory>

#include "console/console.hpp"
#include "windows/windows_platform.hpp"

int main() {
    using namespace brumeda;
    windows::WindowsPlatform& platform = windows::WindowsPlatform::open();
    std::unique_ptr<console::Console> console = console::startConsole(platform);
    console::TextScreen& screen = console->screen();
    screen.clear();
    screen.setColour(4, 0);
    screen.locate(3, 5);
    screen.print("antes del fallo", true);
    screen.setColour(20, 0);  // 16 + 4: red, blinking
    screen.print("parpadea", true);
    screen.setColour(40, 0);
    console->endProgram();
}
