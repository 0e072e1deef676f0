// The built magazine in a reader's first minute on a pseudo-terminal: started the ways people start
// programs (with no controlling terminal, with standard descriptors closed, over a slow link, with keys
// typed ahead), in windows of the sizes terminals open at, and ended by signals nobody expected.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "magazine/tests/screen_capture.hpp"
#include "terminal/tests/end_to_end_support.hpp"
#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::magazine {
namespace {

using namespace std::chrono_literals;
using namespace console::scan;
using scripted::keys::tap;
using terminal::testing::Descriptor;
using terminal::testing::fileContents;
using terminal::testing::leftUndone;
using terminal::testing::openProgramsTerminal;
using terminal::testing::processState;
using terminal::testing::PtyTerminal;
using terminal::testing::rawMode;
using terminal::testing::screenDifferences;
using terminal::testing::sleepMillis;
using terminal::testing::TempFile;
using terminal::testing::typeAndAwaitRead;

const std::string kProgram = BRUMEDA_PROGRAM;
using terminal::testing::kPatience;
using terminal::testing::shows;

// The notice shown instead of the magazine while the window is too small for it.
constexpr std::string_view kNotice = "para seguir leyendo";

const console::Grid& titleGrid() {
    static const console::Grid grid = testing::gridAfter({});
    return grid;
}
const console::Grid& menuGrid() {
    static const console::Grid grid = testing::gridAfter({tap(kA)});
    return grid;
}
const console::Grid& chapter1Page1Grid() {
    static const console::Grid grid = testing::gridAfter({tap(kA), tap(kF1)});
    return grid;
}
const console::Grid& farewellGrid() {
    static const console::Grid grid = testing::gridAfter({tap(kA), tap(kF5)});
    return grid;
}

constexpr const char* kLegacyF1 = "\x1bOP";
constexpr const char* kLegacyF5 = "\x1b[15~";

// Takes the program's output for a while, whatever it shows: time for something that should not happen.
void pumpFor(PtyTerminal& terminal, std::chrono::milliseconds time) {
    terminal.pumpUntil([] { return false; }, time);
}

// The title, then a key and the menu, on a legacy terminal.
void titleThenMenu(PtyTerminal& terminal) {
    ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    terminal.type("a");
    ASSERT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
}

// Where the console shows nothing of the main menu (its text goes elsewhere), nothing tells when its key
// loop has armed the function keys, and a key pressed before that is only a key in the buffer: types
// `key` again every little while until `reached` holds; false if it never does within `patience`.
bool typeUntil(PtyTerminal& terminal, std::string_view key, const std::function<bool()>& reached,
               std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        terminal.type(key);
        if (terminal.pumpUntil(reached, 250ms)) return true;
    }
    return false;
}

PtyTerminal::Options withoutControllingTerminal() {
    PtyTerminal::Options options;
    options.controllingTerminal = false;
    return options;
}

// The whole reading path from the title to the program's own end, on a legacy terminal.
void readToTheEnd(PtyTerminal& terminal) {
    titleThenMenu(terminal);
    if (::testing::Test::HasFatalFailure()) return;
    terminal.type(kLegacyF5);
    ASSERT_TRUE(shows(terminal, farewellGrid())) << screenDifferences(terminal, farewellGrid());
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(leftUndone(terminal), "");
}

// ---------------------------------------------------------------------------------------------------
// No controlling terminal: the terminal is on the standard streams only

TEST(ReaderStartWithoutControllingTerminal, TheTerminalOnTheStandardStreamsIsTheConsole) {
    PtyTerminal terminal(kProgram, {}, withoutControllingTerminal());
    ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    EXPECT_TRUE(rawMode(terminal.modes())) << "the keys would be echoed and wait for Enter";
    readToTheEnd(terminal);
}

