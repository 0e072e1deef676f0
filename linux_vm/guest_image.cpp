/*
 * Builds the guest's initramfs in memory and writes it out as one file. baseImage lays down the
 * directories, busybox with a link for each applet, PID 1, the listed programs and two account
 * files. It stops at the first host file it cannot read and says which in `failure`, so a caller
 * checks that before using the archive. Kernel modules and start scripts are then added to the
 * same archive, and writeImage comes last because it stores what the archive holds at that moment.
 */
#include "linux_vm/guest_image.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace brumeda::linux_vm {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The applets this busybox has, from its own list.
std::vector<std::string> applets(const std::filesystem::path& busybox) {
    std::vector<std::string> names;
    // The quotes keep a path with spaces one word for the shell that popen starts.
    const std::string command = "'" + busybox.string() + "' --list";
    FILE* list = ::popen(command.c_str(), "r");
    if (!list) return names;
    char line[256];
    while (std::fgets(line, sizeof line, list)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        // Each name becomes a link directly under /bin, so one holding a slash is left out.
        if (!name.empty() && name.find('/') == std::string::npos) names.push_back(name);
    }
    ::pclose(list);
    return names;
}

}  // namespace

bool addHostFile(CpioArchive& archive, const std::string& guestPath, const std::filesystem::path& hostPath,
                 std::uint32_t mode) {
    // The file is read before the archive is touched: a failure adds no entry.
    std::optional<std::string> contents = readFile(hostPath);
    if (!contents) return false;
    archive.addFile(guestPath, std::move(*contents), mode);
    return true;
}

BaseImage baseImage(const GuestFiles& files) {
    BaseImage image;
    CpioArchive& archive = image.archive;
    for (const char* directory : {"/dev", "/proc", "/sys", "/run", "/tmp", "/root", "/etc/start.d"})
        archive.addDirectory(directory);
    // Mode 01777 lets every guest user create files here, while the sticky bit keeps them from
    // removing each other's.
    archive.addDirectory("/tmp", 01777);
    if (!addHostFile(archive, "/bin/busybox", files.busybox, 0755)) {
        image.failure = "cannot read busybox at " + files.busybox.string();
        return image;
    }
    const std::vector<std::string> names = applets(files.busybox);
    if (names.empty()) {
        image.failure = "busybox at " + files.busybox.string() + " lists no applets";
        return image;
    }
    // A link for busybox itself would take the path of the real binary and point to itself.
    for (const std::string& name : names)
        if (name != "busybox") archive.addSymlink("/bin/" + name, "busybox");
    archive.addSymlink("/sbin", "bin");
    archive.addSymlink("/usr/bin", "../bin");
    archive.addSymlink("/usr/sbin", "../bin");
    if (!addHostFile(archive, "/init", files.init, 0755)) {
        image.failure = "cannot read the guest's init at " + files.init.string();
        return image;
    }
    for (const auto& [guestPath, hostPath] : files.programs)
        if (!addHostFile(archive, guestPath, hostPath, 0755)) {
            image.failure = "cannot read " + hostPath.string();
            return image;
        }
    // A reader who is not root, for the tests that need one.
    archive.addFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nlector:x:1000:1000:lector:/tmp:/bin/sh\n");
    archive.addFile("/etc/group", "root:x:0:\nlector:x:1000:\n");
    return image;
}

bool addKernelModule(CpioArchive& archive, const std::filesystem::path& kernelTree, const std::string& name) {
    std::error_code error;
    // A missing lib/modules sets `error`, so the loop never starts and the answer is false. The
    // first file with exactly this name wins; a compressed NAME.ko.xz does not match.
    for (auto it = std::filesystem::recursive_directory_iterator(kernelTree / "lib/modules", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() == name + ".ko")
            return addHostFile(archive, "/lib/modules/" + name + ".ko", it->path());
    }
    return false;
}

void addStartScript(CpioArchive& archive, const std::string& name, const std::string& script) {
    archive.addFile("/etc/start.d/" + name, script, 0755);
}

bool writeImage(const CpioArchive& archive, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If the open failed, the write does nothing and the stream's state makes the result false.
    const std::string bytes = archive.bytes();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace brumeda::linux_vm
