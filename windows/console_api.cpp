/*
 * Turns each console request into Win32 calls on the input handle, the reader's buffer and the
 * program's own buffer. A read answers nullopt when its handle is unusable or its call fails; a
 * write reports nothing back. Colour calls follow the buffer last activated, while cursor calls
 * stay with the reader's.
 */
#include "windows/console_api.hpp"

#include <string>

namespace brumeda::windows {

// Modes pass to and from the console unconverted, so each bit must equal its Windows counterpart.
static_assert(input_mode::kProcessedInput == ENABLE_PROCESSED_INPUT &&
              input_mode::kLineInput == ENABLE_LINE_INPUT && input_mode::kEchoInput == ENABLE_ECHO_INPUT &&
              input_mode::kWindowInput == ENABLE_WINDOW_INPUT &&
              input_mode::kMouseInput == ENABLE_MOUSE_INPUT &&
              input_mode::kInsertMode == ENABLE_INSERT_MODE &&
              input_mode::kQuickEditMode == ENABLE_QUICK_EDIT_MODE &&
              input_mode::kExtendedFlags == ENABLE_EXTENDED_FLAGS);
// Titles are copied unit by unit between the two types, which keeps UTF-16 intact only while they
// are equally wide.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace {

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

// With Own active but own_ still INVALID_HANDLE_VALUE, this answers the reader's buffer.
HANDLE Win32ConsoleApi::shown() const { return active_ == ScreenBuffer::Own && valid(own_) ? own_ : reader_; }

std::optional<std::uint32_t> Win32ConsoleApi::inputMode() {
    DWORD mode = 0;
    if (!valid(input_) || !GetConsoleMode(input_, &mode)) return std::nullopt;
    return mode;
}

void Win32ConsoleApi::setInputMode(std::uint32_t mode) { SetConsoleMode(input_, mode); }

std::optional<ColourTable> Win32ConsoleApi::colourTable() {
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    // Windows reads the structure's size from here and fails the call if it is unset.
    info.cbSize = sizeof info;
    if (!valid(shown()) || !GetConsoleScreenBufferInfoEx(shown(), &info)) return std::nullopt;
    ColourTable colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = info.ColorTable[i];
    return colours;
}

void Win32ConsoleApi::setColourTable(const ColourTable& colours) {
    const HANDLE buffer = shown();
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    if (!valid(buffer) || !GetConsoleScreenBufferInfoEx(buffer, &info)) return;
    // Kept apart because info's window is altered before it is written back.
    const COORD size = info.dwSize;
    const SMALL_RECT window = info.srWindow;
    for (std::size_t i = 0; i < colours.size(); ++i) info.ColorTable[i] = colours[i];
    // The call takes the window's far corner as exclusive where the read gave it inclusive.
    info.srWindow.Right += 1;
    info.srWindow.Bottom += 1;
    SetConsoleScreenBufferInfoEx(buffer, &info);
    // The buffer and its window stay as they were, whichever way the console took the corner.
    CONSOLE_SCREEN_BUFFER_INFO now{};
    // A right edge of 79 is sent as 80; if it reads back as 80, the window grew by a column and is
    // put right here.
    if (GetConsoleScreenBufferInfo(buffer, &now) &&
        (now.dwSize.X != size.X || now.dwSize.Y != size.Y || now.srWindow.Left != window.Left ||
         now.srWindow.Top != window.Top || now.srWindow.Right != window.Right ||
         now.srWindow.Bottom != window.Bottom)) {
        // A buffer can't be made smaller than its window, so the window first shrinks to one cell,
        // then the buffer takes its size, then the window its old corners.
        const SMALL_RECT corner{window.Left, window.Top, window.Left, window.Top};
        SetConsoleWindowInfo(buffer, TRUE, &corner);
        SetConsoleScreenBufferSize(buffer, size);
        SetConsoleWindowInfo(buffer, TRUE, &window);
    }
}

std::optional<CursorShape> Win32ConsoleApi::readerCursor() {
    CONSOLE_CURSOR_INFO cursor{};
    if (!valid(reader_) || !GetConsoleCursorInfo(reader_, &cursor)) return std::nullopt;
    return CursorShape{cursor.dwSize, cursor.bVisible != FALSE};
}

void Win32ConsoleApi::setReaderCursor(CursorShape shape) {
    const CONSOLE_CURSOR_INFO cursor{shape.size, shape.visible ? TRUE : FALSE};
    SetConsoleCursorInfo(reader_, &cursor);
}

void Win32ConsoleApi::activate(ScreenBuffer buffer) {
    // Set first, since shown() reads it to choose the handle.
    active_ = buffer;
    SetConsoleActiveScreenBuffer(shown());
}

std::optional<std::u16string> Win32ConsoleApi::title() {
    std::wstring title(1024, L'\0');
    // An empty title also gives length 0, so the error is cleared beforehand to tell it from a
    // failure.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size()));
    if (length == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
    title.resize(length);
    return std::u16string(title.begin(), title.end());
}

void Win32ConsoleApi::setTitle(const std::u16string& title) {
    const std::wstring text(title.begin(), title.end());
    SetConsoleTitleW(text.c_str());
}

}  // namespace brumeda::windows
