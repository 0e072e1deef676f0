// The program on a real kernel console: Debian's kernel under QEMU with vgacon and a PS/2 keyboard, the
// program on tty1 as a reader starts it there, its screen read from the VGA's text memory and its keys
// sent as the keyboard controller's press and release events. One boot per group of cases.
#include <gtest/gtest.h>

#include <cstdio>

#include "linux_vm/tests/guest_fixture.hpp"
#include "magazine/tests/screen_capture.hpp"

namespace brumeda::linux_vm::testing {
namespace {

using namespace scripted::keys;
using namespace console::scan;
using magazine::testing::gridAfter;

// What the program shows after these keys, as the scripted PC shows it.
struct Step {
    const char* what;
    std::vector<std::string> chord;  // QEMU's key names, pressed in order and released in reverse
    std::vector<std::vector<std::uint8_t>> taps;  // every key so far, for the scripted PC
};

TEST(LinuxConsoleScreens, TheWalkShowsThePcsScreensCellForCell) {
    Guest guest =
        bootGuest({.group = "screens", .addToImage = {}, .kernelArguments = {}, .qemuArguments = {}});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    QemuMachine& vm = *guest.machine;
    ASSERT_EQ(vm.run(startOnConsole()).status, 0);

    std::string why;
    ASSERT_TRUE(showsGrid(vm, gridAfter({}), why)) << "the title: " << why;
    EXPECT_FALSE(vm.screen()->cursorShown) << "the title hides the cursor";
    const std::vector<Step> walk = {
        {"a key at the title: the menu", {"a"}, {tap(kA)}},
        {"F1: chapter 1's first page", {"f1"}, {tap(kA), tap(kF1)}},
        {"F2 on a page", {"f2"}, {tap(kA), tap(kF1), tap(kF2)}},
        {"F3 on a page", {"f3"}, {tap(kA), tap(kF1), tap(kF2), tap(kF3)}},
        {"Escape", {"esc"}, {tap(kA), tap(kF1), tap(kF2), tap(kF3), tap(kEscape)}},
    };
    for (const Step& step : walk) {
        vm.chord(step.chord);
        ASSERT_TRUE(showsGrid(vm, gridAfter(step.taps), why)) << step.what << ": " << why;
    }

    // F5: the farewell, which ends the program by itself and gives the console back.
    std::vector<std::vector<std::uint8_t>> toFarewell = walk.back().taps;
    toFarewell.push_back(tap(kF5));
    vm.chord({"f5"});
    EXPECT_EQ(programEnd(vm), "exit 0");
    const std::optional<VgaText> last = vm.screen();
    ASSERT_TRUE(last);
    EXPECT_EQ(screenDifferences(*last, gridAfter(toFarewell)), "") << describeVgaText(*last);
    EXPECT_TRUE(last->cursorShown);
    EXPECT_EQ(last->cursor.row, 19);
    EXPECT_EQ(last->cursor.column, 1);
}

}  // namespace
}  // namespace brumeda::linux_vm::testing
