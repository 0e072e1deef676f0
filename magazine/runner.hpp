// The screen runner: runs one screen's script at a time, with an event check on entering and after
// every statement; a dispatched trapped key abandons the script and starts its target from the top.
#pragma once

#include <optional>

#include "console/console.hpp"
#include "magazine/screen_script.hpp"

namespace brumeda::magazine {

// Told of every screen the runner enters (for tests and tools).
class ScreenObserver {
public:
    virtual ~ScreenObserver() = default;
    virtual void entered(ScreenId screen) = 0;
};

class ScreenRunner {
public:
    explicit ScreenRunner(console::Console& console, ScreenObserver* observer = nullptr)
        : console_(console), observer_(observer) {}

    // Runs one screen: the next screen to run, whether reached by a jump or by falling through.
    // The farewell's ending does not return.
    ScreenId runScreen(ScreenId screen);
    // Runs the magazine from the title until the program ends.
    [[noreturn]] void run();

private:
    void execute(const ScreenScript& script, const Statement& statement);

    console::Console& console_;
    ScreenObserver* observer_;
    std::string quoteString_;
};

}  // namespace brumeda::magazine
