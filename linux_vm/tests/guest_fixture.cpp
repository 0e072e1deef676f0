/*
 * Boots a Linux guest for the console tests and offers the steps they share. bootGuest checks for
 * the host's tools, fetches a kernel, builds the image and starts the machine: a missing tool or
 * kernel sets `skipped`, while a later problem sets `failure`. On the running guest,
 * startOnConsole gives the command line that launches the program on /dev/tty1, showsGrid waits
 * until the screen matches an expected grid, and programEnd waits for the status file that
 * vt-session writes when the program ends.
 */
#include "linux_vm/tests/guest_fixture.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/cell_look.hpp"
#include "linux_vm/guest_image.hpp"

namespace brumeda::linux_vm::testing {

namespace {

// The command's standard output and its exit status.
std::pair<int, std::string> capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, out};
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe)) out += chunk;
    // This is pclose's wait status, not the plain exit code: a command that exits with 1 gives 256
    // on Linux. Compare it only with 0.
    const int status = ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return {status, out};
}

// Whether an x86-64 ELF file asks for a program interpreter (the dynamic loader): a PT_INTERP header.
bool needsLoader(const std::string& elf) {
    // Reads a little-endian number: the bytes 40 00 (hex) give 0x40. Bytes past the file's end
    // count as zero, so a truncated file is not read out of bounds.
    auto read = [&elf](std::size_t at, std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size && at + i < elf.size(); ++i)
            value |= std::uint64_t{static_cast<unsigned char>(elf[at + i])} << (8 * i);
        return value;
    };
    // 64 bytes is the size of a 64-bit ELF header. Anything shorter or without the ELF mark counts
    // as needing a loader, so staticBusybox passes it over.
    if (elf.size() < 64 || elf.compare(0, 4,
                                       "\x7f"
                                       "ELF") != 0)
        return true;
    // The header gives the program header table's offset, the size of an entry and their number.
    // With a table at 64 and entries of 56 bytes, the second is read at 120; its first four bytes
    // are its type, and 3 is PT_INTERP.
    const std::uint64_t table = read(0x20, 8), entrySize = read(0x36, 2), entries = read(0x38, 2);
    for (std::uint64_t i = 0; i < entries; ++i)
        if (read(table + i * entrySize, 4) == 3) return true;
    return false;
}

// A busybox that runs with no shared library: Debian's busybox-static, or nothing.
std::optional<std::filesystem::path> staticBusybox() {
    for (const char* candidate : {"/bin/busybox", "/usr/bin/busybox"}) {
        std::ifstream in(candidate, std::ios::binary);
        if (!in) continue;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!needsLoader(bytes.str())) return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

}  // namespace

Guest bootGuest(const GuestSetup& setup) {
    Guest guest;
    if (!findQemu()) {
        guest.skipped = "the Linux console tests need QEMU: apt-get install qemu-system-x86, then make test";
        return guest;
    }
    const std::optional<std::filesystem::path> busybox = staticBusybox();
    if (!busybox) {
        guest.skipped =
            "the Linux console tests need a static busybox: apt-get install busybox-static, then make test";
        return guest;
    }
    const std::filesystem::path vmDirectory = BRUMEDA_VM_DIR;
    // The script's standard output is taken as the kernel's path, so its errors go to a log
    // instead, whose first line becomes the reason for skipping.
    const auto [fetched, vmlinuz] = capture("sh '" BRUMEDA_VM_FETCH "' '" + vmDirectory.string() + "' 2>" +
                                            (vmDirectory / "fetch.log").string());
    if (fetched != 0 || vmlinuz.empty()) {
        std::ifstream log(vmDirectory / "fetch.log");
        std::string why;
        std::getline(log, why);
        guest.skipped = "Debian's kernel for the Linux console tests could not be fetched (" + why + ")";
        return guest;
    }
    const std::filesystem::path kernelTree = vmDirectory / "kernel";

    GuestFiles files{*busybox,
                     BRUMEDA_VM_INIT,
                     {{"/bin/brumeda", BRUMEDA_VM_PROGRAM},
                      {"/bin/keyboard-mode", BRUMEDA_VM_KEYBOARD_MODE},
                      {"/bin/function-keys", BRUMEDA_VM_FUNCTION_KEYS},
                      {"/bin/vt-session", BRUMEDA_VM_VT_SESSION},
                      {"/bin/console-palette", BRUMEDA_VM_CONSOLE_PALETTE}}};
    BaseImage image = baseImage(files);
    if (!image.failure.empty()) {
        guest.failure = image.failure;
        return guest;
    }
    // The test's additions come after the base files and before the image is written, the last
    // point at which they can still reach the guest.
    if (setup.addToImage) setup.addToImage(image.archive, kernelTree);
    // Each group has its own directory, which keeps its sockets, logs and image apart from those
    // of other groups.
    const std::filesystem::path work = vmDirectory / "work" / setup.group;
    std::filesystem::create_directories(work);
    if (!writeImage(image.archive, work / "initramfs.cpio")) {
        guest.failure = "cannot write " + (work / "initramfs.cpio").string();
        return guest;
    }
    // The values are matched by position, so their order must follow the members of
    // MachineOptions.
    MachineOptions options{
        work, vmlinuz, work / "initramfs.cpio", setup.kernelArguments, 256, setup.qemuArguments};
    // The machine is kept even when it did not become ready, so its log can still be read.
    guest.machine = std::make_unique<QemuMachine>(options);
    if (!guest.machine->ready()) guest.failure = guest.machine->failure();
    return guest;
}

