// The built magazine meeting faults on a reader's terminal: signals on every kind of screen, a terminal
// that closes under it, no terminal at all, random input, an output that fails, a crash. Whatever
// happens, the terminal must be left as it was found and the exit status must say what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "magazine/tests/screen_capture.hpp"
#include "terminal/tests/end_to_end_support.hpp"
#include "terminal/tests/pty_harness.hpp"
#include "terminal/tests/screen_compare.hpp"

extern char** environ;

namespace brumeda::magazine {
namespace {

using namespace std::chrono_literals;
using terminal::testing::awaitProcessState;
using terminal::testing::Descriptor;
using terminal::testing::fileContents;
using terminal::testing::leftUndone;
using terminal::testing::openProgramsTerminal;
using terminal::testing::PtyTerminal;
using terminal::testing::sameModes;
using terminal::testing::screenDifferences;
using terminal::testing::sleepMillis;
using terminal::testing::TempFile;
using terminal::testing::typeAndAwaitRead;
using terminal::testing::waitingInput;

const std::string kProgram = BRUMEDA_PROGRAM;
const std::string kProbe = BRUMEDA_PROBE;
using terminal::testing::kPatience;
using terminal::testing::shows;

// ---------------------------------------------------------------------------------------------------
// The terminal before and after

bool crashStatus(int status) {
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        if (status == 128 + signal) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Files, pipes and processes

// A named pipe the test holds open at both ends: a reader of it waits for data that never comes, a
// writer to it writes into it for as long as the test keeps its end.
class HeldPipe {
public:
    HeldPipe() {
        char folder[] = "/tmp/brumeda-fault-fifo-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        path_ = folder_ + "/pipe";
        if (::mkfifo(path_.c_str(), 0600) == 0) fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~HeldPipe() {
        letGo();
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;
    bool ready() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // What the program wrote into it so far.
    std::string drain() {
        std::string all;
        char buffer[4096];
        ssize_t count;
        while (fd_ >= 0 && (count = ::read(fd_, buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<std::size_t>(count));
        return all;
    }
    // The test's end goes away: a writer gets EPIPE, a reader an end of file.
    void letGo() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

// Bytes from a fixed seed: the same "random" input on every run, so a failure can be replayed.
std::string randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// User and system time the process has used, in clock ticks; nullopt once it is gone.
std::optional<long long> cpuTicks(pid_t pid) {
    const std::string stat = fileContents("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // After the name: state, ppid, pgrp, session, tty, tpgid, flags, four fault counts, utime, stime.
    for (int i = 0; i < 11; ++i) fields >> field;
    fields >> utime >> stime;
    if (!fields) return std::nullopt;
    return utime + stime;
}

// The user and system time in `usage`, in the clock ticks of cpuTicks().
long long ticksOf(const rusage& usage) {
    const auto micros = [](const timeval& time) {
        return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
    };
    return (micros(usage.ru_utime) + micros(usage.ru_stime)) * sysconf(_SC_CLK_TCK) / 1000000;
}

// ---------------------------------------------------------------------------------------------------
// Getting to the place where the fault strikes

// A key as a legacy terminal sends it and as a kitty-protocol terminal does (press, release), and the
// tap the scripted console takes for it.
struct Key {
    const char* legacy;
    const char* kitty;
    console::scan::Code code;
};

const Key kAnyKey{"a", "\x1b[97u\x1b[97;1:3u", console::scan::kA};
const Key kF1{"\x1bOP", "\x1b[P\x1b[1;1:3P", console::scan::kF1};
const Key kF5{"\x1b[15~", "\x1b[15~\x1b[15;1:3~", console::scan::kF5};

enum class Input { Terminal, SilentPipe };

// Where the program is when the fault strikes: the magazine after these keys (each typed once the
// screen before it shows), or the console probe's error report waiting for its key.
struct Place {
    const char* name;
    std::vector<Key> keys;
    bool report = false;
    // Standard input from a pipe that never delivers: the menu's key loop waits on it.
    Input input = Input::Terminal;
};

void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }

const Place kTitle{"Title", {}};
const Place kMainMenu{"MainMenu", {kAnyKey}};
const Place kPage{"Page", {kAnyKey, kF1}};
const Place kFarewell{"Farewell", {kAnyKey, kF5}};  // inside its five-second wait
const Place kMenuOnSilentInput{"MenuReadingSilentInput", {kAnyKey}, false, Input::SilentPipe};
const Place kErrorReport{"ErrorReport", {}, true};

const std::vector<Place> kPlaces = {kTitle, kMainMenu, kPage, kFarewell, kMenuOnSilentInput, kErrorReport};

// The program at its place, on a terminal of the given kind.
class ProgramAtPlace {
public:
    ProgramAtPlace(const Place& place, bool kitty) : place_(place), kitty_(kitty) {
        PtyTerminal::Options options;
        options.kitty = kitty;
        if (place.input == Input::SilentPipe) options.standardInput = input_.path();
        terminal_ = place.report
                        ? std::make_unique<PtyTerminal>(kProbe, std::vector<std::string>{"report"}, options)
                        : std::make_unique<PtyTerminal>(kProgram, std::vector<std::string>{}, options);
    }
    PtyTerminal& terminal() { return *terminal_; }

    // Takes the program to its place; a description of where it got stuck, empty once there.
    std::string reach() {
        if (place_.input == Input::SilentPipe && !input_.ready()) return "no pipe for standard input";
        if (place_.report)
            return terminal_->waitForText("Hit any key to return to system", kPatience) ? ""
                                                                                        : "no report shown";
        std::vector<std::vector<std::uint8_t>> taps;
        for (std::size_t step = 0;; ++step) {
            const console::Grid expected = testing::gridAfter(taps);
            if (!shows(*terminal_, expected))
                return "screen " + std::to_string(step) +
                       " not shown: " + screenDifferences(*terminal_, expected);
            if (step == place_.keys.size()) return "";
            const Key& key = place_.keys[step];
            terminal_->type(kitty_ ? key.kitty : key.legacy);
            taps.push_back(scripted::keys::tap(key.code));
        }
    }

private:
    Place place_;
    bool kitty_ = false;
    HeldPipe input_;
    std::unique_ptr<PtyTerminal> terminal_;
};

std::string terminalName(bool kitty) { return kitty ? "kitty" : "legacy"; }

// ---------------------------------------------------------------------------------------------------
// Signals

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class FaultSignals : public ::testing::TestWithParam<std::tuple<Place, SignalCase, bool>> {};

TEST_P(FaultSignals, TheTerminalIsRestoredAndTheStatusNamesTheSignal) {
    const auto& [place, signal, kitty] = GetParam();
    ProgramAtPlace run(place, kitty);
    PtyTerminal& terminal = run.terminal();
    ASSERT_EQ(run.reach(), "");
    ASSERT_FALSE(terminal.cursorVisible()) << "the program has not taken the terminal yet";
    // The kitty keyboard push follows the terminal's answer, which may come after the first screen.
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.kittyDepth() == (kitty ? 1 : 0); }, kPatience));

    terminal.signal(signal.signal);
    EXPECT_EQ(terminal.waitForExit(kPatience), 128 + signal.signal);
    EXPECT_EQ(leftUndone(terminal), "");
}

INSTANTIATE_TEST_SUITE_P(
    Everywhere, FaultSignals,
    ::testing::Combine(::testing::ValuesIn(kPlaces),
                       ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hup", SIGHUP},
                                         SignalCase{"Int", SIGINT}, SignalCase{"Quit", SIGQUIT}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
               terminalName(std::get<2>(info.param));
    });

// ---------------------------------------------------------------------------------------------------
// The terminal closes under the program

class FaultHangUp : public ::testing::TestWithParam<std::tuple<Place, bool>> {};

TEST_P(FaultHangUp, TheProgramEndsWithoutSpinning) {
    const auto& [place, kitty] = GetParam();
    ProgramAtPlace run(place, kitty);
    PtyTerminal& terminal = run.terminal();
    ASSERT_EQ(run.reach(), "");
    const pid_t pid = terminal.pid();
    const std::optional<long long> before = cpuTicks(pid);
    ASSERT_TRUE(before.has_value());

    terminal.hangUp();
    const std::optional<int> status = terminal.waitForExit(kPatience);
    EXPECT_EQ(status, 128 + SIGHUP) << "still running after its terminal closed";
    // A program that spun while winding down would use most of a tick every tick. Counted in CPU time,
    // which a busy machine does not stretch as it stretches the time on the clock.
    const std::optional<long long> after =
        terminal.resourceUsage() ? std::optional(ticksOf(*terminal.resourceUsage())) : cpuTicks(pid);
    ASSERT_TRUE(after.has_value());
    EXPECT_LE(*after - *before, 10) << "CPU ticks used after the terminal closed";
}

INSTANTIATE_TEST_SUITE_P(Everywhere, FaultHangUp,
                         ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    terminalName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------------
// No controlling terminal at all

struct DetachedRun {
    std::optional<int> status;  // nullopt: it did not end in time
    std::string output;
    std::string errors;
};

// Runs the magazine in a session of its own with no terminal anywhere: standard input from `input`,
// standard output and error to files.
DetachedRun runWithoutTerminal(const std::string& input, std::chrono::milliseconds timeout) {
    TempFile output;
    TempFile errors;
    std::string program = kProgram;
    char* argv[] = {program.data(), nullptr};
    DetachedRun run;
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        setsid();
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.path().c_str(), O_WRONLY | O_TRUNC);
        const int err = ::open(errors.path().c_str(), O_WRONLY | O_TRUNC);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        terminal::testing::giveDefaultSignals();
        execve(argv[0], argv, environ);
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        sleepMillis(10);
    }
    run.output = fileContents(output.path());
    run.errors = fileContents(errors.path());
    return run;
}

bool wellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

bool everyLineEndsInCrLf(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return text.find('\n') != std::string_view::npos;
}

struct DetachedCase {
    const char* name;
    std::optional<std::string> input;  // nullopt: /dev/null
    std::vector<std::string> shown;    // UTF-8 texts the output holds
    std::vector<std::string> notShown;
};

void PrintTo(const DetachedCase& c, std::ostream* out) { *out << c.name; }

class FaultNoTerminal : public ::testing::TestWithParam<DetachedCase> {};

TEST_P(FaultNoTerminal, RunsThroughAndPrintsTheTextAsUtf8Lines) {
    const DetachedCase& c = GetParam();
    const TempFile input(c.input.value_or(""));
    // Waits with no time limit return at once; the farewell, if reached, takes its five seconds.
    const DetachedRun run = runWithoutTerminal(c.input ? input.path() : "/dev/null", 20s);
    ASSERT_TRUE(run.status.has_value()) << "did not end";
    EXPECT_EQ(*run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(wellFormedUtf8(run.output));
    EXPECT_TRUE(everyLineEndsInCrLf(run.output));
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "terminal controls written to a file";
    for (const std::string& text : c.shown) EXPECT_NE(run.output.find(text), std::string::npos) << text;
    for (const std::string& text : c.notShown) EXPECT_EQ(run.output.find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultNoTerminal,
    ::testing::Values(
        // The menu's first key read finds the end of the input and ends the program.
        DetachedCase{"InputAtDevNull",
                     std::nullopt,
                     {"B R U M E D A", "Revista Eletrónica Anarquista",
                      "Opciones :", "F5 - Salir de Brúmeda Tolvenaria"},
                     {"a Celina y Ramiro"}},
        // Escape after Escape walks the reading order to the farewell, which ends the program.
        DetachedCase{"EscapesToTheFarewell",
                     std::string(40, '\x1b'),
                     {"B R U M E D A", "Opciones :", "a Celina y Ramiro"},
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// A mebibyte of random input

constexpr std::size_t kMebibyte = 1 << 20;

// Ends a farewell that is showing with a key, as a reader would; the program's status once ended.
std::optional<int> endThroughTheFarewell(PtyTerminal& terminal, const console::Grid& farewell) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const std::optional<int> status = terminal.waitForExit(20ms)) return status;
        if (screenDifferences(terminal, farewell).empty()) terminal.type("x");
    }
    return std::nullopt;
}

struct RandomInputCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const RandomInputCase& c, std::ostream* out) { *out << c.name; }

class FaultRandomStandardInput : public ::testing::TestWithParam<RandomInputCase> {};

TEST_P(FaultRandomStandardInput, TheProgramEndsCleanly) {
    const TempFile input(GetParam().bytes);
    PtyTerminal::Options options;
    options.standardInput = input.path();
    PtyTerminal terminal(kProgram, {}, options);
    // The title waits for the keyboard; the menu then reads its keys from the file.
    ASSERT_TRUE(shows(terminal, testing::gridAfter({})));
    terminal.type("a");
    // The input may walk the reading order to the farewell (an Escape byte is the Escape key); a key
    // there ends it. Otherwise the end of the input ends the program.
    const std::optional<int> status =
        endThroughTheFarewell(terminal, testing::gridAfter({scripted::keys::tap(console::scan::kA),
                                                            scripted::keys::tap(console::scan::kF5)}));
    ASSERT_TRUE(status.has_value()) << "did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(leftUndone(terminal), "");
}

std::string withoutEscapes(std::string bytes) {
    for (char& byte : bytes)
        if (byte == '\x1b') byte = 'e';
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultRandomStandardInput,
                         ::testing::Values(RandomInputCase{"Random", randomBytes(kMebibyte, 1)},
                                           // Read key by key to its end.
                                           RandomInputCase{"RandomWithoutEscape",
                                                           withoutEscapes(randomBytes(kMebibyte, 2))}),
                         [](const auto& info) { return std::string(info.param.name); });

class FaultRandomKeyboard : public ::testing::TestWithParam<bool> {};

TEST_P(FaultRandomKeyboard, NoCrashAndTheTerminalIsRestored) {
    const bool kitty = GetParam();
    PtyTerminal::Options options;
    options.kitty = kitty;
    PtyTerminal terminal(kProgram, {}, options);
    ASSERT_TRUE(shows(terminal, testing::gridAfter({})));
    // The terminal's own end of the keyboard, to see how much typing the program has yet to read.
    const Descriptor keyboard = openProgramsTerminal(terminal.pid(), O_RDONLY);
    ASSERT_GE(keyboard.get(), 0);

    // Typed a chunk at a time, each once the program has read nearly all before it, so the terminal's
    // input never fills up, and its output read meanwhile. The keys may reach the farewell and end it.
    constexpr std::size_t kChunk = 1024;
    const std::string bytes = randomBytes(kMebibyte, kitty ? 4 : 3);
    std::optional<int> status;
    std::size_t typed = 0;
    for (; typed < bytes.size(); typed += kChunk) {
        const bool room = terminal.pumpUntil(
            [&] {
                return (status = terminal.waitForExit(1ms)) ||
                       waitingInput(keyboard.get()) <= static_cast<int>(kChunk);
            },
            kPatience);
        ASSERT_TRUE(room) << "the program stopped reading its keyboard after " << typed << " bytes";
        if (status) break;
        terminal.type(std::string_view(bytes).substr(typed, kChunk));
    }
    bool terminated = false;
    if (!status) status = terminal.waitForExit(1ms);
    if (!status) {
        terminal.signal(SIGTERM);
        terminated = true;
        status = terminal.waitForExit(kPatience);
    }
    ASSERT_TRUE(status.has_value()) << "did not end";
    EXPECT_FALSE(crashStatus(*status)) << *status;
    if (terminated)
        EXPECT_TRUE(*status == 143 || *status == 0) << *status;
    else
        EXPECT_EQ(*status, 0) << "ended by itself after " << typed << " bytes";
    EXPECT_EQ(leftUndone(terminal), "");
    RecordProperty("typed", std::to_string(typed));
}

INSTANTIATE_TEST_SUITE_P(Terminals, FaultRandomKeyboard, ::testing::Bool(),
                         [](const auto& info) { return terminalName(info.param); });

// ---------------------------------------------------------------------------------------------------
// Standard output that fails

enum class BrokenOutput { DevFull, PipeWithoutReader };

struct OutputCase {
    const char* name;
    BrokenOutput output;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class FaultStandardOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(FaultStandardOutput, EndsWithAOneLineMessageAndAFailureStatus) {
    HeldPipe pipe;
    ASSERT_TRUE(pipe.ready());
    PtyTerminal::Options options;
    options.kitty = true;
    options.standardOutput = GetParam().output == BrokenOutput::DevFull ? "/dev/full" : pipe.path();
    PtyTerminal terminal(kProgram, {}, options);
    if (GetParam().output == BrokenOutput::PipeWithoutReader) {
        // The title goes into the pipe; then its reader goes away and a key asks for the menu.
        std::string written;
        ASSERT_TRUE(terminal.pumpUntil(
            [&] {
                written += pipe.drain();
                return written.find("Revista Eletrónica Anarquista") != std::string::npos;
            },
            kPatience));
        pipe.letGo();
        terminal.type("\x1b[97u\x1b[97;1:3u");
    }
    const std::optional<int> status = terminal.waitForExit(kPatience);
    ASSERT_TRUE(status.has_value()) << "did not end";
    EXPECT_NE(*status, 0);
    EXPECT_FALSE(crashStatus(*status)) << *status;
    // Standard error is the terminal: the message is the last thing there, on one line.
    const std::string& shown = terminal.output();
    const std::size_t message = shown.find("brumeda: ");
    ASSERT_NE(message, std::string::npos) << "no message";
    const std::string line = shown.substr(message);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_GT(line.size(), std::string_view("brumeda: \r\n").size()) << line;
    EXPECT_EQ(leftUndone(terminal), "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, FaultStandardOutput,
                         ::testing::Values(OutputCase{"DevFull", BrokenOutput::DevFull},
                                           OutputCase{"PipeWithoutReader", BrokenOutput::PipeWithoutReader}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// A terminal that stops reading what the program writes (a stalled connection, a frozen window)

struct NotReadingCase {
    const char* name;
    // A key typed once the terminal is full: the program is drawing the menu, holding the terminal,
    // when the signals come.
    bool drawing;
    std::vector<int> signals;
};

void PrintTo(const NotReadingCase& c, std::ostream* out) { *out << c.name; }

class FaultTerminalNotReading : public ::testing::TestWithParam<NotReadingCase> {};

TEST_P(FaultTerminalNotReading, ATerminationSignalStillEndsTheProgram) {
    const NotReadingCase& c = GetParam();
    PtyTerminal terminal(kProgram, {});
    ASSERT_TRUE(shows(terminal, testing::gridAfter({})));
    // Fill the terminal's output until it takes no more, and read none of it from here on.
    {
        const Descriptor output = openProgramsTerminal(terminal.pid(), O_WRONLY);
        ASSERT_GE(output.get(), 0);
        const std::string filler(1024, ' ');
        while (::write(output.get(), filler.data(), filler.size()) > 0) {
        }
    }
    // A key typed once the terminal is full makes the program draw the menu into it.
    if (c.drawing) {
        ASSERT_TRUE(typeAndAwaitRead(terminal, kAnyKey.legacy, kPatience)) << "the key was not read";
    }

    for (int signal : c.signals) terminal.signal(signal);
    // It ends (a zombie not yet reaped) while the terminal still reads nothing.
    EXPECT_TRUE(awaitProcessState(terminal.pid(), 'Z', kPatience))
        << "still running while its terminal reads nothing";
    // Reading again lets it finish in any case.
    EXPECT_EQ(terminal.waitForExit(kPatience), 128 + SIGTERM);
    // The bytes that undo the modes may never have gone out, but the line modes are put back.
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultTerminalNotReading,
    ::testing::Values(
        // The restore's own write finds no room.
        NotReadingCase{"Idle", false, {SIGTERM}},
        // The drawing waiting for room gives way to the termination.
        NotReadingCase{"Drawing", true, {SIGTERM}},
        // A continuation with the termination must not leave the arrival side waiting for the terminal
        // the drawing holds. Sent back to back, the two may be taken in either order.
        NotReadingCase{"DrawingContinuedAfterTheSignal", true, {SIGTERM, SIGCONT}},
        NotReadingCase{"DrawingContinuedBeforeTheSignal", true, {SIGCONT, SIGTERM}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// A crash

class FaultCrash : public ::testing::TestWithParam<bool> {};

TEST_P(FaultCrash, TheTerminalIsRestoredBeforeTheProcessDies) {
    PtyTerminal::Options options;
    options.kitty = GetParam();
    PtyTerminal terminal(kProbe, {"crash"}, options);
    EXPECT_EQ(terminal.waitForExit(kPatience), 128 + SIGSEGV);
    EXPECT_TRUE(terminal.waitForText("parpadea", 0ms)) << "the probe's screen was not drawn before the crash";
    EXPECT_EQ(leftUndone(terminal), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, FaultCrash, ::testing::Bool(),
                         [](const auto& info) { return terminalName(info.param); });

}  // namespace
}  // namespace brumeda::magazine
