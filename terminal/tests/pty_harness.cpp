/*
 * Starts a program on the slave side of a pseudo-terminal and plays the terminal window on the
 * master side. Output read there passes through accept() and take() into a libvterm screen, and
 * replies from libvterm or take() return through answer(). No thread runs behind this, so output
 * and the child's state advance only inside a pump, wait or drain call, and delayed replies go out
 * only from pumpUntil(). Once reap() has set status_, the pid is no longer signalled or waited
 * for, since the system may reuse it.
 */
#include "terminal/tests/pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "console/cell_attribute.hpp"
#include "terminal/tests/vterm_screen.hpp"

// POSIX leaves this declaration to the program; the constructor reads it to build the child's
// environment.
extern char** environ;

namespace brumeda::terminal::testing {

using namespace console;

namespace {

// Repeats after short writes until everything is gone. The master is non-blocking, so a full
// buffer shows up as EAGAIN and is waited on rather than treated as a failure.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 100);
            continue;
        }
        // Other errors drop the rest quietly, such as EBADF when type() is called after hangUp()
        // has set master_ to -1.
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Encodes one code point by magnitude: U+2554 takes the three-byte branch and becomes E2 95 94,
// while U+00C9 takes the two-byte one and becomes C3 89.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Follows the shell's convention: exit 3 gives 3, death by SIGKILL (9) gives 137. reap() calls it
// only after ruling out stopped and continued.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// The screen belongs to vt and goes with it, so only vt is freed. The callbacks live here because
// libvterm keeps the pointer it is given, not a copy.
struct PtyTerminal::Vterm {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
    ~Vterm() {
        if (vt) vterm_free(vt);
    }
};

void giveDefaultSignals() {
    // exec resets caught signals by itself but leaves ignored ones ignored, so each has to be set
    // back explicitly.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    // The real-time signals too; those the C library keeps for itself and SIGKILL/SIGSTOP refuse.
    for (int s = 1; s < NSIG; ++s) sigaction(s, &byDefault, nullptr);
    // The blocked mask also survives exec and needs its own reset.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

int openPseudoTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return -1;
    // The slave side cannot be opened until the master has been unlocked.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        ::close(master);
        return -1;
    }
    return master;
}

