/*
 * Converts the whole text first, appends it in one call, and uses tornTail to undo a partial
 * character only after a device error.
 */
#include "host/whole_character_printer.hpp"

#include <string>

#include "console/cp437.hpp"
#include "console/message_table.hpp"

namespace brumeda::host {

std::size_t tornTail(std::string_view text, std::size_t written) {
    const auto continuation = [&](std::size_t at) {
        return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    if (written == 0 || written >= text.size() || !continuation(written)) return 0;
    // For "ab" and E2 95 90 cut at 4, this steps from 3 back to the lead byte at 2, giving 2.
    std::size_t first = written - 1;
    while (first > 0 && continuation(first)) --first;
    return written - first;
}

std::uint16_t WholeCharacterPrinter::write(std::string_view bytes) {
    if (!file_) return console::message::kDeviceUnavailable;
    // CR, LF and the other controls stay controls in the text.
    const std::string text = console::streamText(bytes);
    const RawPrinterFile::Written written = file_->append(text);
    if (written.error == 0) return 0;
    // The count is in UTF-8 bytes, so it indexes the converted text, not the input.
    if (const std::size_t torn = tornTail(text, written.bytes)) file_->cutBack(torn);
    return written.error;
}

}  // namespace brumeda::host