TEST(ReaderStartWithoutControllingTerminal, AKeyReadsTheWindowSizeSinceNoResizeSignalComes) {
    PtyTerminal terminal(kProgram, {}, withoutControllingTerminal());
    ASSERT_NO_FATAL_FAILURE(titleThenMenu(terminal));

    // Smaller: the next key finds out, shows the notice and moves nothing.
    terminal.resize(20, 60);
    terminal.type(kLegacyF1);
    ASSERT_TRUE(terminal.waitForText(kNotice, kPatience)) << terminal.rowText(1);
    // Larger again: the key that finds out brings the menu back and is not taken as F1's target.
    terminal.resize(25, 80);
    terminal.type("x");
    ASSERT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
    terminal.type(kLegacyF1);
    EXPECT_TRUE(shows(terminal, chapter1Page1Grid())) << screenDifferences(terminal, chapter1Page1Grid());
}

// A lone Escape waits a moment to be told from a sequence; the one that finds the larger window was typed
// unseen all the same, and only brings the screen back.
TEST(ReaderStartWithoutControllingTerminal, AnEscapeThatFindsTheLargerWindowOnlyBringsTheScreenBack) {
    PtyTerminal terminal(kProgram, {}, withoutControllingTerminal());
    ASSERT_NO_FATAL_FAILURE(titleThenMenu(terminal));
    terminal.resize(20, 60);
    terminal.type("\x1b");
    ASSERT_TRUE(terminal.waitForText(kNotice, kPatience)) << terminal.rowText(1);
    terminal.resize(25, 80);
    terminal.type("\x1b");
    ASSERT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
    pumpFor(terminal, 200ms);
    EXPECT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
}

// A standard stream on a terminal other than the console's is redirected output: the printed text goes
// there, the screens to the console.
TEST(ReaderStartStandardStreams, OutputOnAnotherTerminalIsRedirectedOutput) {
    const int master = terminal::testing::openPseudoTerminal();
    ASSERT_GE(master, 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Held open so the other terminal does not hang up when the program closes its side.
    const int held = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    PtyTerminal::Options options;
    options.standardOutput = ptsname(master);
    PtyTerminal terminal(kProgram, {}, options);
    std::string elsewhere;
    const auto takeElsewhere = [&] {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(master, buffer, sizeof buffer)) > 0)
            elsewhere.append(buffer, static_cast<std::size_t>(count));
    };
    // The title's text goes there as it is printed; the screen reaches the console when the title
    // waits, so both are waited for.
    EXPECT_TRUE(terminal.pumpUntil(
        [&] {
            takeElsewhere();
            return elsewhere.find("Revista Eletrónica Anarquista") != std::string::npos &&
                   !terminal.cursorVisible();
        },
        kPatience))
        << "the title's text did not reach the other terminal, or the console was not taken";
    EXPECT_EQ(elsewhere.find("\x1b["), std::string::npos) << "terminal controls sent to the other terminal";
    // The console itself was taken: raw, its cursor hidden, and the title's wait reads its keyboard.
    EXPECT_TRUE(rawMode(terminal.modes()));
    EXPECT_FALSE(terminal.cursorVisible());
    terminal.type("a");
    EXPECT_TRUE(terminal.pumpUntil(
        [&] {
            takeElsewhere();
            return elsewhere.find("Salir de Brúmeda Tolvenaria") != std::string::npos;
        },
        kPatience))
        << "the menu's text did not reach the other terminal";
    EXPECT_TRUE(typeUntil(terminal, kLegacyF5, [&] {
        takeElsewhere();
        return elsewhere.find("Gracias a...") != std::string::npos;
    })) << "F5 did not lead to the farewell";
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    ::close(held);
    ::close(master);
}

// The processes running as `uid`, zombies left out.
std::vector<pid_t> processesOf(uid_t uid) {
    std::vector<pid_t> found;
    if (DIR* processes = opendir("/proc")) {
        while (const dirent* entry = readdir(processes)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            struct stat owner {};
            if (pid > 0 && stat(("/proc/" + std::string(entry->d_name)).c_str(), &owner) == 0 &&
                owner.st_uid == uid && processState(pid) != 'Z')
                found.push_back(pid);
        }
        closedir(processes);
    }
    return found;
}

