/*
 * Plays a screen's script against the console, one statement at a time, then carries out its
 * ending and returns the screen to show next. A trap target from an event check takes precedence
 * over the rest of the script, while Escape or a finished wait leads on in reading order. The
 * location is set ahead of each step, so that the console knows which statement is running. The
 * quote string is kept in the runner and outlives the script that set it.
 */
#include "magazine/runner.hpp"

#include "magazine/screens.hpp"

namespace brumeda::magazine {

namespace {

constexpr int kQuoteCode = 34;  // the double quote
constexpr std::int32_t kFarewellSeconds = 5;

}  // namespace

void ScreenRunner::execute(const ScreenScript& script, const Statement& statement) {
    console::TextScreen& screen = console_.screen();
    switch (statement.kind) {
        case StatementKind::Clear:
            screen.clear();
            return;
        case StatementKind::SetColour:
            screen.setColour(statement.first, statement.second);
            return;
        case StatementKind::Locate:
            screen.locate(statement.first, statement.second);
            return;
        case StatementKind::SetQuoteString:
            quoteString_ = console_.characterText(kQuoteCode);
            return;
        case StatementKind::Print: {
            // Each item is printed in turn, nothing happening between them; the line end follows the last.
            if (statement.itemCount == 0) {
                // The builder drops empty texts, so printing "" gives a statement with no items,
                // which still has to end its line.
                screen.print({}, statement.lineEnd);
                return;
            }
            for (std::size_t i = 0; i < statement.itemCount; ++i) {
                const PrintItem& item = script.items[statement.firstItem + i];
                // A text such as a"b is stored as three items, and only the third may end the
                // line.
                const bool last = i + 1 == statement.itemCount;
                screen.print(item.quoteString ? std::string_view(quoteString_) : item.text,
                             last && statement.lineEnd);
            }
            return;
        }
    }
}

ScreenId ScreenRunner::runScreen(ScreenId screen) {
    if (observer_) observer_->entered(screen);
    const ScreenScript& script = scriptFor(screen);
    std::size_t index = 0;
    auto check = [&]() -> std::optional<ScreenId> {
        if (auto target = console_.eventCheck()) return screenOf(*target);
        return std::nullopt;
    };
    auto at = [&](std::size_t statement) { console_.setLocation(locationOf(screen, statement)); };

    at(index);
    if (auto target = check()) return *target;
    for (const Statement& statement : script.statements) {
        // Index 0 was the entry check, so the first drawing statement gets 1.
        at(++index);
        execute(script, statement);
        if (auto target = check()) return *target;
    }

    // After 10 drawing statements index is 10 and the ending starts at 11, the same number that
    // statementAt gives for ScriptPoint::Ending.
    const std::size_t endingStart = index + 1;
    switch (script.ending.kind) {
        case EndingKind::WaitThenNext:
            at(endingStart);
            console_.keyboard().waitForKey(0);
            if (auto target = check()) return *target;
            return nextInReadingOrder(screen);
        case EndingKind::WaitThenEnd:
            at(endingStart);
            console_.keyboard().waitForKey(kFarewellSeconds);
            if (auto target = check()) return *target;
            // There is no break here because endProgram does not come back.
            console_.endProgram();
        case EndingKind::KeyLoop:
            break;
    }
    console::KeyTrapTable& traps = console_.traps();
    for (;;) {
        // Taken before the key is read, so that whatever arrives later in the pass counts as new
        // and keeps the idle call below from sleeping through it.
        const std::uint32_t seen = console_.arrivalCount();
        at(endingStart);
        const console::KeyString key = console_.keyboard().readKey();
        // Escape leaves the loop at once: the check after it is the next screen's entry check.
        if (key == console::kEscapeKey) return nextInReadingOrder(screen);
        if (auto target = check()) return *target;
        // Restarts on every pass, so each arm and bind keeps its index: the first key takes
        // endingStart + 1 and + 2, the second + 3 and + 4.
        std::size_t statement = endingStart;
        for (const KeyBinding& binding : script.ending.bindings) {
            at(++statement);
            traps.armKey(binding.key);
            if (auto target = check()) return *target;
            at(++statement);
            // The trap table belongs to the console, and this loop only adds to it or overwrites:
            // moving to another screen clears nothing here.
            traps.bindKey(binding.key, trapTargetOf(binding.target));
            if (auto target = check()) return *target;
        }
        // Nothing came in during this pass: the next would do the same, so sleep until something arrives.
        if (key.empty()) console_.idleIfNothingArrived(seen);
    }
}

void ScreenRunner::run() {
    // Has no exit of its own; the program ends from inside runScreen.
    ScreenId screen = ScreenId::Title;
    for (;;) screen = runScreen(screen);
}

}  // namespace brumeda::magazine
