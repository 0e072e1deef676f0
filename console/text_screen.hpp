// The one 80 x 25 grid of code page 437 cells with its cursor and colours, and the four operations
// every screen is drawn with: clear, setColour, locate and print.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/cell_attribute.hpp"
#include "console/grid.hpp"

namespace brumeda::console {

// What the screen asks of the rest of the console.
class ScreenServices {
public:
    virtual ~ScreenServices() = default;
    [[noreturn]] virtual void raiseError(std::uint16_t code) = 0;
    // Printed text when standard output is redirected (code page 437, CR LF line ends).
    virtual void writeRedirected(std::string_view bytes) = 0;
    // Called only while printer echo is on.
    virtual void echoToPrinter(std::string_view bytes) = 0;
    virtual void bell() = 0;
};

class TextScreen {
public:
    // `start` is the system's cursor; on the last row the cursor moves up one row and the scrolling area
    // scrolls up by one at the first operation.
    TextScreen(ScreenServices& services, CursorPosition start, bool outputRedirected,
               const bool& printerEcho);

    void clear();
    // Each argument optional, at least one given: foreground 0-31, background 0-15, border 0-15 (checked,
    // then ignored: a display here has no border).
    void setColour(std::optional<int> foreground, std::optional<int> background,
                   std::optional<int> border = std::nullopt);
    void locate(std::optional<int> row, std::optional<int> column);
    void print(std::string_view text, bool lineEnd);

    // Rows and columns are 1-based.
    const Cell& cell(int row, int column) const { return grid_[(row - 1) * kScreenWidth + (column - 1)]; }
    const Grid& grid() const { return grid_; }
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    CellAttribute attribute() const { return attribute_; }
    // The terminal's cursor shows until the first operation.
    bool cursorShown() const { return cursorShown_; }
    // False until the first operation: until then the display is left as the program found it.
    bool touched() const { return touched_; }
    // Counts clears, so a back end can blank the whole terminal where the grid was cleared.
    std::uint32_t clearCount() const { return clearCount_; }
    // The attribute of the last clear.
    CellAttribute clearAttribute() const { return clearAttribute_; }
    // Bumped by every operation that succeeds: a display that showed this revision shows the screen.
    std::uint64_t revision() const { return revision_; }

private:
    void beginOperation();
    Cell& at(int row, int column) { return grid_[(row - 1) * kScreenWidth + (column - 1)]; }
    void fill(int firstRow, int lastRow);
    void scrollUp();
    void lineEnd();
    void put(std::uint8_t character);
    void printToDisplay(std::string_view text, bool lineEnd);
    void printRedirected(std::string_view text, bool lineEnd);
    // While a print runs with printer echo on: a character it writes, a line end it makes.
    void echoCharacter(char character) {
        if (echoing_) echoBuffer_ += character;
    }
    void echoLineEnd() {
        if (echoing_) echoBuffer_ += "\r\n";
    }

    ScreenServices& services_;
    const bool& printerEcho_;
    const bool outputRedirected_;
    Grid grid_{};
    int cursorRow_;
    int cursorColumn_;
    int redirectedColumn_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    CellAttribute attribute_ = 0x07;
    bool cursorShown_ = true;
    bool touched_ = false;
    bool scrollPending_ = false;
    std::uint32_t clearCount_ = 0;
    std::uint64_t revision_ = 0;
    CellAttribute clearAttribute_ = 0x07;
    // What the running print sends to the printer: its characters and, as CR LF, every line end it makes
    // (an explicit one, the fit rule's, a wrap, a CR or LF in the text).
    bool echoing_ = false;
    std::string echoBuffer_;
};

}  // namespace brumeda::console
