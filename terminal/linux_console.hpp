// The Linux virtual console beneath a terminal descriptor: what its keymap binds to the function keys,
// its keyboard mode (raw mode hands the program the PC keyboard's own bytes), switching consoles, and the
// guardian that puts the keyboard back if the program dies without doing it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/cell_attribute.hpp"
#include "terminal/linux_keymap.hpp"

namespace brumeda::terminal {

// The function strings the console's keymap binds to F1-F12, alone and with Shift (KDGKBENT, which needs
// no privilege); nothing when the descriptor is not a Linux virtual console.
std::optional<LinuxKeymap> readLinuxKeymap(int fd);

// The console's number (tty1 is 1) when the descriptor is a Linux virtual console, else 0.
int virtualConsoleNumber(int fd);

// Puts the console's keyboard in raw mode and returns the mode it had, only when the descriptor is a
// virtual console in the foreground whose keyboard translates keys (K_XLATE or K_UNICODE: never after
// another program's raw or off mode) and the kernel allows the change; nothing otherwise.
std::optional<int> takeRawKeyboard(int fd);
// Sets the keyboard mode back. Async-signal-safe.
bool setKeyboardMode(int fd, int mode);
// Raw mode again, after a stop by job control.
bool setRawKeyboard(int fd);
// Switches to console `number` (1-12), as the console's own Ctrl+Alt+F would.
bool activateConsole(int fd, int number);

// A console's 16 colours as PIO_CMAP and GIO_CMAP carry them: red, green, blue for each, in the order of
// the colour numbers of SGR (1 red, 4 blue), not the PC's (1 blue, 4 red).
using ConsolePalette = std::array<std::uint8_t, 48>;

// The PC's palette in the console's order. Pure.
constexpr ConsolePalette pcConsolePalette() {
    constexpr int kPcColourOfSgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    ConsolePalette palette{};
    for (int sgr = 0; sgr < 16; ++sgr) {
        const std::uint32_t rgb = console::kPaletteRgb[kPcColourOfSgr[sgr % 8] + (sgr / 8) * 8];
        palette[static_cast<std::size_t>(3 * sgr)] = static_cast<std::uint8_t>(rgb >> 16);
        palette[static_cast<std::size_t>(3 * sgr + 1)] = static_cast<std::uint8_t>(rgb >> 8);
        palette[static_cast<std::size_t>(3 * sgr + 2)] = static_cast<std::uint8_t>(rgb);
    }
    return palette;
}

std::optional<ConsolePalette> readConsolePalette(int fd);
// Async-signal-safe.
bool setConsolePalette(int fd, const ConsolePalette& palette);

// Every console switch learnt, by whoever makes it (Ctrl+Alt+F, chvt, a login manager), from a thread
// of its own waiting in VT_WAITEVENT. It owns copies of the descriptors it uses and touches nothing else
// but its flag, so it may outlive everything; the process's end ends it.
namespace console_switches {
// Starts watching `fd`'s console, number `own`; each switch writes a byte 0 to `wakeFd`. Once per process.
void watch(int fd, int own, int wakeFd);
// Whether another console is in front, as the last switch said.
bool away();
}  // namespace console_switches

// A small process that outlives the program: if the program ends without saying it put the console back
// (SIGKILL, a crash), it reopens the console and restores the keyboard mode, the terminal's modes, the
// palette when one was replaced, and `undoBytes` (cursor, colours). It ignores hang-ups and the
// terminal's job control signals.
class KeyboardGuardian {
public:
    // Starts it; without a process to start, there is none (the program's own undo still runs).
    KeyboardGuardian(int consoleNumber, int keyboardMode, const termios& modes,
                     const std::optional<ConsolePalette>& palette, std::string_view undoBytes);
    ~KeyboardGuardian() { release(); }
    KeyboardGuardian(const KeyboardGuardian&) = delete;
    KeyboardGuardian& operator=(const KeyboardGuardian&) = delete;
    // The program put the console back: the guardian ends without touching it, and is waited for, so a
    // late restore never undoes the next run's raw mode.
    void release();

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
};

}  // namespace brumeda::terminal
