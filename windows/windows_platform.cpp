#include "windows/windows_platform.hpp"

#include <algorithm>
#include <string>

#include "console/text_screen.hpp"
#include "host/reading_text.hpp"
#include "windows/printer_file.hpp"

namespace brumeda::windows {

using console::kScreenHeight;
using console::kScreenWidth;

static_assert(control_key::kEnhancedKey == ENHANCED_KEY && control_key::kCapsLockOn == CAPSLOCK_ON &&
              control_key::kNumLockOn == NUMLOCK_ON && control_key::kScrollLockOn == SCROLLLOCK_ON &&
              control_key::kShiftPressed == SHIFT_PRESSED &&
              control_key::kLeftCtrlPressed == LEFT_CTRL_PRESSED &&
              control_key::kRightCtrlPressed == RIGHT_CTRL_PRESSED &&
              control_key::kLeftAltPressed == LEFT_ALT_PRESSED &&
              control_key::kRightAltPressed == RIGHT_ALT_PRESSED);
static_assert(virtual_key::kPause == VK_PAUSE && virtual_key::kCancel == VK_CANCEL &&
              virtual_key::kSnapshot == VK_SNAPSHOT && virtual_key::kNumLock == VK_NUMLOCK &&
              virtual_key::kPacket == VK_PACKET);

namespace {

// The exit status when the standard output cannot be written.
constexpr int kExitOutputFailed = 2;
// How long a control event waits for a drawing in progress before it puts the console back anyway.
constexpr int kControlEventPatienceMs = 1000;

WindowsPlatform* instance = nullptr;

HANDLE openConsoleDevice(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;
    if (length >= value.size()) {
        value.resize(length);
        length = GetEnvironmentVariableW(name, value.data(), length);
        if (length == 0) return std::nullopt;
    }
    value.resize(length);
    return value;
}

bool writeAll(HANDLE handle, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

WindowsPlatform& WindowsPlatform::open(std::vector<int> pagesPerChapter) {
    if (instance) std::abort();  // the control handler and the console's modes are per process
    // Never destroyed: a control event ends the process from a thread of its own while the arrival thread
    // still runs, and no destructor may then wait for it.
    instance = new WindowsPlatform();
    WindowsPlatform& platform = *instance;
    if (const std::optional<std::wstring> value = environmentVariable(L"BRUMEDA_LECTURA")) {
        const std::string narrow(value->begin(), value->end());
        if (host::readingModeAsked(narrow.c_str()))
            platform.display_.readInReadingMode(std::move(pagesPerChapter));
    }
    // A parent that ignores Ctrl+C passes that on: the program takes the event itself, to put the
    // console back before it ends.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&onControlEvent, TRUE);
    SetUnhandledExceptionFilter(&onCrash);
    return platform;
}

WindowsPlatform::WindowsPlatform() {
    standardInput_ = GetStdHandle(STD_INPUT_HANDLE);
    standardOutput_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    standardInputIsConsole_ = valid(standardInput_) && GetConsoleMode(standardInput_, &mode);
    standardOutputIsConsole_ = valid(standardOutput_) && GetConsoleMode(standardOutput_, &mode);
    if (const std::optional<std::wstring> path = environmentVariable(L"BRUMEDA_PRINTER");
        path && !path->empty())
        printer_ = std::make_unique<FilePrinter>(*path);

    // The keyboard is the console's whatever standard input is; the reader's buffer is the one active at
    // start, and its handle is the one that makes it active again at the end.
    reader_.input = openConsoleDevice(L"CONIN$");
    reader_.buffer = openConsoleDevice(L"CONOUT$");
    DWORD inputMode = 0;
    if (valid(reader_.input) && !GetConsoleMode(reader_.input, &inputMode)) {
        CloseHandle(reader_.input);
        reader_.input = INVALID_HANDLE_VALUE;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (valid(reader_.buffer) && GetConsoleScreenBufferInfo(reader_.buffer, &info)) {
        systemCursor_ =
            CursorPosition{std::clamp(info.dwCursorPosition.Y - info.srWindow.Top + 1, 1, kScreenHeight),
                           std::clamp(info.dwCursorPosition.X - info.srWindow.Left + 1, 1, kScreenWidth)};
        CONSOLE_CURSOR_INFO cursor{};
        if (GetConsoleCursorInfo(reader_.buffer, &cursor)) reader_.cursorSize = cursor.dwSize;
    } else if (valid(reader_.buffer)) {
        CloseHandle(reader_.buffer);
        reader_.buffer = INVALID_HANDLE_VALUE;
    }
    // The reader's console state, saved before anything changes it; then the program's input mode: key
    // records and size changes only, QuickEdit and mouse input off while the magazine runs.
    reader_.api = std::make_unique<Win32ConsoleApi>(reader_.input, reader_.buffer);
    reader_.state.emplace(*reader_.api);
    reader_.state->takeInput();
}

void WindowsPlatform::idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) {
    present(screen);
    arrivals.waitForChange(seen);
}

void WindowsPlatform::present(const TextScreen& screen) {
    screen_ = &screen;
    display_.present(screen);
}

void WindowsPlatform::bell() { MessageBeep(MB_OK); }

bool WindowsPlatform::readStandardInput(std::uint8_t& byte) {
    if (redirectedNext_ >= redirectedLength_) {
        // The input may keep the program waiting: the screen is shown first.
        if (screen_) present(*screen_);
        redirectedNext_ = 0;
        redirectedLength_ = 0;
        if (!ReadFile(standardInput_, redirectedInput_, sizeof redirectedInput_, &redirectedLength_,
                      nullptr) ||
            redirectedLength_ == 0)
            return false;
    }
    byte = redirectedInput_[redirectedNext_++];
    return true;
}

void WindowsPlatform::writeStandardOutput(std::string_view bytes) {
    if (!standardOutputIsConsole_) {
        if (writeAll(standardOutput_, console::streamText(bytes))) return;
        stopArrival();
        display_.restore(nullptr, false);
        const std::string message = "brumeda: no se puede escribir en la salida estándar\r\n";
        writeAll(GetStdHandle(STD_ERROR_HANDLE), message);
        ExitProcess(kExitOutputFailed);
    }
    // Only reports reach the console's own output: written over the last screen, as a console shows them.
    display_.writeReport(bytes, screen_, systemCursor_);
}

void WindowsPlatform::pauseBeforeReportKey() { Sleep(console::kReportPauseMillis); }

void WindowsPlatform::exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) {
    stopArrival();
    display_.restore(screen, cursorAtLogical);
    if (!standardOutputIsConsole_ && valid(standardOutput_)) FlushFileBuffers(standardOutput_);
    keepLastScreenIfConsoleOfItsOwn();
    ExitProcess(static_cast<UINT>(status));
}

void WindowsPlatform::keepLastScreenIfConsoleOfItsOwn() {
    DWORD processes[2]{};
    const DWORD count = GetConsoleProcessList(processes, 2);
    if (!valid(reader_.input) ||
        !keepsLastScreenUntilAKey(count, standardInputIsConsole_, standardOutputIsConsole_))
        return;
    display_.writeClosingLine(kClosingLine);
    // Keys typed before the line showed do not close the window, nor the release of the key that ended
    // the farewell: only a key pressed from now on.
    FlushConsoleInputBuffer(reader_.input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(reader_.input, &record, 1, &read) || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

BOOL WINAPI WindowsPlatform::onControlEvent(DWORD event) {
    static_assert(CTRL_C_EVENT == 0 && CTRL_BREAK_EVENT == 1 && CTRL_CLOSE_EVENT == 2);
    // Break is no way out: the key reaches the keyboard as Ctrl+Break, which readKey skips.
    const std::optional<int> status = exitStatusAfterControlEvent(event);
    if (!status) return TRUE;
    // This runs on a thread of its own: a drawing in progress is let finish first.
    instance->display_.restoreFromControlEvent(kControlEventPatienceMs);
    ExitProcess(static_cast<UINT>(*status));
}

LONG WINAPI WindowsPlatform::onCrash(EXCEPTION_POINTERS*) {
    // Whatever state the drawing was left in, the reader's console comes back; then the process ends.
    instance->display_.restoreAfterCrash();
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace brumeda::windows
