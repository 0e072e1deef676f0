// The built program in a pseudo-terminal, read back through libvterm: title, a key, the menu, F5, the
// farewell, and the terminal as the reader gets it back.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <cstring>

#include "magazine/tests/screen_capture.hpp"
#include "terminal/tests/end_to_end_support.hpp"
#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::magazine {
namespace {

using namespace std::chrono_literals;
using terminal::testing::PtyTerminal;
using terminal::testing::sameModes;
using terminal::testing::screenDifferences;

const std::string kProgram = BRUMEDA_PROGRAM;
using terminal::testing::kPatience;
using terminal::testing::shows;

struct TerminalKind {
    const char* name;
    bool kitty;
    std::vector<std::string> environment;
};

void PrintTo(const TerminalKind& kind, std::ostream* out) { *out << kind.name; }

PtyTerminal::Options optionsFor(const TerminalKind& kind) {
    PtyTerminal::Options options;
    options.kitty = kind.kitty;
    options.environment = kind.environment;
    return options;
}

class MagazineEndToEnd : public ::testing::TestWithParam<TerminalKind> {};

TEST_P(MagazineEndToEnd, TitleMenuFarewellAndTheTerminalGivenBack) {
    using namespace scripted::keys;
    using namespace console::scan;
    PtyTerminal terminal(kProgram, {}, optionsFor(GetParam()));

    const console::Grid title = testing::gridAfter({});
    ASSERT_TRUE(shows(terminal, title)) << screenDifferences(terminal, title);
    EXPECT_FALSE(terminal.cursorVisible());

    terminal.type(GetParam().kitty ? "\x1b[97u\x1b[97;1:3u" : "a");
    const console::Grid menu = testing::gridAfter({tap(kA)});
    ASSERT_TRUE(shows(terminal, menu)) << screenDifferences(terminal, menu);

    terminal.type(GetParam().kitty ? "\x1b[15~\x1b[15;1:3~" : "\x1b[15~");  // F5
    const console::Grid farewell = testing::gridAfter({tap(kA), tap(kF5)});
    ASSERT_TRUE(shows(terminal, farewell)) << screenDifferences(terminal, farewell);

    // No key: the farewell ends the program by itself after five seconds.
    const std::optional<int> status = terminal.waitForExit(kPatience);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(screenDifferences(terminal, farewell).empty()) << "the panel stays on the screen";
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_EQ(terminal.cursorRow(), 19);
    EXPECT_EQ(terminal.cursorColumn(), 1);
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
    EXPECT_EQ(terminal.kittyDepth(), 0);
}

// A Spanish keyboard's ñ is an ordinary key: it ends the title's wait, and the menu's first pass reads it
// (not Escape, so the menu stays).
TEST_P(MagazineEndToEnd, AnEnyeAtTheTitleOpensTheMenu) {
    using namespace scripted::keys;
    using namespace console::scan;
    PtyTerminal terminal(kProgram, {}, optionsFor(GetParam()));
    const console::Grid title = testing::gridAfter({});
    ASSERT_TRUE(shows(terminal, title)) << screenDifferences(terminal, title);

    terminal.type(GetParam().kitty ? "\x1b[241::59u\x1b[241::59;1:3u" : "\xc3\xb1");
    const console::Grid menu = testing::gridAfter({tap(kA)});
    EXPECT_TRUE(shows(terminal, menu)) << screenDifferences(terminal, menu);
}

// Whether `output` holds a REP (CSI n b).
bool holdsRepeat(const std::string& output) {
    for (std::size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < output.size() && output[end] >= '0' && output[end] <= '9') ++end;
        if (end < output.size() && output[end] == 'b') return true;
    }
    return false;
}

// REP goes to a terminal that named itself as one that repeats, never to tmux (by its answer, or by the
// environment a program inside it gets), and the screens are the same either way.
TEST(MagazineRepeat, OnlyATerminalThatNamedItselfAsRepeatingGetsRep) {
    using namespace scripted::keys;
    using namespace console::scan;
    struct Case {
        const char* name;
        std::string versionName;
        std::vector<std::string> environment;
        bool repeats;
    };
    const Case cases[] = {
        {"xterm 379", "XTerm(379)", {}, true},
        {"foot 1.13.1", "foot(1.13.1)", {}, true},
        {"tmux 3.3a", "tmux 3.3a", {"TMUX=/tmp/tmux-0/default,1,0"}, false},
        {"a repeating terminal's name inside tmux", "XTerm(379)", {"TMUX=/tmp/tmux-0/default,1,0"}, false},
        {"inside screen", "XTerm(379)", {"STY=1234.pts-0.host", "TERM=screen"}, false},
        {"no name", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyTerminal::Options options;
        options.versionName = c.versionName;
        options.environment = c.environment;
        PtyTerminal terminal(kProgram, {}, options);
        const console::Grid title = testing::gridAfter({});
        ASSERT_TRUE(shows(terminal, title)) << screenDifferences(terminal, title);
        terminal.type("a");
        const console::Grid menu = testing::gridAfter({tap(kA)});
        ASSERT_TRUE(shows(terminal, menu)) << screenDifferences(terminal, menu);
        terminal.type("\x1bOP");  // F1: the first chapter's first page
        const console::Grid page = testing::gridAfter({tap(kA), tap(kF1)});
        ASSERT_TRUE(shows(terminal, page)) << screenDifferences(terminal, page);
        EXPECT_EQ(holdsRepeat(terminal.output()), c.repeats);
    }
}

// A name that comes after the title was drawn still turns REP on, from the next drawing; what was drawn
// stays as it was.
TEST(MagazineRepeat, ANameThatComesLateTurnsRepOnForTheNextScreens) {
    using namespace scripted::keys;
    using namespace console::scan;
    PtyTerminal::Options options;
    options.versionName = "XTerm(379)";
    options.answerDelayMs = 1500;
    PtyTerminal terminal(kProgram, {}, options);
    const console::Grid title = testing::gridAfter({});
    ASSERT_TRUE(shows(terminal, title)) << screenDifferences(terminal, title);
    ASSERT_GT(terminal.answersHeld(), 0u) << "the answers came before the title";
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.answersHeld() == 0; }, kPatience));
    const std::size_t beforeMenu = terminal.output().size();
    EXPECT_FALSE(holdsRepeat(terminal.output()));
    terminal.type("a");
    const console::Grid menu = testing::gridAfter({tap(kA)});
    ASSERT_TRUE(shows(terminal, menu)) << screenDifferences(terminal, menu);
    EXPECT_TRUE(holdsRepeat(terminal.output().substr(beforeMenu)));
}

INSTANTIATE_TEST_SUITE_P(Terminals, MagazineEndToEnd,
                         ::testing::Values(TerminalKind{"legacy", false, {}}, TerminalKind{"kitty", true, {}},
                                           TerminalKind{"truecolour", false, {"COLORTERM=truecolor"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brumeda::magazine
