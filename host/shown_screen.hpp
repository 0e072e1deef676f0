// What a display shows, and what it must do next: the screen, or a report written over it once there is
// one; the screen's revision it last showed; the last frame it drew (cells, cursor, last clear) and the
// one before, which a display that diffs whole frames draws from; and whether the size notice stands in
// for the screen. A display asks next() at every present and does what it says: nothing, the notice, or
// these rows and the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "console/grid.hpp"
#include "host/frame.hpp"
#include "host/report_text.hpp"
#include "host/window_fit.hpp"

namespace brumeda::host {

using console::CursorPosition;

// A window's size in cells; 0 for a window that does not say (or a display that fits itself to the
// screen), which shows everything.
struct WindowSize {
    int columns = 0;
    int rows = 0;
    friend bool operator==(WindowSize, WindowSize) = default;
};

// Whether a display shows the program's cursor while the program runs (a window's own cursor), or keeps
// its cursor hidden until the end and shows it at the logical one only if the end asks so (a terminal,
// whose cursor is wherever the last drawing left it). A hidden cursor counts for nothing in the window's
// fit.
enum class ProgramCursor { Shown, HiddenUntilTheEnd };

class ShownScreen {
public:
    explicit ShownScreen(ProgramCursor cursor = ProgramCursor::Shown) : cursor_(cursor) {}

    struct Next {
        enum class Kind { Nothing, Notice, Rows };
        Kind kind = Kind::Nothing;
        // Rows: the changed columns of each row of `grid`, and the cursor; `cursorChanged` when the cursor
        // (its place or whether it shows) is not what the display shows.
        ChangedRows rows{};
        const console::Grid* grid = nullptr;
        // The frame to show (its cells are `grid`) and the one the display shows now, null when it shows
        // nothing of the grid (nothing drawn yet, the notice, its content unknown).
        const Frame* frame = nullptr;
        const Frame* before = nullptr;
        CursorPosition cursor{1, 1};
        bool cursorShown = false;
        bool cursorChanged = false;
        // Notice: what the screen needs, which the window lacks.
        GridExtent needed{};
        // Whether the display has anything to do at all: a notice, a changed row or the cursor.
        bool anything() const {
            return kind == Kind::Notice || (kind == Kind::Rows && (rows.any() || cursorChanged));
        }
    };

    // What to do to show `screen` (null: none yet) in `window`, taken as done. Nothing when the screen's
    // revision, the window and the display are what was last shown; once a report is written, the report
    // (whatever the window: its key must be able to end it) with the cursor hidden.
    Next next(const TextScreen* screen, WindowSize window);
    // The last drawing at the end: the report, or `screen` with its cursor at the logical one when
    // `cursorAtLogical`, else where the last drawing left it; the cursor shows. Nothing for a screen never
    // drawn on, or none.
    Next last(const TextScreen* screen, bool cursorAtLogical, WindowSize window);

    // Report text (code page 437) written over the last screen as a console shows it: from `screen`'s
    // grid and cursor, or an empty grid at `startCursor` for a screen never drawn on.
    void writeReport(std::string_view bytes, const TextScreen* screen, CursorPosition startCursor);
    // The display wrote a report over what it shows by its own means (a terminal, as text): from then on
    // it shows no grid, and next() and last() say nothing. The report stands over the notice too: the
    // reader sees it.
    void textWrittenOver() {
        textOver_ = true;
        notice_.reset();
    }
    bool reportWritten() const { return report_.has_value() || textOver_; }

    // The display's content is unknown (a new buffer, one resized): the next drawing is whole.
    void forget();
    // Whether the notice stands in for the screen: the reader cannot see it.
    bool unseen() const { return notice_.has_value(); }
    // The grid the display shows; null while it shows none (nothing drawn yet, the notice, its content
    // unknown).
    const console::Grid* lastGrid() const { return whole_ ? &frames_[latest_].cells : nullptr; }
    // The cursor of what was last shown: the grid drawn, or the screen the notice stands in for.
    CursorPosition lastCursor() const { return lastCursor_; }

private:
    struct Notice {
        GridExtent needed;
        WindowSize window;
    };
    // The frame to show, built in the slot the frame shown does not hold: a grid with no clear (a
    // report's), or the screen's with its last clear.
    const Frame& build(const console::Grid& grid, CursorPosition cursor, bool cursorShown);
    const Frame& buildScreen(const TextScreen& screen, CursorPosition cursor, bool cursorShown);
    // Shows `frame`, the one just built.
    Next draw(const Frame& frame, bool mustFit, WindowSize window);

    ProgramCursor cursor_;
    std::optional<ReportText> report_;
    bool textOver_ = false;
    ShownRevision revision_;
    std::optional<WindowSize> window_;
    std::array<Frame, 2> frames_{};
    std::size_t latest_ = 0;
    CursorPosition lastCursor_{1, 1};
    bool whole_ = false;
    std::optional<Notice> notice_;
};

}  // namespace brumeda::host
