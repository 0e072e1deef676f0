// The reader's console state that the program changes while it runs, over a small interface to the
// console API (without <windows.h>): the input mode (QuickEdit and the other extended flags with it), the
// colour table, the active screen buffer, the reader's cursor shape and visibility, the title. Everything
// is read at start and put back, once, on every way out that runs code. The colour table belongs to the
// whole console, not to a screen buffer: a palette set on the program's own buffer changes the reader's
// window too, so it is put back like the rest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brumeda::windows {

// The console's input mode bits (wincon.h); the platform checks them against the real header.
namespace input_mode {
inline constexpr std::uint32_t kProcessedInput = 0x0001;
inline constexpr std::uint32_t kLineInput = 0x0002;
inline constexpr std::uint32_t kEchoInput = 0x0004;
inline constexpr std::uint32_t kWindowInput = 0x0008;
inline constexpr std::uint32_t kMouseInput = 0x0010;
inline constexpr std::uint32_t kInsertMode = 0x0020;
inline constexpr std::uint32_t kQuickEditMode = 0x0040;
// Without it in the mode given, the console leaves QuickEdit and Insert as they are.
inline constexpr std::uint32_t kExtendedFlags = 0x0080;
}  // namespace input_mode

// While the magazine runs: key records and window size changes only. QuickEdit off, so a click starts no
// selection (which would hold all drawing until it ends); no mouse records, no line editing, no echo, and
// Ctrl+C an ordinary key.
inline constexpr std::uint32_t kProgramInputMode = input_mode::kWindowInput | input_mode::kExtendedFlags;

// The mode that puts the reader's back: the extended flags always given, so that QuickEdit and Insert
// come back as they were whether or not the console reported the flag.
constexpr std::uint32_t readerInputModeToRestore(std::uint32_t saved) {
    return saved | input_mode::kExtendedFlags;
}

// The 16 colours as the console keeps them (COLORREF: 0x00BBGGRR).
using ColourTable = std::array<std::uint32_t, 16>;

struct CursorShape {
    std::uint32_t size = 25;  // percent of the cell
    bool visible = true;
    bool operator==(const CursorShape&) const = default;
};

enum class ScreenBuffer { Reader, Own };

// The console calls for the state above. A read that fails gives nothing; that state is then neither
// changed nor put back.
class ConsoleApi {
public:
    virtual ~ConsoleApi() = default;
    virtual std::optional<std::uint32_t> inputMode() = 0;
    virtual void setInputMode(std::uint32_t mode) = 0;
    virtual std::optional<ColourTable> colourTable() = 0;
    virtual void setColourTable(const ColourTable& colours) = 0;
    // The reader's buffer's cursor.
    virtual std::optional<CursorShape> readerCursor() = 0;
    virtual void setReaderCursor(CursorShape shape) = 0;
    virtual void activate(ScreenBuffer buffer) = 0;
    virtual std::optional<std::u16string> title() = 0;
    virtual void setTitle(const std::u16string& title) = 0;
};

// What a console control event does (CTRL_*_EVENT): Break (Ctrl+Break, Ctrl+Scroll Lock) is a key, which
// reaches the keyboard as its records; the others end the program, with the reader's console put back
// first, with the status the terminal edition's matching signal gives.
std::optional<int> exitStatusAfterControlEvent(std::uint32_t event);

// Whether the end keeps the last screen on view until a key: only in a console Windows made for the
// program (double-clicked in Explorer: the console's process list holds the program alone), which
// would close with it, and only with the console's keyboard and screen as the standard streams. In a
// console shared with a shell, or with redirected streams, the program ends at once.
bool keepsLastScreenUntilAKey(std::uint32_t processesOnConsole, bool standardInputIsConsole,
                              bool standardOutputIsConsole);

// The line row 25 (blank on every screen) shows then.
inline constexpr char16_t kClosingLine[] = u"Pulse una tecla para cerrar esta ventana.";

// Saved at construction; each change goes through here so that restore() knows what to put back.
class ConsoleState {
public:
    explicit ConsoleState(ConsoleApi& api);

    // The program's input mode, when the reader's could be read.
    void takeInput();
    void setTitle(const std::u16string& title);
    void setColourTable(const ColourTable& colours);
    // The program's own buffer shown (the reader's hidden behind it), or the reader's again.
    void activate(ScreenBuffer buffer);

    // Puts back everything changed, in an order that leaves the reader's buffer shown before its cursor
    // is set; once: later calls do nothing, and so do the setters.
    void restore();
    bool restored() const { return restored_; }
    bool hasInput() const { return inputMode_.has_value(); }

private:
    ConsoleApi& api_;
    std::optional<std::uint32_t> inputMode_;
    std::optional<ColourTable> colours_;
    std::optional<CursorShape> readerCursor_;
    std::optional<std::u16string> title_;
    bool inputTaken_ = false;
    bool coloursChanged_ = false;
    bool titleChanged_ = false;
    bool ownBufferShown_ = false;
    bool restored_ = false;
};

}  // namespace brumeda::windows
