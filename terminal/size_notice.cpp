#include "terminal/size_notice.hpp"

#include "console/grid.hpp"

namespace brumeda::terminal {

bool tooSmallForTheGrid(int columns, int rows) {
    return (columns > 0 && columns < console::kScreenWidth) || (rows > 0 && rows < console::kScreenHeight);
}

std::string sizeNotice(int columns, int rows) {
    const std::string first = "brumeda necesita 80x25;";
    const std::string second = "esta terminal tiene " + std::to_string(columns) + "x" + std::to_string(rows);
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    if (static_cast<int>(first.size() + 1 + second.size()) <= columns)
        out += first + " " + second;
    else
        out += first + "\x1b[2;1H" + second;
    return out;
}

}  // namespace brumeda::terminal
