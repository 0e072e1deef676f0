#include "terminal/linux_console.hpp"

#if defined(__linux__)
#include <linux/kd.h>
#include <sys/ioctl.h>
#endif

namespace brumeda::terminal {

#if defined(__linux__)
namespace {

// The kernel's key codes of F1-F10, F11 and F12.
constexpr unsigned char kFunctionKeyCodes[kPcFunctionKeys] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};
constexpr unsigned char kPlainTable = 0, kShiftTable = 1;
constexpr unsigned kFunctionType = 1;  // the keysym type of the function strings

// The function string an entry sends, or -1 for any other keysym. `ok` turns false when the ioctl fails.
int functionString(int fd, unsigned char table, unsigned char keyCode, bool& ok) {
    kbentry entry{};
    entry.kb_table = table;
    entry.kb_index = keyCode;
    if (::ioctl(fd, KDGKBENT, &entry) != 0) {
        ok = false;
        return -1;
    }
    unsigned value = entry.kb_value;
    // Unicode keymaps mark keysyms that are not characters with 0xF000.
    if ((value & 0xF000) == 0xF000) value ^= 0xF000;
    if ((value >> 8) != kFunctionType) return -1;
    return static_cast<int>(value & 0xFF);
}

}  // namespace

std::optional<LinuxKeymap> readLinuxKeymap(int fd) {
    std::array<int, kPcFunctionKeys> plain{}, shifted{};
    bool ok = true;
    for (int i = 0; i < kPcFunctionKeys && ok; ++i) {
        plain[i] = functionString(fd, kPlainTable, kFunctionKeyCodes[i], ok);
        shifted[i] = functionString(fd, kShiftTable, kFunctionKeyCodes[i], ok);
    }
    if (!ok) return std::nullopt;
    return LinuxKeymap::fromBindings(plain, shifted);
}
#else
std::optional<LinuxKeymap> readLinuxKeymap(int) { return std::nullopt; }
#endif

}  // namespace brumeda::terminal
