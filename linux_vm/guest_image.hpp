// The guest's initramfs: busybox with its applets, the harness's PID 1, the program and the helpers, and
// whatever a test adds (files, kernel modules from the same kernel package, scripts PID 1 runs first).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linux_vm/cpio_archive.hpp"

namespace brumeda::linux_vm {

struct GuestFiles {
    std::filesystem::path busybox;  // a statically linked busybox
    std::filesystem::path init;     // the harness's PID 1 (guest/init.sh)
    // Statically linked programs: guest path, host path.
    std::vector<std::pair<std::string, std::filesystem::path>> programs;
};

// The base image, or why it cannot be made (a file missing or unreadable).
struct BaseImage {
    CpioArchive archive;
    std::string failure;
};
BaseImage baseImage(const GuestFiles& files);

// A host file into the image; false when it cannot be read.
bool addHostFile(CpioArchive& archive, const std::string& guestPath, const std::filesystem::path& hostPath,
                 std::uint32_t mode = 0644);

// A kernel module of the unpacked kernel package (`name` without ".ko", e.g. "speakup_soft"), put in the
// image as /lib/modules/NAME.ko for `insmod`; false when the package has no such module.
bool addKernelModule(CpioArchive& archive, const std::filesystem::path& kernelTree, const std::string& name);

// A script PID 1 runs, in name order with the others, before it answers on the control port.
void addStartScript(CpioArchive& archive, const std::string& name, const std::string& script);

bool writeImage(const CpioArchive& archive, const std::filesystem::path& path);

}  // namespace brumeda::linux_vm
