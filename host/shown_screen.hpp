// What a display that draws the grid itself shows, and what it must do next: the screen, or a report
// written over it once there is one; the screen's revision it last showed; the last grid it drew with the
// cursor; and whether the size notice stands in for the screen. A display asks next() at every present
// and does what it says: nothing, the notice, or these rows and the cursor.
#pragma once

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

class ShownScreen {
public:
    struct Next {
        enum class Kind { Nothing, Notice, Rows };
        Kind kind = Kind::Nothing;
        // Rows: the changed columns of each row of `grid`, and the cursor; `cursorChanged` when the cursor
        // (its place or whether it shows) is not what the display shows.
        ChangedRows rows{};
        const console::Grid* grid = nullptr;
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
    bool reportWritten() const { return report_.has_value(); }

    // The display's content is unknown (a new buffer, one resized): the next drawing is whole.
    void forget();
    // Whether the notice stands in for the screen: the reader cannot see it.
    bool unseen() const { return notice_.has_value(); }
    // The grid the display shows and its cursor; null while it shows none (nothing drawn yet, the notice,
    // its content unknown).
    const console::Grid* lastGrid() const { return whole_ ? &last_ : nullptr; }
    CursorPosition lastCursor() const { return lastCursor_; }

private:
    struct Notice {
        GridExtent needed;
        WindowSize window;
    };
    Next draw(const console::Grid& grid, CursorPosition cursor, bool cursorShown, bool mustFit,
              WindowSize window);

    std::optional<ReportText> report_;
    ShownRevision revision_;
    std::optional<WindowSize> window_;
    console::Grid last_{};
    CursorPosition lastCursor_{1, 1};
    bool lastCursorShown_ = false;
    bool whole_ = false;
    std::optional<Notice> notice_;
};

}  // namespace brumeda::host
