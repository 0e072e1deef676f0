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

// Where a statement of a screen's script stands, as error reports and tests name it: the screen's place in
// ReadingOrder (1-22) and the statement's index (0 the entry check, then the drawing statements from 1, then
// the ending's statements: a key loop's key test, then each arm and bind).
constexpr console::StatementLocation locationOf(ScreenId screen, std::size_t statement) {
    return {static_cast<std::uint16_t>(positionOf(screen) + 1), static_cast<std::uint16_t>(statement)};
}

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
