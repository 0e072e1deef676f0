// The program on a real kernel console: Debian's kernel under QEMU with vgacon and a PS/2 keyboard, the
// program on tty1 as a reader starts it there, its screen read from the VGA's text memory and its keys
// sent as the keyboard controller's press and release events. One boot per group of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "linux_vm/guest_image.hpp"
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
    Guest guest = bootGuest({.group = "screens"});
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

// The program's pid: the process named brumeda whose parent is not (its guardian is its child).
const std::string kProgramPid =
    "$(for p in $(pidof brumeda); do [ \"$(cat /proc/$(cut -d' ' -f4 /proc/$p/stat)/comm)\" != brumeda ] && "
    "echo $p; done)";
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
    Guest guest = bootGuest({.group = "raw-keys"});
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

// A switch by someone else (chvt here, a login manager elsewhere) is learnt: while another console is in
// front the screen is unseen, so the farewell's five seconds do not run out there; back in front, they do.
TEST(LinuxConsoleRawKeys, TheFarewellWaitsWhileAnotherConsoleIsInFront) {
    Guest guest = bootGuest({.group = "switches"});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    QemuMachine& vm = *guest.machine;
    ASSERT_EQ(vm.run(startOnConsole()).status, 0);
    std::string why;
    ASSERT_TRUE(showsGrid(vm, gridAfter({}), why)) << "the title: " << why;
    vm.chord({"a"});
    ASSERT_TRUE(showsGrid(vm, gridAfter({tap(kA)}), why)) << "the menu: " << why;
    vm.chord({"f5"});
    ASSERT_TRUE(showsGrid(vm, gridAfter({tap(kA), tap(kF5)}), why)) << "the farewell: " << why;
    // Longer than the farewell's five seconds, all of them with console 2 in front.
    EXPECT_EQ(
        vm.run("chvt 2; sleep 7; cat /sys/class/tty/tty0/active; [ -f /run/brumeda ] && cat /run/brumeda || "
               "echo running")
            .output,
        "tty2\nrunning\n");
    ASSERT_EQ(vm.run("chvt 1").status, 0);
    EXPECT_EQ(programEnd(vm), "exit 0");
    EXPECT_EQ(keyboardMode(vm), "unicode");
}

