// An initramfs as the kernel unpacks it: a "newc" cpio archive of directories, files and symbolic links,
// built in memory. Pure.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace brumeda::linux_vm {

class CpioArchive {
public:
    // Paths are absolute in the guest ("/bin/sh"); missing parent directories are added. A later entry
    // for the same path replaces the earlier one, so a test can override a file of the base image.
    void addDirectory(const std::string& path, std::uint32_t mode = 0755);
    void addFile(const std::string& path, std::string contents, std::uint32_t mode = 0644);
    void addSymlink(const std::string& path, const std::string& target);
    bool contains(const std::string& path) const { return entries_.count(path) != 0; }

    // The archive's bytes: parents before their children, then the trailer.
    std::string bytes() const;

private:
    struct Entry {
        std::uint32_t mode;  // with its file type bits
        std::string data;    // a file's contents or a link's target
    };
    void addParents(const std::string& path);
    std::map<std::string, Entry> entries_;
};

}  // namespace brumeda::linux_vm
