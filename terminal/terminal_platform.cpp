#include "terminal/terminal_platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/console.hpp"
#include "console/cp437.hpp"
#include "console/keyboard.hpp"
#include "console/text_screen.hpp"
#include "host/reading_text.hpp"
#include "terminal/linux_console.hpp"
#include "terminal/locale_check.hpp"
#include "terminal/printer_file.hpp"
#include "terminal/startup_replies.hpp"
#include "terminal/terminal_identity.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/terminal_write.hpp"

namespace brumeda::terminal {

using namespace console;

namespace {

// How long after start an answer to the start-up queries is still taken as one, unless the device
// attributes answer, which comes last, ends it earlier. Start-up itself waits no longer than
// Options::replyTimeoutMs; a slow link's answers are picked out of the keys until then.
constexpr std::uint64_t kLateRepliesMicros = 5000000;

std::atomic<bool> platformExists{false};

// How long a Linux virtual console's answers to the start-up queries are waited for.
constexpr int kVirtualConsoleReplyMs = 3000;

// How long a line on standard error may wait at start.
constexpr int kStartLineMs = 250;

// How long after start a program that ends still waits for the answers to its start-up queries, so that
// they do not reach the shell after it.
constexpr std::uint64_t kAnswersBeforeTheEndMicros = 200000;

}  // namespace

TerminalPlatform::Options TerminalPlatform::Options::fromEnvironment() {
    Options options;
    if (const char* colours = std::getenv("COLORTERM")) {
        const std::string_view value(colours);
        options.trueColour = value == "truecolor" || value == "24bit";
    }
    // The Linux console reads no control strings: the question would show as text.
    const char* terminal = std::getenv("TERM");
    options.linuxConsoleKeys = terminal && std::string_view(terminal).starts_with("linux");
    options.askTrueColour = !options.trueColour && !options.linuxConsoleKeys;
    // The Linux console names itself to neither query, and repeats no glyph we tried; a multiplexer
    // answers for itself and draws REP its own way.
    options.askIdentity = !options.linuxConsoleKeys;
    options.mayRepeat = !insideMultiplexer(std::getenv("TMUX"), std::getenv("STY"), terminal);
    if (const char* printer = std::getenv("BRUMEDA_PRINTER"); printer && *printer)
        options.printerPath = printer;
    options.reading = host::readingModeAsked(std::getenv("BRUMEDA_LECTURA"));
    options.localeLine =
        nonUtf8LocaleLine(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    return options;
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::open(const Options& options) {
    if (platformExists.exchange(true)) std::abort();  // signal handlers and the terminal are per process
    return std::unique_ptr<TerminalPlatform>(new TerminalPlatform(options));
}

TerminalPlatform::TerminalPlatform(const Options& options) : input_(STDIN_FILENO, scriptWake_) {
    // Without its wake-up pipes (no descriptors left) the program could not answer a signal: it ends
    // before it touches the terminal.
    for (const int error :
         {arrivalWake_.error(), scriptWake_.error(), display_.pipeError(), arrival_.pipeError()})
        if (error != 0) failStart(error);
    // Said before the terminal is taken, and the program goes on.
    if (options.localeLine)
        writeWaiting(STDERR_FILENO, *options.localeLine, WriteWait{.totalMs = kStartLineMs});
    if (options.printerPath) printer_ = std::make_unique<FilePrinter>(*options.printerPath);
    relay_.emplace(arrivalWake_, &TerminalDisplay::restoreInEmergency);
    display_.beforeWaitingForTerminal([this] { arrival_.handOver(); });
    openTerminal(options);
    // A standard stream is the console when it is on the console's own terminal device; one on another
    // terminal is redirected like a file.
    standardInputIsTerminal_ = onConsoleDevice(STDIN_FILENO, device_);
    standardOutputIsTerminal_ = onConsoleDevice(STDOUT_FILENO, device_);
}

TerminalPlatform::~TerminalPlatform() {
    endArrival();
    display_.restore(nullptr, false);
    releaseGuardian();
    relay_.reset();
    putSharedFlagsBack();
    if (device_.fd >= 0) ::close(device_.fd);
    platformExists.store(false);
}

void TerminalPlatform::openTerminal(const Options& options) {
    ConsoleDevice device = openConsoleDevice(options.terminalPath);
    if (device.failure != 0) failStart(device.failure);
    if (device.fd < 0) {
        arrival_.setUp(KeyboardProtocol::Legacy, std::nullopt, false, std::nullopt, 0);
        return;
    }
    const int fd = device.fd;
    takeSharedFlags(device);
    auto session = std::make_unique<TerminalSession>(fd);
    if (!session->applyNow(TerminalChange::RawMode)) {
        session.reset();
        putSharedFlagsBack();
        ::close(fd);
        arrival_.setUp(KeyboardProtocol::Legacy, std::nullopt, false, std::nullopt, 0);
        return;
    }
    device_ = device;
    // Where the terminal turns LF into CR LF, LF alone starts the next row: one byte fewer per row.
    RenderOptions renderOptions{.trueColour = options.trueColour,
                                .lineFeedReturns = session->lineFeedsReturn()};

    // A Linux virtual console is known by its device whatever TERM says (a profile may name xterm there):
    // it answers neither identity query, shows a control string as text, and sends its own key strings.
    const bool virtualConsole = virtualConsoleNumber(fd) > 0;
    // Its kernel answers as it reads the questions, so its answers always come; on a loaded machine they
    // may come late, and raw mode waits for them (they come as text), so they are waited for longer there.
    const int replyTimeoutMs =
        virtualConsole ? std::max(options.replyTimeoutMs, kVirtualConsoleReplyMs) : options.replyTimeoutMs;
    StartupReplyScanner replies = collectStartupReplies(
        fd, replyTimeoutMs, options.askTrueColour && !virtualConsole, options.askIdentity && !virtualConsole);
    if (replies.hungUp()) {
        // Closed while it was asked: the program ends as on any other hang-up, saying nothing to a
        // terminal that is gone.
        session->restore("", WriteWait{.totalMs = kStartLineMs});
        putSharedFlagsBack();
        _exit(128 + SIGHUP);
    }
    if (replies.trueColourConfirmed()) renderOptions.trueColour = true;
    renderOptions.repeat = options.mayRepeat && repeatsGlyphs(replies.identity());
    if (const std::optional<CursorPosition> cursor = replies.cursor())
        systemCursor_ = CursorPosition{std::clamp(cursor->row, 1, kScreenHeight),
                                       std::clamp(cursor->column, 1, kScreenWidth)};
    // Pushed after the cursor position was asked: kitty 0.26 sends F3 in the same shape as a position
    // report.
    KeyboardProtocol protocol = KeyboardProtocol::Legacy;
    if (replies.kittyFlags() &&
        session->applyNow(TerminalChange::KittyFlags, WriteWait{.stalledMs = options.replyTimeoutMs}))
        protocol = KeyboardProtocol::Kitty;
    // A lone Escape is a key typed: an answer's first bytes come together.
    if (replies.heldBytes() == 1) replies.finish();
    typedAtStart_ = replies.typed();
    std::optional<StartupReplyScanner> lateReplies;
    if (!replies.complete()) {
        // Over a slow link the answers may still come: until the device attributes answer (or a few
        // seconds), answers are picked out of what the terminal sends and never read as keys.
        replies.clearTyped();
        lateReplies.emplace(std::move(replies));
    }
    // The Linux console's convention: its keymap where the terminal is one of its consoles, console-setup's
    // (Debian's default) over ssh or a multiplexer from one.
    std::optional<LinuxKeymap> linuxKeymap;
    if (options.linuxConsoleKeys || virtualConsole)
        linuxKeymap = readLinuxKeymap(fd).value_or(LinuxKeymap::consoleSetup());
    // A Linux virtual console in the foreground gives the PC keyboard's own bytes in raw mode, once every
    // answer is in (they come as text). A guardian puts the keyboard back should the program die.
    bool rawKeyboard = false;
    if (!lateReplies && session->applyNow(TerminalChange::RawKeyboard)) {
        rawKeyboard = true;
        // A reader's own palette gives way to the PC's while the magazine is shown.
        session->applyNow(TerminalChange::PcPalette);
        // While another console is in front the screen is unseen: held keys are let go, ticks stand.
        console_switches::watch(fd, virtualConsoleNumber(fd), arrivalWake_.writeEnd());
        guardian_ = std::make_unique<KeyboardGuardian>(
            virtualConsoleNumber(fd), *session->savedKeyboardMode(), session->savedModes(),
            session->savedPalette(), formOf(TerminalChange::DrawingModes).undo);
    }
    arrival_.setUp(protocol, linuxKeymap, rawKeyboard, std::move(lateReplies),
                   arrival_.nowMicros() + kLateRepliesMicros);
    display_.attach(std::move(session), renderOptions, options.mayRepeat);
    if (options.reading) display_.readInReadingMode(options.pagesPerChapter);
}

void TerminalPlatform::startArrival(Keyboard& keyboard) { arrival_.start(keyboard, typedAtStart_); }

void TerminalPlatform::endArrival() {
    stopArrival();
    arrival_.takeOutstandingReplies(kAnswersBeforeTheEndMicros);
}

void TerminalPlatform::handleRequests(const TextScreen& screen) {
    if (const int signal = display_.terminationSignal(); signal != 0) {
        endArrival();
        display_.restore(&screen, !display_.textWritten());
        releaseGuardian();
        _exit(128 + signal);
    }
}

void TerminalPlatform::idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) {
    handleRequests(screen);
    present(screen);
    if (arrival_.running())
        arrival_.arriveWhileIdle(arrivals, seen);
    else
        arrivals.waitForChange(seen);
    handleRequests(screen);
}

bool TerminalPlatform::readStandardInput(std::uint8_t& byte) {
    // The input may keep the program waiting: the screen is shown first, and signals are acted on meanwhile.
    return input_.next(
        byte,
        [this] {
            arrival_.handOver();
            if (screen_) present(*screen_);
        },
        [this] {
            if (!screen_) return;
            handleRequests(*screen_);
            present(*screen_);
        });
}

void TerminalPlatform::writeStandardOutput(std::string_view bytes) {
    const std::string text = console::streamText(bytes);
    if (!standardOutputIsTerminal_ || device_.fd < 0) {
        if (const int error = writeWaiting(STDOUT_FILENO, text); error != 0) failStandardOutput(error);
        return;
    }
    display_.writeText(text);
}

void TerminalPlatform::failStandardOutput(int error) {
    endArrival();
    display_.restore(nullptr, false);
    releaseGuardian();
    std::string message = "brumeda: no se puede escribir en la salida estándar: ";
    message += std::strerror(error);
    message += '\n';
    writeWaiting(STDERR_FILENO, message);
    _exit(2);
}

void TerminalPlatform::failStart(int error) {
    std::string message = "brumeda: no se puede empezar: ";
    message += std::strerror(error);
    message += '\n';
    writeWaiting(STDERR_FILENO, message, WriteWait{.totalMs = kStartLineMs});
    _exit(kExitAfterReport);
}

void TerminalPlatform::pauseBeforeReportKey() {
    arrival_.handOver();
    timespec rest{0, static_cast<long>(kReportPauseMillis) * 1000 * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void TerminalPlatform::exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) {
    endArrival();
    display_.restore(screen, cursorAtLogical);
    releaseGuardian();
    _exit(status);
}

}  // namespace brumeda::terminal
