/*
 * Links Linux console sequences to PC keys through string numbers 0 to 19: linuxFunctionString
 * turns a sequence into its number, and a LinuxKeymap's byString holds the key for that number.
 * fromBindings fills that table by inverting key-to-string bindings, which come from a console's
 * keymap or from the two fixed layouts here.
 */
#include "terminal/linux_keymap.hpp"

#include "console/scan_codes.hpp"

namespace brumeda::terminal {

namespace {

namespace scan = console::scan;

// The `~` numbers of the function strings F6 to F20 (VT220 numbering, with its gaps at 22, 27 and 30).
constexpr std::uint32_t kTildeNumbers[kLinuxFunctionStrings - 5] = {17, 18, 19, 20, 21, 23, 24, 25,
                                                                    26, 28, 29, 31, 32, 33, 34};

// Indexed like `plain` and `shifted`, so the order must stay F1 to F12.
constexpr scan::Code kFunctionScan[kPcFunctionKeys] = {scan::kF1, scan::kF2,  scan::kF3,  scan::kF4,
                                                       scan::kF5, scan::kF6,  scan::kF7,  scan::kF8,
                                                       scan::kF9, scan::kF10, scan::kF11, scan::kF12};

}  // namespace

LinuxKeymap LinuxKeymap::fromBindings(const std::array<int, kPcFunctionKeys>& plain,
                                      const std::array<int, kPcFunctionKeys>& shifted) {
    LinuxKeymap keymap;
    auto bind = [&keymap](int string, scan::Code code, std::uint8_t mods) {
        // readLinuxKeymap can pass numbers up to 255; those past the table are dropped like -1.
        if (string < 0 || string >= kLinuxFunctionStrings) return;
        host::TypedKey& slot = keymap.byString[static_cast<std::size_t>(string)];
        // Within one loop, the lower F key keeps a shared string.
        if (slot.key == host::kNoKey) slot = {host::plain(code), mods};
    };
    // Keys alone first: they win a string that a shifted key sends too.
    for (int i = 0; i < kPcFunctionKeys; ++i) bind(plain[i], kFunctionScan[i], 0);
    for (int i = 0; i < kPcFunctionKeys; ++i) bind(shifted[i], kFunctionScan[i], host::modifier::kShift);
    return keymap;
}

LinuxKeymap LinuxKeymap::consoleSetup() {
    return fromBindings({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                        {12, 13, 14, 15, 16, 17, 18, 19, -1, -1, -1, -1});
}

// String 10 is bound twice and stays F11 without modifiers; string 12 is Shift+F3.
LinuxKeymap LinuxKeymap::kernelBuiltIn() {
    return fromBindings({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                        {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, -1, -1});
}

std::optional<int> linuxFunctionString(Introducer introducer, std::uint8_t final, std::uint32_t number) {
    if (introducer == Introducer::LinuxFunction) {
        if (final >= 'A' && final <= 'E') return final - 'A';
        return std::nullopt;
    }
    if (introducer != Introducer::Csi || final != '~') return std::nullopt;
    // Strings 0 to 4 have no `~` number, hence the 5: 25 is at index 7, so string 12. A gap such
    // as 22 gives nothing.
    for (int i = 0; i < kLinuxFunctionStrings - 5; ++i)
        if (kTildeNumbers[i] == number) return i + 5;
    return std::nullopt;
}

}  // namespace brumeda::terminal
