// The public reading account end to end: an sshd of the test's own on a loopback port, with Debian's
// stock settings and the account's Match block, reached by the real ssh client. Through a
// pseudo-terminal the reader gets the title and walks to the farewell; whatever else the client asks
// for (a command, a subsystem, forwarding, its own BRUMEDA_PRINTER) gets the magazine or nothing.
// Needs root (sshd switches to the account) and openssh-server; skips, saying why, without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "magazine/issue_contents.hpp"
#include "magazine/tests/reading_capture.hpp"
#include "magazine/tests/screen_capture.hpp"
#include "terminal/tests/end_to_end_support.hpp"
#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::serving {
namespace {

using namespace std::chrono_literals;
using namespace scripted::keys;
using namespace console::scan;
using terminal::testing::fileContents;
using terminal::testing::PtyTerminal;
using terminal::testing::screenDifferences;
using terminal::testing::showsWithin;
using Taps = std::vector<std::vector<std::uint8_t>>;

const std::string kServing = BRUMEDA_SERVING_DIR;
const std::string kProgram = BRUMEDA_PROGRAM;
const std::string kSsh = "/usr/bin/ssh";
constexpr auto kPatience = 15s;

// Runs a shell command line; its standard output and exit status.
struct Ran {
    int status = -1;
    std::string output;
};
Ran shell(const std::string& command) {
    Ran ran;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return ran;
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) ran.output.append(buffer, n);
    const int status = pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Why this machine cannot run the test, or empty when it can (asked once per test program).
const std::string& reasonToSkip() {
    static const std::string reason = [] {
        if (geteuid() != 0)
            return std::string("SKIPPED: the ssh reading test needs root (sshd switches users)");
        const Ran install = shell(kServing + "/install-openssh-server.sh 2>&1");
        if (install.status != 0)
            return "SKIPPED: openssh-server could not be installed without a system sshd:\n" + install.output;
        if (access(kSsh.c_str(), X_OK) != 0) return std::string("SKIPPED: no ssh client at ") + kSsh;
        return std::string();
    }();
    return reason;
}

// One sshd of the test's own with its reading account, stopped and removed when the test ends.
class TestSshd {
public:
    // `mode`: "unguarded" for the printer's control, "reading" for the reading mode's account.
    explicit TestSshd(const std::string& extraLine = "", const std::string& mode = "") {
        char pattern[] = "/tmp/brumeda-sshd-XXXXXX";
        if (!mkdtemp(pattern)) return;
        directory_ = pattern;
        static int count = 0;
        account_ = "brumeda-reader-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        const Ran started = shell(kServing + "/test-sshd.sh start " + directory_ + " " + account_ + " " +
                                  kProgram + " '" + extraLine + "' " + mode + " 2>&1");
        if (started.status == 0)
            port_ = started.output.substr(0, started.output.find('\n'));
        else
            error_ = started.output;
    }
    ~TestSshd() {
        if (directory_.empty()) return;
        shell(kServing + "/test-sshd.sh stop " + directory_ + " " + account_ + " 2>&1");
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    TestSshd(const TestSshd&) = delete;
    TestSshd& operator=(const TestSshd&) = delete;

    bool running() const { return !port_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& port() const { return port_; }
    const std::string& directory() const { return directory_; }

    // The client's arguments: no user configuration, this server's host key only, no prompts.
    std::vector<std::string> client(const std::vector<std::string>& options,
                                    const std::vector<std::string>& command = {}) const {
        std::vector<std::string> arguments = {"-F", "/dev/null",
                                              "-o", "BatchMode=yes",
                                              "-o", "StrictHostKeyChecking=yes",
                                              "-o", "UserKnownHostsFile=" + directory_ + "/known_hosts",
                                              "-o", "LogLevel=ERROR",
                                              "-p", port_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(account_ + "@127.0.0.1");
        arguments.insert(arguments.end(), command.begin(), command.end());
        return arguments;
    }

private:
    std::string directory_;
    std::string account_;
    std::string port_;
    std::string error_;
};

// The ssh client with no terminal: standard input empty, standard output and error taken together.
// Killed after `limit`.
Ran runClient(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
    Ran ran;
    int out[2];
    if (pipe(out) != 0) return ran;
    std::vector<std::string> all = {kSsh};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int empty = ::open("/dev/null", O_RDONLY);
        dup2(empty, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        setsid();  // no controlling terminal: the client cannot ask for one
        terminal::testing::giveDefaultSignals();
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            ::kill(pid, SIGKILL);
            ran.output += "\n[killed after the time limit]";
            break;
        }
        pollfd readable{out[0], POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        ran.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

class SshReading : public ::testing::Test {
protected:
    void SetUp() override {
        if (!reasonToSkip().empty()) GTEST_SKIP() << reasonToSkip();
    }
};

#define ASSERT_SSHD_RUNNING(sshd) \
    ASSERT_TRUE((sshd).running()) << "the test's sshd did not start:\n" << (sshd).error()

// The screen the magazine shows after `taps` (as its reading text in the reading mode), on the reader's
// terminal within the patience a login allows.
bool showsAfter(PtyTerminal& terminal, const Taps& taps, bool reading = false) {
    if (reading)
        return magazine::testing::showsReading(terminal, magazine::testing::readingAfter(taps), kPatience);
    return showsWithin(terminal, magazine::testing::gridAfter(taps), kPatience);
}

TEST_F(SshReading, TheTitleThenEveryScreenToTheFarewell) {
    TestSshd sshd;
    ASSERT_SSHD_RUNNING(sshd);
    PtyTerminal reader(kSsh, sshd.client({}));

    Taps taps;
    ASSERT_TRUE(showsAfter(reader, taps))
        << screenDifferences(reader, magazine::testing::gridAfter(taps)) << "\nthe client got:\n"
        << reader.output();
    reader.type("a");
    taps.push_back(tap(kA));
    ASSERT_TRUE(showsAfter(reader, taps)) << "the main menu\n"
                                          << screenDifferences(reader, magazine::testing::gridAfter(taps));
    // Escape walks from the menu through every page to the farewell.
    for (std::size_t screen = 0; screen <= magazine::kArticlePages.size(); ++screen) {
        reader.type("\x1b");
        taps.push_back(tap(kEscape));
        ASSERT_TRUE(showsAfter(reader, taps))
            << "after " << screen + 1 << " Escapes\n"
            << screenDifferences(reader, magazine::testing::gridAfter(taps));
    }
    const std::optional<int> status = reader.waitForExit(kPatience);
    ASSERT_TRUE(status.has_value()) << "the farewell did not end the session";
    EXPECT_EQ(*status, 0);
}

// The reading mode's account: the same screens after the same keys, each as its reading text from the
// terminal's top with the cursor there, and nothing the client sends turns the mode off.
TEST_F(SshReading, TheReadingAccountWritesEachScreenAsItsReadingText) {
    TestSshd sshd("AcceptEnv BRUMEDA_*", "reading");
    ASSERT_SSHD_RUNNING(sshd);
    PtyTerminal::Options options;
    options.environment = {"BRUMEDA_LECTURA=0"};
    PtyTerminal reader(kSsh, sshd.client({"-o", "SendEnv=BRUMEDA_LECTURA"}), options);
    Taps taps;
    for (const auto& [typed, key] :
         {std::pair{"", Taps{}}, std::pair{"a", Taps{tap(kA)}}, std::pair{"\x1bOP", Taps{tap(kF1)}},
          std::pair{"\x1bOP", Taps{tap(kF1)}}, std::pair{"\x1bOQ", Taps{tap(kF2)}},
          std::pair{"\x1bOR", Taps{tap(kF3)}}, std::pair{"\x1b[15~", Taps{tap(kF5)}}}) {
        reader.type(typed);
        taps.insert(taps.end(), key.begin(), key.end());
        ASSERT_TRUE(showsAfter(reader, taps, true))
            << "after " << taps.size() << " keys:\n"
            << magazine::testing::shownText(reader) << "\nthe client got:\n"
            << reader.output().substr(0, 2000);
        EXPECT_EQ(reader.cursorColumn(), 1);
        EXPECT_FALSE(magazine::testing::holdsFrameCharacter(magazine::testing::rowsOf(reader)));
    }
    const std::optional<int> status = reader.waitForExit(kPatience);
    ASSERT_TRUE(status.has_value()) << "the farewell did not end the session";
    EXPECT_EQ(*status, 0);
}

TEST_F(SshReading, ACommandSentWithATerminalStillGetsTheMagazine) {
    TestSshd sshd;
    ASSERT_SSHD_RUNNING(sshd);
    PtyTerminal reader(kSsh, sshd.client({"-t"}, {"/bin/sh", "-c", "id"}));
    ASSERT_TRUE(showsAfter(reader, {})) << "the client got:\n" << reader.output();
    reader.type("a");
    ASSERT_TRUE(showsAfter(reader, {tap(kA)}));
    reader.type("\x1b[15~");  // F5
    ASSERT_TRUE(showsAfter(reader, {tap(kA), tap(kF5)}));
    const std::optional<int> status = reader.waitForExit(kPatience);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(reader.output().find("uid="), std::string::npos) << "a shell ran the client's command";
}

// Without a terminal the magazine still runs, prints its text and ends at the end of its (empty) input.
TEST_F(SshReading, WithoutATerminalEveryRequestGetsTheMagazineText) {
    TestSshd sshd;
    ASSERT_SSHD_RUNNING(sshd);
    const struct {
        const char* what;
        std::vector<std::string> options, command;
    } kRequests[] = {
        {"a login without a command", {"-T"}, {}},
        {"a command", {"-T"}, {"/bin/sh", "-c", "id"}},
        {"a shell named as the command", {"-T"}, {"/bin/bash", "-i"}},
        {"the sftp subsystem", {"-T", "-s"}, {"sftp"}},
    };
    for (const auto& request : kRequests) {
        const Ran ran = runClient(sshd.client(request.options, request.command), kPatience);
        EXPECT_EQ(ran.status, 0) << request.what << ":\n" << ran.output;
        EXPECT_NE(ran.output.find("B R U M E D A"), std::string::npos) << request.what << ":\n" << ran.output;
        EXPECT_EQ(ran.output.find("uid="), std::string::npos) << request.what << ":\n" << ran.output;
    }
}

TEST_F(SshReading, NoForwardingOfAnyKind) {
    TestSshd sshd;
    ASSERT_SSHD_RUNNING(sshd);
    const std::string self = "127.0.0.1:" + sshd.port();
    const struct {
        const char* what;
        std::vector<std::string> options;
    } kForwards[] = {
        // Allowed, this would print the server's own banner, "SSH-2.0-...".
        {"standard input and output to a port", {"-W", self}},
        {"a port on the server to the client",
         {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "127.0.0.1:0:" + self}},
        {"a socket on the server to the client",
         {"-N", "-o", "ExitOnForwardFailure=yes", "-R", sshd.directory() + "/forwarded.sock:" + self}},
    };
    for (const auto& forward : kForwards) {
        const Ran ran = runClient(sshd.client(forward.options), kPatience);
        EXPECT_EQ(ran.status, 255) << forward.what << ":\n" << ran.output;
        EXPECT_EQ(ran.output.find("SSH-2.0"), std::string::npos) << forward.what << ":\n" << ran.output;
    }
    EXPECT_FALSE(std::filesystem::exists(sshd.directory() + "/forwarded.sock"));
}

// BRUMEDA_PRINTER names a file the program creates at start; sent by a client it would let anyone
// write files as the reading account. The block empties it even where the global settings accept it;
// the control, without that line, shows the check would see the file appear.
TEST_F(SshReading, TheClientCannotSetThePrinter) {
    const struct {
        const char* what;
        std::string extraLine;
        const char* mode;
        bool created;
    } kServers[] = {
        {"the reading account's settings", "", "", false},
        {"the reading account's settings under a global AcceptEnv", "AcceptEnv BRUMEDA_*", "", false},
        {"the reading mode's account under a global AcceptEnv", "AcceptEnv BRUMEDA_*", "reading", false},
        {"control: the block without its SetEnv, under a global AcceptEnv", "AcceptEnv BRUMEDA_PRINTER",
         "unguarded", true},
    };
    for (const auto& server : kServers) {
        TestSshd sshd(server.extraLine, server.mode);
        ASSERT_SSHD_RUNNING(sshd);
        const std::string spool = sshd.directory() + "/spool";
        std::filesystem::create_directory(spool);
        chmod(spool.c_str(), 01777);
        const std::string printer = spool + "/printed";

        PtyTerminal::Options options;
        options.environment = {"BRUMEDA_PRINTER=" + printer};
        PtyTerminal reader(kSsh, sshd.client({"-o", "SendEnv=BRUMEDA_PRINTER"}), options);
        const bool reading = std::string_view(server.mode) == "reading";
        ASSERT_TRUE(showsAfter(reader, {}, reading)) << server.what << ": the client got:\n"
                                                     << reader.output();
        reader.type("a");
        ASSERT_TRUE(showsAfter(reader, {tap(kA)}, reading)) << server.what;
        reader.type("\x1b[15~");  // F5
        const std::optional<int> status = reader.waitForExit(kPatience);
        ASSERT_TRUE(status.has_value()) << server.what;
        EXPECT_EQ(*status, 0) << server.what;
        EXPECT_EQ(std::filesystem::exists(printer), server.created) << server.what;
    }
}

// The recipe in docs/serving.md is the block this test runs.
TEST(SshRecipe, TheDocumentShowsTheTestedBlock) {
    const std::string block = fileContents(kServing + "/lector.sshd_config");
    const std::string document = fileContents(std::string(BRUMEDA_DOCS_DIR) + "/serving.md");
    ASSERT_FALSE(block.empty());
    const std::string match = block.substr(block.find("Match User "));
    EXPECT_NE(document.find(match), std::string::npos)
        << "docs/serving.md should show serving/lector.sshd_config's block";
}

// The settings of a block, one per line, without comments, blank lines and indentation.
std::vector<std::string> settingsOf(std::string_view block) {
    std::vector<std::string> settings;
    std::istringstream lines{std::string(block)};
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        settings.push_back(line.substr(start, line.find_last_not_of(" \t") + 1 - start));
    }
    return settings;
}

// The manual page's copy of the block (roff, between .EX and .EE) holds the same settings in the same
// order as the file the test server runs.
TEST(SshRecipe, TheManualPageHoldsTheSameSettings) {
    const std::string block = fileContents(kServing + "/lector.sshd_config");
    const std::string page = fileContents(std::string(BRUMEDA_DOCS_DIR) + "/brumeda.1");
    const std::size_t begin = page.find(".EX\nMatch User lectura");
    ASSERT_NE(begin, std::string::npos) << "brumeda(1) should show the reading accounts' blocks";
    const std::size_t end = page.find("\n.EE", begin);
    ASSERT_NE(end, std::string::npos);
    std::string shown = page.substr(begin + 4, end - begin - 4);
    // roff's escapes of the characters a setting may hold.
    for (std::size_t at; (at = shown.find("\\-")) != std::string::npos;) shown.replace(at, 2, "-");
    EXPECT_EQ(settingsOf(shown), settingsOf(block.substr(block.find("Match User "))));
}

}  // namespace
}  // namespace brumeda::serving
