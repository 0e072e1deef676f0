#include "terminal/printer_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/cp437.hpp"
#include "console/message_table.hpp"
#include "terminal/terminal_write.hpp"

namespace brumeda::terminal {

namespace message = console::message;

namespace {

// How long a printer that accepts no data may keep the program waiting.
constexpr int kPrinterTimeoutMs = 1000;

}  // namespace

std::uint16_t printerErrorCode(int error) {
    switch (error) {
        case ENOSPC:
            return message::kOutOfPaper;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ETIMEDOUT:
            return message::kDeviceTimeout;
        case ENXIO:
        case ENODEV:
            return message::kDeviceUnavailable;
        default:
            return message::kDeviceIoError;
    }
}

FilePrinter::FilePrinter(const std::string& path) {
    // Non-blocking, so a pipe without a reader or a busy device becomes an error instead of a hang. Opened
    // for appending only: nothing is ever run or read.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
}

FilePrinter::~FilePrinter() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint16_t FilePrinter::write(std::string_view bytes) {
    if (fd_ < 0) return message::kDeviceUnavailable;
    const int error =
        writeWaiting(fd_, console::streamText(bytes), WriteWait{.stalledMs = kPrinterTimeoutMs});
    return error == 0 ? 0 : printerErrorCode(error);
}

}  // namespace brumeda::terminal
