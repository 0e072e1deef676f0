// A Linux guest under QEMU for tests on a real kernel console: started with a kernel and an initramfs,
// driven through QMP (keys as separate press and release events, the VGA's text memory read back) and
// through a control port on which the guest's PID 1 runs shell command lines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux_vm/vga_text.hpp"

namespace brumeda::linux_vm {

struct MachineOptions {
    std::filesystem::path workDirectory;  // sockets, logs and dumps; made if missing
    std::filesystem::path kernel;         // vmlinuz
    std::filesystem::path initramfs;
    std::string kernelArguments;  // after the harness's own (console=ttyS0 and the control port)
    int memoryMiB = 256;
    // More QEMU arguments, e.g. further serial ports: ttyS0 is the kernel's log, ttyS1 the control port,
    // so a test's own ports are ttyS2 and ttyS3.
    std::vector<std::string> extraArguments;
};

struct CommandResult {
    int status = -1;     // the command line's exit status; -1 when no answer came in time
    std::string output;  // its standard output and error
};

class QemuMachine {
public:
    // Starts QEMU (always software emulation) and waits until the guest's PID 1 answers on the control
    // port. `ready()` says whether it did; `failure()` says why not.
    explicit QemuMachine(MachineOptions options,
                         std::chrono::seconds bootPatience = std::chrono::seconds(120));
    ~QemuMachine();
    QemuMachine(const QemuMachine&) = delete;
    QemuMachine& operator=(const QemuMachine&) = delete;

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }

    // A shell command line run by the guest's PID 1 (`sh -c`), with /dev/null as its input.
    CommandResult run(const std::string& commandLine,
                      std::chrono::seconds patience = std::chrono::seconds(60));

    // One key event, by QEMU's key name ("f1", "shift", "ctrl_r", "pause", "a").
    void key(std::string_view name, bool down);
    // Presses the keys in order and releases them in the reverse order: a chord, or one key's tap.
    void chord(const std::vector<std::string>& names);
    // The screen as the VGA shows it now (the guest is stopped while it is read).
    std::optional<VgaText> screen();
    // Reads the screen until `accepts` takes it, or the time is up; the last screen read either way.
    std::optional<VgaText> screenWhen(const std::function<bool(const VgaText&)>& accepts,
                                      std::chrono::seconds patience = std::chrono::seconds(60));
    // A QMP command (one JSON object) and its answer's line; empty when none came.
    std::string qmp(const std::string& command);
    // A human monitor command and what it printed.
    std::string monitor(const std::string& commandLine);

    // The kernel's and PID 1's log so far (ttyS0).
    std::string serialLog() const;
    const std::filesystem::path& workDirectory() const { return options_.workDirectory; }

private:
    bool start(std::chrono::seconds bootPatience);
    bool readLine(int fd, std::string& buffer, std::string& line, std::chrono::milliseconds patience);
    std::optional<std::uint8_t> crtcRegister(std::uint8_t index);

    MachineOptions options_;
    pid_t qemu_ = -1;
    int qmpFd_ = -1;
    int controlFd_ = -1;
    std::string qmpBuffer_, controlBuffer_;
    bool ready_ = false;
    std::string failure_;
};

// Where QEMU's x86 emulator is, if installed.
std::optional<std::filesystem::path> findQemu();

}  // namespace brumeda::linux_vm
