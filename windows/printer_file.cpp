/*
 * Writes printer output to the end of a file through Win32 calls and can take bytes back off that
 * end. Failures come back as a null pointer or a console message code, except in cutBack(), which
 * gives up silently. The object owns one append handle for its whole life and keeps the path for
 * reopening.
 */
#include "windows/printer_file.hpp"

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

std::unique_ptr<PrinterFile> PrinterFile::open(const std::wstring& path) {
    // Appended to only: nothing is ever run or read.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with this value, not with null.
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<PrinterFile>(new PrinterFile(file, path));
}

PrinterFile::~PrinterFile() { CloseHandle(file_); }

host::RawPrinterFile::Written PrinterFile::append(std::string_view bytes) {
    std::size_t done = 0;
    // WriteFile may take only part of the bytes. If 6 of 10 go in and the next call fails, the
    // result is 6 with the error's code.
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(file_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                       nullptr))
            return {done, printerErrorCode(GetLastError())};
        // A success that wrote nothing would otherwise repeat this loop forever.
        if (written == 0) return {done, message::kDeviceIoError};
        done += written;
    }
    return {done, 0};
}

void PrinterFile::cutBack(std::size_t bytes) {
    // The append-only handle cannot set the file's end: a handle that can is opened for the cut alone.
    const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    // Only a disk file has an end to move, and one shorter than the cut stays whole. Cutting 3
    // bytes from 100 puts the end at 97.
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
        size.QuadPart >= static_cast<LONGLONG>(bytes)) {
        LARGE_INTEGER end{};
        end.QuadPart = size.QuadPart - static_cast<LONGLONG>(bytes);
        // SetEndOfFile cuts at the current position, which is 0 on a new handle, so cutting after
        // a failed move would empty the file.
        if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    }
    CloseHandle(file);
}

}  // namespace brumeda::windows
