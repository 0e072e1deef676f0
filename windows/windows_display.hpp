// The display side of the Windows platform: the program's own screen buffer under one lock (the changed
// rows, the cursor, blink, the size notice, a report written over the screen, the reader's console put
// back at the end), and the facts the arrival side reads without waiting for that lock: whether the reader
// sees the screen, whether some cell on it blinks.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "console/grid.hpp"
#include "console/text_screen.hpp"
#include "host/frame.hpp"
#include "host/shown_screen.hpp"
#include "windows/console_api.hpp"
#include "windows/console_state.hpp"
#include "windows/wake_event.hpp"

namespace brumeda::windows {

using console::CursorPosition;
using console::TextScreen;

inline bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The reader's console as the program found it, to be put back on every way out.
struct ReaderConsole {
    HANDLE input = INVALID_HANDLE_VALUE;   // CONIN$: the keyboard, whatever standard input is
    HANDLE buffer = INVALID_HANDLE_VALUE;  // CONOUT$ at start: the reader's screen buffer
    // The reader's cursor size, which the program's own buffer takes too.
    DWORD cursorSize = 25;
    // Every change to the console's state goes through here; made once the handles are open.
    std::unique_ptr<Win32ConsoleApi> api;
    std::optional<ConsoleState> state;
};

class WindowsDisplay {
public:
    // `reader` is filled once the console's facts are taken; `arrivalWake` wakes the arrival side when the
    // screen goes out of sight or comes back, or starts or stops blinking.
    WindowsDisplay(ReaderConsole& reader, WakeEvent& arrivalWake)
        : reader_(reader), arrivalWake_(arrivalWake) {}

    // From now on each screen is shown as its reading text (host/reading_text.hpp) from the top, with
    // these page counts for the headings, the cursor at row 1, column 1. Before the first drawing.
    void readInReadingMode(std::vector<int> pagesPerChapter) { readingPages_ = std::move(pagesPerChapter); }

    // Script side.
    // Draws what changed of `screen`, or the size notice when the window cannot show it; the report
    // instead once one was written.
    void present(const TextScreen& screen);
    // Report text (code page 437) written over the last screen as a console shows it, from `screen`'s
    // cursor on (or over an empty grid at `systemCursor` before any drawing).
    void writeReport(std::string_view bytes, const TextScreen* screen, CursorPosition systemCursor);
    // The last drawing (with the cursor at the logical one when `cursorAtLogical`), then the reader's
    // console put back. The arrival side must be stopped.
    void restore(const TextScreen* screen, bool cursorAtLogical);
    // After restore(): `line` on row 25 of the reader's window (its last row if shorter).
    void writeClosingLine(std::u16string_view line);
    // The reader's console put back from a control event's thread: a drawing in progress is given up to
    // `patienceMs` to finish.
    void restoreFromControlEvent(int patienceMs);
    // The same from the crash filter, never waiting.
    void restoreAfterCrash();

    // Arrival side.
    // Turns the blink of the blinking cells over, unless a drawing holds the display.
    void blink();
    // Whether the reader cannot see the screen (the size notice stands in for it).
    bool screenUnseen() const { return screenUnseen_.load(std::memory_order_acquire); }
    // Whether some cell the screen shows blinks.
    bool blinking() const { return blinking_.load(std::memory_order_acquire); }

private:
    // Under mutex_.
    // Makes the program's own buffer the active one, at the first drawing.
    bool takeDisplay();
    // Does what `decide(window)` (a host::ShownScreen call) says for the window the console has: nothing,
    // the size notice, or the changed rows and the cursor.
    template <typename Decide>
    void show(Decide decide);
    // In the reading mode: the rows of `next` drawn as the reading text of its grid (a report as it is),
    // the cursor at row 1, column 1, where braille displays and review cursors start.
    void showReading(const host::ShownScreen::Next& next);
    // The grid the buffer shows: the screen's, or in the reading mode its reading text; null while it
    // shows none.
    const console::Grid* drawnGrid() const;
    void writeRows(const console::Grid& grid, const host::ChangedRows& rows);
    // Blinking cells (attribute bit 7) show their glyph half the time, drawn so by the program: the
    // console would take the bit for a bright background.
    void turnBlink();
    void showNotice(int columns, int rows, host::GridExtent needed);
    // The reader's console as it was, with the last screen shown in the reader's buffer; once.
    void putBack();
    void setScreenUnseen(bool unseen);

    ReaderConsole& reader_;
    WakeEvent& arrivalWake_;

    // Script side; a control event's thread, the crash filter and the arrival side's blink too.
    std::mutex mutex_;
    HANDLE ownBuffer_ = INVALID_HANDLE_VALUE;
    bool restored_ = false;
    host::ShownScreen shown_;
    bool blinkHidden_ = false;
    // The reading mode's page counts, none without the mode; the grid its text was last drawn as, and
    // the rows it took, for the cursor at the end.
    std::optional<std::vector<int>> readingPages_;
    console::Grid readingDrawn_{};
    int readingRows_ = 0;

    std::atomic<bool> screenUnseen_{false};
    std::atomic<bool> blinking_{false};
};

}  // namespace brumeda::windows
