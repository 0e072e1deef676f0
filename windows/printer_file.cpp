/*
 * Appends printed bytes, converted by streamText, to a file held open for the object's lifetime,
 * and turns Windows errors into the console's message codes.
 */
#include "windows/printer_file.hpp"

#include "console/cp437.hpp"
#include "console/message_table.hpp"

namespace brumeda::windows {

namespace message = console::message;

namespace {

std::uint16_t printerErrorCode(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return message::kOutOfPaper;
        case ERROR_NOT_READY:
        case ERROR_SEM_TIMEOUT:
            return message::kDeviceTimeout;
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return message::kDeviceUnavailable;
        default:
            return message::kDeviceIoError;
    }
}

}  // namespace

// OPEN_ALWAYS creates a missing file but not a missing directory; a failed open throws nothing and
// surfaces at the first write.
FilePrinter::FilePrinter(const std::wstring& path) {
    // Appended to only: nothing is ever run or read.
    file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

FilePrinter::~FilePrinter() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

std::uint16_t FilePrinter::write(std::string_view bytes) {
    if (file_ == INVALID_HANDLE_VALUE) return message::kDeviceUnavailable;
    const std::string text = console::streamText(bytes);
    std::size_t done = 0;
    // WriteFile may take fewer bytes than asked: if 4 of 10 go, the next pass sends 6 from offset
    // 4. After an error, the bytes already taken stay in the file.
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(file_, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr))
            return printerErrorCode(GetLastError());
        // A success that took nothing would leave done unchanged and loop forever.
        if (written == 0) return message::kDeviceIoError;
        done += written;
    }
    // Empty text skips the loop and counts as success.
    return 0;
}

}  // namespace brumeda::windows
