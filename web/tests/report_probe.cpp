// A page whose program fails on purpose, for the browser tests of the error report: it draws a line and
// a blinking word, then asks for a colour that does not exist, which is error 5. emscripten only.
#include <memory>

#include "console/console.hpp"
#include "web/page_exports.hpp"
#include "web/web_platform.hpp"

int main() {
    using namespace brumeda;
    static web::WebPlatform page;
    web::attachPage(page);
    std::unique_ptr<console::Console> console = console::startConsole(page);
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
