// The console probe on a pseudo-terminal, as a person would see it: the screen it draws, the keys that end
// its wait, the signals that stop it, and the terminal it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "console/text_screen.hpp"
#include "terminal/tests/end_to_end_support.hpp"
#include "terminal/tests/probe_screen.hpp"
#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::terminal {

using namespace console;
namespace {

using testing::fileContents;
using testing::PtyTerminal;
using testing::rawMode;
using testing::sameModes;
using testing::TempFile;
using namespace std::chrono_literals;

const std::string kProbe = BRUMEDA_PROBE;
using testing::kPatience;

// The probe's screen as the console's grid holds it.
class ExpectedScreen : private ScreenServices {
public:
    ExpectedScreen() : screen_(*this, CursorPosition{1, 1}, false, echo_) {
        testing::drawProbeScreen(screen_);
    }
    const TextScreen& screen() const { return screen_; }

private:
    [[noreturn]] void raiseError(std::uint16_t) override { std::abort(); }
    void writeRedirected(std::string_view) override {}
    void echoToPrinter(std::string_view) override {}
    void bell() override {}
    bool echo_ = false;
    TextScreen screen_;
};

// Where the terminal differs from the grid (the first few differences), empty when it shows it exactly.
std::string differences(const PtyTerminal& terminal, const TextScreen& screen) {
    return testing::screenDifferences(terminal, screen.grid());
}

// A report drops the keys typed during its brief pause: type until one lands after it.
std::optional<int> typeUntilExit(PtyTerminal& terminal, std::string_view key) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        terminal.type(key);
        if (const std::optional<int> status = terminal.waitForExit(250ms)) return status;
    }
    return std::nullopt;
}

bool showsGrid(PtyTerminal& terminal, const ExpectedScreen& expected) {
    return terminal.pumpUntil([&] { return differences(terminal, expected.screen()).empty(); }, kPatience);
}

// ---------------------------------------------------------------------------------------------------

struct ColourCase {
    const char* name;
    std::vector<std::string> environment;
    bool indexedColours;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class ProbeEndToEndColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ProbeEndToEndColours, DrawsTheGridAKeyEndsTheWaitAndTheTerminalIsRestored) {
    PtyTerminal::Options options;
    options.environment = GetParam().environment;
    PtyTerminal terminal(kProbe, {"wait"}, options);
    const ExpectedScreen expected;

    ASSERT_TRUE(showsGrid(terminal, expected)) << differences(terminal, expected.screen());
    // Nothing but the start-up questions came before the drawing.
    EXPECT_EQ(terminal.output().rfind("\x1b[6n\x1b[?u\x1b[>q\x1b[>c\x1b[c", 0), 0u);
    EXPECT_EQ(terminal.cell(1, 1).foregroundIndex >= 0, GetParam().indexedColours);
    EXPECT_FALSE(terminal.cursorVisible());
    EXPECT_TRUE(rawMode(terminal.modes()));
    EXPECT_EQ(terminal.kittyPushes(), 0);  // this terminal does not speak the kitty protocol

    terminal.type("x");
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(differences(terminal, expected.screen()), "");  // the last screen stays
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_EQ(terminal.cursorRow(), 20);
    EXPECT_EQ(terminal.cursorColumn(), 5);
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
    // The end resets the colours and shows the cursor once, with the drawing modes' undo.
    const std::string& all = terminal.output();
    EXPECT_TRUE(all.ends_with("\x1b[0m\x1b[?7h\x1b[?25h"));
    EXPECT_EQ(all.find("\x1b[?25h"), all.rfind("\x1b[?25h"));
}

