#include "windows/windows_platform.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "console/cp437.hpp"
#include "console/text_screen.hpp"
#include "host/cell_look.hpp"
#include "host/console_keys.hpp"
#include "windows/printer_file.hpp"

namespace brumeda::windows {

using console::Cell;
using console::Grid;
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

// Exit statuses of the ways out a control event gives, as the terminal edition's signals give them.
constexpr int kExitInterrupted = 128 + 2;  // Ctrl+C sent to the program, as SIGINT
constexpr int kExitClosed = 128 + 1;       // the window closed, as SIGHUP
constexpr int kExitTerminated = 128 + 15;  // log off or shut down, as SIGTERM
constexpr int kExitOutputFailed = 2;
// How long a control event waits for a drawing in progress before it puts the console back anyway.
constexpr int kControlEventPatienceMs = 1000;
// Half a blink: about the PC's rate.
constexpr std::uint64_t kBlinkHalfMicros = 267000;

WindowsPlatform* instance = nullptr;

const auto startTime = std::chrono::steady_clock::now();
std::uint64_t nowMicros() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - startTime)
            .count());
}

constexpr COLORREF colourRef(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A cell as the console shows it: the character's Unicode form and the attribute without bit 7, which
// the console would take for a bright background (the PC's blink).
// A blinking cell in its hidden half shows only its background.
CHAR_INFO consoleCell(const Cell& cell, bool blinkHidden = false) {
    CHAR_INFO out{};
    const bool hidden = blinkHidden && console::attributeBlinks(cell.attribute);
    out.Char.UnicodeChar = hidden ? L' ' : static_cast<WCHAR>(console::kCp437ToUnicode[cell.character]);
    out.Attributes = static_cast<WORD>(cell.attribute & 0x7F);
    return out;
}

bool blinks(const Cell& cell) {
    return console::attributeBlinks(cell.attribute) && !host::showsOnlyBackground(cell.character);
}

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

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

WindowsPlatform& WindowsPlatform::open() {
    if (instance) std::abort();  // the control handler and the console's modes are per process
    // Never destroyed: a control event ends the process from a thread of its own while the arrival thread
    // still runs, and no destructor may then wait for it.
    instance = new WindowsPlatform();
    WindowsPlatform& platform = *instance;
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
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    // The keyboard is the console's whatever standard input is; the reader's buffer is the one active at
    // start, and its handle is the one that makes it active again at the end.
    input_ = openConsoleDevice(L"CONIN$");
    readerBuffer_ = openConsoleDevice(L"CONOUT$");
    if (valid(input_) && GetConsoleMode(input_, &savedInputMode_)) {
        inputModeSaved_ = true;
        // No line editing, no echo, and no processed input: Ctrl+C is an ordinary key. Window size
        // changes arrive as records. Quick edit and the other extended flags stay as the reader set them.
        SetConsoleMode(input_, ENABLE_WINDOW_INPUT);
    } else if (valid(input_)) {
        CloseHandle(input_);
        input_ = INVALID_HANDLE_VALUE;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (valid(readerBuffer_) && GetConsoleScreenBufferInfo(readerBuffer_, &info)) {
        systemCursor_ =
            CursorPosition{std::clamp(info.dwCursorPosition.Y - info.srWindow.Top + 1, 1, kScreenHeight),
                           std::clamp(info.dwCursorPosition.X - info.srWindow.Left + 1, 1, kScreenWidth)};
        GetConsoleCursorInfo(readerBuffer_, &readerCursorShape_);
    } else if (valid(readerBuffer_)) {
        CloseHandle(readerBuffer_);
        readerBuffer_ = INVALID_HANDLE_VALUE;
    }
}

// ---------------------------------------------------------------------------------------------------
// Script side

void WindowsPlatform::startArrival(Keyboard& keyboard) {
    keyboard_ = &keyboard;
    if (!valid(input_)) return;
    // Keys typed while the program started reach the keyboard now, before the first statement: one typed
    // before the title's wait began does not end it.
    host::ConsoleKeys sink(keyboard);
    for (int batch = 0; batch < 16; ++batch) {
        DWORD pending = 0;
        if (!GetNumberOfConsoleInputEvents(input_, &pending) || pending == 0) break;
        readRecords(sink);
    }
    arrival_ = std::thread([this] { arrivalLoop(); });
}

void WindowsPlatform::stopArrival() {
    if (!arrival_.joinable()) return;
    stopRequested_.store(true, std::memory_order_release);
    SetEvent(wake_);
    arrival_.join();
}

void WindowsPlatform::waitBegins(std::optional<std::uint32_t> ticks) {
    // Only a key ends a wait without ticks: nothing new for the arrival side.
    if (tickRequest_.waitBegins(ticks, nowMicros())) SetEvent(wake_);
}

void WindowsPlatform::waitEnds() {
    if (tickRequest_.waitEnds()) SetEvent(wake_);
}

void WindowsPlatform::idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) {
    present(screen);
    arrivals.waitForChange(seen);
}

void WindowsPlatform::present(const TextScreen& screen) {
    std::lock_guard lock(displayMutex_);
    screen_ = &screen;
    if (report_) {
        drawLocked(report_->grid(), report_->cursor(), false);
        return;
    }
    if (!screen.touched()) return;
    const bool current = shown_.current(screen);
    if (current && !noticeShown_ && !screenUnseen_.load(std::memory_order_acquire)) {
        // Nothing new to draw, unless the window changed under the screen.
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (valid(ownBuffer_) && GetConsoleScreenBufferInfo(ownBuffer_, &info) && info.srWindow.Left == 0 &&
            info.srWindow.Top == 0 && info.srWindow.Right + 1 >= kScreenWidth &&
            info.srWindow.Bottom + 1 >= kScreenHeight)
            return;
    }
    drawLocked(screen.grid(), {screen.cursorRow(), screen.cursorColumn()}, screen.cursorShown());
    shown_.shown(screen);
}

bool WindowsPlatform::takeDisplayLocked() {
    if (restored_) return false;
    if (valid(ownBuffer_)) return true;
    if (!valid(readerBuffer_)) return false;
    ownBuffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (!valid(ownBuffer_)) return false;
    // 80 x 25 with a window of the same size: the window is shrunk first, as a buffer may not be smaller
    // than its window.
    const SMALL_RECT corner{0, 0, 0, 0};
    SetConsoleWindowInfo(ownBuffer_, TRUE, &corner);
    SetConsoleScreenBufferSize(ownBuffer_, COORD{kScreenWidth, kScreenHeight});
    const SMALL_RECT whole{0, 0, kScreenWidth - 1, kScreenHeight - 1};
    SetConsoleWindowInfo(ownBuffer_, TRUE, &whole);
    // The PC's palette, on this buffer alone.
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    if (GetConsoleScreenBufferInfoEx(ownBuffer_, &info)) {
        for (int i = 0; i < 16; ++i) info.ColorTable[i] = colourRef(console::kPaletteRgb[i]);
        info.wAttributes = 0x07;
        // The window comes back one cell smaller on each side where the call takes its corner as inclusive.
        info.srWindow = SMALL_RECT{0, 0, kScreenWidth, kScreenHeight};
        info.dwSize = COORD{kScreenWidth, kScreenHeight};
        SetConsoleScreenBufferInfoEx(ownBuffer_, &info);
        CONSOLE_SCREEN_BUFFER_INFO now{};
        if (GetConsoleScreenBufferInfo(ownBuffer_, &now) &&
            (now.dwSize.X != kScreenWidth || now.dwSize.Y != kScreenHeight ||
             now.srWindow.Right != kScreenWidth - 1 || now.srWindow.Bottom != kScreenHeight - 1)) {
            SetConsoleWindowInfo(ownBuffer_, TRUE, &corner);
            SetConsoleScreenBufferSize(ownBuffer_, COORD{kScreenWidth, kScreenHeight});
            SetConsoleWindowInfo(ownBuffer_, TRUE, &whole);
        }
    }
    const CONSOLE_CURSOR_INFO hidden{readerCursorShape_.dwSize, FALSE};
    SetConsoleCursorInfo(ownBuffer_, &hidden);
    drawnWhole_ = false;
    SetConsoleActiveScreenBuffer(ownBuffer_);
    return true;
}

void WindowsPlatform::drawLocked(const Grid& grid, CursorPosition cursor, bool cursorShown) {
    if (!takeDisplayLocked()) return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(ownBuffer_, &info)) {
        if (info.dwSize.X != kScreenWidth || info.dwSize.Y != kScreenHeight) {
            // A console that resizes buffers with their window: the buffer is made 80 x 25 again.
            SetConsoleScreenBufferSize(ownBuffer_, COORD{kScreenWidth, kScreenHeight});
            drawnWhole_ = false;
        }
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        // A report is written whatever the window shows: its key must be able to end it.
        const host::GridExtent needed =
            host::shownExtent(grid, cursorShown ? std::optional(cursor) : std::nullopt);
        if (!report_ && !host::fitsWindow(needed, columns, rows)) {
            if (!noticeShown_ || needed != noticeFor_) showNoticeLocked(columns, rows, needed);
            setScreenUnseen(true);
            return;
        }
        if (info.srWindow.Left != 0 || info.srWindow.Top != 0) {
            const SMALL_RECT home{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
            SetConsoleWindowInfo(ownBuffer_, TRUE, &home);
        }
    }
    if (noticeShown_) {
        noticeShown_ = false;
        drawnWhole_ = false;
    }
    writeRows(grid, drawnWhole_ ? host::changedRows(drawn_, grid) : host::allRowsChanged());
    drawn_ = grid;
    drawnWhole_ = true;
    const COORD at{static_cast<SHORT>(std::clamp(cursor.column, 1, kScreenWidth) - 1),
                   static_cast<SHORT>(std::clamp(cursor.row, 1, kScreenHeight) - 1)};
    SetConsoleCursorPosition(ownBuffer_, at);
    const CONSOLE_CURSOR_INFO shape{readerCursorShape_.dwSize, cursorShown ? TRUE : FALSE};
    SetConsoleCursorInfo(ownBuffer_, &shape);
    drawnCursor_ = cursor;
    setScreenUnseen(false);
    const bool blinking = std::any_of(grid.begin(), grid.end(), blinks);
    if (blinking_.exchange(blinking, std::memory_order_acq_rel) != blinking) SetEvent(wake_);
}

void WindowsPlatform::blinkLocked() {
    if (!valid(ownBuffer_) || restored_ || noticeShown_ || !drawnWhole_) return;
    blinkHidden_ = !blinkHidden_;
    host::ChangedRows rows;
    for (int row = 0; row < kScreenHeight; ++row)
        for (int column = 0; column < kScreenWidth; ++column)
            if (blinks(drawn_[static_cast<std::size_t>(row * kScreenWidth + column)])) {
                host::RowSpan& span = rows.rows[static_cast<std::size_t>(row)];
                span.first = std::min(span.first, column);
                span.last = std::max(span.last, column);
            }
    writeRows(drawn_, rows);
}

void WindowsPlatform::writeRows(const Grid& grid, const host::ChangedRows& rows) {
    std::array<CHAR_INFO, kScreenWidth> cells{};
    for (int row = 0; row < kScreenHeight; ++row) {
        const host::RowSpan span = rows.rows[static_cast<std::size_t>(row)];
        if (span.empty()) continue;
        const int length = span.last - span.first + 1;
        for (int i = 0; i < length; ++i)
            cells[static_cast<std::size_t>(i)] = consoleCell(
                grid[static_cast<std::size_t>(row * kScreenWidth + span.first + i)], blinkHidden_);
        SMALL_RECT target{static_cast<SHORT>(span.first), static_cast<SHORT>(row),
                          static_cast<SHORT>(span.last), static_cast<SHORT>(row)};
        WriteConsoleOutputW(ownBuffer_, cells.data(), COORD{static_cast<SHORT>(length), 1}, COORD{0, 0},
                            &target);
    }
}

void WindowsPlatform::showNoticeLocked(int columns, int rows, host::GridExtent needed) {
    DWORD written = 0;
    FillConsoleOutputCharacterW(ownBuffer_, L' ', kScreenWidth * kScreenHeight, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(ownBuffer_, 0x07, kScreenWidth * kScreenHeight, COORD{0, 0}, &written);
    SHORT row = 0;
    for (const std::string& line : host::sizeNoticeLines(columns, rows, needed, false)) {
        // The notice's words are UTF-8, all of them in code page 437.
        std::wstring text;
        for (char code : console::cp437FromUtf8(line).value_or(line))
            text += static_cast<wchar_t>(console::kCp437ToUnicode[static_cast<std::uint8_t>(code)]);
        WriteConsoleOutputCharacterW(ownBuffer_, text.data(), static_cast<DWORD>(text.size()),
                                     COORD{0, row++}, &written);
    }
    const CONSOLE_CURSOR_INFO hidden{readerCursorShape_.dwSize, FALSE};
    SetConsoleCursorInfo(ownBuffer_, &hidden);
    noticeShown_ = true;
    noticeFor_ = needed;
    drawnWhole_ = false;
}

void WindowsPlatform::setScreenUnseen(bool unseen) {
    if (screenUnseen_.exchange(unseen, std::memory_order_acq_rel) != unseen) SetEvent(wake_);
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
        {
            std::lock_guard lock(displayMutex_);
            restoreLocked();
        }
        const std::string message = "brumeda: no se puede escribir en la salida estándar\r\n";
        writeAll(GetStdHandle(STD_ERROR_HANDLE), message);
        ExitProcess(kExitOutputFailed);
    }
    // Only reports reach the console's own output: written over the last screen, as a console shows them.
    std::lock_guard lock(displayMutex_);
    if (!report_) {
        if (screen_ && screen_->touched())
            report_.emplace(screen_->grid(), CursorPosition{screen_->cursorRow(), screen_->cursorColumn()});
        else
            report_.emplace(Grid{}, systemCursor_);
    }
    report_->write(bytes);
    drawLocked(report_->grid(), report_->cursor(), false);
}

void WindowsPlatform::pauseBeforeReportKey() { Sleep(console::kReportPauseMillis); }

void WindowsPlatform::restoreLocked() {
    if (restored_) return;
    restored_ = true;
    if (valid(ownBuffer_)) {
        // The last screen (and the report over it) stays, in the reader's buffer at its window, with the
        // cursor where the program leaves it.
        const Grid& grid = report_ ? report_->grid() : drawn_;
        const CursorPosition cursor = report_ ? report_->cursor() : drawnCursor_;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (drawnWhole_ && GetConsoleScreenBufferInfo(readerBuffer_, &info)) {
            const int columns = std::min<int>(kScreenWidth, info.srWindow.Right - info.srWindow.Left + 1);
            const int rows = std::min<int>(kScreenHeight, info.srWindow.Bottom - info.srWindow.Top + 1);
            std::array<CHAR_INFO, kScreenWidth * kScreenHeight> cells{};
            for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = consoleCell(grid[i]);
            SMALL_RECT target{info.srWindow.Left, info.srWindow.Top,
                              static_cast<SHORT>(info.srWindow.Left + columns - 1),
                              static_cast<SHORT>(info.srWindow.Top + rows - 1)};
            WriteConsoleOutputW(readerBuffer_, cells.data(), COORD{kScreenWidth, kScreenHeight}, COORD{0, 0},
                                &target);
            const COORD at{static_cast<SHORT>(info.srWindow.Left + std::clamp(cursor.column, 1, columns) - 1),
                           static_cast<SHORT>(info.srWindow.Top + std::clamp(cursor.row, 1, rows) - 1)};
            SetConsoleCursorPosition(readerBuffer_, at);
        }
        SetConsoleActiveScreenBuffer(readerBuffer_);
        CloseHandle(ownBuffer_);
        ownBuffer_ = INVALID_HANDLE_VALUE;
    }
    if (valid(readerBuffer_)) SetConsoleCursorInfo(readerBuffer_, &readerCursorShape_);
    if (inputModeSaved_) SetConsoleMode(input_, savedInputMode_);
}

void WindowsPlatform::exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) {
    stopArrival();
    {
        std::lock_guard lock(displayMutex_);
        if (!report_ && screen && screen->touched()) {
            const CursorPosition logical{screen->cursorRow(), screen->cursorColumn()};
            drawLocked(screen->grid(), cursorAtLogical ? logical : drawnCursor_, true);
        }
        restoreLocked();
    }
    if (!standardOutputIsConsole_ && valid(standardOutput_)) FlushFileBuffers(standardOutput_);
    ExitProcess(static_cast<UINT>(status));
}

