// Boots a test guest for one group of cases: finds QEMU, fetches Debian's kernel into the build tree,
// builds the base initramfs with what the group adds, and starts the machine. Says why when it cannot.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/grid.hpp"
#include "linux_vm/cpio_archive.hpp"
#include "linux_vm/qemu_machine.hpp"

namespace brumeda::linux_vm::testing {

struct GuestSetup {
    std::string group;  // names the group's work directory (logs, sockets, the image)
    // Files, kernel modules and start scripts of the group's own (see guest_image.hpp).
    std::function<void(CpioArchive& image, const std::filesystem::path& kernelTree)> addToImage = {};
    std::string kernelArguments = {};
    std::vector<std::string> qemuArguments = {};
};

struct Guest {
    std::unique_ptr<QemuMachine> machine;
    std::string skipped;  // why the group cannot run here (QEMU or the kernel missing)
    std::string failure;  // why it could not start although it could have
};

Guest bootGuest(const GuestSetup& setup);

// The first few cells where the screen does not look like the grid, empty when it does.
std::string screenDifferences(const VgaText& screen, const console::Grid& grid);
// Reads the screen until it looks like the grid (or the time is up): what the reader sees then.
bool showsGrid(QemuMachine& machine, const console::Grid& grid, std::string& why);

// How the program is started on /dev/tty1.
struct Start {
    int user = -1;                 // a uid other than root's
    bool underShell = false;       // a shell's child, not the session leader
    bool controlling = true;       // tty1 its controlling terminal; without, only its standard streams
    std::string environment = {};  // NAME=value words
};
// The command line that starts the program on /dev/tty1 (cleared first) as a reader starts it there. Its pid
// goes to /run/brumeda.pid (with `underShell`, the shell's), its end to /run/brumeda.
std::string startOnConsole(const Start& start = {});
// The keyboard mode of /dev/tty1 ("unicode", "raw", ...).
std::string keyboardMode(QemuMachine& machine);

// How the program started by startOnConsole ended ("exit 0", "signal 9"), once it has; empty when it
// is still running after `patience`.
std::string programEnd(QemuMachine& machine, std::chrono::seconds patience = std::chrono::seconds(60));

}  // namespace brumeda::linux_vm::testing

// Skips the test, saying why in the line `make test` repeats, when the guest cannot run here; fails it
// when the guest could have started and did not.
#define BRUMEDA_BOOTED_OR_SKIP(guest)                                                \
    do {                                                                             \
        if (!(guest).skipped.empty()) {                                              \
            std::printf("SKIPPED: %s\n", (guest).skipped.c_str());                   \
            GTEST_SKIP() << (guest).skipped;                                         \
        }                                                                            \
        ASSERT_TRUE((guest).machine && (guest).machine->ready()) << (guest).failure; \
    } while (0)
