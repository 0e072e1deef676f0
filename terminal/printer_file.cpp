#include "terminal/printer_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
    // for appending only: nothing is ever run or read. A symbolic link as the last part of the path is not
    // followed: one planted where the reader's file was to be would make the reader append to its target.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                 0600);
}

FilePrinter::~FilePrinter() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint16_t FilePrinter::write(std::string_view bytes) {
    if (fd_ < 0) return message::kDeviceUnavailable;
    const std::string text = console::streamText(bytes);
    std::string_view rest = text;
    const int error = writeWaiting(fd_, rest, WriteWait{.stalledMs = kPrinterTimeoutMs});
    if (error != 0) dropTornCharacter(text, text.size() - rest.size());
    return error == 0 ? 0 : printerErrorCode(error);
}

void FilePrinter::dropTornCharacter(std::string_view text, std::size_t written) {
    // A full disk takes what fits, which may end inside a character: its first bytes are cut off again,
    // so the file holds whole characters only.
    auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    if (written == 0 || written >= text.size() || !continuation(written)) return;
    std::size_t first = written - 1;
    while (first > 0 && continuation(first)) --first;
    struct stat file {};
    if (::fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode)) return;
    const off_t torn = static_cast<off_t>(written - first);
    if (file.st_size < torn) return;
    [[maybe_unused]] const int ignored = ::ftruncate(fd_, file.st_size - torn);
}

}  // namespace brumeda::terminal
