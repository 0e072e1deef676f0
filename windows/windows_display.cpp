#include "windows/windows_display.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "console/cp437.hpp"
#include "host/cell_look.hpp"
#include "host/reading_text.hpp"

namespace brumeda::windows {

using console::Cell;
using console::Grid;
using console::kScreenHeight;
using console::kScreenWidth;

namespace {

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

}  // namespace

void WindowsDisplay::present(const TextScreen& screen) {
    std::lock_guard lock(mutex_);
    show([&](host::WindowSize window) { return shown_.next(&screen, window); });
}

void WindowsDisplay::writeReport(std::string_view bytes, const TextScreen* screen,
                                 CursorPosition systemCursor) {
    std::lock_guard lock(mutex_);
    if (readingPages_ && !shown_.reportWritten()) {
        // The report alone from the top, as a screen of the reading mode; the line end it starts with,
        // meant to leave the screen's last line, would only push it down.
        while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
        shown_.writeReport(bytes, nullptr, CursorPosition{1, 1});
    } else {
        shown_.writeReport(bytes, screen, systemCursor);
    }
    show([&](host::WindowSize window) { return shown_.next(screen, window); });
}

void WindowsDisplay::restore(const TextScreen* screen, bool cursorAtLogical) {
    std::lock_guard lock(mutex_);
    show([&](host::WindowSize window) { return shown_.last(screen, cursorAtLogical, window); });
    putBack();
}

void WindowsDisplay::writeClosingLine(std::u16string_view line) {
    std::lock_guard lock(mutex_);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!valid(reader_.buffer) || !GetConsoleScreenBufferInfo(reader_.buffer, &info)) return;
    const SHORT row =
        std::min<SHORT>(static_cast<SHORT>(info.srWindow.Top + kScreenHeight - 1), info.srWindow.Bottom);
    const std::wstring text(line.begin(), line.end());
    DWORD written = 0;
    WriteConsoleOutputCharacterW(reader_.buffer, text.data(), static_cast<DWORD>(text.size()),
                                 COORD{info.srWindow.Left, row}, &written);
    SetConsoleCursorPosition(reader_.buffer,
                             COORD{static_cast<SHORT>(info.srWindow.Left + text.size()), row});
}

void WindowsDisplay::restoreFromControlEvent(int patienceMs) {
    std::unique_lock lock(mutex_, std::defer_lock);
    for (int waited = 0; !lock.try_lock() && waited < patienceMs; waited += 10) Sleep(10);
    putBack();
}

void WindowsDisplay::restoreAfterCrash() {
    // Whatever state the drawing was left in, the reader's console comes back.
    std::unique_lock lock(mutex_, std::try_to_lock);
    putBack();
}

void WindowsDisplay::blink() {
    // Never waits for a drawing in progress (which a console may hold, as in a selection): the arrival
    // side must go on reading keys. The blink turns over at the next half instead.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) turnBlink();
}

