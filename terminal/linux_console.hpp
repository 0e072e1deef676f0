// The Linux virtual console beneath a terminal descriptor: what its keymap binds to the function keys.
#pragma once

#include <optional>

#include "terminal/linux_keymap.hpp"

namespace brumeda::terminal {

// The function strings the console's keymap binds to F1-F12, alone and with Shift (KDGKBENT, which needs
// no privilege); nothing when the descriptor is not a Linux virtual console.
std::optional<LinuxKeymap> readLinuxKeymap(int fd);

}  // namespace brumeda::terminal
