// The parts the terminal platform is made of, each alone: tick arithmetic and the wake-up schedule, the
// printer file, writes to a slow terminal, the start-up reply scanner, the size notice, the signal relay and
// its pipe, redirected input, and the session's table of changes with its restore on a real
// pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/message_table.hpp"
#include "console/tick_clock.hpp"
#include "terminal/locale_check.hpp"
#include "terminal/pipe.hpp"
#include "terminal/printer_file.hpp"
#include "terminal/redirected_input.hpp"
#include "terminal/renderer.hpp"
#include "terminal/signal_relay.hpp"
#include "terminal/size_notice.hpp"
#include "terminal/startup_replies.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/terminal_write.hpp"
#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/vterm_screen.hpp"
#include "terminal/wake_schedule.hpp"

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
// Wake-up schedule

TEST(TerminalWakeSchedule, TheEarliestDeadlineWinsAndNoneMeansSleepUntilWoken) {
    using D = WakeDeadlines;
    struct Case {
        const char* name;
        D deadlines;
        std::optional<std::uint64_t> wake;
        int timeoutMs;  // from 1000 us
    };
    const Case cases[] = {
        {"nothing to wait for", D{}, std::nullopt, -1},
        {"a tick", D{.lastTick = 4999212}, 4999212, 4999},
        {"an Escape held back", D{.escape = 51000}, 51000, 50},
        {"a termination's grace", D{.termination = 1001000}, 1001000, 1000},
        {"a stop held back", D{.jobControlRetry = 21000}, 21000, 20},
        {"the Escape before the tick", D{.lastTick = 4999212, .escape = 51000, .termination = 1001000}, 51000,
         50},
        {"the tick before the grace", D{.lastTick = 55926, .termination = 1001000}, 55926, 55},
        {"a deadline already past", D{.lastTick = 500, .escape = 51000}, 500, 0},
        {"a part of a millisecond rounds up", D{.escape = 1001}, 1001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextWake(c.deadlines), c.wake);
        EXPECT_EQ(pollTimeoutMs(1000, nextWake(c.deadlines)), c.timeoutMs);
    }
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

// ---------------------------------------------------------------------------------------------------
// Writes to a terminal that is slow or takes nothing

// Writes to `fd` until it takes no more, not even a byte.
void fillUp(int fd) {
    const std::string filler(4096, ' ');
    while (::write(fd, filler.data(), filler.size()) > 0) {
    }
    while (::write(fd, " ", 1) > 0) {
    }
}

// The same, until the terminal has moved all it will move on its own and still takes nothing.
void fillUpForGood(int fd) {
    for (pollfd room{fd, POLLOUT, 0}; room.revents = 0, ::poll(&room, 1, 100) > 0;) fillUp(fd);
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

TEST(TerminalReplies, TheColourAnswerConfirmsTwentyFourBitColourAndTheSecondDeviceAttributesEndIt) {
    struct Case {
        const char* name;
        std::string_view input;
        bool confirmed;
        bool complete;
        std::string_view typed;
    };
    const Case cases[] = {
        {"colon form", "\x1b[1;1R\x1b[?62c\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?62c", true, true, ""},
        {"colon form with an empty colour space, after a reset",
         "\x1b[1;1R\x1b[?62c\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?62c", true, true, ""},
        {"semicolon form", "\x1b[?1;2c\x1bP1$r38;2;1;2;3m\x1b\\\x1b[?1;2c", true, true, ""},
        {"a nearest palette colour named back", "\x1b[?1;2c\x1bP1$r38;5;16m\x1b\\\x1b[?1;2c", false, true,
         ""},
        {"the question refused", "\x1b[?1;2c\x1bP0$r\x1b\\\x1b[?1;2c", false, true, ""},
        {"no answer to it", "\x1b[?1;2c\x1b[?1;2c", false, true, ""},
        {"only the first device attributes", "\x1b[?1;2cq", false, false, "q"},
        {"keys between", "\x1b[?1;2ca\x1bP1$r38:2:1:2:3m\x1b\\b\x1b[?1;2cc", true, true, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool piecewise : {false, true}) {
            StartupReplyScanner scanner(2);
            if (piecewise) {
                for (std::size_t i = 0; i < c.input.size(); ++i) scanner.feed(bytesOf(c.input.substr(i, 1)));
            } else {
                scanner.feed(bytesOf(c.input));
            }
            scanner.finish();
            EXPECT_EQ(scanner.trueColourConfirmed(), c.confirmed);
            EXPECT_EQ(scanner.complete(), c.complete);
            EXPECT_EQ(std::string(scanner.typed().begin(), scanner.typed().end()), c.typed);
        }
    }
}

// What each terminal we tried answered to the identity queries, and a few it did not: which are taken as
// repeating the last glyph.
TEST(TerminalReplies, TheTerminalsNameAndSecondaryAttributesSayWhetherItRepeats) {
    struct Case {
        const char* name;
        std::string_view input;  // the answers, ending with the device attributes
        std::string_view versionName;
        bool repeats;
    };
    const Case cases[] = {
        {"xterm 379", "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2c", "XTerm(379)", true},
        {"an older xterm", "\x1bP>|XTerm(378)\x1b\\\x1b[>41;378;0c\x1b[?64;1;2c", "XTerm(378)", false},
        {"kitty 0.26.5", "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c", "kitty(0.26.5)", true},
        {"a later kitty", "\x1bP>|kitty(0.31.0)\x1b\\\x1b[?62;c", "kitty(0.31.0)", true},
        {"an older kitty", "\x1bP>|kitty(0.26.4)\x1b\\\x1b[?62;c", "kitty(0.26.4)", false},
        {"foot 1.13.1", "\x1bP>|foot(1.13.1)\x1b\\\x1b[>1;011301;0c\x1b[?62;4;22c", "foot(1.13.1)", true},
        {"VTE 0.70.6, by its secondary attributes alone", "\x1b[>65;7006;1c\x1b[?65;1;9c", "", true},
        {"an older VTE", "\x1b[>65;6800;1c\x1b[?65;1;9c", "", false},
        {"tmux 3.3a", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", "tmux 3.3a", false},
        {"a name not tried", "\x1bP>|XTermish(900)\x1b\\\x1b[?1;2c", "XTermish(900)", false},
        {"a version that is no number", "\x1bP>|kitty(0.x)\x1b\\\x1b[?1;2c", "kitty(0.x)", false},
        {"no answer but the device attributes", "\x1b[?1;2c", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool piecewise : {false, true}) {
            StartupReplyScanner scanner;
            if (piecewise) {
                for (std::size_t i = 0; i < c.input.size(); ++i) scanner.feed(bytesOf(c.input.substr(i, 1)));
            } else {
                scanner.feed(bytesOf(c.input));
            }
            scanner.finish();
            EXPECT_TRUE(scanner.complete());
            EXPECT_TRUE(scanner.typed().empty()) << "an answer read as keys";
            EXPECT_EQ(scanner.identity().versionName, c.versionName);
            EXPECT_EQ(repeatsGlyphs(scanner.identity()), c.repeats);
        }
    }
}

TEST(TerminalReplies, AMultiplexerIsToldByItsEnvironment) {
    EXPECT_TRUE(insideMultiplexer("/tmp/tmux-0/default,1,0", nullptr, "xterm-256color"));
    EXPECT_TRUE(insideMultiplexer(nullptr, "1234.pts-0.host", "xterm"));
    EXPECT_TRUE(insideMultiplexer(nullptr, nullptr, "screen-256color"));
    EXPECT_TRUE(insideMultiplexer(nullptr, nullptr, "tmux-256color"));
    EXPECT_FALSE(insideMultiplexer("", "", "xterm-256color"));
    EXPECT_FALSE(insideMultiplexer(nullptr, nullptr, nullptr));
}

TEST(TerminalReplies, LateAnswersAreStillPickedOutAndTypedBytesAreBounded) {
    // After start-up the scanner goes on with what comes: a late cursor report is no key, an open
    // sequence is held until more bytes or a flush, and the kitty answer may still come.
    StartupReplyScanner scanner;
    scanner.feed(bytesOf("a\x1b["));
    EXPECT_EQ(scanner.heldBytes(), 2u);
    EXPECT_EQ(std::string(scanner.typed().begin(), scanner.typed().end()), "a");
    scanner.clearTyped();
    scanner.feed(bytesOf("1;1R\x1b[?0u"));
    EXPECT_EQ(scanner.heldBytes(), 0u);
    EXPECT_TRUE(scanner.typed().empty());
    EXPECT_EQ(scanner.kittyFlags(), 0);
    scanner.feed(bytesOf("\x1b"));
    scanner.finish();  // nothing followed: Escape typed
    EXPECT_EQ(std::string(scanner.typed().begin(), scanner.typed().end()), "\x1b");
    EXPECT_FALSE(scanner.complete());
    scanner.feed(bytesOf("\x1b[?62c"));
    EXPECT_TRUE(scanner.complete());

    // Ten megabytes of garbage keep no more than the bound.
    StartupReplyScanner flooded;
    const std::string garbage(10 * 1024 * 1024, 'x');
    flooded.feed(bytesOf(garbage));
    EXPECT_EQ(flooded.typed().size(), StartupReplyScanner::kMaxTypedBytes);
    EXPECT_EQ(flooded.typed().capacity(), StartupReplyScanner::kMaxTypedBytes);
}

// ---------------------------------------------------------------------------------------------------
// Size notice

TEST(TerminalSizeNotice, TheNoticeClearsTheTerminalAndWritesALineAtATime) {
    struct Case {
        int columns, rows;
        GridExtent needed;
        bool resizeSignalled;
        std::string_view notice;
    };
    const Case cases[] = {
        {80,
         24,
         {80, 25},
         true,
         "brumeda necesita 80x25; esta terminal tiene 80x24.\x1b[2;1HAgrande la ventana para seguir "
         "leyendo."},
        {78,
         23,
         {79, 23},
         false,
         "brumeda necesita 79x23; esta terminal tiene 78x23.\x1b[2;1HAgrande la ventana y pulse una tecla "
         "para "
         "seguir leyendo."},
        {48,
         10,
         {79, 21},
         true,
         "brumeda necesita 79x21;\x1b[2;1Hesta terminal tiene 48x10.\x1b[3;1HAgrande la ventana para seguir "
         "leyendo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        EXPECT_EQ(sizeNotice(c.columns, c.rows, c.needed, c.resizeSignalled),
                  "\x1b[0m\x1b[H\x1b[2J" + std::string(c.notice));
    }
    // Drawn on a terminal that small, the first words stay on screen.
    testing::VtermScreen terminal(10, 40);
    terminal.feed(sizeNotice(40, 10, {80, 25}, true));
    EXPECT_EQ(terminal.cell(1, 23).character, U';');
    EXPECT_EQ(terminal.cell(2, 1).character, U'e');
    EXPECT_EQ(terminal.cell(2, 21).character, U'4');
    EXPECT_EQ(terminal.cell(3, 1).character, U'A');
}

// ---------------------------------------------------------------------------------------------------
// The locale

TEST(TerminalLocale, OneLineWhenTheLocaleThatDecidesIsNotUtf8) {
    const struct {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* named;  // what the line names, or nullptr for no line
    } kCases[] = {
        {nullptr, nullptr, "es_ES.UTF-8", nullptr},
        {nullptr, nullptr, "es_ES.utf8", nullptr},
        {nullptr, nullptr, "ca_ES.UTF-8@valencia", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
        {"", "", "", nullptr},
        {"C", nullptr, "es_ES.ISO-8859-1", nullptr},  // C says nothing of the terminal
        {nullptr, nullptr, "POSIX", nullptr},
        {nullptr, nullptr, "es_ES.ISO-8859-15", "LANG=es_ES.ISO-8859-15"},
        {nullptr, nullptr, "es_ES@euro", "LANG=es_ES@euro"},
        {nullptr, "es_ES", "es_ES.UTF-8", "LC_CTYPE=es_ES"},
        {"es_ES.ISO-8859-1", "es_ES.UTF-8", "es_ES.UTF-8", "LC_ALL=es_ES.ISO-8859-1"},
        {"es_ES.UTF-8", "es_ES", "es_ES", nullptr},
        {"", "ru_RU.KOI8-R", nullptr, "LC_CTYPE=ru_RU.KOI8-R"},
    };
    for (const auto& c : kCases) {
        const std::optional<std::string> line = nonUtf8LocaleLine(c.lcAll, c.lcCtype, c.lang);
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        ASSERT_EQ(line.has_value(), c.named != nullptr);
        if (!line) continue;
        EXPECT_NE(line->find("UTF-8"), std::string::npos);
        EXPECT_NE(line->find(c.named), std::string::npos);
        EXPECT_EQ(line->find('\n'), line->size() - 1) << "one line";
        EXPECT_TRUE(std::all_of(line->begin(), line->end(), [](char b) { return (b & 0x80) == 0; }))
            << "readable in any character set";
    }
}

// ---------------------------------------------------------------------------------------------------
// Signals and the pipes that carry them

TEST(TerminalSignalRelay, EverySignalHasOneRoleAndTheForwardedOnesArriveAsBytes) {
    for (std::size_t i = 0; i < std::size(kRelayedSignals); ++i)
        for (std::size_t j = i + 1; j < std::size(kRelayedSignals); ++j)
            EXPECT_NE(kRelayedSignals[i].number, kRelayedSignals[j].number)
                << strsignal(kRelayedSignals[i].number);

    Pipe pipe;
    ASSERT_GE(pipe.readEnd(), 0);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    {
        SignalRelay relay(pipe, nullptr);
        sigset_t held;
        pthread_sigmask(SIG_SETMASK, nullptr, &held);
        EXPECT_EQ(sigismember(&held, SIGWINCH), 1) << "held back until a thread accepts them";
        // Taken by a thread that accepts them, as bytes in the order they came.
        std::thread taker([] {
            SignalRelay::acceptHere();
            ::raise(SIGWINCH);
            ::raise(SIGCONT);
        });
        taker.join();
        std::vector<int> got;
        pipe.drain([&](unsigned char byte) { got.push_back(byte); });
        EXPECT_EQ(got, (std::vector<int>{SIGWINCH, SIGCONT}));
        struct sigaction pipeAction {};
        sigaction(SIGPIPE, nullptr, &pipeAction);
        EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);
    }
    // Gone with the relay: the default actions and the thread's mask as they were.
    struct sigaction action {};
    sigaction(SIGWINCH, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGWINCH), sigismember(&before, SIGWINCH));
}

// Started with a termination signal ignored (nohup, a background job without job control): it stays
// ignored while the relay runs and after.
TEST(TerminalSignalRelay, ATerminationSignalFoundIgnoredStaysIgnored) {
    Pipe pipe;
    ASSERT_GE(pipe.readEnd(), 0);
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(strsignal(number));
        ::signal(number, SIG_IGN);
        {
            SignalRelay relay(pipe, nullptr);
            struct sigaction action {};
            sigaction(number, nullptr, &action);
            EXPECT_EQ(action.sa_handler, SIG_IGN);
            struct sigaction other {};
            sigaction(SIGWINCH, nullptr, &other);
            EXPECT_NE(other.sa_handler, SIG_IGN) << "the others are relayed as ever";
        }
        struct sigaction after {};
        sigaction(number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
        ::signal(number, SIG_DFL);
    }
}

TEST(TerminalPipe, WakesWithoutBlockingAndDrainsEverything) {
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    EXPECT_NE(fcntl(pipe.writeEnd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(pipe.readEnd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(pipe.drain([](unsigned char) {}));
    // A full pipe drops the byte instead of blocking the one who wakes.
    for (int i = 0; i < 100000; ++i) pipe.signal(7);
    std::size_t count = 0;
    EXPECT_TRUE(pipe.drain([&](unsigned char byte) { count += byte == 7; }));
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 100000u);
    EXPECT_FALSE(pipe.drain([](unsigned char) {}));
}

// ---------------------------------------------------------------------------------------------------
// Redirected input

TEST(TerminalRedirectedInput, BytesInOrderThenTheEndForGood) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Pipe wake;
    std::string blob(1300, '\0');  // more than one block
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i % 256);
    ASSERT_EQ(::write(fds[1], blob.data(), blob.size()), static_cast<ssize_t>(blob.size()));
    ::close(fds[1]);
    RedirectedInput input(fds[0], wake);
    int waits = 0;
    std::string got;
    std::uint8_t byte = 0;
    while (input.next(
        byte, [&] { ++waits; }, nullptr))
        got += static_cast<char>(byte);
    EXPECT_TRUE(got == blob);
    EXPECT_FALSE(input.next(
        byte, [&] { ++waits; }, nullptr));
    EXPECT_EQ(waits, 4) << "once per block and once for the end, not again after it";
    ::close(fds[0]);
}

TEST(TerminalRedirectedInput, AWakeWhileWaitingIsActedOnAndTheWaitGoesOn) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Pipe wake;
    wake.signal();
    RedirectedInput input(fds[0], wake);
    int wakes = 0;
    std::uint8_t byte = 0;
    // The input arrives only once the wake was acted on.
    ASSERT_TRUE(input.next(byte, nullptr, [&] {
        ++wakes;
        EXPECT_EQ(::write(fds[1], "q", 1), 1);
    }));
    EXPECT_EQ(byte, 'q');
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(wake.drain([](unsigned char) {}));
    ::close(fds[1]);
    EXPECT_FALSE(input.next(byte, nullptr, nullptr));
    ::close(fds[0]);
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
    begin += formOf(TerminalChange::DrawingModes).apply;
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
        master_ = testing::openPseudoTerminal();
        ASSERT_GE(master_, 0);
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }
    void TearDown() override {
        ::close(slave_);
        ::close(master_);
    }
    // Everything written on the terminal since the last call. Bytes written on a pseudo-terminal reach
    // its other side a moment later (the kernel hands them over from a work queue, which a busy machine
    // runs late), so a mark written after them is awaited: what came before it is all there was.
    std::string received() {
        static constexpr char kMark = '\x01';  // in no control the session writes
        std::string all;
        bool marked = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // A terminal filled up takes the mark once what fills it has been read.
            if (!marked) marked = ::write(slave_, &kMark, 1) == 1;
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            all.append(buffer, static_cast<std::size_t>(count));
            if (const std::size_t mark = all.find(kMark); marked && mark != std::string::npos) {
                all.erase(mark);
                return all;
            }
        }
        ADD_FAILURE() << "the mark written after the session's bytes never came";
        return all;
    }
    // What reaches the terminal once output that was held up moves again: until it ends with `last`, or
    // what came within the patience.
    std::string receivedEndingWith(std::string_view last) {
        std::string all;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!all.ends_with(last) && std::chrono::steady_clock::now() < until) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count > 0) all.append(buffer, static_cast<std::size_t>(count));
        }
        return all + received();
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
    std::string written;  // what the changes would write with the next frame
    ASSERT_TRUE(session.applyNow(TerminalChange::RawMode));
    EXPECT_EQ(now().c_lflag & (ECHO | ICANON | ISIG), 0u);
    session.apply(TerminalChange::KittyFlags, written);
    session.apply(TerminalChange::DrawingModes, written);
    session.restore("\x1b[5;1H");
    EXPECT_TRUE(same(now(), before_));
    EXPECT_EQ(received(), "\x1b[5;1H\x1b[0m\x1b[?7h\x1b[?25h\x1b[<u");
    // Nothing is left for an emergency.
    TerminalSession::emergencyRestore();
    EXPECT_EQ(received(), "");
}

