// A console on the scripted platform, for tests.
#pragma once

#include <memory>

#include "console/console.hpp"
#include "scripted/scripted_platform.hpp"

namespace brumeda::console {
// The console's tests run it on the scripted platform.
namespace keys = scripted::keys;
using scripted::Arrival;
using scripted::NothingMoreScheduled;
using scripted::ProgramExit;
using scripted::ScriptedPlatform;
}  // namespace brumeda::console

namespace brumeda::console::testing {

struct ConsoleUnderTest {
    explicit ConsoleUnderTest(ScriptedPlatform::Options options = {})
        : platform(std::move(options)), console(startConsole(platform)) {
        platform.attach(*console);
    }
    TextScreen& screen() { return console->screen(); }
    Keyboard& keyboard() { return console->keyboard(); }
    KeyTrapTable& traps() { return console->traps(); }
    void type(std::vector<std::uint8_t> bytes) { platform.deliver(Arrival{std::move(bytes)}); }

    ScriptedPlatform platform;
    std::unique_ptr<Console> console;
};

// Runs `body`, which must end the program, and returns the exit status; -1 if it returned.
template <typename Body>
int exitStatusOf(Body body) {
    try {
        body();
    } catch (const ProgramExit& exit) {
        return exit.status;
    }
    return -1;
}

}  // namespace brumeda::console::testing
