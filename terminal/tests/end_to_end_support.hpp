// Small pieces the end-to-end tests share: comparing terminal modes, reading files, temporary files.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace brumeda::terminal::testing {


// The line discipline modes that matter to a shell: flags and control characters.
inline bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// No echo, no line editing, no signals from keys, no flow control, no CR translation.
inline bool rawMode(const termios& modes) {
    return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (modes.c_iflag & (IXON | ICRNL)) == 0;
}

inline std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A file under /tmp that is removed when the test is done with it.
class TempFile {
public:
    TempFile() {
        char pattern[] = "/tmp/brumeda-test-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) ::close(fd);
        path_ = pattern;
    }
    explicit TempFile(std::string_view contents) : TempFile() { std::ofstream(path_, std::ios::binary) << contents; }
    ~TempFile() { ::unlink(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace brumeda::terminal::testing