// The renderer may end a row with LF alone only where the terminal's output processing adds the CR.
TEST_F(TerminalSessionOnPty, LineFeedsReturnOnlyWhereOutputProcessingAddsTheReturn) {
    const struct {
        tcflag_t cleared;
        bool returns;
    } kCases[] = {{0, true}, {ONLCR, false}, {OPOST, false}};
    for (const auto& modes : kCases) {
        termios changed = before_;
        changed.c_oflag = (before_.c_oflag | OPOST | ONLCR) & ~modes.cleared;
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &changed), 0);
        TerminalSession session(slave_);
        ASSERT_TRUE(session.applyNow(TerminalChange::RawMode));
        EXPECT_EQ(session.lineFeedsReturn(), modes.returns) << "cleared " << modes.cleared;
        session.restore("");
    }
    tcsetattr(slave_, TCSANOW, &before_);
}

TEST_F(TerminalSessionOnPty, EmergencyRestoreUsesWhatWasRecorded) {
    TerminalSession session(slave_);
    std::string written;  // what the changes would write with the next frame
    ASSERT_TRUE(session.applyNow(TerminalChange::RawMode));
    session.apply(TerminalChange::KittyFlags, written);
    TerminalSession::emergencyRestore();
    EXPECT_TRUE(same(now(), before_));
    EXPECT_EQ(received(), "\x1b[<u");
    TerminalSession::emergencyRestore();
    EXPECT_EQ(received(), "");
}

