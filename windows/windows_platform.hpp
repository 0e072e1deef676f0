// The console on a Windows console: the standard streams, a printer file, the control handler and the
// crash filter, composed with its two sides: the display (windows_display: the grid on a screen buffer of
// the program's own, the reader's console put back on every way out) and the arrival (windows_arrival:
// the console's key records and the ticks on a thread of their own).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/keyboard.hpp"
#include "console/platform.hpp"
#include "windows/wake_event.hpp"
#include "windows/windows_arrival.hpp"
#include "windows/windows_display.hpp"

namespace brumeda::windows {

using console::ArrivalSignal;

class WindowsPlatform final : public console::Platform {
public:
    // Takes the console's facts, switches its input modes and installs the control handler and the crash
    // filter. One platform per process.
    // `pagesPerChapter` heads the pages of the reading mode (BRUMEDA_LECTURA), where each screen is shown
    // as its reading text (host/reading_text.hpp).
    static WindowsPlatform& open(std::vector<int> pagesPerChapter = {});
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    // Platform
    bool standardInputIsConsole() override { return standardInputIsConsole_; }
    bool standardOutputIsConsole() override { return standardOutputIsConsole_; }
    bool hasKeyboard() override { return valid(reader_.input); }
    CursorPosition systemCursor() override { return systemCursor_; }
    console::PrinterSink* printer() override { return printer_.get(); }
    void attachScreen(const TextScreen& screen) override { screen_ = &screen; }
    void startArrival(Keyboard& keyboard) override { arrival_.start(keyboard); }
    void stopArrival() override { arrival_.stop(); }
    void waitBegins(std::optional<std::uint32_t> ticks) override { arrival_.waitBegins(ticks); }
    void waitEnds() override { arrival_.waitEnds(); }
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
    // In a console of the program's own, the last screen stays until a key (or the close button).
    void keepLastScreenIfConsoleOfItsOwn();
    static LONG WINAPI onCrash(EXCEPTION_POINTERS* exception);

    // Start-up facts.
    ReaderConsole reader_;
    HANDLE standardInput_ = INVALID_HANDLE_VALUE;
    HANDLE standardOutput_ = INVALID_HANDLE_VALUE;
    bool standardInputIsConsole_ = false;
    bool standardOutputIsConsole_ = false;
    CursorPosition systemCursor_{1, 1};
    std::unique_ptr<console::PrinterSink> printer_;
    const TextScreen* screen_ = nullptr;

    // Redirected standard input, a buffer at a time (script side).
    std::uint8_t redirectedInput_[4096];
    DWORD redirectedLength_ = 0;
    DWORD redirectedNext_ = 0;

    // Wakes the arrival side: a request from the script side, a change the display posts, a stop.
    WakeEvent arrivalWake_;
    WindowsDisplay display_{reader_, arrivalWake_};
    WindowsArrival arrival_{reader_, display_, arrivalWake_};
};

}  // namespace brumeda::windows
