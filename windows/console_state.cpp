/*
 * Remembers the reader's console settings at construction, notes which ones the program changes,
 * and puts those back once. A setting that could not be read is left unchanged, as there would be
 * nothing to restore. After restore() the other methods do nothing.
 */
#include "windows/console_state.hpp"

namespace brumeda::windows {

// Statuses are 128 plus the signal's number: 130, 129 or 143. Ctrl+Break gives none.
std::optional<int> exitStatusAfterControlEvent(std::uint32_t event) {
    switch (event) {
        case 0:
            return 128 + 2;  // CTRL_C_EVENT sent to the console, as SIGINT
        case 1:
            return std::nullopt;  // CTRL_BREAK_EVENT
        case 2:
            return 128 + 1;  // CTRL_CLOSE_EVENT: the window closed, as SIGHUP
        default:
            return 128 + 15;  // log off, shut down: as SIGTERM
    }
}

bool keepsLastScreenUntilAKey(std::uint32_t processesOnConsole, bool standardInputIsConsole,
                              bool standardOutputIsConsole) {
    // A count of 1 means no shell shares the console, so its window would close with the program.
    return processesOnConsole == 1 && standardInputIsConsole && standardOutputIsConsole;
}

ConsoleState::ConsoleState(ConsoleApi& api)
    : api_(api),
      inputMode_(api.inputMode()),
      colours_(api.colourTable()),
      readerCursor_(api.readerCursor()),
      title_(api.title()) {}

void ConsoleState::takeInput() {
    if (restored_ || !inputMode_) return;
    // Noted before the call, so a restore from here on includes the mode.
    inputTaken_ = true;
    api_.setInputMode(kProgramInputMode);
}

void ConsoleState::setTitle(const std::u16string& title) {
    if (restored_ || !title_) return;
    titleChanged_ = true;
    api_.setTitle(title);
}

void ConsoleState::setColourTable(const ColourTable& colours) {
    if (restored_ || !colours_) return;
    coloursChanged_ = true;
    api_.setColourTable(colours);
}

void ConsoleState::activate(ScreenBuffer buffer) {
    if (restored_) return;
    ownBufferShown_ = buffer == ScreenBuffer::Own;
    api_.activate(buffer);
}

void ConsoleState::restore() {
    if (restored_) return;
    // Set before anything is put back, so a repeated call returns at once.
    restored_ = true;
    // Goes first, so the colour calls below reach the reader's buffer.
    if (ownBufferShown_) api_.activate(ScreenBuffer::Reader);
    // The table is the console's: put back whichever buffer set it.
    if (coloursChanged_ && api_.colourTable() != colours_) api_.setColourTable(*colours_);
    if (readerCursor_) api_.setReaderCursor(*readerCursor_);
    if (titleChanged_) api_.setTitle(*title_);
    if (inputTaken_) api_.setInputMode(readerInputModeToRestore(*inputMode_));
}

}  // namespace brumeda::windows