TEST_F(TerminalSessionOnPty, SuspendAndResumeForJobControl) {
    TerminalSession session(slave_);
    std::string written;  // what the changes would write with the next frame
    ASSERT_TRUE(session.applyNow(TerminalChange::RawMode));
    session.apply(TerminalChange::KittyFlags, written);
    session.apply(TerminalChange::DrawingModes, written);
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

// Ended while stopped (`kill %1` sends TERM, then CONT, to a program in the background): the terminal
// was put back at the stop and is the shell's; neither the end nor an emergency touches it again.
TEST_F(TerminalSessionOnPty, AnEndWhileSuspendedLeavesTheTerminalToTheShell) {
    TerminalSession session(slave_);
    std::string written;
    ASSERT_TRUE(session.applyNow(TerminalChange::RawMode));
    session.apply(TerminalChange::KittyFlags, written);
    session.suspend();
    received();
    termios shells = before_;
    shells.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // the shell's own modes meanwhile
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &shells), 0);
    EXPECT_TRUE(session.suspended());
    session.restore("\x1b[5;1H");
    TerminalSession::emergencyRestore();
    EXPECT_EQ(received(), "");
    EXPECT_TRUE(same(now(), shells));
    tcsetattr(slave_, TCSANOW, &before_);
}

TEST_F(TerminalSessionOnPty, AChangeIsMadeOnceAndItsBytesGoWithTheFrame) {
    TerminalSession session(slave_);
    std::string frame = "frame";
    ASSERT_TRUE(session.apply(TerminalChange::RawMode, frame));
    EXPECT_EQ(now().c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_TRUE(session.apply(TerminalChange::DrawingModes, frame));
    EXPECT_TRUE(session.apply(TerminalChange::DrawingModes, frame));
    EXPECT_EQ(frame, "frame\x1b[?25l\x1b[?7l");
    EXPECT_EQ(received(), "") << "applied bytes wait for the caller's write";
    EXPECT_TRUE(session.applyNow(TerminalChange::KittyFlags));
    EXPECT_EQ(received(), "\x1b[>15u");
    session.restore("");
    EXPECT_TRUE(same(now(), before_));
    EXPECT_EQ(received(), "\x1b[<u\x1b[0m\x1b[?7h\x1b[?25h") << "undone last change first";
}

// A pipe that nobody reads stands for a terminal that takes nothing.
TEST_F(TerminalWrites, AChangeTheTerminalDidNotTakeIsNotUndone) {
    TerminalSession session(write_);
    fillUp(write_);
    EXPECT_FALSE(session.applyNow(TerminalChange::KittyFlags, WriteWait{.stalledMs = 10}));
    EXPECT_FALSE(session.has(TerminalChange::KittyFlags));
    ASSERT_TRUE(setNonBlocking(read_));
    char buffer[4096];
    while (::read(read_, buffer, sizeof buffer) > 0) {
    }
    session.restore("");
    EXPECT_LT(::read(read_, buffer, sizeof buffer), 1) << "no pop for a push that never reached the terminal";
}

// A stop the program did not see (SIGSTOP, then SIGCONT): the next frame makes the drawing modes again,
// and until it comes (a report on screen, a script side that is blocked) every undo still undoes them.
TEST_F(TerminalSessionOnPty, AnOutsideStopLeavesTheDrawingModesToTheNextFrameAndStillUndoesThem) {
    const struct {
        const char* name;
        bool frameComes;
        bool emergency;
    } kCases[] = {{"a frame, then the end", true, false},
                  {"no frame, then the end", false, false},
                  {"no frame, then an emergency", false, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TerminalSession session(slave_);
        std::string frame;
        ASSERT_TRUE(session.applyNow(TerminalChange::RawMode));
        session.apply(TerminalChange::KittyFlags, frame);
        session.apply(TerminalChange::DrawingModes, frame);
        // The shell put the terminal back in cooked mode while we were stopped.
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before_), 0);
        session.continued();
        EXPECT_EQ(now().c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(received(), "") << "nothing is made again before the next frame";
        if (c.frameComes) {
            frame.clear();
            session.apply(TerminalChange::DrawingModes, frame);
            session.apply(TerminalChange::DrawingModes, frame);
            EXPECT_EQ(frame, "\x1b[?25l\x1b[?7l") << "made again once";
        }
        if (c.emergency)
            TerminalSession::emergencyRestore();
        else
            session.restore("");
        EXPECT_TRUE(same(now(), before_));
        EXPECT_EQ(received(), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[<u");
    }
}

// A terminal whose output queue is full (output stopped by flow control, a window that reads nothing):
// once the wait for it ends, the drawing queued for it is dropped and the undo bytes take its place, so
// whenever it reads again it is put back.
TEST_F(TerminalSessionOnPty, AFullOutputQueueMakesWayForTheUndoBytes) {
    ASSERT_TRUE(setNonBlocking(slave_));
    const struct {
        const char* name;
        void (*end)(TerminalSession&);
    } kEnds[] = {
        {"restore",
         [](TerminalSession& session) { session.restore("\x1b[5;1H", WriteWait{.stalledMs = 10}); }},
        {"suspend", [](TerminalSession& session) { session.suspend(WriteWait{.stalledMs = 10}); }},
        {"emergency", [](TerminalSession&) { TerminalSession::emergencyRestore(); }},
    };
    for (const bool outputStopped : {false, true}) {
        for (const auto& end : kEnds) {
            SCOPED_TRACE(std::string(end.name) + (outputStopped ? ", output stopped" : ", nothing read"));
            TerminalSession session(slave_);
            std::string written;
            ASSERT_TRUE(session.applyNow(TerminalChange::RawMode));
            session.apply(TerminalChange::KittyFlags, written);
            session.apply(TerminalChange::DrawingModes, written);
            if (outputStopped) {
                ASSERT_EQ(tcflow(slave_, TCOOFF), 0);
            }
            fillUpForGood(slave_);
            end.end(session);
            EXPECT_TRUE(same(now(), before_));
            // What the terminal had already taken comes first; CAN, since that may end inside an escape
            // sequence.
            const std::string undo = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[<u";
            const std::string got = receivedEndingWith(undo);
            EXPECT_TRUE(got.ends_with(undo))
                << "the last bytes: " << got.substr(got.size() - std::min<std::size_t>(got.size(), 40));
            tcflow(slave_, TCOON);
            if (session.suspended()) session.restore("");
        }
    }
}

TEST_F(TerminalSessionOnPty, ATerminalThatReadsNothingGetsItsModesBackAllTheSame) {
    ASSERT_TRUE(setNonBlocking(slave_));
    for (const bool emergency : {false, true}) {
        SCOPED_TRACE(emergency ? "emergency" : "restore");
        TerminalSession session(slave_);
        std::string written;
        ASSERT_TRUE(session.applyNow(TerminalChange::RawMode));
        session.apply(TerminalChange::KittyFlags, written);
        session.apply(TerminalChange::DrawingModes, written);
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
