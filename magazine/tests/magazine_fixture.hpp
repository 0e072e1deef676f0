// The whole magazine on the scripted platform: keystrokes arrive at chosen moments, and the test reads
// the screens entered and how the run ended.
#pragma once

#include <memory>
#include <vector>

#include "console/console.hpp"
#include "magazine/runner.hpp"
#include "scripted/scripted_platform.hpp"

namespace brumeda::magazine::testing {

enum class RunEnd { ProgramExit, NothingMoreScheduled };

struct MagazineUnderTest : ScreenObserver {
    explicit MagazineUnderTest(scripted::ScriptedPlatform::Options options = {})
        : platform(std::move(options)), console(console::startConsole(platform)), runner(*console, this) {
        platform.attach(*console);
    }
    void entered(ScreenId screen) override { screens.push_back(screen); }

    // Runs from the title until the program ends or nothing more is scheduled.
    RunEnd run() {
        try {
            runner.run();
        } catch (const scripted::ProgramExit& exit) {
            exitStatus = exit.status;
            return RunEnd::ProgramExit;
        } catch (const scripted::NothingMoreScheduled&) {
            return RunEnd::NothingMoreScheduled;
        }
    }

    scripted::ScriptedPlatform platform;
    std::unique_ptr<console::Console> console;
    ScreenRunner runner;
    std::vector<ScreenId> screens;
    int exitStatus = -1;
};

}  // namespace brumeda::magazine::testing