bool WindowsDisplay::takeDisplay() {
    if (restored_) return false;
    if (valid(ownBuffer_)) return true;
    if (!valid(reader_.buffer)) return false;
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
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    if (GetConsoleScreenBufferInfoEx(ownBuffer_, &info)) {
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
    const CONSOLE_CURSOR_INFO hidden{reader_.cursorSize, FALSE};
    SetConsoleCursorInfo(ownBuffer_, &hidden);
    shown_.forget();
    reader_.api->setOwnBuffer(ownBuffer_);
    reader_.state->activate(ScreenBuffer::Own);
    // The PC's palette: the console keeps one table for all its buffers, so the reader's window takes
    // it too until the end puts the reader's back.
    ColourTable colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = colourRef(console::kPaletteRgb[i]);
    reader_.state->setColourTable(colours);
    reader_.state->setTitle(u"Brúmeda Tolvenaria Nº2");
    return true;
}

template <typename Decide>
void WindowsDisplay::show(Decide decide) {
    if (!takeDisplay()) return;
    host::WindowSize window;  // none known: taken as large enough
    bool away = false;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(ownBuffer_, &info)) {
        if (info.dwSize.X != kScreenWidth || info.dwSize.Y != kScreenHeight) {
            // A console that resizes buffers with their window: the buffer is made 80 x 25 again.
            SetConsoleScreenBufferSize(ownBuffer_, COORD{kScreenWidth, kScreenHeight});
            shown_.forget();
        }
        window = {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
        // The reader scrolled the window away from the screen's corner: it is brought home and drawn anew.
        away = info.srWindow.Left != 0 || info.srWindow.Top != 0;
        if (away && !shown_.unseen()) shown_.forget();
    }
    const host::ShownScreen::Next next = decide(window);
    switch (next.kind) {
        case host::ShownScreen::Next::Kind::Nothing:
            return;
        case host::ShownScreen::Next::Kind::Notice:
            showNotice(window.columns, window.rows, next.needed);
            setScreenUnseen(true);
            return;
        case host::ShownScreen::Next::Kind::Rows:
            break;
    }
    if (away) {
        const SMALL_RECT home{0, 0, static_cast<SHORT>(window.columns - 1),
                              static_cast<SHORT>(window.rows - 1)};
        SetConsoleWindowInfo(ownBuffer_, TRUE, &home);
    }
    if (readingPages_) {
        showReading(next);
        return;
    }
    writeRows(*next.grid, next.rows);
    if (next.cursorChanged) {
        const COORD at{static_cast<SHORT>(std::clamp(next.cursor.column, 1, kScreenWidth) - 1),
                       static_cast<SHORT>(std::clamp(next.cursor.row, 1, kScreenHeight) - 1)};
        SetConsoleCursorPosition(ownBuffer_, at);
        const CONSOLE_CURSOR_INFO shape{reader_.cursorSize, next.cursorShown ? TRUE : FALSE};
        SetConsoleCursorInfo(ownBuffer_, &shape);
    }
    setScreenUnseen(false);
    const bool blinking = std::any_of(next.grid->begin(), next.grid->end(), blinks);
    if (blinking_.exchange(blinking, std::memory_order_acq_rel) != blinking) arrivalWake_.signal();
}

void WindowsDisplay::showReading(const host::ShownScreen::Next& next) {
    Grid grid = *next.grid;
    if (shown_.reportWritten()) {
        readingRows_ = next.cursor.row;
    } else {
        host::ReadingGrid reading = host::readingGrid(host::readingLines(*next.grid, *readingPages_));
        grid = reading.grid;
        readingRows_ = reading.rows;
    }
    // Drawn whole when the buffer's content is unknown or the notice stood in for the screen.
    writeRows(grid, next.before ? host::changedRows(readingDrawn_, grid) : host::allRowsChanged());
    readingDrawn_ = grid;
    SetConsoleCursorPosition(ownBuffer_, COORD{0, 0});
    const CONSOLE_CURSOR_INFO shape{reader_.cursorSize, TRUE};
    SetConsoleCursorInfo(ownBuffer_, &shape);
    setScreenUnseen(false);
    const bool blinking = std::any_of(grid.begin(), grid.end(), blinks);
    if (blinking_.exchange(blinking, std::memory_order_acq_rel) != blinking) arrivalWake_.signal();
}

const Grid* WindowsDisplay::drawnGrid() const {
    const Grid* shown = shown_.lastGrid();
    return shown && readingPages_ ? &readingDrawn_ : shown;
}

void WindowsDisplay::turnBlink() {
    const Grid* drawn = drawnGrid();
    if (!valid(ownBuffer_) || restored_ || !drawn) return;
    blinkHidden_ = !blinkHidden_;
    host::ChangedRows rows;
    for (int row = 0; row < kScreenHeight; ++row)
        for (int column = 0; column < kScreenWidth; ++column)
            if (blinks((*drawn)[static_cast<std::size_t>(row * kScreenWidth + column)])) {
                host::RowSpan& span = rows.rows[static_cast<std::size_t>(row)];
                span.first = std::min(span.first, column);
                span.last = std::max(span.last, column);
            }
    writeRows(*drawn, rows);
}

void WindowsDisplay::writeRows(const Grid& grid, const host::ChangedRows& rows) {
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

void WindowsDisplay::showNotice(int columns, int rows, host::GridExtent needed) {
    DWORD written = 0;
    FillConsoleOutputCharacterW(ownBuffer_, L' ', kScreenWidth * kScreenHeight, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(ownBuffer_, 0x07, kScreenWidth * kScreenHeight, COORD{0, 0}, &written);
    SHORT row = 0;
    for (const std::string& line :
         host::sizeNoticeLines(columns, rows, needed, false, host::WindowWord::Window)) {
        // The notice's words are UTF-8, all of them in code page 437.
        std::wstring text;
        for (char code : console::cp437FromUtf8(line).value_or(line))
            text += static_cast<wchar_t>(console::kCp437ToUnicode[static_cast<std::uint8_t>(code)]);
        WriteConsoleOutputCharacterW(ownBuffer_, text.data(), static_cast<DWORD>(text.size()),
                                     COORD{0, row++}, &written);
    }
    // In the reading mode the cursor rests at row 1, column 1 on the notice too.
    const CONSOLE_CURSOR_INFO shape{reader_.cursorSize, readingPages_ ? TRUE : FALSE};
    SetConsoleCursorInfo(ownBuffer_, &shape);
    if (readingPages_) SetConsoleCursorPosition(ownBuffer_, COORD{0, 0});
}

void WindowsDisplay::setScreenUnseen(bool unseen) {
    if (screenUnseen_.exchange(unseen, std::memory_order_acq_rel) != unseen) arrivalWake_.signal();
}

void WindowsDisplay::putBack() {
    if (restored_) return;
    restored_ = true;
    if (valid(ownBuffer_)) {
        // The last screen (and the report over it) stays, in the reader's buffer at its window, with the
        // cursor where the program leaves it.
        const Grid* grid = drawnGrid();
        CursorPosition cursor = shown_.lastCursor();
        // In the reading mode what follows the program (the shell's prompt) starts below the text.
        if (readingPages_) cursor = CursorPosition{std::min(readingRows_ + 1, kScreenHeight), 1};
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (grid && GetConsoleScreenBufferInfo(reader_.buffer, &info)) {
            const int columns = std::min<int>(kScreenWidth, info.srWindow.Right - info.srWindow.Left + 1);
            const int rows = std::min<int>(kScreenHeight, info.srWindow.Bottom - info.srWindow.Top + 1);
            std::array<CHAR_INFO, kScreenWidth * kScreenHeight> cells{};
            for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = consoleCell((*grid)[i]);
            SMALL_RECT target{info.srWindow.Left, info.srWindow.Top,
                              static_cast<SHORT>(info.srWindow.Left + columns - 1),
                              static_cast<SHORT>(info.srWindow.Top + rows - 1)};
            WriteConsoleOutputW(reader_.buffer, cells.data(), COORD{kScreenWidth, kScreenHeight}, COORD{0, 0},
                                &target);
            // A window larger than the screen (Windows 10's default is 120 x 30): what the reader had
            // beyond column 80 and below row 25 goes, so the window shows the last screen alone.
            const int windowColumns = info.srWindow.Right - info.srWindow.Left + 1;
            const int windowRows = info.srWindow.Bottom - info.srWindow.Top + 1;
            for (int row = 0; row < windowRows; ++row) {
                const int from = row < rows ? kScreenWidth : 0;
                if (from >= windowColumns) continue;
                const COORD start{static_cast<SHORT>(info.srWindow.Left + from),
                                  static_cast<SHORT>(info.srWindow.Top + row)};
                const auto count = static_cast<DWORD>(windowColumns - from);
                DWORD written = 0;
                FillConsoleOutputCharacterW(reader_.buffer, L' ', count, start, &written);
                FillConsoleOutputAttribute(reader_.buffer, info.wAttributes, count, start, &written);
            }
            const COORD at{static_cast<SHORT>(info.srWindow.Left + std::clamp(cursor.column, 1, columns) - 1),
                           static_cast<SHORT>(info.srWindow.Top + std::clamp(cursor.row, 1, rows) - 1)};
            SetConsoleCursorPosition(reader_.buffer, at);
        }
    }
    // The reader's buffer shown again, then its colours, cursor, title and input mode.
    if (reader_.state) reader_.state->restore();
    if (valid(ownBuffer_)) {
        reader_.api->setOwnBuffer(INVALID_HANDLE_VALUE);
        CloseHandle(ownBuffer_);
        ownBuffer_ = INVALID_HANDLE_VALUE;
    }
}

}  // namespace brumeda::windows
