// Printer echo into a file (BRUMEDA_PRINTER): appended as UTF-8, never run, and never allowed to keep the
// program waiting for long.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/platform.hpp"

namespace brumeda::terminal {

// The device error a failed printer write reports, from its errno.
std::uint16_t printerErrorCode(int error);

// A file that could not be opened reports every write as "Device unavailable". A symbolic link is not
// followed: the path names the file itself.
class FilePrinter final : public console::PrinterSink {
public:
    explicit FilePrinter(const std::string& path);
    ~FilePrinter() override;
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;
    bool opened() const { return fd_ >= 0; }
    std::uint16_t write(std::string_view bytes) override;

private:
    void dropTornCharacter(std::string_view text, std::size_t written);

    int fd_ = -1;
};

}  // namespace brumeda::terminal
