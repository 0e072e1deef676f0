// The Windows edition's tests, run under wine with no display: each case starts the stand-in shell on a
// console of its own (CREATE_NO_WINDOW), the shell starts brumeda.exe (or the report probe) on it, and
// this driver attaches to that console, writes key records into its input (WriteConsoleInputW, presses
// and releases with their scan codes) and reads the screen back cell for cell (ReadConsoleOutputW).
// Usage: console_driver CASE PROGRAM_DIR GOLDEN_DIR WORK_DIR; exits 0 when every check held.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "windows/tests/console_text.hpp"

namespace {

using brumeda::windows::testing::appendUtf8;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a screen that should come may take on a loaded two-core machine.
constexpr auto kPatience = 20s;
// How long a screen must stay as it is to show that a key did not move it.
constexpr auto kStillFor = 1500ms;

std::string programDir, goldenDir, workDir;
int failures = 0;
// The driver's own output, taken before it attaches to a console of the program's.
HANDLE driverLog = INVALID_HANDLE_VALUE;

void say(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(driverLog, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
void fail(const std::string& what) {
    say("FAILED: " + what);
    ++failures;
}
bool check(bool condition, const std::string& what) {
    if (!condition) fail(what);
    return condition;
}
void note(const std::string& what) { say(what); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------------------------------
// Keys as a keyboard makes them: virtual key, scan code, character, control key state.

struct Key {
    WORD vk;
    WORD scan;
    wchar_t character;
    DWORD state;
};

const Key kA{'A', 0x1E, L'a', 0};
const Key kEscape{VK_ESCAPE, 0x01, 0x1B, 0};
// Escape sent as a character with no key (an on-screen keyboard, a remote tool: SendInput's Unicode
// input), the character in its down and its up.
const Key kEscapeAsCharacter{VK_PACKET, 0, 0x1B, 0};
const Key kF1{VK_F1, 0x3B, 0, 0}, kF2{VK_F2, 0x3C, 0, 0}, kF3{VK_F3, 0x3D, 0, 0}, kF5{VK_F5, 0x3F, 0, 0};
const Key kLeftShift{VK_SHIFT, 0x2A, 0, SHIFT_PRESSED};
const Key kLeftCtrl{VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED};
const Key kCtrlC{'C', 0x2E, 3, LEFT_CTRL_PRESSED};
const Key kPause{VK_PAUSE, 0x45, 0, 0};
// The Spanish layout's ñ, on the key where the US layout has ';'.
const Key kPrintScreen{VK_SNAPSHOT, 0x37, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED};
const Key kNumLock{VK_NUMLOCK, 0x45, 0, ENHANCED_KEY};
// Num Lock with Ctrl held, as Windows' layouts report it: the Pause key's virtual key.
const Key kNumLockWithCtrl{VK_PAUSE, 0x45, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED};
const Key kEnye{VK_OEM_3, 0x27, L'\u00F1', 0};

// `upCharacter`: the character a key-up carries too (a character sent with no key has it in both).
INPUT_RECORD record(const Key& key, bool down, wchar_t upCharacter = 0) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = key.vk;
    r.Event.KeyEvent.wVirtualScanCode = key.scan;
    r.Event.KeyEvent.uChar.UnicodeChar = down ? key.character : upCharacter;
    r.Event.KeyEvent.dwControlKeyState = key.state;
    return r;
}

// ---------------------------------------------------------------------------------------------------
// The program's process as the host sees it: wine runs every Windows process as a host process whose
// /proc entry shows the Windows command line; the host's file system is wine's drive Z:.

long findUnixProcess(const std::string& tag) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("Z:/proc/*", &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    long pid = 0;
    do {
        const std::string name = found.cFileName;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string commandLine = readFile("Z:/proc/" + name + "/cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        // The shell's own command line names the program too, and the tag is the program's last word.
        if (commandLine.find(".exe " + tag) != std::string::npos &&
            commandLine.find("stand_in_shell") == std::string::npos) {
            pid = std::stol(name);
            break;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return pid;
}

// User and system time of every thread, in the host's clock ticks (hundredths of a second); whether any
// thread is running now.
long hostCpuTicks(long pid, bool* running) {
    const std::string stat = readFile("Z:/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    if (running) {
        *running = false;
        WIN32_FIND_DATAA found;
        const std::string tasks = "Z:/proc/" + std::to_string(pid) + "/task/";
        HANDLE search = FindFirstFileA((tasks + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                if (name.empty() || name[0] == '.') continue;
                const std::string task = readFile(tasks + name + "/stat");
                const std::size_t close = task.rfind(')');
                if (close != std::string::npos && close + 2 < task.size() && task[close + 2] == 'R')
                    *running = true;
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
    }
    return utime + stime;
}

// Voluntary context switches of every thread so far: how often the process woke.
long hostWakeUps(long pid) {
    long total = 0;
    WIN32_FIND_DATAA found;
    const std::string tasks = "Z:/proc/" + std::to_string(pid) + "/task/";
    HANDLE search = FindFirstFileA((tasks + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return -1;
    do {
        const std::string name = found.cFileName;
        if (name.empty() || name[0] == '.') continue;
        std::istringstream status(readFile(tasks + name + "/status"));
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return total;
}

// ---------------------------------------------------------------------------------------------------
// One run of a program through the stand-in shell.

struct ConsoleState {
    std::map<std::string, std::string> facts;  // "input-mode" -> "1f7"
    std::vector<std::string> rows;             // the window's rows, right-trimmed
};

// The kinds of console a case runs the program in.
enum class ConsoleKind {
    // The stand-in shell's, shared: the program is started by the shell, as from cmd or PowerShell.
    SharedWithShell,
    // One Windows made for the program alone, as for a double-click in Explorer.
    OfItsOwn,
};

class Session {
public:
    // `program` is a file in PROGRAM_DIR; `in` and `out` files in WORK_DIR, or empty for the console.
    explicit Session(const std::string& program, const std::string& in = "", const std::string& out = "",
                     ConsoleKind kind = ConsoleKind::SharedWithShell) {
        note(kind == ConsoleKind::OfItsOwn ? "console: one of the program's own"
                                           : "console: the stand-in shell's, shared with it");
        static int sessions = 0;
        const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++sessions);
        // The program's command line carries this tag (the program ignores its command line): its
        // process on the host is found by it.
        tag_ = "brumeda-test-" + tag;
        statePath_ = workDir + "/state-" + tag + ".txt";
        pidPath_ = workDir + "/pid-" + tag + ".txt";
        DeleteFileA(statePath_.c_str());
        DeleteFileA(pidPath_.c_str());
        if (kind == ConsoleKind::OfItsOwn) {
            startAlone(program);
            return;
        }
        std::string command = "\"" + programDir + "/tests/stand_in_shell.exe\" \"" + statePath_ + "\" \"" +
                              pidPath_ + "\" \"" + (in.empty() ? "-" : workDir + "/" + in) + "\" \"" +
                              (out.empty() ? "-" : workDir + "/" + out) + "\" \"" + programDir + "/" +
                              program + "\" " + tag_;
        PROCESS_INFORMATION shell{};
        if (!startOnConsoleOfItsOwn(command, shell)) {
            fail("the stand-in shell does not start: error " + std::to_string(GetLastError()));
            return;
        }
        shell_ = shell.hProcess;
        // The shell's console exists once the shell runs.
        if (!attachTo(shell.dwProcessId, shell_)) {
            fail("cannot attach to the shell's console: error " + std::to_string(GetLastError()));
            return;
        }
        const auto until = Clock::now() + kPatience;
        while (Clock::now() < until) {
            const std::string pid = readFile(pidPath_);
            if (!pid.empty()) {
                programId_ = std::stoul(pid);
                program_ = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, programId_);
                break;
            }
            Sleep(20);
        }
        while (program_ && Clock::now() < until && (unixPid_ = findUnixProcess(tag_)) == 0) Sleep(20);
        attached_ = program_ != nullptr && unixPid_ != 0;
        if (!attached_) fail("the program did not start under the shell");
    }
    ~Session() {
        if (!shell_ && program_ && WaitForSingleObject(program_, 0) == WAIT_TIMEOUT) {
            HANDLE killable = OpenProcess(PROCESS_TERMINATE, FALSE, programId_);
            if (killable) {
                TerminateProcess(killable, 9);
                CloseHandle(killable);
            }
            WaitForSingleObject(program_, 10000);
        }
        if (shell_) {
            if (WaitForSingleObject(shell_, 0) == WAIT_TIMEOUT) {
                // A case that failed half way: the program is ended so the prefix's processes all end.
                if (program_) {
                    HANDLE killable = OpenProcess(PROCESS_TERMINATE, FALSE, programId_);
                    if (killable) {
                        TerminateProcess(killable, 9);
                        CloseHandle(killable);
                    }
                }
                WaitForSingleObject(shell_, 10000);
            }
            CloseHandle(shell_);
        }
        if (program_) CloseHandle(program_);
        if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
        FreeConsole();
        DeleteFileA(statePath_.c_str());
        DeleteFileA(pidPath_.c_str());
    }
    bool ok() const { return attached_; }

    // The driver leaves the program's console, so that the console's process list holds the program
    // alone, and comes back to it.
    void detach() {
        if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
        input_ = INVALID_HANDLE_VALUE;
        FreeConsole();
    }
    bool reattach() { return attachTo(programId_, program_); }
    // The program's exit status once it has ended.
    bool exitStatus(DWORD& status) {
        if (!check(ended(), "the program did not end")) return false;
        return GetExitCodeProcess(program_, &status) != FALSE;
    }

    void send(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        check(WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written) &&
                  written == records.size(),
              "the key records were not all written");
    }
    void tap(const Key& key) { send({record(key, true), record(key, false)}); }
    // A key pressed with a modifier held around it.
    void chord(const Key& modifier, const Key& key) {
        send({record(modifier, true), record(key, true), record(key, false), record(modifier, false)});
    }

    // The active buffer's 80 x 25 cells in the golden files' form, with its cursor and palette.
    std::string screen(COLORREF* palette = nullptr, bool* cursorVisible = nullptr) {
        HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        CHAR_INFO cells[25 * 80]{};
        SMALL_RECT area{0, 0, 79, 24};
        ReadConsoleOutputW(out, cells, COORD{80, 25}, COORD{0, 0}, &area);
        CONSOLE_SCREEN_BUFFER_INFOEX info{};
        info.cbSize = sizeof info;
        GetConsoleScreenBufferInfoEx(out, &info);
        CONSOLE_CURSOR_INFO cursor{};
        GetConsoleCursorInfo(out, &cursor);
        CloseHandle(out);
        if (palette) std::copy(std::begin(info.ColorTable), std::end(info.ColorTable), palette);
        if (cursorVisible) *cursorVisible = cursor.bVisible != FALSE;
        std::string text =
            "# attributes: . grey on black, r red on black, R red on red, y yellow on black\n# cursor " +
            std::to_string(info.dwCursorPosition.Y + 1) + "," + std::to_string(info.dwCursorPosition.X + 1) +
            "\n";
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column)
                appendUtf8(text, cells[row * 80 + column].Char.UnicodeChar);
            text += "|\n";
        }
        text += "--\n";
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                switch (cells[row * 80 + column].Attributes & 0xFF) {
                    case 0x07:
                        text += '.';
                        break;
                    case 0x04:
                        text += 'r';
                        break;
                    case 0x44:
                        text += 'R';
                        break;
                    case 0x0E:
                        text += 'y';
                        break;
                    default:
                        text += '?';
                        break;
                }
            }
            text += "|\n";
        }
        return text;
    }

    bool waitFor(const std::function<bool(const std::string&)>& wanted,
                 std::chrono::milliseconds patience = kPatience) {
        const auto until = Clock::now() + patience;
        for (;;) {
            if (wanted(screen())) return true;
            if (Clock::now() > until) return false;
            Sleep(20);
        }
    }
    // The program has come to rest: its CPU time stands still between two looks. A screen drawn whole
    // is not yet a key loop that has bound its keys; a key pressed in between would go to the binding of
    // the screen before, as on the PC.
    // At rest: no thread of it running at three looks 40 ms apart, and no CPU time between them.
    bool settled() {
        const auto until = Clock::now() + kPatience;
        int quiet = 0;
        bool running = true;
        long before = hostCpuTicks(unixPid_, &running);
        while (quiet < 3) {
            if (Clock::now() > until) return check(false, "the program never came to rest");
            Sleep(40);
            const long now = hostCpuTicks(unixPid_, &running);
            quiet = (now == before && !running) ? quiet + 1 : 0;
            before = now;
        }
        return true;
    }
    // Waits for a golden screen, and for the program to wait for the reader on it; says where it differs
    // when it does not come.
    bool shows(const std::string& golden) {
        const std::string expected = readFile(goldenDir + "/" + golden + ".txt");
        if (!check(!expected.empty(), "golden file " + golden + " is missing")) return false;
        if (waitFor([&](const std::string& s) { return s == expected; })) return settled();
        fail(golden + " is not shown; the screen is:\n" + screen());
        return false;
    }
    bool showsText(const std::string& text) {
        if (waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }))
            return settled();
        fail("'" + text + "' is not shown; the screen is:\n" + screen());
        return false;
    }
    // The screen stays as it is for a while: a key that must not move it did not.
    bool staysAs(const std::string& golden) {
        const std::string expected = readFile(goldenDir + "/" + golden + ".txt");
        const bool moved = waitFor([&](const std::string& s) { return s != expected; }, kStillFor);
        return check(!moved, "the screen left " + golden);
    }

    // The active buffer's window, from its top left corner.
    bool resizeWindow(SHORT columns, SHORT rows) {
        HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
        const bool done = SetConsoleWindowInfo(out, TRUE, &window);
        CloseHandle(out);
        return done;
    }

    // The program's CPU time so far, in milliseconds, as the host's kernel counts it (wine's own
    // GetProcessTimes reports a constant): /proc/PID/stat's user and system time, in hundredths of a
    // second.
    double cpuMillis() { return hostCpuTicks(unixPid_, nullptr) * 10.0; }
    long wakeUps() { return hostWakeUps(unixPid_); }
    // The program's threads as the host sees them (wine's own among them).
    long threads() {
        long count = 0;
        WIN32_FIND_DATAA found;
        const std::string tasks = "Z:/proc/" + std::to_string(unixPid_) + "/task/*";
        HANDLE search = FindFirstFileA(tasks.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return -1;
        do count += found.cFileName[0] != '.';
        while (FindNextFileA(search, &found));
        FindClose(search);
        return count;
    }
    bool running() { return WaitForSingleObject(program_, 0) == WAIT_TIMEOUT; }
    // The console's input mode and title as the program set them (the console keeps one for every
    // process attached to it).
    DWORD inputMode() {
        DWORD mode = 0;
        GetConsoleMode(input_, &mode);
        return mode;
    }
    std::string title() {
        wchar_t text[256]{};
        GetConsoleTitleW(text, 256);
        std::string out;
        for (const wchar_t* c = text; *c; ++c) appendUtf8(out, *c);
        return out;
    }
    // Waits for the program's end; its time from now.
    bool ended(std::chrono::milliseconds patience = kPatience) {
        return WaitForSingleObject(program_, static_cast<DWORD>(patience.count())) == WAIT_OBJECT_0;
    }

    // The shell's record once the program has ended: its exit status and the console before and after.
    bool finish(ConsoleState& before, ConsoleState& after, DWORD& status) {
        if (!check(ended(), "the program did not end")) return false;
        if (!check(WaitForSingleObject(shell_, 10000) == WAIT_OBJECT_0, "the stand-in shell did not end"))
            return false;
        std::istringstream lines(readFile(statePath_));
        std::string line;
        bool sawExit = false;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string when, name;
            words >> when;
            if (when == "exit") {
                words >> status;
                sawExit = true;
                continue;
            }
            words >> name;
            std::string value;
            std::getline(words, value);
            if (!value.empty() && value.front() == ' ') value.erase(0, 1);
            ConsoleState& state = when == "before" ? before : after;
            if (name == "row")
                state.rows.push_back(value);
            else
                state.facts[name] = value;
        }
        return check(sawExit, "the shell wrote no exit status");
    }

private:
    // A process on a console of its own, with no window (there is no display).
    static bool startOnConsoleOfItsOwn(std::string command, PROCESS_INFORMATION& started) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &startup, &started))
            return false;
        CloseHandle(started.hThread);
        return true;
    }
    // The driver on `pid`'s console, its keyboard open, Ctrl+C sent to it left to the program; given up
    // when `process` ends first.
    bool attachTo(DWORD pid, HANDLE process) {
        FreeConsole();
        const auto until = Clock::now() + kPatience;
        while (!AttachConsole(pid)) {
            if (Clock::now() > until || WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return false;
            Sleep(20);
        }
        SetConsoleCtrlHandler(nullptr, TRUE);
        input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
        return input_ != INVALID_HANDLE_VALUE;
    }
    // The program started on a console of its own, which the driver then attaches to.
    void startAlone(const std::string& program) {
        PROCESS_INFORMATION child{};
        if (!startOnConsoleOfItsOwn("\"" + programDir + "/" + program + "\" " + tag_, child)) {
            fail("the program does not start: error " + std::to_string(GetLastError()));
            return;
        }
        program_ = child.hProcess;
        programId_ = child.dwProcessId;
        if (!reattach()) {
            fail("cannot attach to the program's console: error " + std::to_string(GetLastError()));
            return;
        }
        const auto until = Clock::now() + kPatience;
        while (Clock::now() < until && (unixPid_ = findUnixProcess(tag_)) == 0) Sleep(20);
        attached_ = unixPid_ != 0;
        if (!attached_) fail("the program's process is not found");
    }

    HANDLE shell_ = nullptr;
    HANDLE program_ = nullptr;
    DWORD programId_ = 0;
    HANDLE input_ = INVALID_HANDLE_VALUE;
    bool attached_ = false;
    std::string tag_;
    long unixPid_ = 0;
    std::string statePath_, pidPath_;
};

