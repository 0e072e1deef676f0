#include "host/reading_text.hpp"

#include <cstdint>
#include <string_view>

#include "console/cp437.hpp"

namespace brumeda::host {

using console::kScreenHeight;
using console::kScreenWidth;

namespace {

// The rule reads the cells' own code page 437 bytes in buffers of fixed size and gives UTF-8 at the
// end.

char32_t glyph(char code) { return console::kCp437ToUnicode[static_cast<std::uint8_t>(code)]; }
// Lines, corners, tees and crossings: what frames are made of.
bool isBoxDrawing(char32_t c) { return c >= 0x2500 && c <= 0x257F; }
// Full and half blocks and shades: bands of colour, never words.
bool isBlock(char32_t c) { return c >= 0x2580 && c <= 0x259F; }
bool isFrameVertical(char32_t c) { return c == U'│' || c == U'║'; }
bool isDigit(char code) { return code >= '0' && code <= '9'; }
// Letters: ASCII, the accented ones and the Greek ones of the code page.
bool isLetter(char code) {
    const char32_t c = glyph(code);
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x391 && c <= 0x3C9);
}

// Code page 437 for the words the rule adds.
constexpr char kNumberSign = '\xA7';                // º
constexpr std::string_view kNumber = "n\xA3mero";   // número
constexpr std::string_view kPage = ", p\xA0gina ";  // ", página "

// Characters written into a fixed buffer; what would not fit is dropped (the buffers are sized so that
// nothing a grid gives is).
template <std::size_t N>
struct Buffer {
    char data[N];
    std::size_t size = 0;
    void put(char c) {
        if (size < N) data[size++] = c;
    }
    void put(std::string_view text) {
        for (char c : text) put(c);
    }
    void trimEnd() {
        while (size > 0 && data[size - 1] == ' ') --size;
    }
    std::string_view view() const { return {data, size}; }
};

// A piece of a row between frame characters, cleaned: at most a row, grown by the number sign's spelling.
using Piece = Buffer<4 * kScreenWidth>;

// Three or more single letters one blank apart ("B R U M E D A") are a word spaced out for show, read as
// the word they spell; runs of blanks become one; no blank at either end.
void joinAndCollapse(std::string_view in, Piece& out) {
    auto single = [&](std::size_t at) {
        return at < in.size() && isLetter(in[at]) && (at == 0 || in[at - 1] == ' ') &&
               (at + 1 == in.size() || in[at + 1] == ' ');
    };
    for (std::size_t i = 0; i < in.size();) {
        std::size_t end = i, letters = 0;
        while (single(end)) {
            ++letters;
            if (!(end + 2 < in.size() && in[end + 1] == ' ' && single(end + 2))) break;
            end += 2;
        }
        if (letters >= 3) {
            for (std::size_t k = i; k <= end; k += 2) out.put(in[k]);
            i = end + 1;
        } else {
            const char c = in[i++];
            if (c != ' ' || (out.size > 0 && out.data[out.size - 1] != ' ')) out.put(c);
        }
    }
    out.trimEnd();
}

// A row's piece as read: spaced letters joined, blanks collapsed, "Nº2" and "Nº 4" as "número 2" and
// "número 4" (speech drops the ordinal sign alone), " / " as ", ", the ornament around
// "-=[LA UTOPIA AL PODER]=-" gone.
void clean(std::string_view raw, Piece& piece) {
    Piece joined;
    joinAndCollapse(raw, joined);
    const std::string_view in = joined.view();
    constexpr std::string_view open = "-=[", close = "]=-";
    std::size_t begin = 0, end = in.size();
    if (in.size() > open.size() + close.size() && in.starts_with(open) && in.ends_with(close)) {
        begin = open.size();
        end -= close.size();
        while (begin < end && in[begin] == ' ') ++begin;
        while (end > begin && in[end - 1] == ' ') --end;
    }
    for (std::size_t i = begin; i < end; ++i) {
        // "Número 2 / Septiembre 1996": a slash between blanks parts the line as a comma does; speech
        // would name it ("slash").
        if (in[i] == ' ' && i + 2 < end && in[i + 1] == '/' && in[i + 2] == ' ') {
            piece.put(", ");
            i += 2;
            continue;
        }
        if (in[i] == 'N' && i + 1 < end && in[i + 1] == kNumberSign && (i == 0 || !isLetter(in[i - 1]))) {
            piece.put(kNumber);
            ++i;
            if (i + 1 < end && isDigit(in[i + 1])) piece.put(' ');
            continue;
        }
        piece.put(in[i]);
    }
}

// The screen's pieces in order, each with its section: the lines between a frame's horizontal lines.
struct Pieces {
    static constexpr std::size_t kMost = kScreenHeight * kScreenWidth / 2;
    Buffer<kScreenHeight * 4 * kScreenWidth> text;  // every piece, one after another
    struct Place {
        std::uint16_t begin, size;
        std::uint8_t section;
    };
    Place places[kMost];
    std::size_t count = 0;
    int sections = 0;
    std::string_view at(std::size_t i) const { return text.view().substr(places[i].begin, places[i].size); }
};

void readPieces(const console::Grid& grid, Pieces& pieces) {
    int section = 0;
    bool sectionHasText = false;
    for (int row = 0; row < kScreenHeight; ++row) {
        Buffer<kScreenWidth> raw;
        bool lines = false, rowHasText = false;
        auto endPiece = [&] {
            Piece piece;
            clean(raw.view(), piece);
            raw.size = 0;
            if (piece.size == 0 || pieces.count == Pieces::kMost) return;
            pieces.places[pieces.count++] = {static_cast<std::uint16_t>(pieces.text.size),
                                             static_cast<std::uint16_t>(piece.size),
                                             static_cast<std::uint8_t>(section)};
            pieces.text.put(piece.view());
            rowHasText = true;
        };
        for (int column = 0; column < kScreenWidth; ++column) {
            const char code =
                static_cast<char>(grid[static_cast<std::size_t>(row * kScreenWidth + column)].character);
            const char32_t c = glyph(code);
            if (isBoxDrawing(c) || isBlock(c)) {
                lines = lines || (isBoxDrawing(c) && !isFrameVertical(c));
                endPiece();
            } else {
                raw.put(code == 0 ? ' ' : code);
            }
        }
        endPiece();
        if (lines && !rowHasText) {
            // A frame's horizontal line ends a section that has text.
            if (sectionHasText) ++section;
            sectionHasText = false;
        } else {
            sectionHasText = sectionHasText || rowHasText;
        }
    }
    pieces.sections = sectionHasText ? section + 1 : section;
}

// The text's lines in code page 437, each ended by kLineEnd: code 0 shows as a blank, so no piece holds it.
constexpr char kLineEnd = '\0';
using Lines = Buffer<2 * kScreenHeight * 4 * kScreenWidth>;

void putLine(std::string_view line, Lines& out) {
    out.put(line);
    out.put(kLineEnd);
}

// "Capitulo número 1 : Editorial (1)": a chapter page's heading row, with the page's number at its end;
// put as "Capitulo número 1: Editorial, página 1 de 4".
bool putPageHeading(std::string_view line, std::span<const int> pagesPerChapter, Lines& out) {
    if (line.size() < 4 || line.back() != ')') return false;
    const std::size_t open = line.rfind('(');
    if (open == std::string_view::npos || open + 2 >= line.size()) return false;
    const std::string_view page = line.substr(open + 1, line.size() - open - 2);
    for (char c : page)
        if (!isDigit(c)) return false;
    std::string_view words = line.substr(0, open);
    while (!words.empty() && words.back() == ' ') words.remove_suffix(1);
    const std::size_t at = words.find(kNumber);
    std::size_t digit = at + kNumber.size() + 1;
    if (at == std::string_view::npos || digit >= words.size() || words[digit - 1] != ' ' ||
        !isDigit(words[digit]))
        return false;
    int chapter = 0;
    for (; digit < words.size() && isDigit(words[digit]); ++digit)
        chapter = chapter * 10 + (words[digit] - '0');
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!(words[i] == ' ' && i + 1 < words.size() && words[i + 1] == ':')) out.put(words[i]);
    out.put(kPage);
    out.put(page);
    if (chapter >= 1 && static_cast<std::size_t>(chapter) <= pagesPerChapter.size()) {
        out.put(" de ");
        char digits[12];
        std::size_t count = 0;
        for (int pages = pagesPerChapter[static_cast<std::size_t>(chapter - 1)]; count == 0 || pages > 0;
             pages /= 10)
            digits[count++] = static_cast<char>('0' + pages % 10);
        while (count > 0) out.put(digits[--count]);
    }
    out.put(kLineEnd);
    return true;
}

