/*
 * Emulates a terminal through libvterm and turns its cells into plain values that tests can
 * compare. The constructor creates the terminal, hooks up the cursor callback, resets the screen,
 * loads the palette and erases once more. After that, bytes go in through feed, and cell and the
 * cursor position getters ask libvterm for the current state. Cursor visibility takes another
 * path: libvterm reports changes to termProp, which writes them straight into the object.
 */
#include "terminal/tests/vterm_screen.hpp"

#include <vterm.h>

#include <stdexcept>

#include "console/cell_attribute.hpp"

namespace brumeda::terminal::testing {

using namespace console;

namespace {

VTermColor rgbColour(std::uint32_t rgb) {
    VTermColor colour;
    vterm_color_rgb(&colour, static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb));
    return colour;
}

}  // namespace

void loadPcPalette(VTermState* state, std::uint32_t defaultForeground, std::uint32_t defaultBackground) {
    const VTermColor foreground = rgbColour(defaultForeground);
    const VTermColor background = rgbColour(defaultBackground);
    vterm_state_set_default_colors(state, &foreground, &background);
    for (int ansi = 0; ansi < 16; ++ansi) {
        // The loop counts ANSI slots; ansiColourIndex turns each into its place in kPaletteRgb.
        const VTermColor colour = rgbColour(kPaletteRgb[ansiColourIndex(ansi)]);
        vterm_state_set_palette_color(state, ansi, &colour);
    }
}

namespace {

// Takes the colour by value because the conversion overwrites it in place; red 0x12, green 0x34
// and blue 0x56 come back as 0x123456.
std::uint32_t rgbOf(const VTermScreen* screen, VTermColor colour) {
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) | colour.rgb.blue;
}

int indexOf(const VTermColor& colour) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
}

int termProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
    return 1;
}

// The entries are positional, with termProp in the settermprop slot. libvterm keeps the pointer,
// so the table must outlive the screens using it.
const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, termProp, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

VtermScreen::VtermScreen(int rows, int columns)
    : terminal_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
    if (terminal_ == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    // Set before the reset so that property changes made by it reach cursorVisible_. libvterm
    // keeps that address, so the object must not move.
    vterm_screen_set_callbacks(screen_, &kCallbacks, &cursorVisible_);
    vterm_screen_reset(screen_, 1);
    loadPcPalette(vterm_obtain_state(terminal_), kDefaultForeground, kDefaultBackground);
    // Cells erased by the reset carry the old defaults: erase again with the new ones.
    feed("\x1b[0m\x1b[2J\x1b[H");
}

// Also frees the screen and state obtained from the terminal.
VtermScreen::~VtermScreen() { vterm_free(terminal_); }

void VtermScreen::feed(std::string_view bytes) { vterm_input_write(terminal_, bytes.data(), bytes.size()); }

VtermScreen::CellView VtermScreen::cell(int row, int column) const {
    VTermScreenCell cell{};
    // Callers count from 1 and libvterm from 0, so cell(1, 1) reads position {0, 0}.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    CellView view{};
    // Only the first code point is kept; combining marks after it are dropped.
    view.character = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    view.foreground = rgbOf(screen_, cell.fg);
    view.background = rgbOf(screen_, cell.bg);
    view.foregroundIndex = indexOf(cell.fg);
    view.backgroundIndex = indexOf(cell.bg);
    view.blink = cell.attrs.blink != 0;
    view.otherAttributes = cell.attrs.bold || cell.attrs.underline || cell.attrs.italic ||
                           cell.attrs.reverse || cell.attrs.strike;
    return view;
}

int VtermScreen::cursorRow() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return position.row + 1;
}

int VtermScreen::cursorColumn() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return position.col + 1;
}

}  // namespace brumeda::terminal::testing
