// Printer echo into a file (BRUMEDA_PRINTER), appended as UTF-8 as on the terminal edition; a failed
// write is the device error the PC would report for it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/platform.hpp"

namespace brumeda::windows {

// A file that could not be opened reports every write as "Device unavailable".
class FilePrinter final : public console::PrinterSink {
public:
    explicit FilePrinter(const std::wstring& path);
    ~FilePrinter() override;
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;
    std::uint16_t write(std::string_view bytes) override;

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace brumeda::windows
