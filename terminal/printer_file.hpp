// Printer echo into a file (BRUMEDA_PRINTER): appended as UTF-8, whole characters only
// (host::WholeCharacterPrinter), never run, and never allowed to keep the program waiting for long.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/whole_character_printer.hpp"

namespace brumeda::terminal {

// The device error a failed printer write reports, from its errno.
std::uint16_t printerErrorCode(int error);

// The file itself, non-blocking. A symbolic link is not followed: the path names the file itself.
class PrinterFile final : public host::RawPrinterFile {
public:
    // Null when it cannot be opened.
    static std::unique_ptr<PrinterFile> open(const std::string& path);
    ~PrinterFile() override;
    PrinterFile(const PrinterFile&) = delete;
    PrinterFile& operator=(const PrinterFile&) = delete;
    Written append(std::string_view bytes) override;
    void cutBack(std::size_t bytes) override;

private:
    explicit PrinterFile(int fd) : fd_(fd) {}
    int fd_;
};

// A file that could not be opened reports every write as "Device unavailable".
class FilePrinter final : public host::WholeCharacterPrinter {
public:
    explicit FilePrinter(const std::string& path) : WholeCharacterPrinter(PrinterFile::open(path)) {}
};

}  // namespace brumeda::terminal