BOOL WINAPI WindowsPlatform::onControlEvent(DWORD event) {
    int status = kExitTerminated;
    switch (event) {
        case CTRL_BREAK_EVENT:
            // No way out: the key reaches the keyboard as Ctrl+Break, which readKey skips.
            return TRUE;
        case CTRL_C_EVENT:
            status = kExitInterrupted;
            break;
        case CTRL_CLOSE_EVENT:
            status = kExitClosed;
            break;
        default:
            break;
    }
    // This runs on a thread of its own: a drawing in progress is let finish first.
    WindowsPlatform& platform = *instance;
    std::unique_lock lock(platform.displayMutex_, std::defer_lock);
    for (int waited = 0; !lock.try_lock() && waited < kControlEventPatienceMs; waited += 10) Sleep(10);
    platform.restoreLocked();
    ExitProcess(static_cast<UINT>(status));
}

LONG WINAPI WindowsPlatform::onCrash(EXCEPTION_POINTERS*) {
    // Whatever state the drawing was left in, the reader's console comes back; then the process ends.
    WindowsPlatform& platform = *instance;
    std::unique_lock lock(platform.displayMutex_, std::try_to_lock);
    platform.restoreLocked();
    return EXCEPTION_EXECUTE_HANDLER;
}

// ---------------------------------------------------------------------------------------------------
// Arrival side