std::string screenDifferences(const VgaText& screen, const console::Grid& grid) {
    std::string found;
    int count = 0;
    // `screen` must have at least as many cells as `grid`. Rows and columns are counted from 1 at
    // 80 to a row: index 165 is shown as (3,6).
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (host::looksAlike(screen.cells[i], grid[i])) continue;
        // Only the first five differences are described, but all are counted for the total.
        if (++count > 5) continue;
        char where[80];
        std::snprintf(where, sizeof where, "(%zu,%zu) shows %02X/%02X, not %02X/%02X; ", i / 80 + 1,
                      i % 80 + 1, screen.cells[i].character, screen.cells[i].attribute, grid[i].character,
                      grid[i].attribute);
        found += where;
    }
    return count == 0 ? std::string() : found + std::to_string(count) + " cells differ";
}

bool showsGrid(QemuMachine& machine, const console::Grid& grid, std::string& why) {
    const std::optional<VgaText> seen =
        machine.screenWhen([&](const VgaText& screen) { return screenDifferences(screen, grid).empty(); });
    // screenWhen returns its last screen whether or not it matched, so the match is tested again.
    if (seen && screenDifferences(*seen, grid).empty()) return true;
    why =
        seen ? screenDifferences(*seen, grid) + "; the screen:\n" + describeVgaText(*seen) : "no screen read";
    return false;
}

std::string startOnConsole(const Start& start) {
    // A reader logged in on the console owns it, as login makes it.
    std::string line = start.user >= 0 ? "chown " + std::to_string(start.user) + " /dev/tty1 && " : "";
    // The console keeps the text of a run before (the title, after a signal): cleared, it cannot pass for
    // this run's screen before this run has drawn it.
    line += "printf '\\033[H\\033[2J' >/dev/tty1 && ";
    if (!start.environment.empty()) line += "env " + start.environment + " ";
    line += "vt-session ";
    if (start.user >= 0) line += "--user " + std::to_string(start.user) + " ";
    if (start.underShell) line += "--under-shell ";
    if (!start.controlling) line += "--no-controlling ";
    // The final & puts the whole chain in the background, chown and printf included. run()
    // therefore returns at once, and its status does not say whether the program started.
    return line + "/dev/tty1 /run/brumeda /bin/brumeda >/dev/null 2>&1 &";
}

std::string keyboardMode(QemuMachine& machine) {
    std::string mode = machine.run("keyboard-mode /dev/tty1").output;
    while (!mode.empty() && mode.back() == '\n') mode.pop_back();
    return mode;
}

std::string programEnd(QemuMachine& machine, std::chrono::seconds patience) {
    // The guest's own wait: one command line that returns as soon as the status is written.
    const CommandResult result =
        machine.run("i=0; while [ ! -f /run/brumeda ] && [ $i -lt " + std::to_string(patience.count() * 20) +
                        " ]; do usleep 50000; i=$((i+1)); done; cat /run/brumeda",
                    patience + std::chrono::seconds(30));
    // If the file never came, cat fails and the result is empty. Otherwise it is a line such as
    // "exit 0" or "signal 15", and complete, because vt-session renames the finished file into
    // place.
    std::string end = result.status == 0 ? result.output : std::string();
    while (!end.empty() && end.back() == '\n') end.pop_back();
    return end;
}

}  // namespace brumeda::linux_vm::testing
