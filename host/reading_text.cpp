#include "host/reading_text.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

#include "console/cp437.hpp"

namespace brumeda::host {

using console::kScreenHeight;
using console::kScreenWidth;

namespace {

using Text = std::u32string;

// Lines, corners, tees and crossings: what frames are made of.
bool isBoxDrawing(char32_t c) { return c >= 0x2500 && c <= 0x257F; }
// Full and half blocks and shades: bands of colour, never words.
bool isBlock(char32_t c) { return c >= 0x2580 && c <= 0x259F; }
bool isFrameVertical(char32_t c) { return c == U'│' || c == U'║'; }
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Letters of the code page: ASCII, the accented ones and the Greek ones above 0x80.
bool isLetter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x391 && c <= 0x3C9);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8(const Text& text) {
    std::string out;
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

Text trimmed(const Text& text) {
    std::size_t begin = text.find_first_not_of(U' ');
    if (begin == Text::npos) return {};
    return text.substr(begin, text.find_last_not_of(U' ') - begin + 1);
}

bool startsWith(const Text& text, std::u32string_view prefix) { return text.starts_with(prefix); }

// "B R U M E D A" is a word spaced out for show: three or more single letters, one blank apart, read as
// the word they spell.
Text joinSpacedLetters(const Text& text) {
    Text out;
    std::size_t i = 0;
    auto single = [&](std::size_t at) {
        return at < text.size() && isLetter(text[at]) && (at == 0 || text[at - 1] == U' ') &&
               (at + 1 == text.size() || text[at + 1] == U' ');
    };
    while (i < text.size()) {
        std::size_t end = i;
        int letters = 0;
        while (single(end)) {
            ++letters;
            if (!(end + 2 < text.size() && text[end + 1] == U' ' && single(end + 2))) break;
            end += 2;
        }
        if (letters >= 3) {
            for (std::size_t k = i; k <= end; k += 2) out += text[k];
            i = end + 1;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

Text collapseBlanks(const Text& text) {
    Text out;
    for (char32_t c : text)
        if (c != U' ' || (!out.empty() && out.back() != U' ')) out += c;
    return trimmed(out);
}

// "Nº2" and "Nº 4" read as "número 2" and "número 4": the ordinal sign alone is dropped by speech.
Text spellNumberSign(const Text& text) {
    Text out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'N' && i + 1 < text.size() && text[i + 1] == U'º' &&
            (i == 0 || !isLetter(text[i - 1]))) {
            out += U"número";
            ++i;
            if (i + 1 < text.size() && isDigit(text[i + 1])) out += U' ';
            continue;
        }
        out += text[i];
    }
    return out;
}

// "-=[LA UTOPIA AL PODER]=-": the ornament around a line is not read.
Text withoutOrnament(const Text& text) {
    constexpr std::u32string_view open = U"-=[", close = U"]=-";
    if (text.size() > open.size() + close.size() && startsWith(text, open) && text.ends_with(close))
        return trimmed(text.substr(open.size(), text.size() - open.size() - close.size()));
    return text;
}

Text cleaned(const Text& piece) {
    return withoutOrnament(spellNumberSign(collapseBlanks(joinSpacedLetters(piece))));
}

// One row: its pieces of text between frame characters, and whether it is a frame's horizontal line.
struct Row {
    std::vector<Text> pieces;
    bool rule = false;
};

Row readRow(const console::Grid& grid, int row) {
    Row result;
    Text piece;
    bool lines = false;
    auto endPiece = [&] {
        Text text = cleaned(piece);
        if (!text.empty()) result.pieces.push_back(text);
        piece.clear();
    };
    for (int column = 0; column < kScreenWidth; ++column) {
        const char32_t c =
            console::kCp437ToUnicode[grid[static_cast<std::size_t>(row * kScreenWidth + column)].character];
        if (isBoxDrawing(c) || isBlock(c)) {
            lines = lines || (isBoxDrawing(c) && !isFrameVertical(c));
            endPiece();
        } else {
            piece += c;
        }
    }
    endPiece();
    result.rule = lines && result.pieces.empty();
    return result;
}

// "Capitulo número 1 : Editorial (1)": a chapter page's heading row, with the page's number at its end.
struct PageHeading {
    Text words;  // "Capitulo número 1: Editorial"
    int chapter;
    Text page;
};

std::optional<PageHeading> pageHeading(const Text& line) {
    if (line.size() < 4 || line.back() != U')') return std::nullopt;
    const std::size_t open = line.rfind(U'(');
    if (open == Text::npos || open + 2 >= line.size()) return std::nullopt;
    const Text page = line.substr(open + 1, line.size() - open - 2);
    for (char32_t c : page)
        if (!isDigit(c)) return std::nullopt;
    const Text words = trimmed(line.substr(0, open));
    constexpr std::u32string_view number = U"número ";
    const std::size_t at = words.find(number);
    if (at == Text::npos) return std::nullopt;
    int chapter = 0;
    std::size_t digit = at + number.size();
    if (digit >= words.size() || !isDigit(words[digit])) return std::nullopt;
    for (; digit < words.size() && isDigit(words[digit]); ++digit)
        chapter = chapter * 10 + static_cast<int>(words[digit] - U'0');
    Text spaced;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!(words[i] == U' ' && i + 1 < words.size() && words[i + 1] == U':')) spaced += words[i];
    return PageHeading{spaced, chapter, page};
}

Text decimal(int value) {
    Text out;
    for (char c : std::to_string(value)) out += static_cast<char32_t>(c);
    return out;
}

// "F1-Seguir F2-Menú Principal" in words: "F1: Seguir. F2: Menú Principal."
Text hintsInWords(const Text& line) {
    auto keyAt = [&](std::size_t i, std::size_t& dash) {
        if (line[i] != U'F' || (i > 0 && line[i - 1] != U' ')) return false;
        std::size_t k = i + 1;
        while (k < line.size() && isDigit(line[k])) ++k;
        if (k == i + 1 || k >= line.size() || line[k] != U'-') return false;
        dash = k;
        return true;
    };
    Text out;
    bool anyKey = false;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t dash = 0;
        if (keyAt(i, dash)) {
            if (anyKey) {
                while (!out.empty() && out.back() == U' ') out.pop_back();
                out += U". ";
            }
            out += line.substr(i, dash - i) + U": ";
            anyKey = true;
            i = dash + 1;
            continue;
        }
        out += line[i++];
    }
    if (!anyKey) return line;
    return trimmed(out) + U".";
}

}  // namespace

