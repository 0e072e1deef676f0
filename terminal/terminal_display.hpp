// The display side of the terminal platform: the terminal's output under one lock (the session's
// changes, the renderer, the size notice, a report written over the screen, the undo at the end), and the
// facts the arrival side reads or posts without waiting for that lock: whether the reader sees the
// screen, a resize, late answers that change how to draw, a pending termination, a stop or continuation.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.hpp"
#include "host/shown_screen.hpp"
#include "host/window_fit.hpp"
#include "terminal/console_device.hpp"
#include "terminal/linux_console.hpp"
#include "terminal/pipe.hpp"
#include "terminal/renderer.hpp"
#include "terminal/terminal_session.hpp"

namespace brumeda::terminal {

using console::TextScreen;
using host::GridExtent;

class TerminalDisplay {
public:
    // A terminal that takes nothing for this long at a stop is taken as not reading.
    static constexpr int kStalledTerminalMs = 500;

    // `device` is the console's terminal, set once it is open; `arrivalWake` wakes the arrival side when
    // the screen goes out of sight or comes back.
    TerminalDisplay(const ConsoleDevice& device, Pipe& arrivalWake)
        : device_(device), arrivalWake_(arrivalWake) {}

    // The terminal put back from a signal handler or the arrival side's last resort. Async-signal-safe.
    static void restoreInEmergency();

    // Runs before a drawing first waits for the terminal to take more: the script side is then no longer
    // the one reading it.
    void beforeWaitingForTerminal(std::function<void()> handOver) { handOver_ = std::move(handOver); }

    // The open terminal's session of changes and how to draw on it; `mayRepeat`: whether an answer that
    // comes late may still turn REP on.
    void attach(std::unique_ptr<TerminalSession> session, RenderOptions options, bool mayRepeat = false);
    // From now on each screen is written whole as its reading text (host/reading_text.hpp), with these
    // page counts for the headings, instead of being rendered cell by cell. Before the first drawing.
    void readInReadingMode(std::vector<int> pagesPerChapter) { readingPages_ = std::move(pagesPerChapter); }

    // Script side.
    // Draws `screen`, or the size notice when the window is too small; nothing when neither the screen's
    // revision nor the display changed since the last drawing.
    void present(const TextScreen& screen);
    void bell();
    // Text written on the terminal, over the screen (an error report): from the grid's cursor on, in the
    // terminal's own colours. From then on the terminal no longer shows the grid alone: nothing is drawn.
    // It is written over the notice too: its key must be able to end it.
    void writeText(std::string_view utf8);
    // The last drawing (with the cursor at the logical one when `cursorAtLogical`) and the undo of every
    // change in one write; then the terminal is as it was found. At the normal end the terminal is waited
    // for as long as it takes, until a signal comes; the arrival side must be stopped.
    void restore(const TextScreen* screen, bool cursorAtLogical);
    // Whether text was written over the screen.
    bool textWritten() const { return shown_.reportWritten(); }

    // Either side.
    // The window's size, read in one place; whether it differs from the last read.
    bool readWindowSize();
    // Non-zero once a termination signal came: drawings that wait for the terminal give way.
    int terminationSignal() const { return terminationSignal_.load(std::memory_order_acquire); }