// "F1-Seguir F2-Menú Principal" in words: "F1: Seguir. F2: Menú Principal."
void putHintsInWords(std::string_view line, Lines& out) {
    auto dashOfKeyAt = [&](std::size_t i) -> std::size_t {
        if (line[i] != 'F' || (i > 0 && line[i - 1] != ' ')) return 0;
        std::size_t k = i + 1;
        while (k < line.size() && isDigit(line[k])) ++k;
        return k > i + 1 && k < line.size() && line[k] == '-' ? k : 0;
    };
    bool anyKey = false;
    for (std::size_t i = 0; i < line.size();) {
        if (const std::size_t dash = dashOfKeyAt(i)) {
            if (anyKey) {
                out.trimEnd();
                out.put(". ");
            }
            out.put(line.substr(i, dash - i));
            out.put(": ");
            anyKey = true;
            i = dash + 1;
            continue;
        }
        out.put(line[i++]);
    }
    out.trimEnd();
    if (anyKey) out.put('.');
    out.put(kLineEnd);
}

struct Work {
    Pieces pieces;
    Lines lines;
};

}  // namespace

std::size_t writeReadingText(const console::Grid& grid, std::span<const int> pagesPerChapter,
                             std::span<char, kReadingTextCapacity> out) {
    // Too large for a small stack, and never needed twice at once.
    thread_local Work work;
    Pieces& pieces = work.pieces;
    Lines& lines = work.lines;
    pieces.text.size = 0;
    pieces.count = 0;
    lines.size = 0;
    readPieces(grid, pieces);

    // A framed screen of two sections or more starts with its masthead; of three or more, it ends with
    // its key hints.
    const int bodyFirst = pieces.sections >= 2 ? 1 : 0;
    const int hints = pieces.sections >= 3 ? pieces.sections - 1 : -1;
    std::size_t bodyStart = 0;
    while (bodyStart < pieces.count && pieces.places[bodyStart].section < bodyFirst) ++bodyStart;
    const bool headed = bodyStart < pieces.count && pieces.places[bodyStart].section != hints &&
                        putPageHeading(pieces.at(bodyStart), pagesPerChapter, lines);
    // Only a screen without a heading of its own (the menu) is headed by the masthead.
    if (!headed)
        for (std::size_t k = 0; k < bodyStart; ++k) putLine(pieces.at(k), lines);
    for (std::size_t k = headed ? bodyStart + 1 : bodyStart; k < pieces.count; ++k) {
        if (pieces.places[k].section == hints)
            putHintsInWords(pieces.at(k), lines);
        else
            putLine(pieces.at(k), lines);
    }

    std::size_t size = 0;
    for (char code : lines.view()) {
        if (code == kLineEnd) {
            if (size == out.size()) break;
            out[size++] = '\n';
            continue;
        }
        const console::Utf8Glyph& utf8 = console::utf8Glyph(static_cast<std::uint8_t>(code));
        if (size + utf8.size + 1 > out.size()) break;
        for (std::uint8_t i = 0; i < utf8.size; ++i) out[size++] = utf8.bytes[i];
    }
    return size;
}

