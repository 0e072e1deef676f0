// A small program on the real terminal platform for end-to-end tests and trying by hand. It starts the
// console, draws the probe screen and, by its first argument:
//   wait (default)  waits for a key, then ends
//   timed N         waits N seconds or for a key, then ends
//   here            prints AQUI at the cursor found at start, without clearing, then ends
//   keys            shows each key read on row 22 until Escape
//   title           waits for a key as the title screen does, says so on row 21, then reads keys as keys does
//   busy            never waits for the console again (a script side that does not answer signals)
//   report          raises "Illegal function call"
//   printer         echoes a line to the printer, then ends
//   crash           shows the screen, then writes to a page it may not touch (a real SIGSEGV)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/message_table.hpp"
#include "terminal/terminal_platform.hpp"
#include "terminal/tests/probe_screen.hpp"

using namespace brumeda::console;
using brumeda::terminal::TerminalPlatform;

namespace {

void showKey(Console& console, const KeyString& key, int count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "tecla " + std::to_string(count) + ":";
    for (int i = 0; i < key.length; ++i) {
        text += ' ';
        text += kDigits[key.bytes[i] >> 4];
        text += kDigits[key.bytes[i] & 15];
    }
    text.resize(30, ' ');
    console.screen().setColour(15, 0);
    console.screen().locate(22, 1);
    console.screen().print(text, false);
}

void showKeysUntilEscape(Console& console) {
    for (int count = 1;; ++count) {
        KeyString key;
        for (;;) {
            const std::uint32_t seen = console.arrivalCount();
            key = console.keyboard().readKey();
            if (!key.empty()) break;
            console.idleIfNothingArrived(seen);
        }
        if (key == kEscapeKey) return;
        showKey(console, key, count);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "wait";
    std::unique_ptr<TerminalPlatform> platform = TerminalPlatform::open();
    std::unique_ptr<Console> console = startConsole(*platform);
    if (mode == "here") {
        console->screen().print("AQUI", false);
        console->endProgram();
    }
    brumeda::terminal::testing::drawProbeScreen(console->screen());
    if (mode == "wait") {
        console->keyboard().waitForKey(0);
    } else if (mode == "timed") {
        console->keyboard().waitForKey(argc > 2 ? std::atoi(argv[2]) : 1);
    } else if (mode == "keys") {
        showKeysUntilEscape(*console);
    } else if (mode == "title") {
        console->keyboard().waitForKey(0);
        console->screen().setColour(15, 0);
        console->screen().locate(21, 1);
        console->screen().print("espera terminada", false);
        showKeysUntilEscape(*console);
    } else if (mode == "busy") {
        platform->present(console->screen());
        for (;;) pause();
    } else if (mode == "report") {
        console->raiseError(message::kIllegalFunctionCall);
    } else if (mode == "printer") {
        console->echoToPrinter("impresora \xA2\r\n");
    } else if (mode == "crash") {
        platform->present(console->screen());
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
    }
    console->endProgram();
}
