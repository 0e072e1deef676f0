// The console's raw bytes framed into the PC's key units, with what the console itself would do kept:
// Ctrl+Alt+F switches, releases of keys never pressed dropped, Pause whole at its press.
#include "terminal/raw_keyboard_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tests/key_log.hpp"

namespace brumeda::terminal {
namespace {

using host::testing::Bytes;
using host::testing::hex;

// Each unit in hex, units apart by '|'.
std::string units(const host::testing::KeyLog& log) {
    std::string out;
    for (const Bytes& unit : log.units) out += (out.empty() ? "" : "|") + hex(unit);
    return out.empty() ? "(nothing)" : out;
}

struct Case {
    const char* name;
    std::vector<Bytes> reads;  // what each read() from the console gave
    std::string expected;
    int switchTo = 0;  // the console the last read asked for
};

TEST(RawKeyboardReader, FramesEachKeyAsOneUnit) {
    const Case cases[] = {
        {"F1 press and release (QEMU's PS/2 keyboard)", {{0x3B, 0xBB}}, "3B |BB "},
        {"Right Ctrl", {{0xE0, 0x1D, 0xE0, 0x9D}}, "E0 1D |E0 9D "},
        {"a grey key split between two reads", {{0xE0}, {0x1D}, {0xE0, 0x9D}}, "E0 1D |E0 9D "},
        {"Shift+F3", {{0x2A, 0x3D, 0xBD, 0xAA}}, "2A |3D |BD |AA "},
        {"Shift alone", {{0x2A}, {0xAA}}, "2A |AA "},
        {"Ctrl+Num Lock", {{0x1D, 0x45, 0xC5, 0x9D}}, "1D |45 |C5 |9D "},
        {"Pause from a PS/2 keyboard: all six bytes at the press",
         {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
         "E1 1D 45 E1 9D C5 "},
        {"Pause from a USB keyboard: the release half apart, dropped",
         {{0xE1, 0x1D, 0x45}, {0xE1, 0x9D, 0xC5}},
         "E1 1D 45 E1 9D C5 "},
        {"Pause split byte by byte", {{0xE1}, {0x1D}, {0x45}, {0xE1}, {0x9D}, {0xC5}}, "E1 1D 45 E1 9D C5 "},
        {"Ctrl+Print Screen with QEMU's fake shift",
         {{0x1D, 0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xAA, 0xE0, 0xB7, 0x9D}},
         "1D |E0 2A |E0 37 |E0 AA |E0 B7 |9D "},
        {"a held key repeats", {{0x1E, 0x1E, 0x1E, 0x9E}}, "1E |1E |1E |9E "},
        {"the Enter that started the program: its release alone", {{0x9C}}, "(nothing)"},
        {"a grey release never pressed", {{0xE0, 0x9D}}, "(nothing)"},
        {"Ctrl+Alt+F2 switches and reaches the PC only as Ctrl and Alt",
         {{0x1D, 0x38, 0x3C}, {0xBC, 0xB8, 0x9D}},
         "1D |38 |B8 |9D "},
        {"Right Ctrl, Right Alt and F12 switch too", {{0xE0, 0x1D, 0xE0, 0x38, 0x58}}, "E0 1D |E0 38 ", 12},
        {"Ctrl+Alt+F1", {{0x1D, 0x38, 0x3B}}, "1D |38 ", 1},
        {"Alt+F1 alone is F1 for the PC", {{0x38, 0x3B, 0xBB, 0xB8}}, "38 |3B |BB |B8 "},
        {"Ctrl+F2 alone is Ctrl+F2", {{0x1D, 0x3C, 0xBC, 0x9D}}, "1D |3C |BC |9D "},
        {"Ctrl+Alt+Delete is a key like any other",
         {{0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3}},
         "1D |38 |E0 53 |E0 D3 "},
    };
    for (const Case& c : cases) {
        RawKeyboardReader reader;
        host::testing::KeyLog log;
        int switchTo = 0;
        for (const Bytes& read : c.reads) switchTo = reader.feed(read, log);
        EXPECT_EQ(units(log), c.expected) << c.name;
        EXPECT_EQ(switchTo, c.switchTo) << c.name;
    }
}

TEST(RawKeyboardReader, LeavingTheConsoleLetsGoOfWhatIsHeldAndForgetsIt) {
    RawKeyboardReader reader;
    host::testing::KeyLog left;
    reader.feed(Bytes{0x1D, 0x38, 0xE0, 0x48, 0x1E, 0x9E}, left);  // Ctrl, Alt, Up held; A tapped
    host::testing::KeyLog released;
    reader.releaseAll(released);
    EXPECT_EQ(units(released), "9D |B8 |E0 C8 ") << "nothing is let go twice, nothing not held";
    host::testing::KeyLog back;
    // Back on the console: the releases of keys let go before reach nothing.
    reader.feed(Bytes{0x9D, 0xB8, 0xE0, 0xC8, 0x30, 0xB0}, back);
    EXPECT_EQ(units(back), "30 |B0 ");
}

}  // namespace
}  // namespace brumeda::terminal
