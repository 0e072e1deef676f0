#include "host/shown_screen.hpp"

#include "console/text_screen.hpp"

namespace brumeda::host {

namespace {

CursorPosition cursorOf(const TextScreen& screen) { return {screen.cursorRow(), screen.cursorColumn()}; }

}  // namespace

ShownScreen::Next ShownScreen::next(const TextScreen* screen, WindowSize window) {
    if (report_) return draw(report_->grid(), report_->cursor(), false, false, window);
    if (!screen || !screen->touched()) return {};
    const bool shown = whole_ || notice_;
    if (shown && revision_.current(*screen) && window_ == window) return {};
    revision_.shown(*screen);
    return draw(screen->grid(), cursorOf(*screen), screen->cursorShown(), true, window);
}

ShownScreen::Next ShownScreen::last(const TextScreen* screen, bool cursorAtLogical, WindowSize window) {
    if (report_) return draw(report_->grid(), report_->cursor(), true, false, window);
    if (!screen || !screen->touched()) return {};
    revision_.shown(*screen);
    const CursorPosition cursor = cursorAtLogical || !whole_ ? cursorOf(*screen) : lastCursor_;
    return draw(screen->grid(), cursor, true, true, window);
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

ShownScreen::Next ShownScreen::draw(const console::Grid& grid, CursorPosition cursor, bool cursorShown,
                                    bool mustFit, WindowSize window) {
    window_ = window;
    Next next;
    if (mustFit) {
        const GridExtent needed = shownExtent(grid, cursorShown ? std::optional(cursor) : std::nullopt);
        if (!fitsWindow(needed, window.columns, window.rows)) {
            // The notice says what is needed and what the window has: it is written again when either
            // changes.
            whole_ = false;
            if (notice_ && notice_->needed == needed && notice_->window == window) return next;
            notice_ = Notice{needed, window};
            next.kind = Next::Kind::Notice;
            next.needed = needed;
            return next;
        }
    }
    notice_.reset();
    next.kind = Next::Kind::Rows;
    next.rows = whole_ ? changedRows(last_, grid) : allRowsChanged();
    next.cursorChanged = !whole_ || cursor.row != lastCursor_.row || cursor.column != lastCursor_.column ||
                         cursorShown != lastCursorShown_;
    last_ = grid;
    lastCursor_ = cursor;
    lastCursorShown_ = cursorShown;
    whole_ = true;
    next.grid = &last_;
    next.cursor = cursor;
    next.cursorShown = cursorShown;
    return next;
}

}  // namespace brumeda::host