std::string readingText(const console::Grid& grid, std::span<const int> pagesPerChapter) {
    std::string text(kReadingTextCapacity, '\0');
    text.resize(writeReadingText(grid, pagesPerChapter,
                                 std::span<char, kReadingTextCapacity>(text.data(), text.size())));
    return text;
}

std::vector<std::string> readingLines(const console::Grid& grid, std::span<const int> pagesPerChapter) {
    const std::string text = readingText(grid, pagesPerChapter);
    std::vector<std::string> lines;
    for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.emplace_back(text, begin, end - begin);
    return lines;
}

ReadingGrid readingGrid(const std::vector<std::string>& lines) {
    ReadingGrid result;
    auto put = [&](std::string_view codes) {
        if (result.rows >= kScreenHeight) return;
        for (std::size_t column = 0; column < codes.size(); ++column)
            result.grid[static_cast<std::size_t>(result.rows * kScreenWidth) + column].character =
                static_cast<std::uint8_t>(codes[column]);
        ++result.rows;
    };
    for (const std::string& line : lines) {
        // Every character of a reading line comes from a cell or from the rule's own words, all of them
        // in code page 437.
        std::string_view rest;
        const std::string codes = console::cp437FromUtf8(line).value_or(std::string());
        rest = codes;
        while (rest.size() > static_cast<std::size_t>(kScreenWidth)) {
            std::size_t cut = rest.rfind(' ', kScreenWidth);
            if (cut == std::string_view::npos || cut == 0) cut = kScreenWidth;
            put(rest.substr(0, cut));
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        }
        put(rest);
    }
    return result;
}

bool readingModeAsked(const char* value) { return value && *value && std::string_view(value) != "0"; }

}  // namespace brumeda::host
