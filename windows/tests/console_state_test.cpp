// The reader's console state through a recording fake of the console API that behaves as Windows' console
// host does where wine does not: one colour table for the whole console whichever buffer sets it, and
// QuickEdit and Insert changed only by a mode that carries the extended flags. Every way out of the
// program, at every stage it may have reached, leaves the console as it was found.
#include "windows/console_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace brumeda::windows {
namespace {

namespace im = input_mode;

struct Console {
    // The mode's state: the extended flags bit is an instruction to the console, not kept.
    std::uint32_t inputMode = 0;
    // Whether reading the mode gives the extended flags bit too.
    bool reportsExtendedFlags = true;
    ColourTable colours{};
    CursorShape readerCursor{};
    ScreenBuffer active = ScreenBuffer::Reader;
    std::u16string title;
    bool operator==(const Console&) const = default;
};

class FakeConsole final : public ConsoleApi {
public:
    explicit FakeConsole(Console start, bool readable = true) : now(start), readable_(readable) {}
    std::optional<std::uint32_t> inputMode() override {
        if (!readable_) return std::nullopt;
        return now.inputMode | (now.reportsExtendedFlags ? im::kExtendedFlags : 0);
    }
    void setInputMode(std::uint32_t set) override {
        std::uint32_t mode = set;
        calls.push_back("input mode");
        constexpr std::uint32_t extended = im::kQuickEditMode | im::kInsertMode;
        mode &= ~im::kExtendedFlags;
        if (!(set & im::kExtendedFlags)) mode = (mode & ~extended) | (now.inputMode & extended);
        now.inputMode = mode;
    }
    std::optional<ColourTable> colourTable() override {
        if (!readable_) return std::nullopt;
        return now.colours;
    }
    void setColourTable(const ColourTable& colours) override {
        calls.push_back("colours");
        now.colours = colours;
    }
    std::optional<CursorShape> readerCursor() override {
        if (!readable_) return std::nullopt;
        return now.readerCursor;
    }
    void setReaderCursor(CursorShape shape) override {
        calls.push_back("cursor");
        // Set while the program's buffer is shown, the reader's would be set behind it all the same.
        now.readerCursor = shape;
    }
    void activate(ScreenBuffer buffer) override {
        calls.push_back(buffer == ScreenBuffer::Own ? "own buffer" : "reader's buffer");
        now.active = buffer;
    }
    std::optional<std::u16string> title() override {
        if (!readable_) return std::nullopt;
        return now.title;
    }
    void setTitle(const std::u16string& title) override {
        calls.push_back("title");
        now.title = title;
    }