// A second user made for one test, and removed with it. Its name is this test process's own: suites of
// other checkouts may make theirs on the same machine at the same time, and one must not remove (or end
// the processes of) another's.
class SecondUser {
public:
    SecondUser() {
        const std::string base = "brumeda-lector-" + std::to_string(getpid());
        name_ = base;
        for (int n = 1; getpwnam(name_.c_str()) != nullptr && n < 100; ++n)
            name_ = base + "-" + std::to_string(n);  // left by a run that was killed: not ours to take
        if (getpwnam(name_.c_str()) != nullptr) return;
        const std::string add = "useradd --no-create-home --shell /bin/sh " + name_ + " >/dev/null 2>&1";
        created_ = std::system(add.c_str()) == 0;
    }
    ~SecondUser() {
        if (!created_) return;
        // A program that hung outlives su, in a session of its own: ended first, by its process id.
        if (const passwd* user = getpwnam(name_.c_str())) {
            const uid_t uid = user->pw_uid;
            for (const pid_t pid : processesOf(uid)) ::kill(pid, SIGKILL);
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (!processesOf(uid).empty() && std::chrono::steady_clock::now() < deadline) sleepMillis(10);
        }
        if (std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()) != 0)
            std::system(("userdel --force " + name_ + " >/dev/null 2>&1").c_str());
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;
    bool exists() const { return created_ && getpwnam(name_.c_str()) != nullptr; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool created_ = false;
};

// The program copied into a folder of its own that every user may enter: the build tree may sit where
// another user cannot reach it (a home of mode 0700, a private temporary folder). Removed with the object.
class ReachableCopy {
public:
    explicit ReachableCopy(const std::string& program) {
        char pattern[] = "/tmp/brumeda-reachable-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            error_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        folder_ = pattern;
        const std::string copy = folder_ + "/brumeda";
        std::error_code failed;
        std::filesystem::copy_file(program, copy, failed);
        if (!failed) std::filesystem::permissions(folder_, std::filesystem::perms(0755), failed);
        if (!failed) std::filesystem::permissions(copy, std::filesystem::perms(0755), failed);
        if (failed)
            error_ = "copying " + program + " to " + copy + ": " + failed.message();
        else
            path_ = copy;
    }
    ~ReachableCopy() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;
    // Empty when the copy could not be made; error() says why.
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string folder_;
    std::string path_;
    std::string error_;
};

// `su reader -c brumeda`: su runs the command in a session of its own, with no controlling terminal, as a
// user who may not open the terminal's device by its name.
TEST(ReaderStartWithoutControllingTerminal, StartedBySuForAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: the start by su for another user needs root; not root here";
    const char* su = access("/usr/bin/su", X_OK) == 0 ? "/usr/bin/su" : "/bin/su";
    if (access(su, X_OK) != 0)
        GTEST_SKIP() << "SKIPPED: the start by su for another user needs su, which is missing";
    const ReachableCopy program(kProgram);
    ASSERT_FALSE(program.path().empty()) << program.error();
    const SecondUser reader;
    if (!reader.exists())
        GTEST_SKIP() << "SKIPPED: the start by su for another user could not create the user "
                     << reader.name();
    PtyTerminal terminal(su, {reader.name(), "-c", program.path()});
    readToTheEnd(terminal);
}

// ---------------------------------------------------------------------------------------------------
// Closed standard descriptors

struct ClosedCase {
    const char* name;
    bool input, output, error;
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class ReaderStartClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ReaderStartClosedDescriptors, BehaveAsTheNullDevice) {
    const ClosedCase& c = GetParam();
    PtyTerminal::Options options;
    options.inChild = [c] {
        if (c.input) ::close(STDIN_FILENO);
        if (c.output) ::close(STDOUT_FILENO);
        if (c.error) ::close(STDERR_FILENO);
    };
    PtyTerminal terminal(kProgram, {}, options);
    if (c.output) {
        // The printed text goes nowhere: the terminal shows only the screens' clears. The program has
        // taken the terminal, and its title waits, once its cursor is hidden.
        ASSERT_TRUE(terminal.pumpUntil([&] { return !terminal.cursorVisible(); }, kPatience));
    } else {
        // The title waits for the keyboard whatever the standard input is.
        ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    }
    terminal.type("a");
    if (c.input) {
        // An empty standard input: the main menu's first key read ends the program.
        EXPECT_EQ(terminal.waitForExit(kPatience), 0);
        EXPECT_EQ(leftUndone(terminal), "");
        return;
    }
    // The farewell ends the program after its five seconds.
    if (c.output) {
        EXPECT_TRUE(typeUntil(
            terminal, kLegacyF5, [&] { return terminal.waitForExit(0ms).has_value(); }, kPatience + 5s))
            << "F5 did not lead to the farewell and the end";
    } else {
        ASSERT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
        terminal.type(kLegacyF5);
    }
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(leftUndone(terminal), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderStartClosedDescriptors,
                         ::testing::Values(ClosedCase{"Input", true, false, false},
                                           ClosedCase{"All", true, true, true},
                                           ClosedCase{"OutputAndError", false, true, true},
                                           ClosedCase{"Error", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// A slow link: the answers to the start-up queries come late

TEST(ReaderStartSlowLink, ALateCursorReportIsNoKey) {
    PtyTerminal::Options options;
    options.answerDelayMs = 1500;
    PtyTerminal terminal(kProgram, {}, options);
    // Start-up does not wait for answers that are this late.
    ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    EXPECT_GT(terminal.answersHeld(), 0u) << "start-up waited for the answers";
    // The answers come (the cursor report has the shape of F3 with a modifier) and the title stays.
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.answersHeld() == 0; }, kPatience));
    pumpFor(terminal, 1s);
    EXPECT_EQ(screenDifferences(terminal, titleGrid()), "") << "a late answer ended the title's wait";
    terminal.type("a");
    EXPECT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
}

// A program that ends at once (its standard output is a full disk) before the terminal's answers came
// still takes them: the line discipline, back to echoing, never shows them and the shell never reads
// them.
TEST(ReaderStartSlowLink, AnswersThatComeAfterAQuickEndAreTakenNotLeftToTheShell) {
    PtyTerminal::Options options;
    options.standardOutput = "/dev/full";
    options.answerDelayMs = 50;
    PtyTerminal terminal(kProgram, {}, options);
    const std::optional<int> status = terminal.waitForExit(kPatience);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 2);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.answersHeld() == 0; }, kPatience));
    pumpFor(terminal, 200ms);
    // An echoed answer shows as ^[[...
    EXPECT_EQ(terminal.output().find("^["), std::string::npos) << terminal.output();
}