void WindowsPlatform::arrivalLoop() {
    host::ConsoleKeys toKeyboard(*keyboard_);
    host::DroppedKeys dropped;
    const HANDLE handles[2] = {wake_, input_};
    for (;;) {
        std::optional<std::uint64_t> deadline = ticks_.deadline();
        if (blinking_.load(std::memory_order_acquire)) {
            if (!nextBlinkMicros_) nextBlinkMicros_ = nowMicros() + kBlinkHalfMicros;
            deadline = deadline ? std::min(*deadline, *nextBlinkMicros_) : *nextBlinkMicros_;
        } else {
            nextBlinkMicros_.reset();
        }
        DWORD timeout = INFINITE;
        if (deadline) {
            const std::uint64_t now = nowMicros();
            timeout = *deadline <= now ? 0 : static_cast<DWORD>((*deadline - now + 999) / 1000);
        }
        const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, timeout);
        if (stopRequested_.load(std::memory_order_acquire)) return;
        const std::uint64_t now = nowMicros();
        tickRequest_.takeInto(ticks_, now);
        followScreenUnseen(now);
        if (woke == WAIT_OBJECT_0 + 1) {
            readRecords(arrivalSawUnseen_ ? static_cast<host::KeySink&>(dropped) : toKeyboard);
            // Keys are dropped while the notice shows; they still make the screen look at the window again.
            if (arrivalSawUnseen_) keyboard_->wake();
        }
        for (std::uint32_t due = ticks_.take(nowMicros()); due > 0; --due) keyboard_->onTick();
        if (nextBlinkMicros_ && *nextBlinkMicros_ <= nowMicros()) {
            nextBlinkMicros_ = nowMicros() + kBlinkHalfMicros;
            std::lock_guard lock(displayMutex_);
            blinkLocked();
        }
    }
}

