#include "terminal/printer_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

std::unique_ptr<PrinterFile> PrinterFile::open(const std::string& path) {
    // Non-blocking, so a pipe without a reader or a busy device becomes an error instead of a hang. Opened
    // for appending only: nothing is ever run or read. A symbolic link as the last part of the path is not
    // followed: one planted where the reader's file was to be would make the reader append to its target.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
    return fd >= 0 ? std::unique_ptr<PrinterFile>(new PrinterFile(fd)) : nullptr;
}

PrinterFile::~PrinterFile() { ::close(fd_); }

host::RawPrinterFile::Written PrinterFile::append(std::string_view bytes) {
    std::string_view rest = bytes;
    const int error = writeWaiting(fd_, rest, WriteWait{.stalledMs = kPrinterTimeoutMs});
    return {bytes.size() - rest.size(), error == 0 ? std::uint16_t{0} : printerErrorCode(error)};
}

void PrinterFile::cutBack(std::size_t bytes) {
    struct stat file {};
    if (::fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode)) return;
    const off_t torn = static_cast<off_t>(bytes);
    if (file.st_size < torn) return;
    [[maybe_unused]] const int ignored = ::ftruncate(fd_, file.st_size - torn);
}

}  // namespace brumeda::terminal