TEST(ReaderStartSlowLink, ALateKittyAnswerStillSwitchesToTheKittyProtocol) {
    PtyTerminal::Options options;
    options.kitty = true;
    options.answerDelayMs = 1500;
    PtyTerminal terminal(kProgram, {}, options);
    ASSERT_TRUE(shows(terminal, titleGrid()));
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.kittyDepth() == 1; }, kPatience))
        << "the kitty flags were never pushed";
    pumpFor(terminal, 500ms);
    EXPECT_EQ(screenDifferences(terminal, titleGrid()), "") << "a late answer ended the title's wait";
    // Shift alone, which only the kitty protocol reports, ends the title's wait.
    terminal.type("\x1b[57441;2u\x1b[57441;1:3u");
    ASSERT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
    terminal.type("\x1b[15~\x1b[15;1:3~");
    ASSERT_TRUE(shows(terminal, farewellGrid()));
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(leftUndone(terminal), "");
}

// ---------------------------------------------------------------------------------------------------
// Colours the terminal confirms

struct ColourCase {
    const char* name;
    bool confirms;
    int answerDelayMs;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class ReaderStartColours : public ::testing::TestWithParam<ColourCase> {};

// Without COLORTERM: the exact palette only where the terminal itself says it keeps 24-bit colour.
TEST_P(ReaderStartColours, TheExactPaletteWhereTheTerminalConfirmsIt) {
    PtyTerminal::Options options;
    options.confirmsTrueColour = GetParam().confirms;
    options.answerDelayMs = GetParam().answerDelayMs;
    PtyTerminal terminal(kProgram, {}, options);
    ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.answersHeld() == 0; }, kPatience));
    const auto exact = [&] {
        const terminal::testing::TerminalCell band = terminal.cell(3, 1);
        return band.backgroundIndex == -1 && band.background == 0xAA0000;
    };
    if (GetParam().confirms) {
        // The title is drawn again in the exact palette, which may reach the terminal in several reads.
        EXPECT_TRUE(terminal.pumpUntil(
            [&] { return exact() && screenDifferences(terminal, titleGrid()).empty(); }, kPatience))
            << "index " << terminal.cell(3, 1).backgroundIndex << "; "
            << screenDifferences(terminal, titleGrid());
    } else {
        pumpFor(terminal, 300ms);
        EXPECT_EQ(terminal.cell(3, 1).backgroundIndex, 1) << "the terminal's own red";
    }
    EXPECT_EQ(screenDifferences(terminal, titleGrid()), "");
    terminal.type("a");
    EXPECT_TRUE(shows(terminal, menuGrid())) << "the answer was taken for a key";
}

