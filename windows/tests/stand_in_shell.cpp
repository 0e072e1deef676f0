// The reader's shell, as the tests need one: it owns a console, gives it a reader's state (a buffer
// taller than its window with a line of scrollback, a line of text in the window, line-editing input
// modes, a title), writes that state down, starts the program on the same console (its standard streams the
// console's, or files), and once the program has ended writes the state down again with its exit status.
// Usage: stand_in_shell STATE_FILE PID_FILE STDIN|- STDOUT|- PROGRAM TAG (the program's command line)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "windows/tests/console_text.hpp"

namespace {

// BRUMEDA_TEST_READER_COLUMNS makes the reader's window wider, with old text beyond column 80;
// BRUMEDA_TEST_READER_ROWS makes it taller (up to 30 rows), with old text on the rows below 25.
constexpr SHORT kReaderColumns = 80;
constexpr SHORT kOldTextColumn = 90;
const wchar_t kOldText[] = L"texto viejo";
constexpr SHORT kReaderRows = 60;
constexpr SHORT kWindowTop = 30;
constexpr SHORT kScreenRows = 25;
const wchar_t kScrollbackMarker[] = L"scrollback of the reader";
const wchar_t kReaderLine[] = L"C:\\> brumeda";

BOOL WINAPI ignoreControlEvent(DWORD) { return TRUE; }

HANDLE openConsole(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

std::string rowText(HANDLE buffer, SHORT row, SHORT columns) {
    std::wstring cells(static_cast<std::size_t>(columns), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(buffer, cells.data(), static_cast<DWORD>(columns), COORD{0, row}, &read);
    std::string out;
    for (wchar_t c : cells) brumeda::windows::testing::appendUtf8(out, c);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// One line per fact, "name value"; the window's rows last.
void record(std::FILE* out, const char* when) {
    // The active buffer, whichever it is now.
    HANDLE active = openConsole(L"CONOUT$");
    HANDLE input = openConsole(L"CONIN$");
    DWORD inputMode = 0, outputMode = 0;
    GetConsoleMode(input, &inputMode);
    GetConsoleMode(active, &outputMode);
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    GetConsoleScreenBufferInfoEx(active, &info);
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(active, &cursor);
    std::fprintf(out, "%s input-mode %lx\n", when, inputMode);
    std::fprintf(out, "%s output-mode %lx\n", when, outputMode);
    std::fprintf(out, "%s palette", when);
    for (COLORREF colour : info.ColorTable) std::fprintf(out, " %06lx", colour);
    std::fprintf(out, "\n%s size %dx%d\n", when, info.dwSize.X, info.dwSize.Y);
    std::fprintf(out, "%s window %d,%d,%d,%d\n", when, info.srWindow.Left, info.srWindow.Top,
                 info.srWindow.Right, info.srWindow.Bottom);
    std::fprintf(out, "%s cursor-shape %lu,%d\n", when, cursor.dwSize, cursor.bVisible ? 1 : 0);
    std::fprintf(out, "%s cursor-in-window %d,%d\n", when, info.dwCursorPosition.Y - info.srWindow.Top + 1,
                 info.dwCursorPosition.X - info.srWindow.Left + 1);
    std::fprintf(out, "%s scrollback %s\n", when, rowText(active, 0, info.dwSize.X).c_str());
    wchar_t title[256]{};
    GetConsoleTitleW(title, 256);
    std::string titleText;
    for (const wchar_t* c = title; *c; ++c) brumeda::windows::testing::appendUtf8(titleText, *c);
    std::fprintf(out, "%s title %s\n", when, titleText.c_str());
    for (SHORT row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row)
        std::fprintf(out, "%s row %s\n", when, rowText(active, row, info.dwSize.X).c_str());
    CloseHandle(active);
    CloseHandle(input);
}

HANDLE inheritable(const char* path, bool forWriting) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, forWriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    const char* statePath = argv[1];
    const char* pidPath = argv[2];
    // Ctrl+C sent to the console is the program's business, not the shell's. A handler, not the flag that
    // ignores it: children inherit that flag.
    SetConsoleCtrlHandler(&ignoreControlEvent, TRUE);

    HANDLE reader = openConsole(L"CONOUT$");
    HANDLE input = openConsole(L"CONIN$");
    char wide[16]{};
    const SHORT columns = GetEnvironmentVariableA("BRUMEDA_TEST_READER_COLUMNS", wide, sizeof wide) > 0
                              ? static_cast<SHORT>(std::atoi(wide))
                              : kReaderColumns;
    // The window first shrunk: a buffer may not be smaller than its window.
    const SMALL_RECT corner{0, 0, 0, 0};
    SetConsoleWindowInfo(reader, TRUE, &corner);
    SetConsoleScreenBufferSize(reader, COORD{columns, kReaderRows});
    char tall[16]{};
    const SHORT windowRows = GetEnvironmentVariableA("BRUMEDA_TEST_READER_ROWS", tall, sizeof tall) > 0
                                 ? static_cast<SHORT>(std::atoi(tall))
                                 : kScreenRows;
    const SMALL_RECT window{0, kWindowTop, static_cast<SHORT>(columns - 1),
                            static_cast<SHORT>(kWindowTop + windowRows - 1)};
    SetConsoleWindowInfo(reader, TRUE, &window);
    DWORD written = 0;
    for (SHORT row = kWindowTop; columns > kOldTextColumn && row < kWindowTop + windowRows; ++row)
        WriteConsoleOutputCharacterW(reader, kOldText, static_cast<DWORD>(wcslen(kOldText)),
                                     COORD{kOldTextColumn, row}, &written);
    for (SHORT row = kWindowTop + kScreenRows; row < kWindowTop + windowRows; ++row)
        WriteConsoleOutputCharacterW(reader, kOldText, static_cast<DWORD>(wcslen(kOldText)), COORD{0, row},
                                     &written);
    WriteConsoleOutputCharacterW(reader, kScrollbackMarker, static_cast<DWORD>(wcslen(kScrollbackMarker)),
                                 COORD{0, 0}, &written);
    WriteConsoleOutputCharacterW(reader, kReaderLine, static_cast<DWORD>(wcslen(kReaderLine)),
                                 COORD{0, kWindowTop + 2}, &written);
    SetConsoleCursorPosition(reader, COORD{0, kWindowTop + 3});
    SetConsoleTitleW(L"Símbolo del sistema");
    SetConsoleMode(input, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                              ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE);

    std::FILE* state = std::fopen(statePath, "wb");
    if (!state) return 2;
    record(state, "before");
    std::fflush(state);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool redirect = std::string(argv[3]) != "-" || std::string(argv[4]) != "-";
    if (redirect) {
        // Whatever is not a file stays the console's.
        if (std::string(argv[3]) != "-") in = inheritable(argv[3], false);
        if (std::string(argv[4]) != "-") out = inheritable(argv[4], true);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    std::string command = std::string("\"") + argv[5] + "\" " + argv[6];
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, redirect ? TRUE : FALSE, 0, nullptr,
                        nullptr, &startup, &child)) {
        std::fprintf(state, "start-failed %lu\n", GetLastError());
        std::fclose(state);
        return 2;
    }
    // Written whole under another name first: the driver never reads half of it.
    const std::string partial = std::string(pidPath) + ".part";
    if (std::FILE* pid = std::fopen(partial.c_str(), "wb")) {
        std::fprintf(pid, "%lu\n", child.dwProcessId);
        std::fclose(pid);
        MoveFileExA(partial.c_str(), pidPath, MOVEFILE_REPLACE_EXISTING);
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    record(state, "after");
    std::fprintf(state, "exit %lu\n", status);
    std::fclose(state);
    return 0;
}
