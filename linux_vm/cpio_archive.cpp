#include "linux_vm/cpio_archive.hpp"

#include <cstdio>

namespace brumeda::linux_vm {

namespace {

constexpr std::uint32_t kDirectory = 0040000, kRegular = 0100000, kSymlink = 0120000;

void pad(std::string& out) {
    while (out.size() % 4 != 0) out += '\0';
}

void appendEntry(std::string& out, std::uint32_t inode, const std::string& name, std::uint32_t mode,
                 const std::string& data) {
    // magic, inode, mode, uid, gid, nlink, mtime, filesize, devmajor, devminor, rdevmajor, rdevminor,
    // namesize (with its NUL), check: each field eight hex digits.
    char header[6 + 13 * 8 + 1];
    std::snprintf(header, sizeof header, "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", inode,
                  mode, 0u, 0u, (mode & kDirectory) == kDirectory ? 2u : 1u, 0u,
                  static_cast<unsigned>(data.size()), 0u, 0u, 0u, 0u, static_cast<unsigned>(name.size() + 1),
                  0u);
    out += header;
    out += name;
    out += '\0';
    pad(out);
    out += data;
    pad(out);
}

}  // namespace

void CpioArchive::addParents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        if (!entries_.count(parent)) entries_[parent] = Entry{kDirectory | 0755, {}};
    }
}

void CpioArchive::addDirectory(const std::string& path, std::uint32_t mode) {
    addParents(path);
    entries_[path] = Entry{kDirectory | (mode & 07777), {}};
}

void CpioArchive::addFile(const std::string& path, std::string contents, std::uint32_t mode) {
    addParents(path);
    entries_[path] = Entry{kRegular | (mode & 07777), std::move(contents)};
}

void CpioArchive::addSymlink(const std::string& path, const std::string& target) {
    addParents(path);
    entries_[path] = Entry{kSymlink | 0777, target};
}

std::string CpioArchive::bytes() const {
    std::string out;
    std::uint32_t inode = 1;
    // The map's order puts "/a" before "/a/b": every parent comes before what it holds. Names go in
    // without their leading slash, as the kernel's own archives have them.
    for (const auto& [path, entry] : entries_)
        appendEntry(out, inode++, path.substr(1), entry.mode, entry.data);
    appendEntry(out, 0, "TRAILER!!!", 0, {});
    return out;
}

}  // namespace brumeda::linux_vm
