// The console calls behind the reader's console state (console_state.hpp), on the real console: the
// keyboard's input mode, the colour table, the reader's cursor, the active buffer, the title.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "windows/console_state.hpp"

namespace brumeda::windows {

class Win32ConsoleApi final : public ConsoleApi {
public:
    Win32ConsoleApi(HANDLE input, HANDLE readerBuffer) : input_(input), reader_(readerBuffer) {}
    // The program's own buffer, once made (or gone again).
    void setOwnBuffer(HANDLE own) { own_ = own; }

    std::optional<std::uint32_t> inputMode() override;
    void setInputMode(std::uint32_t mode) override;
    // Read and set on the buffer shown; the table is the whole console's all the same.
    std::optional<ColourTable> colourTable() override;
    void setColourTable(const ColourTable& colours) override;
    std::optional<CursorShape> readerCursor() override;
    void setReaderCursor(CursorShape shape) override;
    void activate(ScreenBuffer buffer) override;
    std::optional<std::u16string> title() override;
    void setTitle(const std::u16string& title) override;

private:
    HANDLE shown() const;

    HANDLE input_;
    HANDLE reader_;
    HANDLE own_ = INVALID_HANDLE_VALUE;
    ScreenBuffer active_ = ScreenBuffer::Reader;
};

}  // namespace brumeda::windows
