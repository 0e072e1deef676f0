// The printer file on a real file system: a new private file, device errors, a link not followed, a write
// cut short by the file size limit.
#include "terminal/printer_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "console/message_table.hpp"

namespace brumeda::terminal {

namespace {

namespace message = console::message;

TEST(TerminalPrinter, ErrnoMapsToADeviceError) {
    const std::pair<int, std::uint16_t> cases[] = {
        {ENOSPC, message::kOutOfPaper},        {EAGAIN, message::kDeviceTimeout},
        {ETIMEDOUT, message::kDeviceTimeout},  {ENXIO, message::kDeviceUnavailable},
        {ENODEV, message::kDeviceUnavailable}, {EIO, message::kDeviceIoError},
        {EPIPE, message::kDeviceIoError},      {EBADF, message::kDeviceIoError},
    };
    for (const auto& [error, code] : cases) EXPECT_EQ(printerErrorCode(error), code) << std::strerror(error);
}

class TerminalPrinterFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brumeda-printer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        for (const char* name : {"paper", "fifo", "planted", "profile"})
            ::unlink((directory_ + "/" + std::string(name)).c_str());
        ::rmdir(directory_.c_str());
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string directory_;
};

TEST_F(TerminalPrinterFile, AppendsUtf8ToANewPrivateFile) {
    const std::string path = directory_ + "/paper";
    {
        FilePrinter printer(path);
        ASSERT_TRUE(printer.opened());
        EXPECT_EQ(printer.write("una l\xA1nea\r\n"), 0);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    FilePrinter again(path);
    EXPECT_EQ(again.write("otra\r\n"), 0);
    EXPECT_EQ(contents(path), "una l\xC3\xADnea\r\notra\r\n");
}

TEST_F(TerminalPrinterFile, FailuresReportDeviceErrors) {
    FilePrinter full("/dev/full");
    ASSERT_TRUE(full.opened());
    EXPECT_EQ(full.write("x"), message::kOutOfPaper);

    FilePrinter missing(directory_ + "/no/such/folder");
    EXPECT_FALSE(missing.opened());
    EXPECT_EQ(missing.write("x"), message::kDeviceUnavailable);
    EXPECT_EQ(missing.write("x"), message::kDeviceUnavailable);

    // A pipe nobody reads: not there when opened, a timeout once it is full.
    const std::string fifo = directory_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FilePrinter noReader(fifo);
    EXPECT_EQ(noReader.write("x"), message::kDeviceUnavailable);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FilePrinter stuck(fifo);
    ASSERT_TRUE(stuck.opened());
    const std::string block(1 << 20, 'x');
    EXPECT_EQ(stuck.write(block), message::kDeviceTimeout);
    ::close(reader);
}

// A symbolic link planted where the reader's printer file was to be is not followed.
TEST_F(TerminalPrinterFile, ALinkInPlaceOfTheFileIsNotFollowed) {
    const std::string target = directory_ + "/profile";
    std::ofstream(target) << "export PATH\n";
    const std::string planted = directory_ + "/planted";
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    FilePrinter printer(planted);
    EXPECT_FALSE(printer.opened());
    EXPECT_EQ(printer.write("x"), message::kDeviceUnavailable);
    EXPECT_EQ(contents(target), "export PATH\n");
}

// A file that takes only part of a write (a full disk; here the file size limit) keeps whole characters:
// the bytes of one cut in two are cut off again.
TEST_F(TerminalPrinterFile, AWriteCutShortLeavesNoTornCharacter) {
    const std::string path = directory_ + "/paper";
    // "ab" then three box-drawing characters of three bytes each in UTF-8: the limit falls inside each of
    // them in turn.
    for (const int limit : {3, 4, 6, 7, 9, 10}) {
        SCOPED_TRACE(limit);
        ::unlink(path.c_str());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(2);
            FilePrinter printer(path);
            _exit(printer.write("ab\xCD\xCD\xCD") != 0 ? 0 : 1);  // code page 437: three double lines
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the short write is reported";
        const std::string written = contents(path);
        const std::string whole = "ab\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90";
        EXPECT_EQ(written, whole.substr(0, 2 + (limit - 2) / 3 * 3));
    }
}

}  // namespace
}  // namespace brumeda::terminal
