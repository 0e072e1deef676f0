/*
 * Starts QEMU as a child process and talks to it over two Unix sockets: QMP for keys, registers
 * and memory, and the guest's second serial port for shell commands. start() launches the child,
 * connects both sockets, negotiates QMP and then brings the control port into step with PID 1;
 * run() refuses to work until that has succeeded. Both channels are read through readLine, each
 * with its own buffer, and an exchange ends before the next begins, so answers are matched to
 * questions by order alone. screen() combines several QMP exchanges while the guest is stopped.
 */
#include "linux_vm/qemu_machine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace brumeda::linux_vm {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int connectUnix(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // The path and its closing NUL must both fit: with Linux's 108-byte sun_path, 107 characters
    // is the longest.
    if (name.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket may take only part of the bytes, so the rest is sent in further rounds; false means
// that some of them may already have gone out.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A file that cannot be opened gives an empty string, so failure messages built from a log may end
// without any log text.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Only quotes and backslashes are escaped, so the text must hold no raw control
        // characters, which JSON does not allow inside a string.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// The string value of "return" in a QMP answer (what a human monitor command printed).
std::string returnedString(const std::string& answer) {
    const std::size_t key = answer.find("\"return\"");
    if (key == std::string::npos) return {};
    // Looks for the opening quote after the key's colon. An answer such as {"return": {}} has none
    // there and gives an empty string.
    std::size_t i = answer.find('"', answer.find(':', key) + 1);
    if (i == std::string::npos) return {};
    std::string out;
    for (++i; i < answer.size() && answer[i] != '"'; ++i) {
        if (answer[i] != '\\' || i + 1 >= answer.size()) {
            out += answer[i];
            continue;
        }
        const char escaped = answer[++i];
        out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
    }
    return out;
}

// The value after '=' in the monitor's "portb[0x03d5] = 0x0c".
std::optional<std::uint8_t> portValue(const std::string& printed) {
    const std::size_t equals = printed.find('=');
    if (equals == std::string::npos) return std::nullopt;
    // strtoul skips the space and accepts the 0x prefix in base 16, so " 0x0c" gives 12.
    return static_cast<std::uint8_t>(std::strtoul(printed.c_str() + equals + 1, nullptr, 16));
}

}  // namespace

