// The Linux console's own key strings: which PC key (and modifiers) sends each of the kernel's function
// strings under the keymap the system loaded. The console's strings are fixed (F1-F5 `CSI [A`-`[E`, F6-F20
// `CSI 17~`-`34~`, Pause `CSI P`); only which key sends which string depends on the keymap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/us_layout.hpp"
#include "terminal/sequence_reader.hpp"

namespace brumeda::terminal {

// The kernel's function strings F1 to F20, numbered 0 to 19.
inline constexpr int kLinuxFunctionStrings = 20;
// The PC's function keys F1 to F12, numbered 0 to 11.
inline constexpr int kPcFunctionKeys = 12;

struct LinuxKeymap {
    // The key each function string stands for; kNoKey where no F key sends it.
    std::array<host::TypedKey, kLinuxFunctionStrings> byString{};

    // From the keymap's bindings: the function string F(i+1) sends alone (`plain[i]`) and with Shift
    // (`shifted[i]`), or -1 where it sends none. A string bound both alone and with Shift is the key
    // alone: the console sends nothing that tells them apart.
    static LinuxKeymap fromBindings(const std::array<int, kPcFunctionKeys>& plain,
                                    const std::array<int, kPcFunctionKeys>& shifted);
    // console-setup's keymaps (Debian's default on installed systems): Shift+F1-F8 send F13-F20.
    static LinuxKeymap consoleSetup();
    // The kernel's built-in keymap: Shift+F1-F10 send F11-F20, so Shift+F1 and Shift+F2 are F11 and F12.
    static LinuxKeymap kernelBuiltIn();
};

// The function string a sequence is, if it is one of the console's: its `CSI [ A`-`E` (introducer
// LinuxFunction) or a `CSI n ~` with one of the numbers 17-34 it sends.
std::optional<int> linuxFunctionString(Introducer introducer, std::uint8_t final, std::uint32_t number);

}  // namespace brumeda::terminal