// The reader's console is as it was: modes, palette, the active buffer (the reader's, with its size,
// window and scrollback) and the cursor's shape.
void checkConsoleRestored(const ConsoleState& before, const ConsoleState& after, const std::string& way) {
    for (const char* fact :
         {"input-mode", "output-mode", "palette", "size", "window", "cursor-shape", "scrollback", "title"}) {
        const auto b = before.facts.find(fact), a = after.facts.find(fact);
        check(b != before.facts.end() && a != after.facts.end() && b->second == a->second,
              std::string("after ") + way + ", the console's " + fact + " is '" +
                  (a == after.facts.end() ? "?" : a->second) + "', before it was '" +
                  (b == before.facts.end() ? "?" : b->second) + "'");
    }
}

// The window's rows after the end hold the last screen's text rows.
void checkWindowShows(const ConsoleState& after, const std::string& golden, const std::string& way) {
    std::istringstream lines(readFile(goldenDir + "/" + golden + ".txt"));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    for (std::size_t row = 0; row < 25 && std::getline(lines, line); ++row) {
        line.pop_back();  // the '|'
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!check(row < after.rows.size() && after.rows[row] == line,
                   "after " + way + ", the reader's window row " + std::to_string(row + 1) + " is '" +
                       (row < after.rows.size() ? after.rows[row] : "?") + "', the last screen's is '" +
                       line + "'"))
            return;
    }
}