// Sets up the emulator first, then the pty, then forks. The size is read from options_ rather than
// the moved-from parameter, which works because options_ is declared before rows_ and columns_.
PtyTerminal::PtyTerminal(const std::string& program, const std::vector<std::string>& arguments,
                         Options options)
    : options_(std::move(options)), rows_(options_.rows), columns_(options_.columns), vterm_(new Vterm) {
    vterm_->vt = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_->vt, 1);
    vterm_->screen = vterm_obtain_screen(vterm_->vt);
    vterm_->callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) -> int {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<PtyTerminal*>(user)->cursorVisible_ = value->boolean;
        return 1;
    };
    vterm_screen_set_callbacks(vterm_->screen, &vterm_->callbacks, this);
    vterm_screen_reset(vterm_->screen, 1);
    // Colours as a PC shows them: the 16 palette slots (in ANSI order) hold the standard palette, and
    // the terminal's own default colours are none of them.
    loadPcPalette(vterm_obtain_state(vterm_->vt), kDefaultForeground, kDefaultBackground);
    // Resets the attributes, clears the screen and homes the cursor after the palette is loaded,
    // so the blank cells carry the default colours just set.
    static constexpr std::string_view kErase = "\x1b[0m\x1b[2J\x1b[H";
    vterm_input_write(vterm_->vt, kErase.data(), kErase.size());
    vterm_output_set_callback(
        vterm_->vt,
        [](const char* bytes, std::size_t length, void* user) {
            static_cast<PtyTerminal*>(user)->answer(std::string_view(bytes, length));
        },
        this);
    // master_ is still -1 here, so answer() discards any reply that queries in these bytes
    // provoke, and the program never receives it.
    if (!options_.before.empty())
        vterm_input_write(vterm_->vt, options_.before.data(), options_.before.size());

    master_ = openPseudoTerminal();
    if (master_ < 0) throw std::runtime_error("no pty");
    // Copied because ptsname() returns a static buffer; the child opens the same name after the
    // fork.
    const std::string slaveName = ptsname(master_);
    // Non-blocking: a mark written on a terminal whose output is full must not keep this side from
    // reading it.
    slave_ = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // This descriptor stays open for modes() and for the mark in takeAllWritten(). It also keeps
    // the master readable after the program exits, where Linux would otherwise report an error
    // once the last slave closed.
    if (slave_ < 0) throw std::runtime_error("no pty slave");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    winsize size{};
    // The size is set before the fork, so the program's first size query already sees it.
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    ioctl(master_, TIOCSWINSZ, &size);
    tcgetattr(slave_, &modesBefore_);

    // Everything the child needs, prepared before the fork.
    std::vector<std::string> argumentStrings{program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentStrings;
    // True for inherited entries the child must not get. With "TERM=xterm" in the options, an
    // inherited "TERM=screen" is left out, so the name does not appear twice. The two fixed names
    // reach the child only when the options supply them.
    auto overridden = [this](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "COLORTERM" || name == "BRUMEDA_PRINTER") return true;
        for (const std::string& mine : options_.environment)
            if (std::string_view(mine).substr(0, mine.find('=')) == name) return true;
        return false;
    };
    for (char** entry = environ; *entry; ++entry)
        if (!overridden(*entry)) environmentStrings.emplace_back(*entry);
    environmentStrings.insert(environmentStrings.end(), options_.environment.begin(),
                              options_.environment.end());
    // These hold pointers into the two string vectors, which must not change from here until
    // execve().
    std::vector<char*> argv, envp;
    for (std::string& s : argumentStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : environmentStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    startedAt_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child works from data built before the fork, because allocating between fork and exec
    // can deadlock if another thread held the heap lock.
    if (pid_ == 0) {
        // Makes the child leader of a new session, without which it could not take a controlling
        // terminal, and of a process group numbered pid_, which the destructor kills.
        setsid();
        const int terminal =
            ::open(slaveName.c_str(), options_.controllingTerminal ? O_RDWR : O_RDWR | O_NOCTTY);
        if (terminal < 0) _exit(126);
        if (options_.controllingTerminal) ioctl(terminal, TIOCSCTTY, 0);
        int input = terminal;
        int output = terminal;
        if (!options_.standardInput.empty()) input = ::open(options_.standardInput.c_str(), O_RDONLY);
        if (!options_.standardOutput.empty())
            output = ::open(options_.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Setup failures exit with 126 and a failed execve() with 127, so waitForExit() can tell
        // them apart from most program results.
        if (input < 0 || output < 0) _exit(126);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(terminal, STDERR_FILENO);
        // Comes after the dup2 calls, since it closes the descriptors they copied from as well as
        // those inherited from the test.
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        giveDefaultSignals();
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Runs after the descriptors and signals are in place, so its changes are what the program
        // starts with.
        if (options_.inChild) options_.inChild();
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

PtyTerminal::~PtyTerminal() {
    // The group kill fails if the child has not reached setsid() yet, hence the second kill on the
    // pid itself. Waiting afterwards leaves no zombie.
    if (pid_ > 0 && !status_) {
        ::kill(-pid_, SIGKILL);  // its process group: a program started under a tracer goes with it
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

// Receives replies from libvterm's callback and from take(). The filter below spares ESC P >, the
// start of take()'s own version reply.
void PtyTerminal::answer(std::string_view bytes) {
    if (options_.silent || master_ < 0) return;
    // libvterm's own DECRQSS answer (ESC P 1 $ r ...), which most terminals never give.
    if (!options_.confirmsTrueColour && bytes.substr(0, 2) == "\x1bP" && bytes.substr(0, 3) != "\x1bP>")
        return;
    if (options_.answerDelayMs <= 0) {
        writeAll(master_, bytes);
        return;
    }
    // The delay is the same for each reply, so the queue stays ordered by due time and
    // sendDueAnswers() need only look at the front.
    delayed_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.answerDelayMs),
                        std::string(bytes)});
}

void PtyTerminal::sendDueAnswers() {
    const auto now = std::chrono::steady_clock::now();
    while (!delayed_.empty() && delayed_.front().due <= now) {
        // After a hang-up, due replies are discarded but still leave the queue.
        if (master_ >= 0) writeAll(master_, delayed_.front().bytes);
        delayed_.erase(delayed_.begin());
    }
}

void PtyTerminal::holdScreen(bool hold) {
    held_ = hold;
    if (hold || heldBytes_.empty()) return;
    const std::string bytes = std::move(heldBytes_);
    heldBytes_.clear();
    // Not recorded again: accept() already added these bytes to output_ when they arrived.
    take(bytes, false);
}

// Reads until nothing is ready, then checks the child once. Delayed replies are not sent from
// here.
void PtyTerminal::drain() {
    while (readOnce(0)) {
    }
    reap(false);
}

// Gives the stream to libvterm except for the kitty keyboard sequences and the version query,
// which it handles itself. For "ab", ESC [ > 1 u, "cd", it feeds "ab", raises kittyDepth_, then
// feeds "cd". A sequence cut off at the end waits in pending_ for the next call.
void PtyTerminal::take(std::string_view bytes, bool record) {
    if (record) output_.append(bytes);
    std::string data = pending_;
    data.append(bytes);
    pending_.clear();
    std::size_t from = 0;  // bytes before this were given to the terminal
    std::size_t i = 0;
    auto feed = [this, &data](std::size_t begin, std::size_t end) {
        if (end > begin) vterm_input_write(vterm_->vt, data.data() + begin, end - begin);
    };
    while (i < data.size()) {
        if (data[i] != '\x1b') {
            ++i;
            continue;
        }
        if (i + 1 >= data.size()) break;  // may be the start of a kitty sequence: wait for the rest
        if (data[i + 1] != '[') {
            i += 2;
            continue;
        }
        // Skips parameter and intermediate bytes, 0x20 to 0x3F; the first byte outside that range
        // is taken as the final one.
        std::size_t end = i + 2;
        while (end < data.size() && static_cast<unsigned char>(data[end]) >= 0x20 &&
               static_cast<unsigned char>(data[end]) < 0x40)
            ++end;
        if (end >= data.size()) break;
        const char final = data[end];
        const std::string_view parameters(data.data() + i + 2, end - i - 2);
        if (final == 'u' && !parameters.empty() &&
            (parameters[0] == '?' || parameters[0] == '>' || parameters[0] == '<' || parameters[0] == '=')) {
            // Earlier bytes go in first, so libvterm's replies to queries before this one keep
            // their place ahead of ours.
            feed(from, i);
            const int value =
                parameters.size() > 1 ? std::atoi(std::string(parameters.substr(1)).c_str()) : 0;
            if (parameters[0] == '?') {
                if (options_.kitty) answer("\x1b[?" + std::to_string(kittyDepth_ > 0 ? 11 : 0) + "u");
            } else if (parameters[0] == '>') {
                ++kittyDepth_;
                ++kittyPushes_;
            } else if (parameters[0] == '<') {
                // A pop without a number reads as 0 and counts as one. Popping more than was
                // pushed stops at zero: depth 1 with "<5u" gives 0.
                kittyDepth_ = std::max(0, kittyDepth_ - std::max(1, value));
            }
            from = end + 1;
        } else if (final == 'q' && parameters == ">") {
            feed(from, i);
            if (!options_.versionName.empty()) answer("\x1bP>|" + options_.versionName + "\x1b\\");
            from = end + 1;
        }
        i = end + 1;
    }
    feed(from, i);
    // i stands at the ESC of an unfinished sequence, or at the end of the data, which leaves
    // pending_ empty.
    pending_ = data.substr(i);
}

// True only when bytes were taken; a timeout, an error and a closed master all give false, which
// is what ends drain().
bool PtyTerminal::readOnce(int timeoutMs) {
    if (master_ < 0) return false;
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    accept(std::string_view(buffer, static_cast<std::size_t>(count)));
    return true;
}

void PtyTerminal::accept(std::string_view bytes) {
    if (bytes.empty()) return;
    // Stamped before the emulation runs, so its cost does not count in the program's timing.
    lastOutputAt_ = std::chrono::steady_clock::now();
    if (held_) {
        output_.append(bytes);
        heldBytes_.append(bytes);
    } else {
        take(bytes);
    }
}

// Writes a mark to the slave and reads the master until it comes back; the pty keeps order, so
// whatever was written earlier has then arrived. The mark has no newline for output processing to
// expand.
void PtyTerminal::takeAllWritten() {
    if (master_ < 0 || slave_ < 0) return;
    // A mark written on the terminal after the program's last bytes comes after them: until it is
    // read, some of what the program wrote may still be on its way.
    const std::string mark = "\x01end of program " + std::to_string(pid_) + " output\x01";
    std::string_view unsent = mark;
    std::string read;  // since the mark began to go out; its start may be the mark's
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!unsent.empty()) {
            // The terminal's output may be full (a test filled it): what is read below makes room.
            const ssize_t written = ::write(slave_, unsent.data(), unsent.size());
            if (written > 0) unsent.remove_prefix(static_cast<std::size_t>(written));
        }
        // The short wait lets the loop return to writing the rest of the mark once reading has
        // made room.
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) continue;
        char buffer[65536];
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count <= 0) break;
        read.append(buffer, static_cast<std::size_t>(count));
        if (const std::size_t at = read.find(mark); at != std::string::npos) {
            accept(std::string_view(read).substr(0, at));
            // Bytes after the mark are output too, for instance from a process the program left
            // running.
            accept(std::string_view(read).substr(at + mark.size()));
            return;
        }
        // All but what may be the mark's first bytes is the program's.
        const std::size_t keep = std::min(read.size(), mark.size() - 1);
        // The mark may be split between reads, so a tail one byte shorter than it is held back.
        // With a 30-byte mark and 100 bytes read, 71 are passed on and 29 kept.
        accept(std::string_view(read).substr(0, read.size() - keep));
        read.erase(0, read.size() - keep);
    }
    accept(read);
}

