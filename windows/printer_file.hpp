// Printer echo into a file (BRUMEDA_PRINTER), appended as UTF-8 as on the terminal edition, whole
// characters only (host::WholeCharacterPrinter); a failed write is the device error the PC would report
// for it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "host/whole_character_printer.hpp"

namespace brumeda::windows {

// The file itself, appended to only.
class PrinterFile final : public host::RawPrinterFile {
public:
    // Null when it cannot be opened.
    static std::unique_ptr<PrinterFile> open(const std::wstring& path);
    ~PrinterFile() override;
    PrinterFile(const PrinterFile&) = delete;
    PrinterFile& operator=(const PrinterFile&) = delete;
    Written append(std::string_view bytes) override;
    void cutBack(std::size_t bytes) override;

private:
    PrinterFile(HANDLE file, std::wstring path) : file_(file), path_(std::move(path)) {}
    HANDLE file_;
    std::wstring path_;
};

// A file that could not be opened reports every write as "Device unavailable".
class FilePrinter final : public host::WholeCharacterPrinter {
public:
    explicit FilePrinter(const std::wstring& path) : WholeCharacterPrinter(PrinterFile::open(path)) {}
};

}  // namespace brumeda::windows