// ---------------------------------------------------------------------------------------------------
// The cases.

// Title, menu, pages with F1, F2 and F3, the farewell and its end after five seconds, cell for cell; the
// red of the PC on the program's own buffer, and the reader's console as it was afterwards.
void goldenScreensAndTheEnd() {
    Session s("brumeda.exe");
    if (!s.ok()) return;
    COLORREF palette[16]{};
    bool cursorVisible = true;
    if (!s.shows("title")) return;
    s.screen(palette, &cursorVisible);
    // Wine's console without a display keeps no palette (it reads back as zeros): there the colours
    // cannot be checked, and the test says so.
    if (std::all_of(std::begin(palette), std::end(palette), [](COLORREF c) { return c == 0; })) {
        note("this console reports no palette: the PC's colours are not checked here");
    } else {
        check(palette[4] == RGB(0xAA, 0, 0), "the program's red is not the PC's #AA0000");
        check(palette[14] == RGB(0xFF, 0xFF, 0x55), "the program's yellow is not the PC's #FFFF55");
    }
    check(!cursorVisible, "the cursor shows while the issue runs");
    // A click must start no selection: QuickEdit off (with the flag that makes the console take it), no
    // mouse records, no line editing.
    const DWORD mode = s.inputMode();
    check((mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_MOUSE_INPUT | ENABLE_LINE_INPUT)) == 0 &&
              (mode & ENABLE_EXTENDED_FLAGS) != 0,
          "the input mode while the issue runs is " + std::to_string(mode));
    check(s.title() == "Brúmeda Tolvenaria Nº2", "the window's title while the issue runs is " + s.title());
    s.tap(kA);
    if (!s.shows("main_menu")) return;
    s.tap(kF1);
    if (!s.shows("page_01_first")) return;
    s.tap(kF2);  // on a chapter's first page: the menu
    if (!s.shows("main_menu")) return;
    s.tap(kF2);
    if (!s.showsText("Nº2 : ")) return;  // chapter 2, page 1
    s.tap(kF1);
    if (!s.shows("page_06_middle")) return;
    s.tap(kF1);
    if (!s.shows("page_07_last")) return;
    s.tap(kF3);
    if (!s.shows("main_menu")) return;
    s.tap(kF5);
    if (!s.shows("farewell")) return;
    const auto shown = Clock::now();
    ConsoleState before, after;
    DWORD status = 99;
    if (!s.finish(before, after, status)) return;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shown).count();
    check(waited >= 4500, "the farewell ended after " + std::to_string(waited) + " ms, not five seconds");
    check(status == 0, "the exit status after the farewell is " + std::to_string(status));
    checkConsoleRestored(before, after, "the farewell");
    checkWindowShows(after, "farewell", "the farewell");
    check(after.facts["cursor-in-window"] == "19,1",
          "after the farewell the cursor stands at " + after.facts["cursor-in-window"] + ", not 19,1");
    check(after.facts["cursor-shape"].ends_with(",1"), "after the farewell the cursor is hidden");
}