void WindowsPlatform::readRecords(host::KeySink& sink) {
    DWORD pending = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &pending) || pending == 0) return;
    std::array<INPUT_RECORD, 64> records{};
    DWORD read = 0;
    if (!ReadConsoleInputW(input_, records.data(), std::min<DWORD>(pending, records.size()), &read)) return;
    for (DWORD i = 0; i < read; ++i) {
        const INPUT_RECORD& record = records[i];
        switch (record.EventType) {
            case KEY_EVENT: {
                const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
                keys_.record(KeyRecord{key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                       key.wVirtualScanCode, static_cast<char16_t>(key.uChar.UnicodeChar),
                                       key.dwControlKeyState},
                             sink);
                break;
            }
            case FOCUS_EVENT:
                if (!record.Event.FocusEvent.bSetFocus) keys_.focusLost(sink);
                break;
            case WINDOW_BUFFER_SIZE_EVENT:
                // The script side looks at the window again.
                if (keyboard_) keyboard_->wake();
                break;
            default:
                break;
        }
    }
}

void WindowsPlatform::followScreenUnseen(std::uint64_t now) {
    const bool unseen = screenUnseen_.load(std::memory_order_acquire);
    if (unseen == arrivalSawUnseen_) return;
    arrivalSawUnseen_ = unseen;
    if (unseen) {
        // Keys held when the screen goes out of sight are let go; the clock of waits stands still.
        host::ConsoleKeys sink(*keyboard_);
        keys_.focusLost(sink);
        ticks_.hold(now);
    } else {
        // Keys pressed while it was unseen are forgotten.
        host::DroppedKeys dropped;
        keys_.focusLost(dropped);
        ticks_.goOn(now);
    }
}

}  // namespace brumeda::windows