std::optional<std::filesystem::path> findQemu() {
    for (const char* candidate : {"/usr/bin/qemu-system-x86_64", "/usr/local/bin/qemu-system-x86_64"})
        if (::access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
    return std::nullopt;
}

QemuMachine::QemuMachine(MachineOptions options, std::chrono::seconds bootPatience)
    : options_(std::move(options)) {
    ready_ = start(bootPatience);
}

bool QemuMachine::start(std::chrono::seconds bootPatience) {
    const std::optional<std::filesystem::path> qemu = findQemu();
    if (!qemu) {
        failure_ = "qemu-system-x86_64 is not installed";
        return false;
    }
    std::filesystem::create_directories(options_.workDirectory);
    const std::filesystem::path& work = options_.workDirectory;
    const auto qmpSocket = work / "qmp.sock", controlSocket = work / "control.sock";
    // Sockets left by an earlier run go first, so that the connect loop below waits for the ones
    // this QEMU makes.
    std::filesystem::remove(qmpSocket);
    std::filesystem::remove(controlSocket);

    std::vector<std::string> args = {
        qemu->string(),
        "-accel",
        "tcg",
        "-m",
        std::to_string(options_.memoryMiB),
        "-smp",
        "1",
        "-kernel",
        options_.kernel.string(),
        "-initrd",
        options_.initramfs.string(),
        "-append",
        "console=ttyS0 quiet loglevel=3 " + options_.kernelArguments,
        "-display",
        "none",
        "-vga",
        "std",
        "-no-reboot",
        "-monitor",
        "none",
        "-parallel",
        "none",
        "-net",
        "none",
        "-serial",
        "file:" + (work / "serial.log").string(),
        "-chardev",
        "socket,id=control,path=" + controlSocket.string() + ",server=on,wait=off",
        "-serial",
        "chardev:control",
        "-qmp",
        "unix:" + qmpSocket.string() + ",server=on,wait=off"};
    // QEMU numbers serial ports in the order of their arguments. The log and the control port come
    // first as ttyS0 and ttyS1, so a -serial added here starts at ttyS2.
    args.insert(args.end(), options_.extraArguments.begin(), options_.extraArguments.end());

    const std::string log = (work / "qemu.log").string();
    qemu_ = ::fork();
    if (qemu_ < 0) {
        failure_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (qemu_ == 0) {
        // From here to _exit only the child runs. Its output goes to qemu.log, which the parent
        // quotes when the start fails, and its own process group keeps a terminal's Ctrl-C for the
        // tests from reaching QEMU directly.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        ::setpgid(0, 0);
        // execv wants a null-terminated array of pointers; these point into `args`, which must
        // stay unchanged until the call.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv failed. The parent's waitpid below then sees the child end.
        _exit(127);
    }

    const auto deadline = Clock::now() + bootPatience;
    // QEMU makes its sockets before the guest runs.
    while (qmpFd_ < 0 || controlFd_ < 0) {
        int status = 0;
        if (::waitpid(qemu_, &status, WNOHANG) == qemu_) {
            // The child has been reaped, so its pid is forgotten; otherwise the destructor would
            // wait for, or signal, a process that is no longer ours.
            qemu_ = -1;
            failure_ = "QEMU ended at start: " + readFile(log);
            return false;
        }
        // The two sockets may open at different moments, so each is tried until it connects and
        // then kept.
        if (qmpFd_ < 0) qmpFd_ = connectUnix(qmpSocket);
        if (controlFd_ < 0) controlFd_ = connectUnix(controlSocket);
        if (Clock::now() > deadline) {
            failure_ = "QEMU's sockets never opened: " + readFile(log);
            return false;
        }
        if (qmpFd_ < 0 || controlFd_ < 0) std::this_thread::sleep_for(20ms);
    }
    std::string greeting;
    // QMP speaks first with a greeting and accepts only qmp_capabilities until that has been
    // answered, so both steps come before any other command.
    if (!readLine(qmpFd_, qmpBuffer_, greeting, 30s) || qmp(R"({"execute":"qmp_capabilities"})").empty()) {
        failure_ = "QMP did not answer";
        return false;
    }

    // PID 1 opens its control port only after the kernel booted, and bytes sent before are lost: ask
    // again until it answers, then read past every answer to the repeated questions.
    std::string line;
    auto nextAsk = Clock::now();
    bool answered = false;
    while (!answered) {
        if (Clock::now() > deadline) {
            failure_ = "the guest did not answer on its control port; its log:\n" + serialLog();
            return false;
        }
        if (Clock::now() >= nextAsk) {
            // The number is the command's length in bytes: "echo @@ready" has 12. It is written
            // directly because run() returns at once while ready_ is false. The leading line break
            // parts the question from stray bytes before it.
            writeAll(controlFd_, "\n12 echo @@ready\n");
            nextAsk = Clock::now() + 2s;
        }
        while (!answered && readLine(controlFd_, controlBuffer_, line, 200ms)) answered = line == "@@ready";
    }
    // A different word marks the last question, since several answers with @@ready may still be on
    // their way.
    if (!writeAll(controlFd_, "13 echo @@synced\n")) return false;
    // Up to the answer to the last question, whose end is the next "@@done".
    bool synced = false;
    // Drops leftover "@@ready" and "@@done" lines until a "@@done" follows "@@synced". Without
    // this, the first run() could take an old "@@done" for its own answer.
    while (!synced || line.rfind("@@done ", 0) != 0) {
        if (!readLine(controlFd_, controlBuffer_, line, 30s)) {
            failure_ = "the control port went quiet";
            return false;
        }
        synced = synced || line == "@@synced";
    }
    return true;
}

// Also cleans up after a start that failed halfway. QEMU is asked to quit if QMP is connected,
// given ten seconds to end, and then killed; the wait after the kill reaps it, so no zombie stays
// behind.
QemuMachine::~QemuMachine() {
    if (qemu_ > 0) {
        if (qmpFd_ >= 0) qmp(R"({"execute":"quit"})");
        const auto deadline = Clock::now() + 10s;
        int status = 0;
        while (::waitpid(qemu_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(qemu_, SIGKILL);
                ::waitpid(qemu_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    if (qmpFd_ >= 0) ::close(qmpFd_);
    if (controlFd_ >= 0) ::close(controlFd_);
    // The error_code overloads report a failed removal instead of throwing, which a destructor
    // must not do.
    std::error_code ignored;
    std::filesystem::remove(options_.workDirectory / "qmp.sock", ignored);
    std::filesystem::remove(options_.workDirectory / "control.sock", ignored);
}

// Bytes past the first line break stay in `buffer` for the next call, and so does an unfinished
// line when time runs out. Each descriptor therefore needs its own buffer, and a line already
// buffered is returned even with no patience left. On failure `line` keeps its old value.
bool QemuMachine::readLine(int fd, std::string& buffer, std::string& line,
                           std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (const std::size_t end = buffer.find('\n'); end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            // A terminal usually turns a line break into CR LF, so the CR is taken off here and
            // callers can compare whole lines.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // The time left is worked out anew each round, so signals or data arriving in small pieces
        // cannot stretch the wait beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Returns error answers as well as good ones: a caller that cares must look for "return" in the
// line. An empty string means that no answer could be had.
std::string QemuMachine::qmp(const std::string& command) {
    if (qmpFd_ < 0 || !writeAll(qmpFd_, command + "\n")) return {};
    std::string line;
    while (readLine(qmpFd_, qmpBuffer_, line, 30s)) {
        // Events come in between; the answer is the line with "return" or "error".
        if (line.find("\"event\"") != std::string::npos) continue;
        if (line.find("\"return\"") != std::string::npos || line.find("\"error\"") != std::string::npos)
            return line;
    }
    return {};
}

std::string QemuMachine::monitor(const std::string& commandLine) {
    // An error answer has no "return" key, so it comes back as an empty string, the same as a
    // command that printed nothing.
    return returnedString(qmp(R"({"execute":"human-monitor-command","arguments":{"command-line":)" +
                              jsonString(commandLine) + "}}"));
}

CommandResult QemuMachine::run(const std::string& commandLine, std::chrono::seconds patience) {
    CommandResult result;
    // A line break ends the frame, so a command containing one is refused; the result keeps its
    // status of -1.
    if (!ready_ || commandLine.find('\n') != std::string::npos) return result;
    // The length lets PID 1 notice a command that lost bytes on the way: "ls /" is sent as "4 ls
    // /".
    const std::string framed = std::to_string(commandLine.size()) + " " + commandLine + "\n";
    if (!writeAll(controlFd_, framed)) return result;
    std::string line;
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        // All lines share one deadline, so steady output does not extend the command's time.
        if (!readLine(controlFd_, controlBuffer_, line,
                      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
            break;
        if (line == "@@garbled") {
            // It came short: again, whole.
            lines.clear();
            if (!writeAll(controlFd_, framed)) return result;
            continue;
        }
        if (line.rfind("@@done ", 0) == 0) {
            // The status follows the seven characters of "@@done ", so "@@done 3" gives 3.
            result.status = std::atoi(line.c_str() + 7);
            // PID 1 ends the output's last line before its answer: that line break is its, not the output's.
            if (!lines.empty() && lines.back().empty()) lines.pop_back();
            // Output "a" with a final line break arrives as "a" and an empty line, which was just
            // dropped; "a" without one arrives as "a" alone. Both come back as "a" with a line
            // break.
            for (const std::string& l : lines) result.output += l + "\n";
            return result;
        }
        lines.push_back(line);
    }
    // Time ran out or the port failed: the lines read so far are returned with status -1.
    for (const std::string& l : lines) result.output += l + "\n";
    return result;
}

void QemuMachine::key(std::string_view name, bool down) {
    qmp(std::string(R"({"execute":"input-send-event","arguments":{"events":[{"type":"key","data":{"down":)") +
        (down ? "true" : "false") + R"(,"key":{"type":"qcode","data":)" + jsonString(name) + "}}}]}}");
}

void QemuMachine::chord(const std::vector<std::string>& names) {
    // For {"shift", "f1"} the events are shift down, f1 down, f1 up, shift up, so the modifier is
    // held for the whole tap.
    for (const std::string& name : names) key(name, true);
    for (auto it = names.rbegin(); it != names.rend(); ++it) key(*it, false);
}

// The VGA reaches its CRT controller registers through a pair of ports: 0x3d4 selects a register
// and 0x3d5 holds its value. A running guest could change the selection between the two steps, so
// screen() calls this with the guest stopped.
std::optional<std::uint8_t> QemuMachine::crtcRegister(std::uint8_t index) {
    // The guest's own index register is put back as it was.
    const std::optional<std::uint8_t> saved = portValue(monitor("i /b 0x3d4"));
    monitor("o /b 0x3d4 " + std::to_string(index));
    const std::optional<std::uint8_t> value = portValue(monitor("i /b 0x3d5"));
    if (saved) monitor("o /b 0x3d4 " + std::to_string(*saved));
    return value;
}

std::optional<VgaText> QemuMachine::screen() {
    if (qmpFd_ < 0) return std::nullopt;
    // Stopping the guest makes the six registers and the text memory belong to the same moment.
    qmp(R"({"execute":"stop"})");
    const auto cursorStart = crtcRegister(0x0A), cursorEnd = crtcRegister(0x0B),
               startHigh = crtcRegister(0x0C), startLow = crtcRegister(0x0D), cursorHigh = crtcRegister(0x0E),
               cursorLow = crtcRegister(0x0F);
    const std::filesystem::path dump = options_.workDirectory / "vga.bin";
    // QEMU itself writes the dump to the host file, and "return" in its answer says that it did;
    // the check below relies on that before the file is read.
    const std::string saved = qmp(
        R"({"execute":"pmemsave","arguments":{"val":)" + std::to_string(kTextMemoryAddress) + R"(,"size":)" +
        std::to_string(kTextMemorySize) + R"(,"filename":)" + jsonString(dump.string()) + "}}");
    // Resumed before the results are checked, so a failed read does not leave the guest stopped.
    qmp(R"({"execute":"cont"})");
    if (!cursorStart || !cursorEnd || !startHigh || !startLow || !cursorHigh || !cursorLow ||
        saved.find("\"return\"") == std::string::npos)
        return std::nullopt;
    // Both positions are 16-bit values split over two registers: high 0x01 and low 0x40 make
    // 0x0140, which is 320.
    return readVgaText(readFile(dump), (std::uint32_t{*startHigh} << 8) | *startLow,
                       (std::uint32_t{*cursorHigh} << 8) | *cursorLow, *cursorStart, *cursorEnd);
}

std::optional<VgaText> QemuMachine::screenWhen(const std::function<bool(const VgaText&)>& accepts,
                                               std::chrono::seconds patience) {
    const auto deadline = Clock::now() + patience;
    std::optional<VgaText> last;
    // The screen is read at least once, even with no patience. If the last read failed, the result
    // is empty although an earlier one may have succeeded.
    do {
        last = screen();
        if (last && accepts(*last)) return last;
        // Each read stops the guest, so the pause gives it time to run and draw.
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return last;
}

std::string QemuMachine::serialLog() const { return readFile(options_.workDirectory / "serial.log"); }

}  // namespace brumeda::linux_vm