// Escape reads on a screen at a time from the title to the farewell; one of them sent as a character with
// no key.
void escapeWalk() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    // Escape at the title goes straight to chapter 1: the menu's first key read takes it.
    s.tap(kEscape);
    if (!s.shows("page_01_first")) return;
    std::string last = s.screen();
    const std::map<int, std::string> goldens = {{6, "page_06_middle"}, {7, "page_07_last"}, {20, "farewell"}};
    for (int press = 2; press <= 20; ++press) {
        if (press == 2)
            s.send({record(kEscapeAsCharacter, true), record(kEscapeAsCharacter, false, 0x1B)});
        else
            s.tap(kEscape);
        if (const auto golden = goldens.find(press); golden != goldens.end()) {
            if (!s.shows(golden->second)) return;
        } else if (!check(s.waitFor([&](const std::string& now) { return now != last; }) && s.settled(),
                          "Escape number " + std::to_string(press) + " moved nothing")) {
            return;
        }
        last = s.screen();
    }
    s.tap(kA);  // the farewell ends at a key too
    ConsoleState before, after;
    DWORD status = 99;
    if (s.finish(before, after, status)) check(status == 0, "the exit status is " + std::to_string(status));
}

// The reading mode (BRUMEDA_LECTURA=1): along a walk through the issue, each screen is its reading text
// from the top, with no box-drawing character in any cell and the cursor at row 1, column 1; at the end
// the reader's buffer keeps the farewell's text with the cursor below it.
void readingWalk() {
    SetEnvironmentVariableA("BRUMEDA_LECTURA", "1");
    Session s("brumeda.exe");
    SetEnvironmentVariableA("BRUMEDA_LECTURA", nullptr);
    if (!s.ok()) return;
    auto textOf = [](const std::string& screen) { return screen.substr(0, screen.find("\n--\n")); };
    auto firstRow = [&](const std::string& screen) {
        const std::size_t start = screen.find('\n', screen.find("# cursor")) + 1;
        std::string row = screen.substr(start, screen.find("|\n", start) - start);
        return row.substr(0, row.find_last_not_of(' ') + 1);
    };
    struct Step {
        const char* name;
        const Key* key;
        const char* heading;
    };
    const Step walk[] = {
        {"title", nullptr, "BRUMEDA TOLVENARIA"},
        {"menu", &kA, "BRUMEDA TOLVENARIA"},
        {"F1", &kF1, "Capitulo n\u00famero 1: Editorial, p\u00e1gina 1 de 4"},
        {"F1 again", &kF1, "Capitulo n\u00famero 1: Editorial, p\u00e1gina 2 de 4"},
        {"F2", &kF2, "Capitulo n\u00famero 1: Editorial, p\u00e1gina 1 de 4"},
        {"F3", &kF3, "BRUMEDA TOLVENARIA"},
        {"Escape", &kEscape, "Capitulo n\u00famero 1: Editorial, p\u00e1gina 1 de 4"},
        {"F2 to the menu", &kF2, "BRUMEDA TOLVENARIA"},
        {"farewell", &kF5, "Gracias a..."},
    };
    std::string last;
    for (const Step& step : walk) {
        if (step.key) s.tap(*step.key);
        const bool shown = s.waitFor([&](const std::string& now) {
            return now != last && firstRow(now) == step.heading &&
                   now.find("# cursor 1,1\n") != std::string::npos;
        });
        if (!check(shown && s.settled(),
                   std::string(step.name) + ": the reading text is not shown; the screen is:\n" + s.screen()))
            return;
        bool cursorVisible = false;
        const std::string now = s.screen(nullptr, &cursorVisible);
        check(cursorVisible, std::string(step.name) + ": the cursor is hidden");
        const std::string text = textOf(now);
        for (std::size_t i = 0; i + 2 < text.size(); ++i)
            if (static_cast<unsigned char>(text[i]) == 0xE2 &&
                static_cast<unsigned char>(text[i + 1]) >= 0x94 &&
                static_cast<unsigned char>(text[i + 1]) <= 0x96) {
                fail(std::string(step.name) + ": a frame's character is shown:\n" + now);
                break;
            }
        last = now;
    }
    s.tap(kA);
    ConsoleState before, after;
    DWORD status = 99;
    if (!s.finish(before, after, status)) return;
    check(status == 0, "the exit status is " + std::to_string(status));
    check(!after.rows.empty() && after.rows.front().rfind("Gracias a...", 0) == 0,
          "the reader's buffer does not keep the farewell's text");
}