// Collects at most one state change per call. Stopping and continuing only flip stopped_; an
// ending fills in the status, resource usage and time together.
void PtyTerminal::reap(bool block) {
    if (status_ || pid_ <= 0) return;
    int status = 0;
    rusage usage{};
    const pid_t result = wait4(pid_, &status, (block ? 0 : WNOHANG) | WUNTRACED | WCONTINUED, &usage);
    if (result != pid_) return;
    if (WIFSTOPPED(status)) {
        stopped_ = true;
    } else if (WIFCONTINUED(status)) {
        stopped_ = false;
    } else {
        status_ = decodeStatus(status);
        waitStatus_ = status;
        usage_ = usage;
        exitedAt_ = std::chrono::steady_clock::now();
    }
}

// The condition is tested before the deadline, so even a zero timeout checks it once. Waits are
// cut to 20 ms because the child's exit does not wake the poll, and to 5 ms while replies are
// queued so they leave close to their due time.
bool PtyTerminal::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        sendDueAnswers();
        readOnce(static_cast<int>(std::min<long long>(left, delayed_.empty() ? 20 : 5)));
        reap(false);
    }
}

// Searches row by row, so text wrapped across two rows is not found, nor is output kept back by
// holdScreen().
bool PtyTerminal::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return pumpUntil(
        [&] {
            for (int row = 1; row <= rows_; ++row)
                if (rowText(row).find(text) != std::string::npos) return true;
            return false;
        },
        timeout);
}

