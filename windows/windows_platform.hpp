// The console on a Windows console: the grid drawn on a screen buffer of the program's own (80 x 25, the
// PC's palette), keys read as the console's key records on an arrival thread that sleeps on the console
// input until the next tick is due, the standard streams, a printer file, and the reader's console put
// back on every way out (the end, a report, a control event, a crash): modes, cursor and active buffer,
// with the last screen copied into the reader's own buffer.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/keyboard.hpp"
#include "console/platform.hpp"
#include "host/frame.hpp"
#include "host/report_text.hpp"
#include "host/tick_request.hpp"
#include "host/window_fit.hpp"
#include "windows/key_record.hpp"

namespace brumeda::windows {

using console::ArrivalSignal;
using console::CursorPosition;
using console::Keyboard;
using console::TextScreen;

class WindowsPlatform final : public console::Platform {
public:
    // Takes the console's facts, switches its input modes and installs the control handler and the crash
    // filter. One platform per process. `pagesPerChapter` heads the pages of the reading mode
    // (BRUMEDA_LECTURA), where each screen is shown as its reading text (host/reading_text.hpp).
    static WindowsPlatform& open(std::vector<int> pagesPerChapter = {});
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    // Platform
    bool standardInputIsConsole() override { return standardInputIsConsole_; }
    bool standardOutputIsConsole() override { return standardOutputIsConsole_; }
    bool hasKeyboard() override { return input_ != INVALID_HANDLE_VALUE; }
    CursorPosition systemCursor() override { return systemCursor_; }
    console::PrinterSink* printer() override { return printer_.get(); }
    void attachScreen(const TextScreen& screen) override { screen_ = &screen; }
    void startArrival(Keyboard& keyboard) override;
    void stopArrival() override;
    void waitBegins(std::optional<std::uint32_t> ticks) override;
    void waitEnds() override;
    void idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) override;
    void present(const TextScreen& screen) override;
    void bell() override;
    bool readStandardInput(std::uint8_t& byte) override;
    void writeStandardOutput(std::string_view bytes) override;
    void pauseBeforeReportKey() override;
    [[noreturn]] void exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) override;

private:
    WindowsPlatform();
    static BOOL WINAPI onControlEvent(DWORD event);
    static LONG WINAPI onCrash(EXCEPTION_POINTERS* exception);

    // Display side, under displayMutex_.
    // Makes the program's own buffer the active one, at the first drawing.
    bool takeDisplayLocked();
    // The grid a screen is shown as: itself, or in the reading mode its reading text, whose rows are
    // kept for the cursor at the end.
    console::Grid shownGridLocked(const console::Grid& screen);
    // Draws what changed of `grid` and the cursor (at row 1, column 1 in the reading mode), or the size
    // notice when the window cannot show it.
    void drawLocked(const console::Grid& grid, CursorPosition cursor, bool cursorShown);
    void writeRows(const console::Grid& grid, const host::ChangedRows& rows);
    // Blinking cells (attribute bit 7) show their glyph half the time, drawn so by the program: the
    // console would take the bit for a bright background.
    void blinkLocked();
    void showNoticeLocked(int columns, int rows, host::GridExtent needed);
    // The reader's console as it was, with the last screen shown in the reader's buffer; once.
    void restoreLocked();
    void setScreenUnseen(bool unseen);

    // Arrival side.
    void arrivalLoop();
    void readRecords(host::KeySink& sink);
    void followScreenUnseen(std::uint64_t nowMicros);

    // Start-up facts.
    HANDLE input_ = INVALID_HANDLE_VALUE;         // CONIN$: the keyboard, whatever standard input is
    HANDLE readerBuffer_ = INVALID_HANDLE_VALUE;  // CONOUT$ at start: the reader's screen buffer
    HANDLE standardInput_ = INVALID_HANDLE_VALUE;
    HANDLE standardOutput_ = INVALID_HANDLE_VALUE;
    bool standardInputIsConsole_ = false;
    bool standardOutputIsConsole_ = false;
    DWORD savedInputMode_ = 0;
    bool inputModeSaved_ = false;
    CONSOLE_CURSOR_INFO readerCursorShape_{25, TRUE};
    CursorPosition systemCursor_{1, 1};
    std::unique_ptr<console::PrinterSink> printer_;
    // The reading mode's page counts; none without the mode.
    std::optional<std::vector<int>> readingPages_;

    // The display, guarded by displayMutex_ (script side; a control event's thread and the crash filter
    // at the end).
    std::mutex displayMutex_;
    HANDLE ownBuffer_ = INVALID_HANDLE_VALUE;
    bool restored_ = false;
    console::Grid drawn_{};
    bool drawnWhole_ = false;
    CursorPosition drawnCursor_{1, 1};
    host::ShownRevision shown_;
    std::optional<host::ReportText> report_;
    bool noticeShown_ = false;
    host::GridExtent noticeFor_{};
    bool blinkHidden_ = false;
    int readingRows_ = 0;  // the rows the reading text last shown takes
    std::uint8_t redirectedInput_[4096];
    DWORD redirectedLength_ = 0;
    DWORD redirectedNext_ = 0;

    // Between the two sides.
    const TextScreen* screen_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    std::thread arrival_;
    HANDLE wake_ = nullptr;  // an event: the arrival side has a request, or must stop
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> screenUnseen_{false};
    // Some cell the screen shows blinks: the arrival side wakes to turn the blink over.
    std::atomic<bool> blinking_{false};
    host::TickRequest tickRequest_;  // a timed wait's ticks, posted by the script side

    // Arrival side only.
    KeyRecordInput keys_;
    host::TickSchedule ticks_;
    bool arrivalSawUnseen_ = false;
    std::optional<std::uint64_t> nextBlinkMicros_;
};

}  // namespace brumeda::windows