void endFromMenu(Session& s) {
    s.tap(kF5);
    s.shows("farewell");
    s.tap(kA);
    ConsoleState before, after;
    DWORD status = 99;
    if (s.finish(before, after, status)) check(status == 0, "the exit status is " + std::to_string(status));
}

// Shift alone ends the title's wait; a key's release alone does not.
void shiftAloneAndKeyUp() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    s.send({record(kA, false)});
    if (!s.staysAs("title")) return;
    s.tap(kLeftShift);
    if (!s.shows("main_menu")) return;
    endFromMenu(s);
}

// Pause holds the magazine: F1 pressed meanwhile waits, and the next key ends the pause and is swallowed.
// Then the same with Ctrl+Num Lock, the PC's own pause chord, in the records Windows sends for it.
void pauseHolds() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    s.tap(kA);
    if (!s.shows("main_menu")) return;
    s.tap(kPause);
    s.tap(kF1);
    if (!s.staysAs("main_menu")) return;
    s.tap(kA);
    if (!s.shows("page_01_first")) return;
    s.tap(kF2);  // a first page binds no F3: F2 leads back
    if (!s.shows("main_menu")) return;
    s.chord(kLeftCtrl, kNumLockWithCtrl);
    s.tap(kF1);
    if (!s.staysAs("main_menu")) return;
    s.tap(kA);
    if (!s.shows("page_01_first")) return;
    s.tap(kF2);
    if (!s.shows("main_menu")) return;
    endFromMenu(s);
}

// Ctrl+C is an ordinary key: it ends the title's wait, and on the menu it changes nothing.
void ctrlCIsAKey() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    s.chord(kLeftCtrl, kCtrlC);
    if (!s.shows("main_menu")) return;
    s.chord(kLeftCtrl, kCtrlC);
    if (!s.staysAs("main_menu")) return;
    check(s.running(), "Ctrl+C ended the program");
    s.tap(kF1);
    if (!s.shows("page_01_first")) return;
    s.tap(kF2);  // a first page binds no F3: F2 leads back
    if (!s.shows("main_menu")) return;
    endFromMenu(s);
}