// The console types again after every way out: the farewell, SIGTERM, SIGKILL (the guardian's work), as
// root and as a reader who is not, the session leader on the console or a shell's child. After each, the
// keyboard mode is the one found, and a line typed on the console reaches its line discipline, with
// nothing before it of what was typed while the program ended.
TEST(LinuxConsoleKeyboardRestored, AfterTheFarewellATerminationAndAKill) {
    Guest guest = bootGuest({.group = "restored"});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    QemuMachine& vm = *guest.machine;
    const std::string found = keyboardMode(vm);
    ASSERT_EQ(found, "unicode");

    struct Case {
        const char* name;
        Start start;
        const char* signal;  // sent to the program; nullptr: F5, the farewell
        const char* end;
    };
    const Case cases[] = {
        {"the farewell, root", {}, nullptr, "exit 0"},
        {"SIGTERM, root", {}, "TERM", "exit 143"},
        {"SIGKILL, root", {}, "KILL", "signal 9"},
        {"the farewell, a reader", {.user = 1000}, nullptr, "exit 0"},
        {"SIGTERM, a reader", {.user = 1000}, "TERM", "exit 143"},
        {"SIGKILL, a reader, the session leader", {.user = 1000}, "KILL", "signal 9"},
        {"SIGKILL, a reader, a shell's child", {.user = 1000, .underShell = true}, "KILL", "exit 137"},
        // A profile may name another terminal on the console: the device, not TERM, says what it is.
        {"the farewell, TERM naming xterm", {.environment = "TERM=xterm-256color"}, nullptr, "exit 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vm.run(startOnConsole(c.start)).status, 0);
        std::string why;
        ASSERT_TRUE(showsGrid(vm, gridAfter({}), why)) << why;
        ASSERT_EQ(keyboardMode(vm), "raw");
        if (c.signal) {
            ASSERT_EQ(vm.run(std::string("kill -") + c.signal + " " + kProgramPid).status, 0);
        } else {
            vm.chord({"a"});
            ASSERT_TRUE(showsGrid(vm, gridAfter({tap(kA)}), why)) << why;
            vm.chord({"f5"});
            // Typed while the program ends: nothing of it may be left for the shell.
            vm.chord({"z"});
            vm.chord({"ret"});
        }
        EXPECT_EQ(programEnd(vm), c.end);
        // The guardian ends right after the program; the mode is read once it has.
        EXPECT_EQ(
            vm.run("i=0; while pidof brumeda >/dev/null && [ $i -lt 200 ]; do usleep 50000; i=$((i+1)); "
                   "done; keyboard-mode /dev/tty1")
                .output,
            found + "\n");
        // A line typed now reaches the console's line discipline as text, as a shell would read it.
        ASSERT_EQ(vm.run("rm -f /run/typed; (head -n 1 </dev/tty1 >/run/typed &)").status, 0);
        vm.chord({"x"});
        vm.chord({"ret"});
        EXPECT_EQ(
            vm.run("i=0; while [ ! -s /run/typed ] && [ $i -lt 200 ]; do usleep 50000; i=$((i+1)); done; "
                   "cat /run/typed")
                .output,
            "x\n");
        // Whatever this case left, the next one starts from the console as found.
        vm.run("killall head; chown 0 /dev/tty1; keyboard-mode /dev/tty1 " + found);
    }
}

// Where raw mode is refused (the console is not the program's controlling terminal, and the reader is
// not root) the console's own key strings are read by the keymap loaded: the kernel's built-in one, or
// console-setup's. Pause pauses either way; Shift+F1 and Shift+F3 are F1 and F3 under console-setup's.
TEST(LinuxConsoleLegacyKeys, RawRefusedTheKeymapDecides) {
    Guest guest = bootGuest({.group = "legacy"});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    QemuMachine& vm = *guest.machine;
    const Start refused{.user = 1000, .controlling = false};

    struct KeymapCase {
        const char* keymap;
        std::vector<Step> steps;
    };
    const KeymapCase keymaps[] = {
        {"kernel",
         {
             {"a key at the title", {"a"}, {tap(kA)}},
             {"Pause pauses", {"pause"}, {kPause}},
             {"the next key ends the pause", {"f2"}, {tap(kF2)}},
             {"Shift+F3 is F3", {"shift", "f3"}, {tapWith(kLeftShift, kF3)}},
             {"F1", {"f1"}, {tap(kF1)}},
         }},
        {"console-setup",
         {
             {"a key at the title", {"a"}, {tap(kA)}},
             {"Pause pauses", {"pause"}, {kPause}},
             {"the next key ends the pause", {"f2"}, {tap(kF2)}},
             {"Shift+F1 is F1", {"shift", "f1"}, {tapWith(kLeftShift, kF1)}},
             {"Shift+F2 is F2", {"shift", "f2"}, {tapWith(kLeftShift, kF2)}},
             {"Shift+F3 is F3", {"shift", "f3"}, {tapWith(kLeftShift, kF3)}},
         }},
    };
    for (const KeymapCase& k : keymaps) {
        SCOPED_TRACE(k.keymap);
        ASSERT_EQ(vm.run(std::string("function-keys /dev/tty1 ") + k.keymap).status, 0);
        ASSERT_EQ(vm.run(startOnConsole(refused)).status, 0);
        std::string why;
        ASSERT_TRUE(showsGrid(vm, gridAfter({}), why)) << why;
        EXPECT_EQ(keyboardMode(vm), "unicode") << "raw mode was refused";
        Taps taps;
        walk(vm, taps, k.steps);
        ASSERT_EQ(vm.run("kill -TERM " + kProgramPid).status, 0);
        EXPECT_EQ(programEnd(vm), "exit 143");
    }
}

// A reader's own palette gives way to the PC's while the magazine is shown, and comes back after it, also
// after SIGKILL; the console's default palette, the PC's already, is left alone.
TEST(LinuxConsolePalette, ThePcsWhileShownTheReadersAfter) {
    Guest guest = bootGuest({.group = "palette"});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    QemuMachine& vm = *guest.machine;
    const std::string pc = vm.run("console-palette /dev/tty1").output;
    ASSERT_EQ(pc.substr(0, 28), "000000 aa0000 00aa00 aa5500 ") << "the kernel's default is the PC's";
    // The reader's palette (as setvtrgb sets it): red is orange.
    std::string orange = pc;
    orange.replace(7, 6, "ff8000");
    orange.pop_back();
    const std::string readers = vm.run("console-palette /dev/tty1 " + orange).output;
    ASSERT_EQ(readers, orange + "\n");
    for (const char* signal : {"TERM", "KILL"}) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(vm.run(startOnConsole()).status, 0);
        std::string why;
        ASSERT_TRUE(showsGrid(vm, gridAfter({}), why)) << why;
        EXPECT_EQ(vm.run("console-palette /dev/tty1").output, pc);
        ASSERT_EQ(vm.run(std::string("kill -") + signal + " " + kProgramPid).status, 0);
        EXPECT_NE(programEnd(vm), "");
        EXPECT_EQ(
            vm.run("i=0; while pidof brumeda >/dev/null && [ $i -lt 200 ]; do usleep 50000; i=$((i+1)); "
                   "done; console-palette /dev/tty1")
                .output,
            readers);
    }
}

