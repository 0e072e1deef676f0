// The pure pieces of the terminal platform (tick arithmetic, printer errors, the start-up reply scanner,
// the bytes that undo terminal changes) and the session's restore on a real pseudo-terminal.
#include "terminal/terminal_platform.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/message_table.hpp"
#include "terminal/renderer.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/tests/vterm_screen.hpp"
#include "console/tick_clock.hpp"

namespace brumeda::terminal {

using namespace console;
namespace {

// ---------------------------------------------------------------------------------------------------
// Ticks

TEST(TerminalTickClock, TicksBeginAtTheirExactMicrosecond) {
    struct Case {
        std::uint64_t ticks;
        std::uint64_t micros;  // ceil(ticks * 65536e6 / 1193182)
    };
    const Case cases[] = {
        {0, 0},
        {1, 54926},
        {18, 988658},
        {91, 4998212},  // the five-second wait
        {65543, 3599975568},
        {1000000000, 54925401154225},  // about 1.7 years of running
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(tick_clock::microsAtTick(c.ticks), c.micros);
        EXPECT_EQ(tick_clock::ticksAt(c.micros), c.ticks);
        if (c.micros > 0) {
            EXPECT_EQ(tick_clock::ticksAt(c.micros - 1), c.ticks - 1);
        }
    }
}

TEST(TerminalTickClock, TicksCountedInWholeSeconds) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {1000000, 18}, {5000000, 91}, {3600000000, 65543}, {86400000000, 1573042}};
    for (const auto& [micros, ticks] : cases) EXPECT_EQ(tick_clock::ticksAt(micros), ticks) << micros;
}

TEST(TerminalTickClock, WaitsRoundUpToTheMillisecond) {
    struct Case {
        std::uint64_t now, target;
        int millis;
    };
    const Case cases[] = {{0, 0, 0},
                          {5, 3, 0},
                          {0, 1, 1},
                          {0, 1000, 1},
                          {0, 1001, 2},
                          {1000, 4998212, 4998},
                          {0, std::uint64_t{1} << 60, 0x7FFFFFFF}};
    for (const Case& c : cases) EXPECT_EQ(tick_clock::millisUntil(c.now, c.target), c.millis) << c.target;
}

// ---------------------------------------------------------------------------------------------------
// Printer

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
        for (const char* name : {"paper", "fifo"}) ::unlink((directory_ + "/" + std::string(name)).c_str());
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

// ---------------------------------------------------------------------------------------------------
// Writes to a terminal that is slow or takes nothing

// Writes to `fd` until it takes no more.
void fillUp(int fd) {
    const std::string filler(4096, ' ');
    while (::write(fd, filler.data(), filler.size()) > 0) {
    }
}

bool setNonBlocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

// A pipe in place of the terminal, non-blocking at the writing end as the terminal is.
class TerminalWrites : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        read_ = fds[0];
        write_ = fds[1];
        ASSERT_TRUE(setNonBlocking(write_));
    }
    void TearDown() override {
        ::close(read_);
        ::close(write_);
    }
    int read_ = -1;
    int write_ = -1;
};

TEST_F(TerminalWrites, ASlowReaderGetsEveryByteInOrder) {
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    std::string got;
    std::thread reader([&] {
        char buffer[100];
        while (got.size() < bytes.size()) {
            const ssize_t count = ::read(read_, buffer, sizeof buffer);
            if (count <= 0) break;
            got.append(buffer, static_cast<std::size_t>(count));
        }
    });
    std::string_view rest = bytes;
    EXPECT_EQ(writeWaiting(write_, rest, WriteWait{}), 0);
    reader.join();
    EXPECT_TRUE(rest.empty());
    EXPECT_TRUE(got == bytes) << got.size() << " bytes read";
}

TEST_F(TerminalWrites, AWaitForAReaderThatTakesNothingEndsAsItsLimitsSay) {
    fillUp(write_);
    int termination[2];
    ASSERT_EQ(::pipe(termination), 0);
    ASSERT_EQ(::write(termination[1], "x", 1), 1);
    struct Case {
        const char* name;
        WriteWait wait;
        int error;
    };
    const Case cases[] = {
        {"stalled", WriteWait{.stalledMs = 10}, ETIMEDOUT},
        {"in total", WriteWait{.totalMs = 10}, ETIMEDOUT},
        {"total before stalled", WriteWait{.stalledMs = 60000, .totalMs = 10}, ETIMEDOUT},
        {"cancelled", WriteWait{.stalledMs = 60000, .cancelFd = termination[0]}, ECANCELED},
    };
    for (const Case& c : cases) {
        std::string_view rest = "abc";
        EXPECT_EQ(writeWaiting(write_, rest, c.wait), c.error) << c.name;
        EXPECT_EQ(rest, "abc") << c.name;
    }
    ::close(termination[0]);
    ::close(termination[1]);
}