std::optional<int> PtyTerminal::waitForExit(std::chrono::milliseconds timeout) {
    pumpUntil([this] { return status_.has_value(); }, timeout);
    // The exit can be seen before the last output is read, so the rest is fetched now, and only
    // once however often this is called.
    if (status_ && !tookAllWritten_) {
        takeAllWritten();
        tookAllWritten_ = true;
    }
    return status_;
}

// stopped_ clears only when reap() sees the program continue. A program that ends instead uses up
// the timeout and gives false.
bool PtyTerminal::waitForStop(std::chrono::milliseconds timeout) {
    if (!pumpUntil([this] { return stopped_; }, timeout)) return false;
    takeAllWritten();
    return true;
}

// Goes through the line discipline as keys do: byte 0x03 raises SIGINT while ISIG is on. The
// answer delay does not apply.
void PtyTerminal::type(std::string_view bytes) { writeAll(master_, bytes); }

// Bypasses take(), so nothing is added to output_ and kitty sequences are not counted. Queries in
// these bytes still send replies to the program.
void PtyTerminal::display(std::string_view bytes) {
    vterm_input_write(vterm_->vt, bytes.data(), bytes.size());
}

// The emulator is resized before the ioctl, whose SIGWINCH may make the program redraw at once for
// the new size.
void PtyTerminal::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_->vt, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::signal(int signal) {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

// Closing the master hangs up the terminal's session. The -1 then makes reading, answering and the
// destructor skip the closed descriptor.
void PtyTerminal::hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

// Asks through this side's own slave descriptor, so it still works after the program has exited.
termios PtyTerminal::modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
}

// Takes 1-based positions where libvterm counts from 0. A cell may hold a base character with
// combining ones, so its text can be several code points.
TerminalCell PtyTerminal::cell(int row, int column) const {
    VTermScreenCell raw{};
    vterm_screen_get_cell(vterm_->screen, VTermPos{row - 1, column - 1}, &raw);
    TerminalCell cell;
    if (raw.chars[0] == 0) {
        cell.text.push_back(' ');
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i]; ++i)
            appendUtf8(cell.text, raw.chars[i]);
    }
    auto convert = [this](VTermColor colour, std::uint32_t& rgb, int& index, bool isDefault) {
        // The index must be read first, because the conversion below overwrites the colour in
        // place. A default colour gives -1 here but still gets its RGB value.
        index = (!isDefault && VTERM_COLOR_IS_INDEXED(&colour)) ? colour.indexed.idx : -1;
        vterm_screen_convert_color_to_rgb(vterm_->screen, &colour);
        rgb =
            (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) | colour.rgb.blue;
    };
    convert(raw.fg, cell.foreground, cell.foregroundIndex, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
    convert(raw.bg, cell.background, cell.backgroundIndex, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
    cell.blink = raw.attrs.blink != 0;
    return cell;
}

// Covers the full width with blanks as spaces, so trailing spaces are included. Byte offsets
// differ from columns once a cell holds non-ASCII text.
std::string PtyTerminal::rowText(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += cell(row, column).text;
    return text;
}

// libvterm counts from 0, so its top row is reported as 1; cursorColumn() does the same.
int PtyTerminal::cursorRow() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_->vt), &position);
    return position.row + 1;
}

int PtyTerminal::cursorColumn() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_->vt), &position);
    return position.col + 1;
}

}  // namespace brumeda::terminal::testing
