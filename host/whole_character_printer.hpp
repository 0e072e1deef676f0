// Printer echo as every back end writes it: the code page 437 bytes as UTF-8 text, appended to a file
// through the back end's own raw write, whole characters only. A file that takes part of a write (a full
// disk) may stop inside a character; the bytes of that character are cut off again, so the file never
// holds half of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "console/platform.hpp"

namespace brumeda::host {

// A back end's printer file, as its operating system writes it.
class RawPrinterFile {
public:
    struct Written {
        std::size_t bytes = 0;    // how many bytes of the write the file took
        std::uint16_t error = 0;  // the device error that stopped it (console::message), 0 for none
    };
    virtual ~RawPrinterFile() = default;
    // Appends what it can of `bytes`.
    virtual Written append(std::string_view bytes) = 0;
    // Cuts the last `bytes` bytes off the file again, where the file is one that can be cut (a regular
    // file); nothing otherwise.
    virtual void cutBack(std::size_t bytes) = 0;
};

// How many bytes before `written` belong to a UTF-8 character the cut at `written` tears in two; 0 when
// the cut falls between characters.
std::size_t tornTail(std::string_view text, std::size_t written);

class WholeCharacterPrinter : public console::PrinterSink {
public:
    // Null when the file could not be opened: every write reports "Device unavailable".
    explicit WholeCharacterPrinter(std::unique_ptr<RawPrinterFile> file) : file_(std::move(file)) {}
    bool opened() const { return file_ != nullptr; }
    std::uint16_t write(std::string_view bytes) override;

private:
    std::unique_ptr<RawPrinterFile> file_;
};

}  // namespace brumeda::host
