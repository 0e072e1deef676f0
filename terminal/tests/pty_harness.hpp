// Runs a program on a pseudo-terminal as a person would in a terminal window: the program's output goes
// into a libvterm screen, which answers the cursor position report and DA1 like a terminal; optionally the
// kitty keyboard flags are answered and their stack tracked. Keys are typed as the bytes a terminal sends.
// Every wait is bounded.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brumeda::terminal::testing {

struct TerminalCell {
    std::string text;              // UTF-8; " " for an empty cell
    std::uint32_t foreground = 0;  // 0xRRGGBB; palette slots hold the PC palette
    std::uint32_t background = 0;
    // The palette index when the colour was given as one of the 16 (or 256) indexed colours, else -1.
    int foregroundIndex = -1;
    int backgroundIndex = -1;
    bool blink = false;
};

// In a child about to exec a program: every signal's default action and none blocked, whatever the test
// inherited (`nohup`, `&` in a shell, a blocked mask), so the program's start does not depend on how the
// suite was started. Async-signal-safe.
void giveDefaultSignals();

// A new pseudo-terminal's master side, granted and unlocked, nobody's controlling terminal; -1 if the
// system has none to give. Its other side is at ptsname().
int openPseudoTerminal();

class PtyTerminal {
public:
    // The colours of cells no SGR has coloured; none of the PC palette.
    static constexpr std::uint32_t kDefaultForeground = 0x123456;
    static constexpr std::uint32_t kDefaultBackground = 0x654321;

    struct Options {
        int rows = 25;
        int columns = 80;
        // NAME=VALUE added to (or replacing in) the child's environment.
        std::vector<std::string> environment;
        // Answer CSI ? u and track the kitty flag stack (a kitty-protocol terminal); otherwise the query is
        // ignored, as xterm and tmux do.
        bool kitty = false;
        // A terminal that answers nothing at all: no cursor report, no DA1.
        bool silent = false;
        // Answer DECRQSS (what SGR is set), which tells a program that 24-bit colours stay exact; most
        // terminals that draw them never say so (VTE, tmux), and neither does this one unless asked.
        bool confirmsTrueColour = false;
        // Bytes shown on the terminal before the program starts (earlier output, a cursor position).
        std::string before;
        // Standard input / output from / to these files instead of the terminal.
        std::string standardInput;
        std::string standardOutput;
        // False: the program gets the terminal on its standard streams but as no controlling terminal,
        // as after setsid(1) or `su -c`: /dev/tty fails and no resize signal reaches it.
        bool controllingTerminal = true;
        // The name and version the terminal answers the version query (CSI > q) with, as DCS > | name ST;
        // empty: the query is ignored, as VTE does.
        std::string versionName;
        // Answers to the program's queries reach it this much later (a slow link).
        int answerDelayMs = 0;
        // Runs in the child just before the program starts (limits, closed descriptors). Must not
        // allocate.
        std::function<void()> inChild;
    };

    PtyTerminal(const std::string& program, const std::vector<std::string>& arguments, Options options);
    PtyTerminal(const std::string& program, const std::vector<std::string>& arguments)
        : PtyTerminal(program, arguments, Options{}) {}
    // Kills the program if it is still running.
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    pid_t pid() const { return pid_; }

    // Takes the program's output until `done` holds or `timeout` passes; whether `done` held.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Until the screen shows `text` somewhere.
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout);
    // Waits for the program to end, taking its output meanwhile, to the last byte it wrote: its exit
    // status, 128 + signal when a signal ended it, nullopt when it did not end in time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // The raw wait status once the program has ended, to tell a death by signal from an exit 128 + n.
    std::optional<int> waitStatus() const { return waitStatus_; }
    // Waits until the program is stopped (job control), taking its output to the last byte it wrote
    // before it stopped; false if it did not stop in time.
    bool waitForStop(std::chrono::milliseconds timeout);

    // Takes whatever output there is now, without waiting.
    void drain();
    // While held, output is collected but not shown on the screen (nor answered): a reader that times the
    // output does not wait for the terminal emulation. Releasing shows what came meanwhile.
    void holdScreen(bool hold);

    void type(std::string_view bytes);
    // The terminal's side the keys are typed on (non-blocking), for a test that types at its own pace.
    int keysFd() const { return master_; }
    // Shows bytes on the terminal as if another program had written them.
    void display(std::string_view bytes);
    void resize(int rows, int columns);
    void signal(int signal);
    // Closes the terminal, as when its window is closed.
    void hangUp();

    // The terminal's line discipline modes as the program left them (or set them).
    termios modes() const;
    // Its modes before the program started, read before the child was made: what a program that puts
    // the terminal back must leave.
    const termios& modesBefore() const { return modesBefore_; }

    // The screen, rows and columns 1-based.
    TerminalCell cell(int row, int column) const;
    std::string rowText(int row) const;
    int cursorRow() const;
    int cursorColumn() const;
    bool cursorVisible() const { return cursorVisible_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // Everything the program wrote to the terminal.
    const std::string& output() const { return output_; }
    // When the program was started, when the last read brought output, when it was seen to end.
    std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
    std::chrono::steady_clock::time_point lastOutputAt() const { return lastOutputAt_; }
    std::chrono::steady_clock::time_point exitedAt() const { return exitedAt_; }
    // The resources the program used, once it has ended.
    std::optional<rusage> resourceUsage() const { return usage_; }
    int kittyDepth() const { return kittyDepth_; }
    // Answers to the program's queries not yet sent (see Options::answerDelayMs).
    std::size_t answersHeld() const { return delayed_.size(); }
    int kittyPushes() const { return kittyPushes_; }
    // Where in output() the first kitty push and the first cursor query stand (npos when absent).
    std::size_t firstKittyPush() const { return output_.find("\x1b[>"); }
    std::size_t firstCursorQuery() const { return output_.find("\x1b[6n"); }

private:
    struct Vterm;
    void take(std::string_view bytes, bool record = true);
    // Output read: shown, or kept while the screen is held.
    void accept(std::string_view bytes);
    // Reads until everything the program wrote so far has come, once it has ended or stopped.
    void takeAllWritten();
    void answer(std::string_view bytes);
    bool readOnce(int timeoutMs);
    void reap(bool block);
    // Sends the answers whose delay has passed.
    void sendDueAnswers();

    int master_ = -1;
    int slave_ = -1;
    termios modesBefore_{};
    pid_t pid_ = -1;
    std::optional<int> status_;
    bool tookAllWritten_ = false;
    std::optional<int> waitStatus_;
    struct DelayedAnswer {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    std::vector<DelayedAnswer> delayed_;
    bool stopped_ = false;
    Options options_;
    int rows_;
    int columns_;
    std::unique_ptr<Vterm> vterm_;
    bool cursorVisible_ = true;
    std::string output_;
    std::string pending_;  // an escape sequence cut off at the end of a read
    bool held_ = false;
    std::string heldBytes_;
    std::chrono::steady_clock::time_point startedAt_{}, lastOutputAt_{}, exitedAt_{};
    std::optional<rusage> usage_;
    int kittyDepth_ = 0;
    int kittyPushes_ = 0;
};

}  // namespace brumeda::terminal::testing