std::vector<std::string> readingLines(const console::Grid& grid, std::span<const int> pagesPerChapter) {
    // The screen's sections: its lines between a frame's horizontal lines.
    std::vector<std::vector<Text>> sections(1);
    for (int row = 0; row < kScreenHeight; ++row) {
        Row read = readRow(grid, row);
        if (read.rule) {
            if (!sections.back().empty()) sections.emplace_back();
            continue;
        }
        for (Text& piece : read.pieces) sections.back().push_back(std::move(piece));
    }
    if (sections.back().empty() && sections.size() > 1) sections.pop_back();

    // A framed screen of two sections or more starts with its masthead; of three or more, it ends with
    // its key hints.
    const bool hasMasthead = sections.size() >= 2;
    const bool hasHints = sections.size() >= 3;
    const std::size_t bodyBegin = hasMasthead ? 1 : 0;
    const std::size_t bodyEnd = hasHints ? sections.size() - 1 : sections.size();

    std::vector<std::string> lines;
    std::optional<PageHeading> heading;
    if (bodyBegin < bodyEnd && !sections[bodyBegin].empty())
        heading = pageHeading(sections[bodyBegin].front());
    if (heading) {
        Text line = heading->words + U", página " + heading->page;
        if (heading->chapter >= 1 && static_cast<std::size_t>(heading->chapter) <= pagesPerChapter.size())
            line += U" de " + decimal(pagesPerChapter[static_cast<std::size_t>(heading->chapter - 1)]);
        lines.push_back(utf8(line));
    } else if (hasMasthead) {
        // Only a screen without a heading of its own (the menu) is headed by the masthead.
        for (const Text& line : sections.front()) lines.push_back(utf8(line));
    }
    for (std::size_t s = bodyBegin; s < bodyEnd; ++s)
        for (std::size_t i = (heading && s == bodyBegin) ? 1 : 0; i < sections[s].size(); ++i)
            lines.push_back(utf8(sections[s][i]));
    if (hasHints)
        for (const Text& line : sections.back()) lines.push_back(utf8(hintsInWords(line)));
    return lines;
}

std::string readingText(const console::Grid& grid, std::span<const int> pagesPerChapter) {
    std::string text;
    for (const std::string& line : readingLines(grid, pagesPerChapter)) text += line + '\n';
    return text;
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
