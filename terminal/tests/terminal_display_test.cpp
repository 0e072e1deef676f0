// The terminal platform's display side on a pseudo-terminal: a wake draws only when the screen's
// revision or the display changed (a resize, a late answer), and the size notice stands in for a screen
// the window cannot show.
#include "terminal/terminal_display.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "console/tests/console_fixture.hpp"
#include "terminal/tests/pty_harness.hpp"

namespace brumeda::terminal {
namespace {

using console::testing::ConsoleUnderTest;

class TerminalDisplayOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = testing::openPseudoTerminal();
        ASSERT_GE(master_, 0);
        device_.fd = ::open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(device_.fd, 0);
        resize(25, 80);
        auto session = std::make_unique<TerminalSession>(device_.fd);
        ASSERT_TRUE(session->applyNow(TerminalChange::RawMode));
        display_.attach(std::move(session), RenderOptions{});
    }
    void TearDown() override {
        display_.restore(nullptr, false);
        ::close(device_.fd);
        ::close(master_);
    }
    void resize(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    }
    // What one present wrote: everything the terminal received up to the bell rung after it.
    std::string presented(const TextScreen& screen) {
        display_.present(screen);
        display_.bell();
        std::string all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (all.empty() || all.back() != '\a') {
            pollfd ready{master_, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || ::poll(&ready, 1, 10000) <= 0) break;
            char buffer[4096];
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            all.append(buffer, static_cast<std::size_t>(count));
        }
        EXPECT_TRUE(!all.empty() && all.back() == '\a') << "the bell never came";
        if (!all.empty()) all.pop_back();
        return all;
    }

    int master_ = -1;
    ConsoleDevice device_;
    Pipe arrivalWake_;
    TerminalDisplay display_{device_, arrivalWake_};
};

TEST_F(TerminalDisplayOnPty, AWakeDrawsOnlyWhenTheScreenOrTheDisplayChanged) {
    ConsoleUnderTest t;
    TextScreen& screen = t.screen();
    EXPECT_EQ(presented(screen), "") << "an untouched screen leaves the terminal as it is";
    screen.clear();
    screen.print("hola", false);
    EXPECT_NE(presented(screen).find("hola"), std::string::npos);
    EXPECT_EQ(presented(screen), "") << "the same revision again";
    EXPECT_FALSE(display_.screenUnseen());

    // Smaller than the screen's text, told by a resize: the notice, once.
    resize(10, 3);
    display_.resized();
    EXPECT_NE(presented(screen).find("brumeda necesita 4x1"), std::string::npos);
    EXPECT_TRUE(display_.screenUnseen());
    EXPECT_EQ(presented(screen), "");

    // Large enough again: the screen drawn whole, though the screen itself did not change.
    resize(25, 80);
    display_.resized();
    EXPECT_NE(presented(screen).find("hola"), std::string::npos);
    EXPECT_FALSE(display_.screenUnseen());

    // A late answer that the terminal keeps 24-bit colours exact: everything drawn again in them.
    display_.trueColourAnsweredLate();
    const std::string exact = presented(screen);
    EXPECT_NE(exact.find("38;2;170;170;170"), std::string::npos) << exact;
    EXPECT_NE(exact.find("hola"), std::string::npos);
    // A late kitty answer: the flags go out with the next drawing.
    display_.kittyFlagsAnsweredLate();
    EXPECT_EQ(presented(screen), "\x1b[>15u");
    EXPECT_EQ(presented(screen), "");

    screen.print("!", false);
    EXPECT_NE(presented(screen).find("!"), std::string::npos);
}

}  // namespace
}  // namespace brumeda::terminal
