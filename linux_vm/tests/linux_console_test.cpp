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

using Taps = std::vector<std::vector<std::uint8_t>>;
const std::vector<std::uint8_t> kPause = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

// Steps after the title, each checked against the scripted PC given every key so far.
void walk(QemuMachine& vm, Taps& taps, const std::vector<Step>& steps) {
    std::string why;
    for (const Step& step : steps) {
        vm.chord(step.chord);
        taps.insert(taps.end(), step.taps.begin(), step.taps.end());
        ASSERT_TRUE(showsGrid(vm, gridAfter(taps), why)) << step.what << ": " << why;
    }
}

// In raw mode every key arrives as the PC's bytes: Shift alone, Pause, Ctrl+Num Lock, Shift with an F
// key; Ctrl+Alt+F2 leaves for console 2 and the kernel's own Ctrl+Alt+F1 there comes back.
TEST(LinuxConsoleRawKeys, EveryKeyArrivesAsThePcsBytes) {
    Guest guest =
        bootGuest({.group = "raw-keys", .addToImage = {}, .kernelArguments = {}, .qemuArguments = {}});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    QemuMachine& vm = *guest.machine;
    EXPECT_EQ(keyboardMode(vm), "unicode");
    ASSERT_EQ(vm.run(startOnConsole()).status, 0);
    std::string why;
    ASSERT_TRUE(showsGrid(vm, gridAfter({}), why)) << "the title: " << why;
    EXPECT_EQ(keyboardMode(vm), "raw");

    Taps taps;
    walk(vm, taps,
         {
             {"Shift alone ends the title's wait", {"shift"}, {{kLeftShift, released(kLeftShift)}}},
             {"Pause holds the menu", {"pause"}, {kPause}},
             {"the next key ends the pause", {"f2"}, {tap(kF2)}},
             {"Ctrl+Num Lock pauses as well", {"ctrl", "num_lock"}, {tapWith(kCtrl, kNumLock)}},
             {"and the next key ends it", {"f2"}, {tap(kF2)}},
             {"Shift+F1 is F1", {"shift", "f1"}, {tapWith(kLeftShift, kF1)}},
             {"Shift+F3 is F3", {"shift", "f3"}, {tapWith(kLeftShift, kF3)}},
         });

    // Console 2 is in front, and the PC got Ctrl and Alt but not F2.
    const console::Grid before = gridAfter(taps);
    vm.chord({"ctrl", "alt", "f2"});
    const std::optional<VgaText> away =
        vm.screenWhen([&](const VgaText& screen) { return !screenDifferences(screen, before).empty(); });
    ASSERT_TRUE(away && !screenDifferences(*away, before).empty()) << "console 2 never came to the front";
    EXPECT_EQ(vm.run("cat /sys/class/tty/tty0/active").output, "tty2\n");
    vm.chord({"ctrl", "alt", "f1"});
    ASSERT_TRUE(showsGrid(vm, before, why)) << "back on console 1: " << why;
    taps.push_back({kCtrl, kAlt, released(kAlt), released(kCtrl)});
    walk(vm, taps, {{"a key after coming back", {"f2"}, {tap(kF2)}}});
}

}  // namespace
}  // namespace brumeda::linux_vm::testing