    Console now;
    std::vector<std::string> calls;

private:
    bool readable_;
};

// Windows PowerShell 5.1's window: its blue background is palette entries 5 and 6.
Console powerShell() {
    Console c;
    c.inputMode = im::kProcessedInput | im::kLineInput | im::kEchoInput | im::kMouseInput | im::kInsertMode |
                  im::kQuickEditMode | 0x100;
    c.colours = {0x0C0C0C, 0xDA3700, 0x0EA113, 0xDD963A, 0x1F0FC5, 0x562401, 0xF0EDEE, 0xCCCCCC,
                 0x767676, 0xFF783B, 0x0CC616, 0xD6D661, 0x5648E7, 0x9E00B4, 0xA5F1F9, 0xF2F2F2};
    c.readerCursor = {25, true};
    c.title = u"Windows PowerShell";
    return c;
}

// A console that reports QuickEdit but not the extended flags with it.
Console quickEditWithoutTheFlag() {
    Console c = powerShell();
    c.inputMode = im::kProcessedInput | im::kLineInput | im::kEchoInput | im::kQuickEditMode;
    c.reportsExtendedFlags = false;
    c.readerCursor = {100, false};
    c.title = u"C:\\WINDOWS\\system32\\cmd.exe";
    return c;
}

ColourTable pcColours() {
    ColourTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = 0x555555 + static_cast<std::uint32_t>(i);
    return table;
}

// How far the program got before it ends: each stage adds the changes the platform makes.
const std::vector<std::pair<const char*, std::function<void(ConsoleState&)>>> kStages = {
    {"nothing changed yet", [](ConsoleState&) {}},
    {"input taken", [](ConsoleState& s) { s.takeInput(); }},
    {"titled",
     [](ConsoleState& s) {
         s.takeInput();
         s.setTitle(u"Brúmeda Tolvenaria");
     }},
    {"the program's buffer shown in the PC's colours",
     [](ConsoleState& s) {
         s.takeInput();
         s.setTitle(u"Brúmeda Tolvenaria");
         s.setColourTable(pcColours());
         s.activate(ScreenBuffer::Own);
     }},
};

TEST(ConsoleState, EveryWayOutAtEveryStageLeavesTheConsoleAsItWasFound) {
    // The ways out that run code all put the console back once; a second one (a control event racing
    // the farewell, the crash filter after a report) finds nothing left to do.
    const char* ways[] = {"the farewell",        "the end after a report", "the output failing",
                          "CTRL_C_EVENT",        "CTRL_CLOSE_EVENT",       "CTRL_LOGOFF_EVENT",
                          "CTRL_SHUTDOWN_EVENT", "the crash filter"};
    const std::pair<const char*, Console> readers[] = {
        {"PowerShell", powerShell()}, {"QuickEdit without the flag", quickEditWithoutTheFlag()}};
    for (const auto& [name, reader] : readers) {
        for (const auto& [stage, reach] : kStages) {
            for (const char* way : ways) {
                FakeConsole console(reader);
                ConsoleState state(console);
                reach(state);
                state.restore();
                EXPECT_EQ(console.now, reader) << stage << ", then " << way << " (" << name << ")";
                const std::size_t calls = console.calls.size();
                state.restore();
                EXPECT_EQ(console.calls.size(), calls) << stage << ": a second way out changed the console";
            }
        }
    }
}

TEST(ConsoleState, WhileRunningQuickEditAndMouseInputAreOffAndThePaletteIsTheWholeConsoles) {
    FakeConsole console(powerShell());
    ConsoleState state(console);
    kStages.back().second(state);
    EXPECT_EQ(console.now.inputMode & (im::kQuickEditMode | im::kMouseInput | im::kLineInput |
                                       im::kEchoInput | im::kProcessedInput),
              0u);
    EXPECT_EQ(console.now.colours, pcColours());
    EXPECT_EQ(console.now.active, ScreenBuffer::Own);
    // The reader's buffer is shown again before its cursor is set.
    state.restore();
    const std::vector<std::string> order = console.calls;
    const auto at = [&](const char* call) {
        return std::find(order.begin(), order.end(), call) - order.begin();
    };
    EXPECT_LT(at("reader's buffer"), at("cursor"));
}

TEST(ConsoleState, NothingIsChangedAfterTheConsoleWasPutBack) {
    // A control event's thread puts the console back while the script side is about to draw.
    FakeConsole console(powerShell());
    ConsoleState state(console);
    state.takeInput();
    state.restore();
    state.activate(ScreenBuffer::Own);
    state.setColourTable(pcColours());
    state.setTitle(u"Brúmeda Tolvenaria");
    state.takeInput();
    EXPECT_EQ(console.now, powerShell());
}

TEST(ConsoleState, StateThatCannotBeReadIsNeitherChangedNorPutBack) {
    // Standard input redirected and no console to read: nothing is known, so nothing is touched.
    FakeConsole console(powerShell(), false);
    ConsoleState state(console);
    kStages.back().second(state);
    state.restore();
    EXPECT_EQ(console.calls, (std::vector<std::string>{"own buffer", "reader's buffer"}));
    EXPECT_FALSE(state.hasInput());
}

TEST(ConsoleState, OnlyAConsoleOfTheProgramsOwnKeepsTheLastScreen) {
    struct Row {
        std::uint32_t processes;
        bool input, output, keeps;
    };
    const Row rows[] = {
        {1, true, true, true},    // double-clicked in Explorer
        {2, true, true, false},   // started from cmd or PowerShell
        {0, true, true, false},   // the list cannot be read
        {1, false, true, false},  // keys from a file
        {1, true, false, false},  // the text to a file
    };
    for (const Row& row : rows)
        EXPECT_EQ(keepsLastScreenUntilAKey(row.processes, row.input, row.output), row.keeps)
            << row.processes << " " << row.input << " " << row.output;
}

TEST(ConsoleState, ControlEventsEndTheProgramExceptBreak) {
    const std::pair<std::uint32_t, std::optional<int>> rows[] = {
        {0, 130}, {1, std::nullopt}, {2, 129}, {5, 143}, {6, 143},
    };
    for (const auto& [event, status] : rows) EXPECT_EQ(exitStatusAfterControlEvent(event), status) << event;
}

}  // namespace
}  // namespace brumeda::windows
