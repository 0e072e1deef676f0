// The session's table of terminal changes: their undo bytes, and the restore on a real pseudo-terminal
// (once, after a stop, with a full output queue, on a terminal that reads nothing).
#include "terminal/terminal_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "terminal/terminal_write.hpp"
#include "terminal/tests/pipe_terminal.hpp"
#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/vterm_screen.hpp"

namespace brumeda::terminal {

namespace {

using testing::fillUp;
using testing::fillUpForGood;
using testing::setNonBlocking;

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
using TerminalSessionOnPipe = testing::PipeTerminal;

TEST_F(TerminalSessionOnPipe, AChangeTheTerminalDidNotTakeIsNotUndone) {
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
