// The same screens drawn the way a C++ developer would otherwise build this: ncursesw, one colour pair per
// cell attribute, the code page 437 glyphs as wide characters, erase() and every cell, then refresh().
// Started by brumeda_bench on a pseudo-terminal; the frames come from a file the bench wrote.
//
//   brumeda_bench_ncurses sequence FRAMES   draws each frame, then asks the cursor position and waits for
//                                           the answer, so the bench can tell the frames apart
//   brumeda_bench_ncurses keys FRAMES A B   shows frame A; F1 shows B, F2 shows A; q ends
#include <curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/cell_attribute.hpp"
#include "console/cp437.hpp"

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 25;
constexpr std::size_t kFrameBytes = 6 + 2 * kWidth * kHeight;

// One frame of the file: code and attribute of each cell, row by row.
struct Cells {
    std::uint8_t code[kWidth * kHeight];
    std::uint8_t attribute[kWidth * kHeight];
};

bool readFrames(const char* path, std::vector<Cells>& frames) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() % kFrameBytes != 0) return false;
    for (std::size_t offset = 0; offset < data.size(); offset += kFrameBytes) {
        Cells cells{};
        for (int i = 0; i < kWidth * kHeight; ++i) {
            cells.code[i] = static_cast<std::uint8_t>(data[offset + 6 + 2 * i]);
            cells.attribute[i] = static_cast<std::uint8_t>(data[offset + 6 + 2 * i + 1]);
        }
        frames.push_back(cells);
    }
    return !frames.empty();
}

// PC colour order (blue in bit 0) to curses colour numbers (red in bit 0); 8-15 are the bright ones.
short cursesColour(int pc) { return static_cast<short>(brumeda::console::ansiColourIndex(pc)); }

void startCurses() {
    std::setlocale(LC_ALL, "C.UTF-8");
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    start_color();
    // One pair per attribute: pair 1 + attribute.
    for (int attribute = 0; attribute < 256; ++attribute) {
        const auto a = static_cast<brumeda::console::CellAttribute>(attribute);
        init_pair(static_cast<short>(attribute + 1), cursesColour(brumeda::console::attributeForeground(a)),
                  cursesColour(brumeda::console::attributeBackground(a)));
    }
}

void draw(const Cells& cells) {
    erase();
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column) {
            const int i = row * kWidth + column;
            const auto attribute = static_cast<brumeda::console::CellAttribute>(cells.attribute[i]);
            const wchar_t glyph[2] = {static_cast<wchar_t>(brumeda::console::kCp437ToUnicode[cells.code[i]]),
                                      0};
            cchar_t cell;
            setcchar(&cell, glyph, brumeda::console::attributeBlinks(attribute) ? A_BLINK : A_NORMAL,
                     static_cast<short>(attribute + 1), nullptr);
            mvadd_wch(row, column, &cell);
        }
    refresh();
}

// Asks the terminal where its cursor is and waits for the answer: everything drawn before has then
// reached the terminal.
void markFrameEnd() {
    static constexpr char kQuery[] = "\x1b[6n";
    if (::write(STDOUT_FILENO, kQuery, sizeof kQuery - 1) < 0) return;
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != 'R') {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s sequence FRAMES | keys FRAMES A B\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    std::vector<Cells> frames;
    if (!readFrames(argv[2], frames)) {
        std::fprintf(stderr, "%s: cannot read frames from %s\n", argv[0], argv[2]);
        return 2;
    }
    if (mode == "sequence") {
        startCurses();
        for (const Cells& frame : frames) {
            draw(frame);
            markFrameEnd();
        }
        endwin();
        return 0;
    }
    if (mode == "keys" && argc == 5) {
        const std::size_t first = std::stoul(argv[3]);
        const std::size_t second = std::stoul(argv[4]);
        if (first >= frames.size() || second >= frames.size()) return 2;
        startCurses();
        draw(frames[first]);
        for (;;) {
            const int key = getch();
            if (key == KEY_F(1))
                draw(frames[second]);
            else if (key == KEY_F(2))
                draw(frames[first]);
            else if (key == 'q' || key == ERR)
                break;
        }
        endwin();
        return 0;
    }
    std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], mode.c_str());
    return 2;
}