    // Arrival side: facts posted for the next drawing, never waiting for it.
    void resized() { resizePending_.store(true, std::memory_order_release); }
    void kittyFlagsAnsweredLate() { kittyFlagsWanted_.store(true, std::memory_order_release); }
    void trueColourAnsweredLate() { trueColourWanted_.store(true, std::memory_order_release); }
    // The terminal named itself late as one that repeats: REP from the next drawing on, which need not
    // come sooner (nothing shown changes).
    void repeatAnsweredLate() { repeatWanted_.store(true, std::memory_order_release); }
    // Whether the reader cannot see the screen (the size notice stands in for it, or another virtual
    // console is in front): one fact, stated by the drawings and the console's switches. Keys are
    // dropped and the tick clock stands still while it holds.
    bool screenUnseen() const {
        return screenUnseen_.load(std::memory_order_acquire) || console_switches::away();
    }
    // The first termination signal: a drawing waiting for the terminal ends at once. False after the first.
    bool terminate(int signal);
    // A stop is coming: a drawing waiting for a terminal that reads nothing lets it have the terminal.
    void giveWayToStop() { drawingInterrupt_.signal(); }
    // A stop (the terminal put back, the process stopped, then the terminal taken again) or a
    // continuation. False while a drawing holds the terminal: it is tried again later.
    bool tryJobControl(bool stopping);
    // Why its own pipe could not be made; 0 when it was.
    int pipeError() const { return drawingInterrupt_.error(); }

private:
    enum class Drawing { Present, Last, LastAtLogical };
    // Under mutex_.
    // Adds to output_ what the shown screen says the terminal needs for `screen`: nothing, the size notice
    // or the changes; at the end, the last drawing (with the cursor at the logical one for LastAtLogical).
    void draw(const TextScreen& screen, Drawing drawing);
    // The jobs of a drawing, in order.
    void followResize();
    void applyDrawingModes() { session_->apply(TerminalChange::DrawingModes, output_); }
    void pushLateKittyFlags();
    void takeLateTrueColour();
    void takeLateRepeat();
    host::WindowSize windowSize() const;
    // The reading text of `frame`, unless the terminal shows it already.
    void drawReading(const Frame& frame);
    // The terminal's content is not what was last drawn: the next drawing is whole.
    void invalidateDrawing();
    void setScreenUnseen(bool unseen);
    void write(std::string_view bytes);
    // output_ written; a new reading screen's cleared terminal first, left a moment (a termination ends
    // the wait).
    void writeOutput();
    // How long the last drawing and the undo bytes wait for the terminal.
    WriteWait endingWait();
    // Stops the process, unless a continuation came last of the job-control signals meanwhile.
    void stopUnlessContinuedMeanwhile();

    const ConsoleDevice& device_;
    Pipe& arrivalWake_;
    std::function<void()> handOver_;

    // The terminal's output: script side, or the arrival side for a stop or a continuation, which never
    // waits for it.
    std::mutex mutex_;
    std::unique_ptr<TerminalSession> session_;
    RenderOptions renderOptions_;
    Renderer renderer_{RenderOptions{}};
    std::string output_;
    // The terminal's content is unknown (after a stop, or a drawing cut short): the next drawing is whole.
    bool redrawNeeded_ = false;
    // What the terminal shows: the screen's revision and frame, the notice, or a report written over it.
    // The terminal's cursor stays hidden while the program runs.
    host::ShownScreen shown_{host::ProgramCursor::HiddenUntilTheEnd};
    // The reading mode's page counts, and the lines the terminal shows in it.
    std::optional<std::vector<int>> readingPages_;
    std::optional<std::vector<std::string>> readingShown_;
    // Where in output_ a new reading screen's cleared terminal ends, for the pause before its text.
    std::optional<std::size_t> readingBlankEnds_;

    // Rows in the high half, columns in the low; 0 until read.
    std::atomic<std::uint32_t> windowSize_{0};
    std::atomic<bool> resizePending_{false};
    std::atomic<bool> kittyFlagsWanted_{false};
    std::atomic<bool> trueColourWanted_{false};
    std::atomic<bool> repeatWanted_{false};
    bool mayRepeat_ = false;
    std::atomic<bool> screenUnseen_{false};
    std::atomic<int> terminationSignal_{0};
    // Readable while a termination is pending (never read then, so it stays readable) or a stop waits for
    // the terminal's lock: a drawing waiting for a terminal that reads nothing gives way.
    Pipe drawingInterrupt_;
};

}  // namespace brumeda::terminal