// ñ typed on a Spanish keyboard is a key: it ends the title's wait; so does one sent with no key at all.
void enyeTyped() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    s.tap(kEnye);
    if (!s.shows("main_menu")) return;
    endFromMenu(s);
}

// An error report over the last screen, its key, the end: the console as it was, the report in the
// reader's window.
void afterAReport() {
    Session s("tests/brumeda_report_probe.exe");
    if (!s.ok() || !s.showsText("Hit any key to return to system")) return;
    const std::string shown = s.screen();
    check(shown.find("antes del fallo") != std::string::npos, "the report is not over the last screen");
    check(shown.find("Illegal function call in module BT-2     at address ") != std::string::npos,
          "the report's line is not there:\n" + shown);
    check(s.running(), "the report did not wait for a key");
    // The blinking word comes and goes, red on black: never on the bright background the console would
    // make of the blink bit.
    const auto blinkShown = [](const std::string& screen) {
        return screen.find("parpadea") != std::string::npos;
    };
    check(s.waitFor([&](const std::string& now) { return !blinkShown(now); }) &&
              s.waitFor([&](const std::string& now) { return blinkShown(now); }),
          "the blinking word does not blink");
    check(s.screen().find('?') == std::string::npos, "a cell has an attribute the program never sets");
    // Keys typed during the brief pause before the report's wait are dropped: a key goes on being typed
    // until one ends it.
    const auto until = Clock::now() + kPatience;
    do s.tap(kA);
    while (!s.ended(200ms) && Clock::now() < until);
    ConsoleState before, after;
    DWORD status = 99;
    if (!s.finish(before, after, status)) return;
    check(status == 1, "the exit status after a report is " + std::to_string(status));
    checkConsoleRestored(before, after, "a report");
    bool found = false;
    for (const std::string& row : after.rows)
        found = found || row.find("Hit any key to return to system") == 0;
    check(found, "the report is not left in the reader's window");
}

// A CTRL_C_EVENT sent to the console ends the program, and the console is as it was.
void afterACtrlCEvent() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    s.tap(kA);
    if (!s.shows("main_menu")) return;
    check(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), "GenerateConsoleCtrlEvent failed");
    ConsoleState before, after;
    DWORD status = 99;
    if (!s.finish(before, after, status)) return;
    // Windows gives 130, as the terminal edition's SIGINT; wine gives every such end 0.
    check(status == 130 || status == 0, "the exit status after Ctrl+C sent is " + std::to_string(status));
    checkConsoleRestored(before, after, "a CTRL_C_EVENT");
    checkWindowShows(after, "main_menu", "a CTRL_C_EVENT");
}

// No CPU while the menu waits for a key, nor during the farewell's five seconds.
void noCpuWhileWaiting() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    s.tap(kA);
    if (!s.shows("main_menu")) return;
    // The measure sees CPU at all: starting and drawing took some.
    check(s.cpuMillis() > 0, "the program's CPU time cannot be read");
    check(s.wakeUps() > 0, "the program's wake-ups cannot be read");
    const double menuStart = s.cpuMillis();
    const long menuWakes = s.wakeUps();
    Sleep(3000);
    const double menuUsed = s.cpuMillis() - menuStart;
    const long menuWoke = s.wakeUps() - menuWakes;
    s.tap(kF5);
    if (!s.shows("farewell")) return;
    const double farewellStart = s.cpuMillis();
    const long farewellWakes = s.wakeUps();
    Sleep(3000);
    const double farewellUsed = s.cpuMillis() - farewellStart;
    const long farewellWoke = s.wakeUps() - farewellWakes;
    note("over 3 s: menu " + std::to_string(menuUsed) + " ms CPU, " + std::to_string(menuWoke) +
         " wake-ups; farewell " + std::to_string(farewellUsed) + " ms CPU, " + std::to_string(farewellWoke) +
         " wake-ups");
    check(menuUsed <= 50, "the menu's wait used " + std::to_string(menuUsed) + " ms of CPU in 3 s");
    check(farewellUsed <= 50,
          "the farewell's wait used " + std::to_string(farewellUsed) + " ms of CPU in 3 s");
    ConsoleState before, after;
    DWORD status = 99;
    if (s.finish(before, after, status)) check(status == 0, "the exit status is " + std::to_string(status));
}

// Keys from a file and the issue as UTF-8 text to a file; and input from an empty file.
void redirectedStreams() {
    {
        // Two Escapes: the menu reads one (chapter 1), the first page the other (page 2), then the input
        // ends and so does the program. The title still waits for a key at the keyboard.
        std::ofstream(workDir + "/keys.bin", std::ios::binary) << "\x1b\x1b";
        Session s("brumeda.exe", "keys.bin", "issue.txt");
        // The title waits for a key at the keyboard once it has begun its wait.
        if (!s.ok() || !s.settled()) return;
        s.tap(kA);
        ConsoleState before, after;
        DWORD status = 99;
        if (s.finish(before, after, status)) {
            check(status == 0, "the exit status at the end of the input is " + std::to_string(status));
            checkConsoleRestored(before, after, "redirected streams");
        }
        const std::string text = readFile(workDir + "/issue.txt");
        check(text.find("B R U M E D A    T O L V E N A R I A") != std::string::npos,
              "the title's text is not in the output");
        check(text.find("\r\n") != std::string::npos && text.find("\r\n") == text.find('\n') - 1,
              "the output's line ends are not CR LF");
        check(text.find("N\u00BA2") != std::string::npos, "Nº2 is not in the output as UTF-8");
        std::istringstream page(readFile(goldenDir + "/page_01_first.txt"));
        std::string line;
        for (int i = 0; i < 5; ++i) std::getline(page, line);  // a text row of chapter 1, page 1
        line.pop_back();
        while (!line.empty() && line.front() == ' ') line.erase(0, 1);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        check(!line.empty() && text.find(line) != std::string::npos,
              "chapter 1's first page is not in the output");
        DeleteFileA((workDir + "/keys.bin").c_str());
        DeleteFileA((workDir + "/issue.txt").c_str());
    }
    {
        std::ofstream(workDir + "/empty.bin", std::ios::binary);
        Session s("brumeda.exe", "empty.bin");
        if (!s.ok() || !s.shows("title")) return;
        s.tap(kA);
        ConsoleState before, after;
        DWORD status = 99;
        if (s.finish(before, after, status)) {
            check(status == 0, "the exit status at the end of an empty input is " + std::to_string(status));
            checkWindowShows(after, "main_menu", "an empty input");
        }
        DeleteFileA((workDir + "/empty.bin").c_str());
    }
}