// What another group may add to its guest: files, start scripts, kernel modules of the same package, and
// serial ports of its own (ttyS2 here, into a file on the host).
TEST(LinuxVmExtensions, FilesStartScriptsModulesAndSerialPorts) {
    const std::filesystem::path extraPort =
        std::filesystem::path(BRUMEDA_VM_DIR) / "work/extensions/ttyS2.log";
    std::filesystem::create_directories(extraPort.parent_path());
    std::filesystem::remove(extraPort);
    bool modulesFound = false;
    Guest guest =
        bootGuest({.group = "extensions",
                   .addToImage =
                       [&](CpioArchive& image, const std::filesystem::path& kernelTree) {
                           image.addFile("/etc/greeting", "hola\n");
                           addStartScript(image, "10-mark", "#!/bin/sh\necho started >/run/started\n");
                           modulesFound = addKernelModule(image, kernelTree, "speakup") &&
                                          addKernelModule(image, kernelTree, "speakup_soft");
                       },
                   .qemuArguments = {"-serial", "file:" + extraPort.string()}});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    QemuMachine& vm = *guest.machine;
    ASSERT_TRUE(modulesFound);
    EXPECT_EQ(vm.run("cat /run/started /etc/greeting").output, "started\nhola\n");
    EXPECT_EQ(vm.run("insmod /lib/modules/speakup.ko && insmod /lib/modules/speakup_soft.ko && "
                     "cat /sys/module/speakup_soft/initstate")
                  .output,
              "live\n");
    ASSERT_EQ(vm.run("echo hacia-afuera >/dev/ttyS2").status, 0);
    std::string written;
    for (int attempt = 0; attempt < 200 && written.find("hacia-afuera") == std::string::npos; ++attempt) {
        std::ifstream in(extraPort);
        written.assign(std::istreambuf_iterator<char>(in), {});
        if (written.find("hacia-afuera") == std::string::npos) vm.run("true");
    }
    EXPECT_NE(written.find("hacia-afuera"), std::string::npos);
}

}  // namespace
}  // namespace brumeda::linux_vm::testing
