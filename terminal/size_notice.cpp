/*
 * Joins the host's notice lines into one string of escape sequences, placing each by row.
 */
#include "terminal/size_notice.hpp"

namespace brumeda::terminal {

std::string sizeNotice(int columns, int rows, GridExtent needed, bool resizeSignalled) {
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    int row = 1;
    for (const std::string& line :
         host::sizeNoticeLines(columns, rows, needed, resizeSignalled, host::WindowWord::Terminal)) {
        // The first line needs no move after ESC[H; the second gets ESC[2;1H.
        if (row > 1) out += "\x1b[" + std::to_string(row) + ";1H";
        out += line;
        ++row;
    }
    return out;
}

}  // namespace brumeda::terminal