// Keys from a file and the text to a file with no console at all (a detached process, as wine without a
// terminal runs it): however many Escapes the file holds, the program ends with status 0, after the
// farewell's five seconds where the keys reach it, with the whole issue written. Runs side by side.
void redirectedWithNoConsole() {
    note("console: none (a detached process with its standard streams in files)");
    struct Run {
        int escapes;
        HANDLE process = nullptr;
        std::string out;
    };
    std::vector<Run> runs;
    for (int escapes : {1, 19, 20, 28, 40, 200}) {
        Run run;
        run.escapes = escapes;
        const std::string keys = workDir + "/detached-keys-" + std::to_string(escapes) + ".bin";
        run.out = workDir + "/detached-out-" + std::to_string(escapes) + ".txt";
        std::ofstream(keys, std::ios::binary) << std::string(static_cast<std::size_t>(escapes), '\x1b');
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE in = CreateFileA(keys.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE out = CreateFileA(run.out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = out;
        std::string command = "\"" + programDir + "/brumeda.exe\"";
        PROCESS_INFORMATION child{};
        if (check(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                 nullptr, &startup, &child),
                  "brumeda.exe does not start detached")) {
            run.process = child.hProcess;
            CloseHandle(child.hThread);
        }
        CloseHandle(in);
        CloseHandle(out);
        runs.push_back(run);
    }
    std::string whole;
    for (Run& run : runs) {
        if (!run.process) continue;
        const std::string with = "with " + std::to_string(run.escapes) + " Escapes";
        const bool ended = WaitForSingleObject(run.process, 30000) == WAIT_OBJECT_0;
        if (!check(ended, "the program " + with + " did not end")) {
            TerminateProcess(run.process, 9);
            WaitForSingleObject(run.process, 10000);
        }
        DWORD status = 99;
        GetExitCodeProcess(run.process, &status);
        CloseHandle(run.process);
        if (ended) check(status == 0, "the exit status " + with + " is " + std::to_string(status));
        const std::string text = readFile(run.out);
        const bool farewell = text.find("Gracias a...") != std::string::npos;
        check(farewell == (run.escapes >= 20),
              "the farewell is " + std::string(farewell ? "" : "not ") + "in the output " + with);
        if (run.escapes >= 20) {
            if (whole.empty()) whole = text;
            check(text == whole, "the output " + with + " is not the same issue as with 20");
        }
    }
}

// A window too small for the screen shows the notice instead, and keys typed meanwhile are dropped;
// the screen comes back once the window is large enough again.
void windowTooSmall() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    s.tap(kA);
    if (!s.shows("main_menu")) return;
    if (!check(s.resizeWindow(80, 20), "the program's window cannot be made smaller")) return;
    // No resize is reported for the window alone: a key makes the program look at it again.
    s.tap(kLeftShift);
    if (!s.showsText("brumeda necesita 79x23; esta ventana tiene 80x20.")) return;
    s.tap(kF1);  // dropped: the reader cannot see what it would do
    if (!check(s.resizeWindow(80, 25), "the program's window cannot be made larger again")) return;
    s.tap(kLeftShift);
    if (!s.shows("main_menu")) return;
    endFromMenu(s);
}

// A console that loses the keyboard lets go of the keys held: Ctrl held when the focus went is up, so Num
// Lock after it is no pause (Ctrl+Num Lock would be) and F1 opens chapter 1.
void focusLostReleasesKeys() {
    Session s("brumeda.exe");
    if (!s.ok() || !s.shows("title")) return;
    s.tap(kA);
    if (!s.shows("main_menu")) return;
    INPUT_RECORD lostFocus{};
    lostFocus.EventType = FOCUS_EVENT;
    lostFocus.Event.FocusEvent.bSetFocus = FALSE;
    s.send({record(kLeftCtrl, true), lostFocus});
    s.tap(kNumLock);
    s.tap(kF1);
    if (!s.shows("page_01_first")) return;
    s.send({record(kLeftCtrl, false)});
    s.tap(kF2);
    if (!s.shows("main_menu")) return;
    endFromMenu(s);
}

