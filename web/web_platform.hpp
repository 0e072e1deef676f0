// The console in a web page: the grid handed to the page's script in one call per completed screen, with
// the rows that changed and the palette given at start as the glyphs are; the browser's key events through
// BrowserKeyboard, ticks from performance.now() with one timer for the tick that ends a timed wait,
// printer echo collected by the page. The script side gives the browser back its event loop whenever it
// waits (asynchronous suspension), and key events run the arrival side to completion between two
// statements. Built with emscripten only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "console/platform.hpp"
#include "host/shown_screen.hpp"
#include "host/tick_schedule.hpp"
#include "web/browser_keyboard.hpp"

namespace brumeda::web {

using console::ArrivalSignal;
using console::CursorPosition;
using console::Keyboard;
using console::TextScreen;

class WebPlatform final : public console::Platform {
public:
    WebPlatform();
    // The chapters' page counts, for the headings of the page's accessible copy (host/reading_text.hpp).
    void headPagesWith(std::span<const int> pagesPerChapter) { pagesPerChapter_ = pagesPerChapter; }

    // From the page: one key event, the page losing the keyboard, the tick timer.
    // Answers whether the key is one of the PC's.
    bool keyEvent(const BrowserKeyEvent& event);
    void keyboardLost();
    void timerFired();

    // Platform
    bool standardInputIsConsole() override { return true; }
    bool standardOutputIsConsole() override { return true; }
    bool hasKeyboard() override { return true; }
    CursorPosition systemCursor() override { return {1, 1}; }
    console::PrinterSink* printer() override { return &printer_; }
    void startArrival(Keyboard& keyboard) override { keyboard_ = &keyboard; }
    void stopArrival() override;
    void waitBegins(std::optional<std::uint32_t> ticks) override;
    void waitEnds() override;
    void idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) override;
    void present(const TextScreen& screen) override;
    void bell() override;
    bool readStandardInput(std::uint8_t&) override { return false; }
    void writeStandardOutput(std::string_view bytes) override;
    void pauseBeforeReportKey() override;
    [[noreturn]] void exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) override;

private:
    class PagePrinter final : public console::PrinterSink {
    public:
        std::uint16_t write(std::string_view bytes) override;
    };
    // Keys go to the console's keyboard while its arrival side runs, and nowhere once it stopped (the
    // synthesiser still follows them).
    template <typename Deliver>
    void arrive(Deliver deliver);
    // Resumes the script side if the arrival side moved on since `before`.
    void wakeIfMoved(std::uint32_t before);
    // Hands the page what `next` says changed, with the screen's reading text when rows changed.
    void show(const host::ShownScreen::Next& next);
    void setTimerForLastTick();
    std::span<const int> pagesPerChapter_;
    void stopTicks();

    Keyboard* keyboard_ = nullptr;
    bool arrivalStopped_ = false;
    BrowserKeyboard browserKeys_;
    PagePrinter printer_;
    host::TickSchedule ticks_;
    const TextScreen* screen_ = nullptr;
    // What the page shows: the screen, or the report over it once one is written.
    host::ShownScreen shown_;
};

}  // namespace brumeda::web
