/*
 * Decides what a back end must draw to bring its window up to date: nothing, a notice that the
 * window is too small, or the changed rows and cursor. Text over the screen silences everything,
 * and a report, once begun, takes the place of the program's screen. Each candidate is built in
 * the spare of two frames and compared with the one last drawn; the two swap roles only when rows
 * are handed out.
 */
#include "host/shown_screen.hpp"

#include "console/text_screen.hpp"

namespace brumeda::host {

namespace {

CursorPosition cursorOf(const TextScreen& screen) { return {screen.cursorRow(), screen.cursorColumn()}; }

}  // namespace

ShownScreen::Next ShownScreen::next(const TextScreen* screen, WindowSize window) {
    if (textOver_) return {};
    if (report_) return draw(build(report_->grid(), report_->cursor(), false), false, window);
    if (!screen || !screen->touched()) return {};
    const bool shown = whole_ || notice_;
    // A resize alone gets past this test, since the new window may no longer fit the screen, or
    // may now fit one that had only a notice.
    if (shown && revision_.current(*screen) && window_ == window) return {};
    revision_.shown(*screen);
    return draw(
        buildScreen(*screen, cursorOf(*screen), cursor_ == ProgramCursor::Shown && screen->cursorShown()),
        true, window);
}

ShownScreen::Next ShownScreen::last(const TextScreen* screen, bool cursorAtLogical, WindowSize window) {
    if (textOver_) return {};
    if (report_) return draw(build(report_->grid(), report_->cursor(), true), false, window);
    if (!screen || !screen->touched()) return {};
    revision_.shown(*screen);
    // Unless the logical position is asked for, the cursor stays where it was last drawn; without
    // a whole frame drawn there is no such place to keep.
    const CursorPosition cursor = cursorAtLogical || !whole_ ? cursorOf(*screen) : lastCursor_;
    return draw(buildScreen(*screen, cursor, cursor_ == ProgramCursor::Shown || cursorAtLogical), true,
                window);
}

void ShownScreen::writeReport(std::string_view bytes, const TextScreen* screen, CursorPosition startCursor) {
    // Only the first write takes the screen's cells and cursor as its base; later ones continue
    // from the report's own cursor.
    if (!report_) {
        if (screen && screen->touched())
            report_.emplace(screen->grid(), cursorOf(*screen));
        else
            report_.emplace(console::Grid{}, startCursor);
    }
    report_->write(bytes);
}

void ShownScreen::forget() {
    // With no whole frame and no notice, the next call skips the revision test and gives all rows.
    whole_ = false;
    notice_.reset();
}

const Frame& ShownScreen::build(const console::Grid& grid, CursorPosition cursor, bool cursorShown) {
    Frame& frame = frames_[1 - latest_];
    frame.cells = grid;
    frame.cursorRow = cursor.row;
    frame.cursorColumn = cursor.column;
    frame.clearCount = 0;
    frame.clearAttribute = 0x07;
    frame.touched = true;
    frame.cursorShown = cursorShown;
    return frame;
}

const Frame& ShownScreen::buildScreen(const TextScreen& screen, CursorPosition cursor, bool cursorShown) {
    // The same spare frame that build fills, so the clear fields must be set after it has reset
    // them.
    Frame& frame = frames_[1 - latest_];
    build(screen.grid(), cursor, cursorShown);
    frame.clearCount = screen.clearCount();
    frame.clearAttribute = screen.clearAttribute();
    return frame;
}

ShownScreen::Next ShownScreen::draw(const Frame& frame, bool mustFit, WindowSize window) {
    const CursorPosition cursor{frame.cursorRow, frame.cursorColumn};
    window_ = window;
    Next next;
    if (mustFit) {
        const GridExtent needed =
            shownExtent(frame.cells, frame.cursorShown ? std::optional(cursor) : std::nullopt);
        if (!fitsWindow(needed, window.columns, window.rows)) {
            // The notice says what is needed and what the window has: it is written again when either
            // changes.
            whole_ = false;
            lastCursor_ = cursor;
            if (notice_ && notice_->needed == needed && notice_->window == window) return next;
            notice_ = Notice{needed, window};
            next.kind = Next::Kind::Notice;
            next.needed = needed;
            return next;
        }
    }
    // From here whole_ still tells of the previous draw: after a notice it is false, so there is
    // no frame to compare with and all rows go out.
    notice_.reset();
    const Frame* before = whole_ ? &frames_[latest_] : nullptr;
    next.kind = Next::Kind::Rows;
    next.rows = before ? changedRows(before->cells, frame.cells) : allRowsChanged();
    next.cursorChanged = !before || cursor.row != before->cursorRow ||
                         cursor.column != before->cursorColumn || frame.cursorShown != before->cursorShown;
    lastCursor_ = cursor;
    // The next build overwrites the frame that `before` points to, so the result must be used
    // before then.
    latest_ = 1 - latest_;
    whole_ = true;
    next.frame = &frame;
    next.before = before;
    next.grid = &frame.cells;
    next.cursor = cursor;
    next.cursorShown = frame.cursorShown;
    return next;
}

}  // namespace brumeda::host