// In a console of the program's own the last screen stays after the farewell, row 25 saying that a key
// closes the window, until a key comes; the exit status is the farewell's.
void ownConsoleKeepsTheLastScreen() {
    Session s("brumeda.exe", "", "", ConsoleKind::OfItsOwn);
    if (!s.ok() || !s.shows("title")) return;
    s.tap(kA);
    if (!s.shows("main_menu")) return;
    s.tap(kF5);
    if (!s.shows("farewell")) return;
    const auto farewellShown = Clock::now();
    // The farewell ends by itself after five seconds, with the console the program's alone. The end has
    // come once those seconds are over, the arrival thread is gone and the program is at rest again: it
    // then waits for the key (or has ended, which the next look says).
    const long threads = s.threads();
    s.detach();
    const auto until = Clock::now() + kPatience;
    while (s.running() && (Clock::now() < farewellShown + 5s || s.threads() >= threads) &&
           Clock::now() < until)
        Sleep(50);
    if (!check(s.running() && s.settled(), "the program did not wait with the last screen")) return;
    if (!check(s.reattach(), "the console closed with the farewell")) return;
    const std::string closing = "Pulse una tecla para cerrar esta ventana.";
    if (!check(
            s.waitFor([&](const std::string& screen) { return screen.find(closing) != std::string::npos; }),
            "row 25 does not say how to close the window:\n" + s.screen()))
        return;
    const std::string shown = s.screen();
    std::istringstream farewell(readFile(goldenDir + "/farewell.txt"));
    std::string line;
    std::getline(farewell, line);
    std::getline(farewell, line);
    std::getline(farewell, line);
    check(shown.find(line) != std::string::npos, "the farewell is not on view beside the closing line");
    std::istringstream rows(shown);
    std::string row;
    for (int i = 0; i < 2 + 25 && std::getline(rows, row);) ++i;  // the two header lines, then 25 rows
    check(row.rfind(closing, 0) == 0, "row 25 is '" + row + "', not the closing line");
    Sleep(1000);
    check(s.running(), "the program ended before a key");
    s.tap(kA);
    DWORD status = 99;
    if (s.exitStatus(status)) check(status == 0, "the exit status is " + std::to_string(status));
}

// A reader's window of 120 columns, then also of 30 rows (Windows 10's default), with old text beyond
// column 80 and below row 25: after the end the window holds the last screen and nothing of the old text.
void wideWindowCleared() {
    for (const char* rows : {"25", "30"}) {
        const std::string way = std::string("the farewell in a window of 120 x ") + rows;
        SetEnvironmentVariableA("BRUMEDA_TEST_READER_COLUMNS", "120");
        SetEnvironmentVariableA("BRUMEDA_TEST_READER_ROWS", rows);
        Session s("brumeda.exe");
        SetEnvironmentVariableA("BRUMEDA_TEST_READER_COLUMNS", nullptr);
        SetEnvironmentVariableA("BRUMEDA_TEST_READER_ROWS", nullptr);
        if (!s.ok() || !s.shows("title")) return;
        s.tap(kA);
        if (!s.shows("main_menu")) return;
        s.tap(kF5);
        if (!s.shows("farewell")) return;
        s.tap(kA);
        ConsoleState before, after;
        DWORD status = 99;
        if (!s.finish(before, after, status)) return;
        check(before.facts["size"] == "120x60",
              way + ": the reader's buffer was " + before.facts["size"] + ", not 120x60");
        check(!before.rows.empty() && before.rows[0].find("texto viejo") != std::string::npos,
              way + ": the reader's window had no old text beyond column 80");
        checkConsoleRestored(before, after, way);
        checkWindowShows(after, "farewell", way);
        const std::size_t windowRows = static_cast<std::size_t>(std::atoi(rows));
        check(after.rows.size() == windowRows,
              way + ": the window has " + std::to_string(after.rows.size()) + " rows after the end");
        for (std::size_t row = 25; row < after.rows.size(); ++row)
            check(after.rows[row].empty(),
                  way + ": row " + std::to_string(row + 1) + " keeps '" + after.rows[row] + "'");
    }
}

// Ctrl+Print Screen (its release alone, as Windows gives it) switches printer echo on: what the pages print
// goes to the file BRUMEDA_PRINTER names.
void printerEcho() {
    const std::string path = workDir + "/printer.txt";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("BRUMEDA_PRINTER", path.c_str());
    {
        Session s("brumeda.exe");
        SetEnvironmentVariableA("BRUMEDA_PRINTER", nullptr);
        if (!s.ok() || !s.shows("title")) return;
        s.tap(kA);
        if (!s.shows("main_menu")) return;
        // Windows keeps Print Screen's press for itself: the console gets only its release, here with
        // Ctrl still held.
        s.send({record(kLeftCtrl, true), record(kPrintScreen, false), record(kLeftCtrl, false)});
        s.tap(kF1);
        if (!s.shows("page_01_first")) return;
        s.tap(kF2);
        if (!s.shows("main_menu")) return;
        endFromMenu(s);
    }
    const std::string printed = readFile(path);
    check(printed.find("B R U M E D A   T O L V E N A R I A") != std::string::npos,
          "the page's text is not in the printer's file: '" + printed.substr(0, 200) + "'");
    check(printed.find("\r\n") != std::string::npos, "the printer's lines do not end in CR LF");
    DeleteFileA(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::map<std::string, void (*)()> cases = {
        {"golden", goldenScreensAndTheEnd},
        {"escape", escapeWalk},
        {"shift", shiftAloneAndKeyUp},
        {"pause", pauseHolds},
        {"ctrl_c", ctrlCIsAKey},
        {"enye", enyeTyped},
        {"report", afterAReport},
        {"ctrl_c_event", afterACtrlCEvent},
        {"cpu", noCpuWhileWaiting},
        {"redirected", redirectedStreams},
        {"redirected_no_console", redirectedWithNoConsole},
        {"small_window", windowTooSmall},
        {"printer", printerEcho},
        {"focus", focusLostReleasesKeys},
        {"wide_window", wideWindowCleared},
        {"own_console", ownConsoleKeepsTheLastScreen},
        {"reading", readingWalk},
    };
    if (argc != 5 || !cases.count(argv[1])) {
        std::printf("usage: console_driver CASE PROGRAM_DIR GOLDEN_DIR WORK_DIR\n");
        return 2;
    }
    driverLog = GetStdHandle(STD_OUTPUT_HANDLE);
    programDir = argv[2];
    goldenDir = argv[3];
    workDir = argv[4];
    cases.at(argv[1])();
    if (failures == 0) note(std::string("passed: ") + argv[1]);
    return failures == 0 ? 0 : 1;
}