INSTANTIATE_TEST_SUITE_P(Colours, ProbeEndToEndColours,
                         ::testing::Values(ColourCase{"sixteen", {}, true},
                                           ColourCase{"truecolor", {"COLORTERM=truecolor"}, false},
                                           ColourCase{"twentyfour", {"COLORTERM=24bit"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeEndToEnd, KittyTerminalGetsItsFlagsPushedAfterTheCursorQueryAndPoppedAtTheEnd) {
    PtyTerminal::Options options;
    options.kitty = true;
    PtyTerminal terminal(kProbe, {"wait"}, options);
    const ExpectedScreen expected;
    ASSERT_TRUE(showsGrid(terminal, expected)) << differences(terminal, expected.screen());
    EXPECT_EQ(terminal.kittyDepth(), 1);
    EXPECT_LT(terminal.firstCursorQuery(), terminal.firstKittyPush());
    EXPECT_NE(terminal.output().find("\x1b[>15u"), std::string::npos);

    terminal.type("\x1b[57441;2:1u");  // Shift alone ends the wait under the kitty protocol
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(terminal.kittyDepth(), 0);
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
}

TEST(ProbeEndToEnd, KeysArriveAsTheConsoleReadsThem) {
    PtyTerminal terminal(kProbe, {"keys"});
    ASSERT_TRUE(terminal.waitForText("parpadea", kPatience));
    struct Key {
        const char* bytes;
        const char* shown;
    };
    const Key keys[] = {
        {"a", "tecla 1: 61"},
        {"\x1bOP", "tecla 2: 00 3B"},    // F1
        {"\x03", "tecla 3: 03"},         // Ctrl+C is an ordinary key
        {"\x1b[15~", "tecla 4: 00 3F"},  // F5
    };
    for (const Key& key : keys) {
        terminal.type(key.bytes);
        EXPECT_TRUE(terminal.waitForText(key.shown, kPatience)) << key.shown << "\n" << terminal.rowText(22);
    }
    terminal.type("\x1b");  // a lone Escape: known only once its sequence timeout passes
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
}

TEST(ProbeEndToEnd, ATimedWaitEndsByItself) {
    PtyTerminal terminal(kProbe, {"timed", "1"});
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_TRUE(terminal.cursorVisible());
}

TEST(ProbeEndToEnd, StartsAtTheCursorTheTerminalReports) {
    PtyTerminal::Options options;
    options.before = "\x1b[10;5H";
    PtyTerminal terminal(kProbe, {"here"}, options);
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(terminal.rowText(10).substr(4, 4), "AQUI");
    EXPECT_EQ(terminal.cursorRow(), 10);
    EXPECT_EQ(terminal.cursorColumn(), 9);
}

TEST(ProbeEndToEnd, ATerminalThatAnswersNothingStillWorks) {
    PtyTerminal::Options options;
    options.silent = true;
    PtyTerminal terminal(kProbe, {"wait"}, options);
    const ExpectedScreen expected;
    ASSERT_TRUE(showsGrid(terminal, expected)) << differences(terminal, expected.screen());
    terminal.type(" ");
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
}

TEST(ProbeEndToEnd, ASmallTerminalShowsANoticeUntilItIsLargeEnough) {
    PtyTerminal::Options options;
    options.rows = 20;
    options.columns = 70;
    PtyTerminal terminal(kProbe, {"wait"}, options);
    ASSERT_TRUE(terminal.waitForText("brumeda necesita 80x25; esta terminal tiene 70x20", kPatience));
    terminal.resize(24, 80);
    EXPECT_TRUE(terminal.waitForText("esta terminal tiene 80x24", kPatience));
    terminal.resize(30, 100);
    const ExpectedScreen expected;
    ASSERT_TRUE(showsGrid(terminal, expected)) << differences(terminal, expected.screen());
    terminal.type("x");
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
}

TEST(ProbeEndToEnd, AReportOnTheTerminalWaitsForAKey) {
    PtyTerminal terminal(kProbe, {"report"});
    ASSERT_TRUE(terminal.waitForText("Hit any key to return to system", kPatience));
    EXPECT_EQ(terminal.rowText(21).substr(0, 61),
              "Illegal function call in module BT-2     at address 0000:0000");
    EXPECT_EQ(terminal.rowText(23).substr(0, 31), "Hit any key to return to system");
    EXPECT_EQ(typeUntilExit(terminal, "x"), 1);
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
}

// ---------------------------------------------------------------------------------------------------
// Signals and a terminal that goes away

struct SignalCase {
    const char* name;
    const char* mode;
    int signal;
    int status;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class ProbeEndToEndSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProbeEndToEndSignals, TheTerminalIsRestored) {
    PtyTerminal::Options options;
    options.kitty = true;
    PtyTerminal terminal(kProbe, {GetParam().mode}, options);
    ASSERT_TRUE(terminal.waitForText("parpadea", kPatience));
    ASSERT_TRUE(terminal.pumpUntil([&] { return rawMode(terminal.modes()); }, kPatience));
    terminal.signal(GetParam().signal);
    EXPECT_EQ(terminal.waitForExit(kPatience), GetParam().status);
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
    EXPECT_EQ(terminal.kittyDepth(), 0);
    EXPECT_TRUE(terminal.cursorVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ProbeEndToEndSignals,
    ::testing::Values(SignalCase{"Term", "wait", SIGTERM, 143}, SignalCase{"Hup", "wait", SIGHUP, 129},
                      SignalCase{"Int", "wait", SIGINT, 130}, SignalCase{"Quit", "wait", SIGQUIT, 131},
                      // The script side never looks: the arrival side restores and exits.
                      SignalCase{"TermWhileBusy", "busy", SIGTERM, 143},
                      // Crashes restore in the handler and die of the signal.
                      SignalCase{"Segv", "wait", SIGSEGV, 128 + SIGSEGV},
                      SignalCase{"Abrt", "wait", SIGABRT, 128 + SIGABRT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeEndToEnd, ClosingTheTerminalEndsTheProgram) {
    PtyTerminal terminal(kProbe, {"wait"});
    ASSERT_TRUE(terminal.waitForText("parpadea", kPatience));
    terminal.hangUp();
    EXPECT_EQ(terminal.waitForExit(kPatience), 128 + SIGHUP);
}

// Closed while the program asks it its cursor and protocol: the end of any hang-up, and nothing written.
TEST(ProbeEndToEnd, AHangUpDuringTheStartUpQueriesEndsAsAnyHangUp) {
    PtyTerminal::Options options;
    options.silent = true;  // the program waits for answers that do not come
    PtyTerminal terminal(kProbe, {"wait"}, options);
    ASSERT_TRUE(
        terminal.pumpUntil([&] { return terminal.firstCursorQuery() != std::string::npos; }, kPatience));
    terminal.hangUp();
    EXPECT_EQ(terminal.waitForExit(kPatience), 128 + SIGHUP);
    EXPECT_EQ(terminal.output().find("no se puede"), std::string::npos);
}

// With too few descriptors for its wake-up pipes the program could answer no signal: it says so and
// ends at once, the terminal untouched.
TEST(ProbeEndToEnd, NoDescriptorsForItsPipesEndsAtOnceWithTheTerminalUntouched) {
    PtyTerminal::Options options;
    options.inChild = [] {
        const rlimit few{8, 8};
        setrlimit(RLIMIT_NOFILE, &few);
    };
    PtyTerminal terminal(kProbe, {"wait"}, options);
    EXPECT_EQ(terminal.waitForExit(kPatience), 1);
    EXPECT_NE(terminal.output().find("brumeda: no se puede empezar"), std::string::npos) << terminal.output();
    EXPECT_EQ(terminal.firstCursorQuery(), std::string::npos) << "nothing asked";
    EXPECT_EQ(testing::leftUndone(terminal), "");
}

// However few descriptors it is given, the program either starts on its terminal or says it cannot and
// ends with the terminal untouched: a descriptor short for /dev/tty (or, without a controlling terminal,
// for the device on the standard streams) is no reason to run without the terminal, writing plain text
// onto it and reading it as redirected input.
TEST(ProbeEndToEnd, EveryDescriptorLimitStartsOnTheTerminalOrNotAtAll) {
#ifdef BRUMEDA_UNDEFINED_SANITIZER
    // That sanitizer tests an object's memory through a pipe of its own at each check of its dynamic
    // type; with the descriptors short on purpose the pipe fails and every object is reported invalid.
    GTEST_SKIP() << "SKIPPED: descriptor limits at the edge leave UndefinedBehaviorSanitizer no pipe for "
                    "its own checks; this test runs in the plain build";
#endif
    for (const bool controlling : {true, false}) {
        bool sawRefusal = false;
        bool sawStart = false;
        for (rlim_t limit = 4; limit <= 20; ++limit) {
            SCOPED_TRACE((controlling ? "controlling, limit " : "standard streams, limit ") +
                         std::to_string(limit));
            PtyTerminal::Options options;
            options.controllingTerminal = controlling;
            options.environment = {"LC_ALL=C.UTF-8"};
            options.inChild = [limit] {
                const rlimit few{limit, limit};
                setrlimit(RLIMIT_NOFILE, &few);
            };
            PtyTerminal terminal(kProbe, {"wait"}, options);
            // The first line ends a refusal; a start asks the cursor position before it draws.
            ASSERT_TRUE(terminal.pumpUntil(
                [&] {
                    return terminal.firstCursorQuery() != std::string::npos ||
                           terminal.output().find('\n') != std::string::npos;
                },
                kPatience))
                << terminal.output();
            if (terminal.output().starts_with("brumeda: no se puede empezar")) {
                sawRefusal = true;
                EXPECT_EQ(terminal.waitForExit(kPatience), 1);
                EXPECT_EQ(terminal.firstCursorQuery(), std::string::npos) << "nothing asked";
                EXPECT_EQ(testing::leftUndone(terminal), "");
                continue;
            }
            sawStart = true;
            ASSERT_NE(terminal.firstCursorQuery(), std::string::npos) << terminal.output();
            EXPECT_EQ(terminal.output().find("no se puede"), std::string::npos);
            ASSERT_TRUE(terminal.waitForText("parpadea", kPatience)) << terminal.output();
            EXPECT_EQ(typeUntilExit(terminal, "x"), 0);
            EXPECT_EQ(testing::leftUndone(terminal), "");
        }
        EXPECT_TRUE(sawRefusal && sawStart) << "the limits cover both sides of the line";
    }
}

TEST(ProbeEndToEnd, AStopGivesTheTerminalBackAndContinuingTakesItAgain) {
    PtyTerminal::Options options;
    options.kitty = true;
    PtyTerminal terminal(kProbe, {"wait"}, options);
    const ExpectedScreen expected;
    ASSERT_TRUE(showsGrid(terminal, expected));
    terminal.signal(SIGTSTP);
    ASSERT_TRUE(terminal.waitForStop(kPatience));
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
    EXPECT_EQ(terminal.kittyDepth(), 0);
    EXPECT_TRUE(terminal.cursorVisible());

    terminal.display("\x1b[0m\x1b[2J$ ");  // what a shell might leave on the terminal meanwhile
    terminal.signal(SIGCONT);
    EXPECT_TRUE(terminal.pumpUntil(
        [&] {
            return rawMode(terminal.modes()) && terminal.kittyDepth() == 1 && !terminal.cursorVisible() &&
                   differences(terminal, expected.screen()).empty();
        },
        kPatience))
        << differences(terminal, expected.screen());
    terminal.type("\x1b[97;1:1u");
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
}

// ---------------------------------------------------------------------------------------------------
// The harness itself

// Every program starts with each signal's default action and none blocked, however the suite was
// started: under nohup (hang-ups ignored), in the background of a shell (Ctrl+C ignored), with signals
// blocked. Otherwise a program that keeps an inherited ignored signal, as a polite one does, would fail
// the signal tests there and pass them elsewhere.
TEST(PtyHarness, StartsTheProgramWithDefaultSignalsWhateverTheSuiteInherited) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const int ignored[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGRTMIN, SIGRTMAX};
    struct sigaction saved[std::size(ignored)]{};
    for (std::size_t i = 0; i < std::size(ignored); ++i) sigaction(ignored[i], &ignore, &saved[i]);
    sigset_t blocked;
    sigset_t savedMask;
    sigemptyset(&blocked);
    for (int signal : {SIGTERM, SIGUSR1, SIGWINCH, SIGRTMIN + 1}) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &savedMask);

    PtyTerminal terminal("/bin/cat", {"/proc/self/status"});

    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    for (std::size_t i = 0; i < std::size(ignored); ++i) sigaction(ignored[i], &saved[i], nullptr);
    ASSERT_EQ(terminal.waitForExit(kPatience), 0) << terminal.output();
    // The signals between 31 and SIGRTMIN are the C library's own, out of reach of sigaction(): a
    // program cannot see or change them, and a suite started from some tools inherits them ignored.
    std::uint64_t theLibrarys = 0;
    for (int signal = 32; signal < SIGRTMIN; ++signal) theLibrarys |= std::uint64_t{1} << (signal - 1);
    for (const char* field : {"SigBlk:", "SigIgn:"}) {
        const std::size_t at = terminal.output().find(field);
        ASSERT_NE(at, std::string::npos) << field << " not in\n" << terminal.output();
        const std::uint64_t signals = std::stoull(terminal.output().substr(at + 7, 17), nullptr, 16);
        EXPECT_EQ(signals & ~theLibrarys, 0u) << field << " " << std::hex << signals;
    }
}

// A terminal that reads nothing for a while (output held up, a window that does not draw) when the program
// ends or stops: whenever it reads again it is put back, the kitty flags popped and the cursor shown.
struct StalledEnd {
    const char* name;
    void (*end)(PtyTerminal&);
    std::optional<int> status;  // nullopt: stopped
};

void PrintTo(const StalledEnd& c, std::ostream* out) { *out << c.name; }

class ProbeEndToEndStalled : public ::testing::TestWithParam<StalledEnd> {};

TEST_P(ProbeEndToEndStalled, TheTerminalIsPutBackWhenItReadsAgain) {
    PtyTerminal::Options options;
    options.kitty = true;
    PtyTerminal terminal(kProbe, {"wait"}, options);
    const ExpectedScreen expected;
    ASSERT_TRUE(showsGrid(terminal, expected));
    ASSERT_TRUE(terminal.pumpUntil([&] { return rawMode(terminal.modes()); }, kPatience));
    // Another program fills the terminal's output while this test, its window, reads none of it.
    const testing::Descriptor other = testing::openProgramsTerminal(terminal.pid(), O_WRONLY);
    ASSERT_GE(other.get(), 0);
    const std::string filler(4096, ' ');
    for (pollfd room{other.get(), POLLOUT, 0}; room.revents = 0, ::poll(&room, 1, 100) > 0;)
        while (::write(other.get(), filler.data(), filler.size()) > 0) {
        }
    GetParam().end(terminal);
    // Longer than the program would once wait for such a terminal: there is nothing to await, the point is
    // that it reads nothing meanwhile.
    testing::sleepMillis(1500);
    if (GetParam().status)
        EXPECT_EQ(terminal.waitForExit(kPatience), GetParam().status);
    else
        EXPECT_TRUE(terminal.waitForStop(kPatience));
    terminal.drain();
    EXPECT_EQ(testing::leftUndone(terminal), "");
}

INSTANTIATE_TEST_SUITE_P(
    Stalled, ProbeEndToEndStalled,
    ::testing::Values(StalledEnd{"KeyEndsTheProgram", [](PtyTerminal& t) { t.type("\x1b[97;1:1u"); }, 0},
                      StalledEnd{"Term", [](PtyTerminal& t) { t.signal(SIGTERM); }, 143},
                      StalledEnd{"Stop", [](PtyTerminal& t) { t.signal(SIGTSTP); }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A continuation that follows no stop the program saw (SIGSTOP, or a stray SIGCONT) while a report is on
// the terminal: no frame comes after it, and the report's key still leaves the terminal as it was.
TEST(ProbeEndToEnd, AContinuationDuringAReportLeavesTheUndoWhole) {
    for (const bool stoppedFirst : {false, true}) {
        SCOPED_TRACE(stoppedFirst ? "SIGSTOP, then SIGCONT" : "a stray SIGCONT");
        PtyTerminal terminal(kProbe, {"report"});
        ASSERT_TRUE(terminal.waitForText("Hit any key to return to system", kPatience));
        if (stoppedFirst) {
            terminal.signal(SIGSTOP);
            ASSERT_TRUE(terminal.waitForStop(kPatience));
        }
        terminal.signal(SIGCONT);
        EXPECT_EQ(typeUntilExit(terminal, "x"), 1);
        EXPECT_EQ(testing::leftUndone(terminal), "");
    }
}

// Stops and continuations in a burst, as fast as they can be sent: once the last continuation has come,
// the program runs and a key ends it.
TEST(ProbeEndToEnd, ABurstOfStopsAndContinuationsEndsRunning) {
    PtyTerminal terminal(kProbe, {"wait"});
    const ExpectedScreen expected;
    ASSERT_TRUE(showsGrid(terminal, expected));
    for (int i = 0; i < 100; ++i) {
        ::kill(terminal.pid(), SIGTSTP);
        ::kill(terminal.pid(), SIGCONT);
    }
    terminal.type("x");
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(testing::leftUndone(terminal), "");
}

// A key comes while the program's drawing waits for a terminal that takes nothing: the program still reads
// it (the thread that waits for the terminal is not the one that reads it then), and it counts once the
// terminal reads again.
TEST(ProbeEndToEnd, KeysAreReadWhileADrawingWaitsForTheTerminal) {
    PtyTerminal terminal(kProbe, {"keys"});
    const ExpectedScreen expected;
    ASSERT_TRUE(showsGrid(terminal, expected));
    {
        const testing::Descriptor other = testing::openProgramsTerminal(terminal.pid(), O_WRONLY);
        ASSERT_GE(other.get(), 0);
        const std::string filler(1024, ' ');
        while (::write(other.get(), filler.data(), filler.size()) > 0) {
        }
    }
    // The first key's drawing finds no room; the second is read meanwhile.
    ASSERT_TRUE(testing::typeAndAwaitRead(terminal, "a", kPatience));
    EXPECT_TRUE(testing::typeAndAwaitRead(terminal, "b", kPatience)) << "not read while the drawing waits";
    EXPECT_TRUE(terminal.waitForText("tecla 2: 62", kPatience));
    terminal.type("\x1b");
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
}

// A burst of stops and continuations that ends with a stop: the program stops with the terminal put back,
// and nothing of its own continues it afterwards (a continuation it arranged for an earlier stop of the
// burst must not outlive that stop). A continuation then takes the terminal again.
TEST(ProbeEndToEnd, ABurstEndingInAStopStaysStopped) {
    for (const int pairs : {1, 300}) {
        SCOPED_TRACE(std::to_string(pairs) + " pairs first");
        PtyTerminal terminal(kProbe, {"wait"});
        const ExpectedScreen expected;
        ASSERT_TRUE(showsGrid(terminal, expected));
        for (int i = 0; i < pairs; ++i) {
            ::kill(terminal.pid(), SIGTSTP);
            ::kill(terminal.pid(), SIGCONT);
        }
        ::kill(terminal.pid(), SIGTSTP);
        ASSERT_TRUE(testing::awaitProcessState(terminal.pid(), 'T', kPatience)) << "never stopped";
        // Nothing to await: the fault is a continuation some time after the stop, so the test looks again
        // well past the moment one would come.
        testing::sleepMillis(400);
        EXPECT_EQ(testing::processState(terminal.pid()), 'T') << "continued by itself";
        terminal.drain();
        EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore())) << "stopped with the terminal raw";
        terminal.signal(SIGCONT);
        ASSERT_TRUE(terminal.pumpUntil([&] { return rawMode(terminal.modes()); }, kPatience));
        terminal.type("x");
        EXPECT_EQ(terminal.waitForExit(kPatience), 0);
        EXPECT_EQ(testing::leftUndone(terminal), "");
    }
}

// The foreground process group of the process's controlling terminal, from /proc.
pid_t foregroundGroup(pid_t pid) {
    std::istringstream fields(testing::fileContents("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    while (fields >> field && !field.ends_with(')')) {
    }
    for (int i = 0; i < 6 && fields >> field; ++i) {
    }
    return static_cast<pid_t>(std::atoi(field.c_str()));  // state, parent, group, session, terminal, tpgid
}

// The terminal's foreground moved to another process group with no signal (as a program that takes the
// terminal does), then a key: the read stops the program as a stop would, with the terminal put back.
TEST(ProbeEndToEnd, AReadFromTheBackgroundStopsWithTheTerminalPutBack) {
    char fifo[] = "/tmp/brumeda-foreground-XXXXXX";
    ASSERT_NE(mkdtemp(fifo), nullptr);
    const std::string directory = fifo;
    const std::string trigger = directory + "/take";
    ASSERT_EQ(::mkfifo(trigger.c_str(), 0600), 0);
    PtyTerminal::Options options;
    const char* triggerPath = trigger.c_str();
    // The started process acts as a shell: the program runs as its job, in a process group of its own
    // that has the terminal's foreground; once told, the shell takes the foreground back without a
    // signal, and it stops when the job stops and ends as the job ends.
    options.inChild = [triggerPath] {
        ::signal(SIGTTOU, SIG_IGN);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            ::signal(SIGTTOU, SIG_DFL);
            return;
        }
        setpgid(job, job);
        const int told = ::open(triggerPath, O_RDONLY);
        char byte;
        if (told >= 0 && ::read(told, &byte, 1) == 1) tcsetpgrp(STDIN_FILENO, getpgrp());
        int status = 0;
        while (waitpid(job, &status, WUNTRACED) == job) {
            if (!WIFSTOPPED(status)) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            ::raise(SIGSTOP);
        }
        _exit(126);
    };
    {
        PtyTerminal terminal(kProbe, {"wait"}, options);
        const ExpectedScreen expected;
        ASSERT_TRUE(showsGrid(terminal, expected));
        ASSERT_TRUE(terminal.pumpUntil([&] { return rawMode(terminal.modes()); }, kPatience));
        const int tell = ::open(trigger.c_str(), O_WRONLY);
        ASSERT_GE(tell, 0);
        ASSERT_EQ(::write(tell, "t", 1), 1);
        ASSERT_TRUE(
            terminal.pumpUntil([&] { return foregroundGroup(terminal.pid()) == terminal.pid(); }, kPatience));
        terminal.type("x");
        EXPECT_TRUE(terminal.waitForStop(kPatience));
        EXPECT_EQ(testing::leftUndone(terminal), "");
        ::close(tell);
    }
    ::unlink(trigger.c_str());
    ::rmdir(directory.c_str());
}

// A locale that says the terminal is not UTF-8 gets one line on standard error, and the program goes on.
TEST(ProbeEndToEnd, ALocaleNotUtf8IsToldInOneLineAndTheProgramGoesOn) {
    const struct {
        const char* lang;
        bool told;
    } kCases[] = {{"LANG=es_ES.ISO-8859-1", true}, {"LANG=es_ES.UTF-8", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lang);
        PtyTerminal::Options options;
        options.environment = {c.lang, "LC_ALL=", "LC_CTYPE="};
        PtyTerminal terminal(kProbe, {"wait"}, options);
        const ExpectedScreen expected;
        ASSERT_TRUE(showsGrid(terminal, expected));
        terminal.type("x");
        EXPECT_EQ(terminal.waitForExit(kPatience), 0);
        const std::size_t line = terminal.output().find("el terminal debe usar UTF-8");
        EXPECT_EQ(line != std::string::npos, c.told);
        if (c.told) {
            EXPECT_LT(line, terminal.firstCursorQuery()) << "said before the terminal is taken";
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Redirection and the printer

TEST(ProbeEndToEnd, ARedirectedReportGoesToTheFileWithoutWaiting) {
    TempFile output;
    PtyTerminal::Options options;
    options.standardOutput = output.path();
    PtyTerminal terminal(kProbe, {"report"}, options);
    EXPECT_EQ(terminal.waitForExit(kPatience), 1);
    // The probe's prints went there too, before it.
    const std::string written = fileContents(output.path());
    const std::string report = "\r\nIllegal function call in module BT-2     at address 0000:0000\r\n";
    ASSERT_GE(written.size(), report.size());
    EXPECT_EQ(written.substr(written.size() - report.size()), report);
    EXPECT_NE(written.find("verde: \xC3\xB3"), std::string::npos);  // code page 437 as UTF-8
}

TEST(ProbeEndToEnd, AFailingStandardOutputEndsWithStatusTwo) {
    PtyTerminal::Options options;
    options.standardOutput = "/dev/full";
    PtyTerminal terminal(kProbe, {"report"}, options);
    EXPECT_EQ(terminal.waitForExit(kPatience), 2);
    EXPECT_NE(terminal.output().find("no se puede escribir en la salida"), std::string::npos);
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
}

TEST(ProbeEndToEnd, RedirectedInputIsReadByteByByteToItsEnd) {
    TempFile input;
    std::ofstream(input.path(), std::ios::binary) << "ab";
    PtyTerminal::Options options;
    options.standardInput = input.path();
    PtyTerminal terminal(kProbe, {"keys"}, options);
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(terminal.rowText(22).substr(0, 11), "tecla 2: 62");
}

TEST(ProbeEndToEnd, WaitingOnRedirectedInputTheScreenShowsAndSignalsAreAnswered) {
    char folder[] = "/tmp/brumeda-e2e-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/input";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR);  // input that stays open and never comes
    ASSERT_GE(writer, 0);
    {
        PtyTerminal::Options options;
        options.standardInput = fifo;
        PtyTerminal terminal(kProbe, {"keys"}, options);
        const ExpectedScreen expected;
        ASSERT_TRUE(showsGrid(terminal, expected)) << differences(terminal, expected.screen());
        terminal.display("\x1b[0m\x1b[2J");
        terminal.resize(30, 100);
        EXPECT_TRUE(showsGrid(terminal, expected)) << differences(terminal, expected.screen());
        terminal.signal(SIGTERM);
        EXPECT_EQ(terminal.waitForExit(kPatience), 143);
        EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
    }
    ::close(writer);
    ::unlink(fifo.c_str());
    ::rmdir(folder);
}

TEST(ProbeEndToEnd, PrinterEchoAppendsToTheNamedFile) {
    TempFile printer;
    PtyTerminal::Options options;
    options.environment = {"BRUMEDA_PRINTER=" + printer.path()};
    PtyTerminal terminal(kProbe, {"printer"}, options);
    EXPECT_EQ(terminal.waitForExit(kPatience), 0);
    EXPECT_EQ(fileContents(printer.path()), "impresora \xC3\xB3\r\n");
}

TEST(ProbeEndToEnd, AFullPrinterIsReportedAsOutOfPaper) {
    PtyTerminal::Options options;
    options.environment = {"BRUMEDA_PRINTER=/dev/full"};
    PtyTerminal terminal(kProbe, {"printer"}, options);
    ASSERT_TRUE(terminal.waitForText("Out of paper in module BT-2", kPatience));
    EXPECT_EQ(typeUntilExit(terminal, "x"), 1);
}

// Without a controlling terminal: no keyboard, the grid drawn nowhere, timed waits still take their time.
std::optional<int> runDetached(const std::vector<std::string>& arguments, std::string& output) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    std::vector<std::string> strings{kProbe};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int nothing = ::open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        testing::giveDefaultSignals();
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<int> result;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{pipeFds[0], POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0) {
            const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
            if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // What it wrote after the last read is still in the pipe, whose other end is now closed.
            ssize_t count;
            while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
                output.append(buffer, static_cast<std::size_t>(count));
            break;
        }
    }
    if (!result) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ::close(pipeFds[0]);
    return result;
}

TEST(ProbeEndToEnd, WithoutATerminalWaitsForAKeyReturnAndTimedOnesRunOut) {
    for (const char* mode : {"wait", "timed"}) {
        std::string output;
        EXPECT_EQ(runDetached({mode, "1"}, output), 0) << mode;
        // Standard output is redirected, so the prints went there as text; nothing was drawn anywhere.
        EXPECT_NE(output.find("parpadea"), std::string::npos) << mode;
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << mode;
    }
}

}  // namespace
}  // namespace brumeda::terminal