// ---------------------------------------------------------------------------------------------------
// Start-up replies

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(TerminalReplies, AnswersAreTakenAndTypedBytesKept) {
    struct Case {
        const char* name;
        std::string_view input;
        std::optional<CursorPosition> cursor;
        std::optional<int> kitty;
        bool complete;
        std::string_view typed;
    };
    const Case cases[] = {
        {"kitty terminal", "\x1b[12;40R\x1b[?11u\x1b[?62;22c", CursorPosition{12, 40}, 11, true, ""},
        {"kitty flags 0", "\x1b[1;1R\x1b[?0u\x1b[?1;2c", CursorPosition{1, 1}, 0, true, ""},
        {"xterm", "\x1b[3;7R\x1b[?64;1;2c", CursorPosition{3, 7}, std::nullopt, true, ""},
        {"keys typed first", "x\x1bOP\x1b[A\x1b[5;6R", CursorPosition{5, 6}, std::nullopt, false,
         "x\x1bOP\x1b[A"},
        {"escape before a reply", "\x1b\x1b[2;3R\x1b[?c", CursorPosition{2, 3}, std::nullopt, true, "\x1b"},
        {"only the first position report", "\x1b[4;4R\x1b[1;2R", CursorPosition{4, 4}, std::nullopt, false,
         "\x1b[1;2R"},
        {"nothing answers after DA1", "\x1b[?1;2c\x1b[?11u\x1b[7;7Rq", std::nullopt, std::nullopt, true,
         "\x1b[?11u\x1b[7;7Rq"},
        {"a cut-off sequence is typed", "\x1b[9;9R\x1b[1;", CursorPosition{9, 9}, std::nullopt, false,
         "\x1b[1;"},
        {"silence", "", std::nullopt, std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and one byte at a time: replies may come in pieces.
        for (bool piecewise : {false, true}) {
            StartupReplyScanner scanner;
            if (piecewise) {
                for (std::size_t i = 0; i < c.input.size(); ++i) scanner.feed(bytesOf(c.input.substr(i, 1)));
            } else {
                scanner.feed(bytesOf(c.input));
            }
            scanner.finish();
            EXPECT_EQ(scanner.complete(), c.complete);
            ASSERT_EQ(scanner.cursor().has_value(), c.cursor.has_value());
            if (c.cursor) {
                EXPECT_EQ(scanner.cursor()->row, c.cursor->row);
                EXPECT_EQ(scanner.cursor()->column, c.cursor->column);
            }
            EXPECT_EQ(scanner.kittyFlags(), c.kitty);
            EXPECT_EQ(std::string(scanner.typed().begin(), scanner.typed().end()), c.typed);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Undoing terminal changes

TEST(TerminalSessionBytes, UndoIsTheReverseOfTheChangesMade) {
    using C = TerminalChange;
    struct Case {
        std::vector<TerminalChange> changes;
        std::string_view undo;
        std::string_view redo;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{C::RawMode}, "", ""},
        {{C::RawMode, C::KittyFlags}, "\x1b[<u", "\x1b[>15u"},
        {{C::RawMode, C::DrawingModes}, "\x1b[0m\x1b[?7h\x1b[?25h", "\x1b[?25l\x1b[?7l"},
        {{C::RawMode, C::KittyFlags, C::DrawingModes},
         "\x1b[0m\x1b[?7h\x1b[?25h\x1b[<u",
         "\x1b[>15u\x1b[?25l\x1b[?7l"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(undoBytes(c.changes), c.undo);
        EXPECT_EQ(redoBytes(c.changes), c.redo);
    }
}

TEST(TerminalSessionBytes, UndoingTheDrawingModesShowsTheCursorAndWrapsAgain) {
    const TerminalChange changes[] = {TerminalChange::RawMode, TerminalChange::DrawingModes};
    testing::VtermScreen terminal(25, 80);
    std::string begin;
    Renderer::beginModes(begin);
    terminal.feed(begin);
    terminal.feed("\x1b[31m");
    EXPECT_FALSE(terminal.cursorVisible());
    terminal.feed(undoBytes(changes));
    EXPECT_TRUE(terminal.cursorVisible());
    terminal.feed("\x1b[1;1H" + std::string(81, 'w'));
    EXPECT_EQ(terminal.cell(2, 1).character, U'w');  // autowrap is on again
    EXPECT_EQ(terminal.cell(2, 1).foreground, testing::VtermScreen::kDefaultForeground);
}

TEST(TerminalSessionBytes, RawModeKeepsOutputProcessing) {
    termios cooked{};
    cooked.c_iflag = ICRNL | IXON | BRKINT | INLCR;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE;
    cooked.c_cflag = CS7 | PARENB | CREAD;
    const termios raw = rawModeOf(cooked);
    for (tcflag_t off : {ICRNL, IXON, BRKINT, INLCR}) EXPECT_EQ(raw.c_iflag & off, 0u) << off;
    for (tcflag_t off : {ECHO, ICANON, ISIG, IEXTEN}) EXPECT_EQ(raw.c_lflag & off, 0u) << off;
    EXPECT_EQ(raw.c_oflag, cooked.c_oflag);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cflag & CREAD, static_cast<tcflag_t>(CREAD));
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
}

// A session on a pseudo-terminal: what reaches the terminal and the modes it is left in.
class TerminalSessionOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }
    void TearDown() override {
        ::close(slave_);
        ::close(master_);
    }
    std::string received() {
        std::string all;
        char buffer[256];
        pollfd ready{master_, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0) {
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            all.append(buffer, static_cast<std::size_t>(count));
        }
        return all;
    }
    termios now() const {
        termios modes{};
        tcgetattr(slave_, &modes);
        return modes;
    }
    static bool same(const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
    }
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
};

TEST_F(TerminalSessionOnPty, RestoreUndoesEverythingOnce) {
    TerminalSession session(slave_);
    ASSERT_TRUE(session.enterRawMode());
    EXPECT_EQ(now().c_lflag & (ECHO | ICANON | ISIG), 0u);
    session.record(TerminalChange::KittyFlags);
    session.record(TerminalChange::DrawingModes);
    session.restore("\x1b[5;1H");
    EXPECT_TRUE(same(now(), before_));
    EXPECT_EQ(received(), "\x1b[5;1H\x1b[0m\x1b[?7h\x1b[?25h\x1b[<u");
    // Nothing is left for an emergency.
    TerminalSession::emergencyRestore();
    EXPECT_EQ(received(), "");
}

TEST_F(TerminalSessionOnPty, EmergencyRestoreUsesWhatWasRecorded) {
    TerminalSession session(slave_);
    ASSERT_TRUE(session.enterRawMode());
    session.record(TerminalChange::KittyFlags);
    TerminalSession::emergencyRestore();
    EXPECT_TRUE(same(now(), before_));
    EXPECT_EQ(received(), "\x1b[<u");
    TerminalSession::emergencyRestore();
    EXPECT_EQ(received(), "");
}

TEST_F(TerminalSessionOnPty, SuspendAndResumeForJobControl) {
    TerminalSession session(slave_);
    ASSERT_TRUE(session.enterRawMode());
    session.record(TerminalChange::KittyFlags);
    session.record(TerminalChange::DrawingModes);
    session.suspend();
    EXPECT_TRUE(same(now(), before_));
    EXPECT_EQ(received(), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[<u");
    session.resume();
    EXPECT_EQ(now().c_lflag & (ECHO | ICANON | ISIG), 0u);
    // The drawing modes come back with the next drawing, recorded again then.
    EXPECT_EQ(received(), "\x1b[>15u");
    EXPECT_FALSE(session.has(TerminalChange::DrawingModes));
    session.restore("");
    EXPECT_TRUE(same(now(), before_));
    EXPECT_EQ(received(), "\x1b[<u");
}

TEST_F(TerminalSessionOnPty, ATerminalThatReadsNothingGetsItsModesBackAllTheSame) {
    ASSERT_TRUE(setNonBlocking(slave_));
    for (const bool emergency : {false, true}) {
        SCOPED_TRACE(emergency ? "emergency" : "restore");
        TerminalSession session(slave_);
        ASSERT_TRUE(session.enterRawMode());
        session.record(TerminalChange::KittyFlags);
        session.record(TerminalChange::DrawingModes);
        fillUp(slave_);
        // A key under the kitty flags, waiting to be read.
        ASSERT_EQ(::write(master_, "\x1b[97u", 6), 6);
        pollfd typed{slave_, POLLIN, 0};
        ASSERT_EQ(::poll(&typed, 1, 10000), 1);
        if (emergency) {
            TerminalSession::emergencyRestore();
        } else {
            session.restore("\x1b[5;1H", WriteWait{.stalledMs = 10});
            int waiting = -1;
            ASSERT_EQ(ioctl(slave_, FIONREAD, &waiting), 0);
            EXPECT_EQ(waiting, 0) << "the key typed under the kitty flags was left for the shell";
        }
        EXPECT_TRUE(same(now(), before_));
        received();
        tcflush(slave_, TCIFLUSH);
    }
}

}  // namespace
}  // namespace brumeda::terminal