INSTANTIATE_TEST_SUITE_P(Terminals, ReaderStartColours,
                         ::testing::Values(ColourCase{"Confirms", true, 0}, ColourCase{"Silent", false, 0},
                                           ColourCase{"ConfirmsLate", true, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Keys typed while the program starts

struct TypedAheadCase {
    const char* name;
    const char* typed;
    const console::Grid& (*afterAKey)();  // what a key pressed at the title then leads to
};

void PrintTo(const TypedAheadCase& c, std::ostream* out) { *out << c.name; }

class ReaderStartTypedAhead : public ::testing::TestWithParam<TypedAheadCase> {};

TEST_P(ReaderStartTypedAhead, DoesNotEndTheTitlesWaitAndIsReadByTheMenu) {
    PtyTerminal::Options options;
    // The key is typed in the middle of the start-up exchange.
    options.answerDelayMs = 100;
    PtyTerminal terminal(kProgram, {}, options);
    terminal.type(GetParam().typed);
    ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    pumpFor(terminal, 1s);
    ASSERT_EQ(screenDifferences(terminal, titleGrid()), "") << "a key typed before the wait ended it";
    // A new key ends the wait; the menu's first key test then reads the earlier one.
    terminal.type("b");
    const console::Grid& next = GetParam().afterAKey();
    EXPECT_TRUE(shows(terminal, next)) << screenDifferences(terminal, next);
}

INSTANTIATE_TEST_SUITE_P(Keys, ReaderStartTypedAhead,
                         ::testing::Values(TypedAheadCase{"Letter", "a", menuGrid},
                                           // Escape at the menu's first key test skips the menu.
                                           TypedAheadCase{"Escape", "\x1b", chapter1Page1Grid}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Window sizes

TEST(ReaderWindowSize, EightyByTwentyFourShowsEveryScreen) {
    PtyTerminal::Options options;
    options.rows = 24;
    PtyTerminal terminal(kProgram, {}, options);
    ASSERT_TRUE(shows(terminal, titleGrid())) << terminal.rowText(1);
    terminal.type("a");
    ASSERT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
    terminal.type(kLegacyF1);
    ASSERT_TRUE(shows(terminal, chapter1Page1Grid())) << screenDifferences(terminal, chapter1Page1Grid());
    terminal.type("\x1bOQ");  // F2 on a chapter's first page: back to the menu
    ASSERT_TRUE(shows(terminal, menuGrid()));
    terminal.type(kLegacyF5);
    ASSERT_TRUE(shows(terminal, farewellGrid()));
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(terminal.cursorRow(), 19);
    EXPECT_EQ(leftUndone(terminal), "");
}

TEST(ReaderWindowSize, KeysTypedWhileTheNoticeShowsMoveNothing) {
    PtyTerminal::Options options;
    options.rows = 20;
    options.columns = 60;
    PtyTerminal terminal(kProgram, {}, options);
    ASSERT_TRUE(terminal.waitForText(kNotice, kPatience)) << terminal.rowText(1);
    // Three Escapes would walk from the title to chapter 1 page 2, unseen. Each is read before the window
    // grows, and the next typed once its sequence timeout has passed.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(typeAndAwaitRead(terminal, "\x1b", kPatience));
        pumpFor(terminal, 200ms);
    }
    ASSERT_TRUE(typeAndAwaitRead(terminal, "a", kPatience));
    pumpFor(terminal, 200ms);
    terminal.resize(25, 80);
    ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    terminal.type("a");
    EXPECT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
}

// A key let go while the notice shows is let go for the keyboard too: an Alt held when the window shrank
// and released unseen would otherwise make the next Escape an Alt+Escape, which no key loop reads.
TEST(ReaderWindowSize, AModifierLetGoWhileTheNoticeShowsIsLetGo) {
    PtyTerminal::Options options;
    options.kitty = true;
    PtyTerminal terminal(kProgram, {}, options);
    ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    terminal.type("\x1b[97u\x1b[97;1:3u");
    ASSERT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
    ASSERT_TRUE(typeAndAwaitRead(terminal, "\x1b[57443;3u", kPatience));  // left Alt down, seen
    terminal.resize(20, 60);
    ASSERT_TRUE(terminal.waitForText(kNotice, kPatience)) << terminal.rowText(1);
    ASSERT_TRUE(typeAndAwaitRead(terminal, "\x1b[57443;1:3u", kPatience));  // and up, unseen
    terminal.resize(25, 80);
    ASSERT_TRUE(shows(terminal, menuGrid())) << screenDifferences(terminal, menuGrid());
    terminal.type("\x1b[27u\x1b[27;1:3u");
    EXPECT_TRUE(shows(terminal, chapter1Page1Grid())) << screenDifferences(terminal, chapter1Page1Grid());
}

TEST(ReaderWindowSize, TheFarewellsFiveSecondsDoNotRunOutUnseen) {
    PtyTerminal terminal(kProgram, {});
    ASSERT_TRUE(shows(terminal, titleGrid()));
    terminal.type("a");
    ASSERT_TRUE(shows(terminal, menuGrid()));
    terminal.type(kLegacyF5);
    ASSERT_TRUE(shows(terminal, farewellGrid()));
    terminal.resize(20, 60);
    ASSERT_TRUE(terminal.waitForText(kNotice, kPatience)) << terminal.rowText(1);
    pumpFor(terminal, 6s);
    ASSERT_FALSE(terminal.waitForExit(0ms).has_value()) << "the farewell ended while the notice showed";
    terminal.resize(25, 80);
    ASSERT_TRUE(shows(terminal, farewellGrid())) << screenDifferences(terminal, farewellGrid());
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
}

// Something that would be cut off: the console probe writes on row 25.
TEST(ReaderWindowSize, ANoticeWhenSomethingWouldBeCutOff) {
    PtyTerminal::Options options;
    options.rows = 24;
    PtyTerminal terminal(BRUMEDA_PROBE, {"wait"}, options);
    ASSERT_TRUE(terminal.waitForText(kNotice, kPatience)) << terminal.rowText(1);
    EXPECT_TRUE(terminal.waitForText("80x25", 0ms)) << "the notice names the size needed";
    terminal.resize(25, 80);
    EXPECT_TRUE(terminal.waitForText("fila 25, la que no se desplaza", kPatience));
}

// ---------------------------------------------------------------------------------------------------
// Signals

enum class Ending { ExitWithSignalStatus, DeathBySignal };

struct SignalCase {
    const char* name;
    int signal;
    Ending ending;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class ReaderSignals : public ::testing::TestWithParam<SignalCase> {};

// The status tells how it ended: an exit with 128 + n for the signals the program handles, a death by
// the signal itself (as from any program) for the others. Core dumps are off in the child.
void expectEnding(PtyTerminal& terminal, int signal, Ending ending) {
    ASSERT_TRUE(terminal.waitForExit(kPatience).has_value()) << "did not end";
    const int status = *terminal.waitStatus();
    if (ending == Ending::ExitWithSignalStatus) {
        ASSERT_TRUE(WIFEXITED(status)) << "killed by " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(WCOREDUMP(status));
    }
    EXPECT_EQ(leftUndone(terminal), "");
}

TEST_P(ReaderSignals, TheTerminalIsRestored) {
    const SignalCase& c = GetParam();
    PtyTerminal terminal(kProgram, {});
    ASSERT_TRUE(shows(terminal, titleGrid()));
    terminal.type("a");
    ASSERT_TRUE(shows(terminal, menuGrid()));
    terminal.signal(c.signal);
    expectEnding(terminal, c.signal, c.ending);
}

INSTANTIATE_TEST_SUITE_P(Signals, ReaderSignals,
                         ::testing::Values(SignalCase{"Term", SIGTERM, Ending::ExitWithSignalStatus},
                                           SignalCase{"Hup", SIGHUP, Ending::ExitWithSignalStatus},
                                           SignalCase{"Int", SIGINT, Ending::ExitWithSignalStatus},
                                           SignalCase{"Quit", SIGQUIT, Ending::ExitWithSignalStatus},
                                           SignalCase{"Usr1", SIGUSR1, Ending::DeathBySignal},
                                           SignalCase{"Usr2", SIGUSR2, Ending::DeathBySignal},
                                           SignalCase{"Alrm", SIGALRM, Ending::DeathBySignal},
                                           SignalCase{"Vtalrm", SIGVTALRM, Ending::DeathBySignal},
                                           SignalCase{"Prof", SIGPROF, Ending::DeathBySignal},
                                           SignalCase{"Trap", SIGTRAP, Ending::DeathBySignal},
                                           SignalCase{"Sys", SIGSYS, Ending::DeathBySignal},
                                           SignalCase{"Pwr", SIGPWR, Ending::DeathBySignal},
                                           SignalCase{"Xcpu", SIGXCPU, Ending::DeathBySignal},
                                           SignalCase{"Xfsz", SIGXFSZ, Ending::DeathBySignal},
                                           SignalCase{"Stkflt", SIGSTKFLT, Ending::DeathBySignal},
                                           SignalCase{"Io", SIGIO, Ending::DeathBySignal},
                                           SignalCase{"RtMin", SIGRTMIN, Ending::DeathBySignal},
                                           SignalCase{"RtMax", SIGRTMAX, Ending::DeathBySignal}),
                         [](const auto& info) { return std::string(info.param.name); });

// `ulimit -f 1` with the output redirected to a file: the printed text outgrows the limit.
TEST(ReaderSignalsFromLimits, AFileSizeLimitOnRedirectedOutput) {
    const TempFile output;
    PtyTerminal::Options options;
    options.standardOutput = output.path();
    options.inChild = [] {
        rlimit limit{512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    PtyTerminal terminal(kProgram, {}, options);
    terminal.pumpUntil([&] { return terminal.waitForExit(0ms).has_value() || !terminal.cursorVisible(); },
                       kPatience);
    if (!terminal.waitForExit(0ms)) terminal.type("a");  // the menu's text is longer still
    expectEnding(terminal, SIGXFSZ, Ending::DeathBySignal);
}

// ---------------------------------------------------------------------------------------------------
// A flood of keys

// Megabytes of random key bytes with page turns among them (F1 and F2: pages, chapters and the menu),
// typed as fast as the terminal takes them while its window reads none of the program's output: the
// program's drawings soon wait for the terminal, and its keys must still be read, so the terminal never
// stops taking them for long. Escape is sent only in those keys: a lone one could read through to the
// farewell and end the program. Afterwards the program still runs and ends cleanly.
TEST(ReaderFlood, RandomKeysAreAllReadWhileTheTerminalReadsNoOutput) {
    PtyTerminal terminal(kProgram, {});
    ASSERT_TRUE(shows(terminal, titleGrid())) << screenDifferences(terminal, titleGrid());
    const Descriptor keyboard = openProgramsTerminal(terminal.pid(), O_RDONLY);
    ASSERT_GE(keyboard.get(), 0);
    std::minstd_rand random(29);
    constexpr std::size_t kTotal = 3u << 20;
    std::size_t sent = 0;
    auto progress = std::chrono::steady_clock::now();
    while (sent < kTotal) {
        std::string chunk;
        while (chunk.size() < 4096) {
            if (random() % 64 == 0) {
                chunk += random() % 2 ? "\x1bOP" : "\x1bOQ";
                continue;
            }
            const char byte = static_cast<char>(random() & 0xFF);
            if (byte != '\x1b') chunk += byte;
        }
        std::string_view rest(chunk);
        while (!rest.empty()) {
            pollfd room{terminal.keysFd(), POLLOUT, 0};
            ::poll(&room, 1, 100);
            const ssize_t written = ::write(terminal.keysFd(), rest.data(), rest.size());
            if (written > 0) {
                rest.remove_prefix(static_cast<std::size_t>(written));
                sent += static_cast<std::size_t>(written);
                progress = std::chrono::steady_clock::now();
            }
            ASSERT_LT(std::chrono::steady_clock::now() - progress, kPatience)
                << "the terminal took no key for a long while after " << sent << " bytes, with "
                << terminal::testing::waitingInput(keyboard.get()) << " waiting to be read";
        }
    }
    EXPECT_NE(processState(terminal.pid()), '?');
    terminal.signal(SIGTERM);
    EXPECT_EQ(terminal.waitForExit(kPatience), 128 + SIGTERM);
    EXPECT_EQ(leftUndone(terminal), "");
}

// ---------------------------------------------------------------------------------------------------
// A stop while the terminal reads nothing

TEST(ReaderStop, AStopWhileTheTerminalReadsNothingStopsTheProgram) {
    PtyTerminal terminal(kProgram, {});
    ASSERT_TRUE(shows(terminal, titleGrid()));
    // Fill the terminal's output until it takes no more, and read none of it from here on; a key makes
    // the program draw the menu into it and wait there. The stop comes once the key is read.
    {
        const Descriptor output = openProgramsTerminal(terminal.pid(), O_WRONLY);
        ASSERT_GE(output.get(), 0);
        const std::string filler(1024, ' ');
        while (::write(output.get(), filler.data(), filler.size()) > 0) {
        }
    }
    ASSERT_TRUE(typeAndAwaitRead(terminal, "a", kPatience)) << "the key was not read";

    terminal.signal(SIGTSTP);
    EXPECT_TRUE(terminal::testing::awaitProcessState(terminal.pid(), 'T', kPatience))
        << "not stopped while its terminal reads nothing";
    terminal.signal(SIGCONT);
    terminal.signal(SIGTERM);
    EXPECT_TRUE(terminal.waitForExit(kPatience).has_value());
}

}  // namespace
}  // namespace brumeda::magazine
