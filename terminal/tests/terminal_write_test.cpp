// Writes to a terminal that is slow or takes nothing: every byte in order, and waits that end as their
// limits say.
#include "terminal/terminal_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

#include "terminal/tests/pipe_terminal.hpp"

namespace brumeda::terminal {

namespace {

using testing::fillUp;

using TerminalWrites = testing::PipeTerminal;

TEST_F(TerminalWrites, ASlowReaderGetsEveryByteInOrder) {
    // 1 MiB is far more than a pipe normally holds, so the write fills it many times over and has
    // to wait for the reader.
    std::string bytes(1 << 20, '\0');
    // The pattern repeats every 251 bytes, a prime length, so a lost or swapped block of a
    // power-of-two size shows as a mismatch.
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
    // The reader thread fills got, so it is compared only after the join.
    reader.join();
    EXPECT_TRUE(rest.empty());
    EXPECT_TRUE(got == bytes) << got.size() << " bytes read";
}

TEST_F(TerminalWrites, AWaitForAReaderThatTakesNothingEndsAsItsLimitsSay) {
    fillUp(write_);
    int termination[2];
    ASSERT_EQ(::pipe(termination), 0);
    // This byte is never read, so termination[0] stays readable for the whole loop; only the case
    // that passes it as cancelFd depends on it.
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
        // The view holds what is still unwritten, so with nothing taken it must come back whole.
        EXPECT_EQ(rest, "abc") << c.name;
    }
    ::close(termination[0]);
    ::close(termination[1]);
}

}  // namespace
}  // namespace brumeda::terminal
