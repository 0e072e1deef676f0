// What the console needs from the machine it runs on: the display, the keyboard's arrival side, the
// clock, the standard streams, a printer and the process exit. Each back end implements it (the terminal,
// the web page, the Windows console, and the scripted test platform); nothing else in the console does
// I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/arrival_signal.hpp"
#include "console/grid.hpp"

namespace brumeda::console {

class Keyboard;
class TextScreen;

// Where printer echo goes. A write answers 0, or the message code of the device error it met.
class PrinterSink {
public:
    virtual ~PrinterSink() = default;
    virtual std::uint16_t write(std::string_view bytes) = 0;
};

// How long the brief pause before an error report's key lasts.
inline constexpr int kReportPauseMillis = 300;

class Platform {
public:
    virtual ~Platform() = default;

    // Facts taken once at start.
    virtual bool standardInputIsConsole() = 0;
    virtual bool standardOutputIsConsole() = 0;
    // Whether there is a keyboard at all that could ever end a wait.
    virtual bool hasKeyboard() = 0;
    virtual CursorPosition systemCursor() = 0;
    // Null when the platform offers no printer.
    virtual PrinterSink* printer() = 0;

    // From now on the platform calls keyboard.onKeyBytes() (a key's bytes as one unit), onCharacterKey(),
    // setLocks() and onTick() as keys and ticks arrive, possibly from another thread. stopArrival() returns
    // once no further call can happen.
    virtual void startArrival(Keyboard& keyboard) = 0;
    virtual void stopArrival() = 0;

    // The console's screen, once it exists: a platform may show it before blocking on redirected input.
    virtual void attachScreen(const TextScreen& /*screen*/) {}

    // The keyboard's tick protocol. A wait for a key has begun: a timed one needs `ticks` clock ticks counted
    // from now, delivered through keyboard.onTick(); one without (nullopt) needs none, as only a key ends it.
    // A platform need not wake for any tick but the one that ends the wait.
    virtual void waitBegins(std::optional<std::uint32_t> ticks) = 0;
    // The wait has ended (a key or its last tick): no more ticks are needed.
    virtual void waitEnds() {}
    // The script side has nothing to do until `arrivals` moves past `seen`. The screen is shown first.
    // Keys that come while the script side works may reach the keyboard only at its next idle (the
    // terminal's platform reads them then): a key loop idles whenever a pass finds nothing.
    virtual void idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) = 0;

    // Shows the screen as it is now (the script side is about to wait, or to write a report).
    virtual void present(const TextScreen& screen) = 0;
    virtual void bell() = 0;

    // One byte of a redirected standard input; false at its end.
    virtual bool readStandardInput(std::uint8_t& byte) = 0;
    // Code page 437 bytes for the standard output: printed text when it is redirected, and error reports.
    virtual void writeStandardOutput(std::string_view bytes) = 0;
    // The brief pause before an error report waits for its key.
    virtual void pauseBeforeReportKey() = 0;

    // Restores the terminal and ends the process. With `cursorAtLogical` the screen is shown and the cursor
    // with it at the screen's logical cursor; otherwise the cursor stays where the last output left it.
    // `screen` is null when the console could not even be built.
    [[noreturn]] virtual void exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) = 0;
};

}  // namespace brumeda::console
