#include "host/shown_screen.hpp"

#include "console/text_screen.hpp"

namespace brumeda::host {

namespace {

CursorPosition cursorOf(const TextScreen& screen) { return {screen.cursorRow(), screen.cursorColumn()}; }

}  // namespace

ShownScreen::Next ShownScreen::next(const TextScreen* screen, WindowSize window) {
    if (textOver_) return {};
    if (report_) {
        reportFrame(report_->cursor(), false);
        return draw(false, window);
    }
    if (!screen || !screen->touched()) return {};
    const bool shown = whole_ || notice_;
    if (shown && revision_.current(*screen) && window_ == window) return {};
    revision_.shown(*screen);
    Frame& frame = spare();
    frame = frameOf(*screen);
    frame.cursorShown = cursor_ == ProgramCursor::Shown && frame.cursorShown;
    return draw(true, window);
}

ShownScreen::Next ShownScreen::last(const TextScreen* screen, bool cursorAtLogical, WindowSize window) {
    if (textOver_) return {};
    if (report_) {
        reportFrame(report_->cursor(), true);
        return draw(false, window);
    }
    if (!screen || !screen->touched()) return {};
    revision_.shown(*screen);
    const CursorPosition cursor = cursorAtLogical || !whole_ ? cursorOf(*screen) : lastCursor_;
    Frame& frame = spare();
    frame = frameOf(*screen);
    frame.cursorRow = cursor.row;
    frame.cursorColumn = cursor.column;
    frame.cursorShown = cursor_ == ProgramCursor::Shown || cursorAtLogical;
    return draw(true, window);
}

void ShownScreen::writeReport(std::string_view bytes, const TextScreen* screen, CursorPosition startCursor) {
    if (!report_) {
        if (screen && screen->touched())
            report_.emplace(screen->grid(), cursorOf(*screen));
        else
            report_.emplace(console::Grid{}, startCursor);
    }
    report_->write(bytes);
}

void ShownScreen::forget() {
    whole_ = false;
    notice_.reset();
}

void ShownScreen::reportFrame(CursorPosition cursor, bool cursorShown) {
    Frame& frame = spare();
    frame.cells = report_->grid();
    frame.cursorRow = cursor.row;
    frame.cursorColumn = cursor.column;
    frame.clearCount = 0;
    frame.clearAttribute = 0x07;
    frame.touched = true;
    frame.cursorShown = cursorShown;
}

ShownScreen::Next ShownScreen::draw(bool mustFit, WindowSize window) {
    const Frame& frame = spare();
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
    notice_.reset();
    const Frame* before = whole_ ? &frames_[latest_] : nullptr;
    next.kind = Next::Kind::Rows;
    next.rows = before ? changedRows(before->cells, frame.cells) : allRowsChanged();
    next.cursorChanged = !before || cursor.row != before->cursorRow ||
                         cursor.column != before->cursorColumn || frame.cursorShown != before->cursorShown;
    lastCursor_ = cursor;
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
