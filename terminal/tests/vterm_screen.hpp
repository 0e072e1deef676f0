// A terminal emulated by libvterm, for tests: feed it output bytes, read back what it shows.
#pragma once

#include <cstdint>
#include <string_view>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace brumeda::terminal::testing {

// Gives a libvterm terminal the PC palette in its ANSI slots 0-15 and these default colours.
void loadPcPalette(VTermState* state, std::uint32_t defaultForeground, std::uint32_t defaultBackground);

class VtermScreen {
public:
    // Colours of cells no SGR has coloured; outside the PC palette so they never pass for one.
    static constexpr std::uint32_t kDefaultForeground = 0x123456;
    static constexpr std::uint32_t kDefaultBackground = 0x654321;

    struct CellView {
        char32_t character;        // a space where nothing was written
        std::uint32_t foreground;  // RGB
        std::uint32_t background;  // RGB
        int foregroundIndex;       // palette index, or -1 for an RGB or default colour
        int backgroundIndex;
        bool blink;
        // Any of bold, underline, italic, reverse or strike-through.
        bool otherAttributes;
    };

    // UTF-8 input; palette slots 0-15 hold the PC palette in ANSI order.
    VtermScreen(int rows, int columns);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Rows and columns are 1-based.
    CellView cell(int row, int column) const;
    int cursorRow() const;
    int cursorColumn() const;
    bool cursorVisible() const { return cursorVisible_; }

private:
    VTerm* terminal_;
    VTermScreen* screen_;
    int rows_;
    int columns_;
    bool cursorVisible_ = true;
};

}  // namespace brumeda::terminal::testing
