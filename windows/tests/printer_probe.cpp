// Writes one line of printer echo to the file named first, sized so that a file size limit of the number
// of bytes named second falls inside a character: the test that runs it under that limit finds whether the
// file was left with whole characters only.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "windows/printer_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string path = argv[1];
    const long limit = std::strtol(argv[2], nullptr, 10);
    if (limit < 2) return 2;
    // The limit's last two bytes are the first two of a double line's three (code page 437 CD).
    std::string line(static_cast<std::size_t>(limit - 2), 'a');
    line += "\xCD\xCD\xCD";
    brumeda::windows::FilePrinter printer(std::wstring(path.begin(), path.end()));
    const unsigned error = printer.write(line);
    std::printf("device error %04X\n", error);
    return error != 0 ? 0 : 1;  // the write must be reported cut short
}
