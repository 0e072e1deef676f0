// Letters beyond the US layout (ñ, á, €) typed into the console probe on a pseudo-terminal, as a legacy
// terminal sends them (UTF-8 text) and as a kitty-protocol one does (key events with the base-layout key):
// the press ends a wait as the title's, and the first key read afterwards, as the menu's, is the character.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::terminal {
namespace {

using testing::PtyTerminal;
using namespace std::chrono_literals;

const std::string kProbe = BRUMEDA_PROBE;
using testing::kPatience;

struct TypedCase {
    const char* name;
    bool kitty;
    std::string bytes;  // what the terminal sends for the key
    std::string read;   // what the first key read shows
};

void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

class TypedCharacterEndToEnd : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedCharacterEndToEnd, EndsTheWaitAndIsTheFirstKeyRead) {
    PtyTerminal::Options options;
    options.kitty = GetParam().kitty;
    PtyTerminal terminal(kProbe, {"title"}, options);
    ASSERT_TRUE(terminal.waitForText("parpadea", kPatience));
    if (GetParam().kitty) {
        ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.kittyDepth() == 1; }, kPatience));
    }

    terminal.type(GetParam().bytes);
    EXPECT_TRUE(terminal.waitForText("espera terminada", kPatience)) << terminal.rowText(21);
    // Nothing buffered (€) leaves the first read to the next key.
    terminal.type(GetParam().kitty ? "\x1b[98u\x1b[98;1:3u" : "b");
    EXPECT_TRUE(terminal.waitForText(GetParam().read, kPatience)) << terminal.rowText(22);

    terminal.type(GetParam().kitty ? "\x1b[27u\x1b[27;1:3u" : "\x1b");
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TypedCharacterEndToEnd,
    ::testing::Values(
        TypedCase{"legacy_enye", false, "\xc3\xb1", "tecla 1: A4"},
        TypedCase{"legacy_a_acute", false, "\xc3\xa1", "tecla 1: A0"},
        TypedCase{"legacy_euro", false, "\xe2\x82\xac", "tecla 1: 62"},
        TypedCase{"kitty_enye_on_its_key", true, "\x1b[241::59u\x1b[241::59;1:3u", "tecla 1: A4"},
        TypedCase{"kitty_shift_enye", true,
                  "\x1b[57441u\x1b[241:209:59;2u\x1b[241:209:59;2:3u\x1b[57441;2:3u", "tecla 1: A5"},
        TypedCase{"kitty_enye_without_its_key", true, "\x1b[241u\x1b[241;1:3u", "tecla 1: A4"},
        TypedCase{"kitty_euro", true, "\x1b[8364::101u\x1b[8364::101;1:3u", "tecla 1: 62"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brumeda::terminal
