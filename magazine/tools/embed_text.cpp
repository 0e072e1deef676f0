// Build-time tool: turns the editorial text (one UTF-8 file per page, and the farewell's thanks)
// into constant code page 437 data. Fails, naming file and line, on a character outside the magazine's
// set, a line of the wrong length, or a text file in the folder that is none of the issue's, so a bad
// edit never reaches the program and a page added to the folder is not silently left out.
//
// Usage: embed_text OUTPUT.hpp PAGES_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.hpp"

namespace {

// The sizes 19, 15 and 10 also stand as plain text in the declarations that main writes out, so a
// change here or in kFarewellLengths must be made there too.
constexpr int kPages = 19;
constexpr int kBodyLines = 15;
constexpr std::size_t kBodyWidth = 76;
// Farewell rows 8-16 end at these columns, starting at column 17; row 17 holds 37 characters.
constexpr std::size_t kFarewellLengths[] = {47, 46, 46, 46, 45, 46, 46, 45, 39, 37};

// The eight codes beyond printable ASCII are the characters listed in toCp437's error message;
// change both together. Control characters, tabs included, are refused.
bool allowed(unsigned char code) {
    if (code >= 0x20 && code <= 0x7E) return true;
    for (unsigned char extra : {0x82, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA7, 0xAD})
        if (code == extra) return true;
    return false;
}

// Thrown by the reading functions and caught in main, which prints the message and returns 1.
struct Failure {
    std::string message;
};

// Pads to two digits: page 5 is 05.txt, which is why a file called 5.txt matches no page.
std::string pageName(int page) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.txt", page);
    return name;
}

// The page count and the chapters are the program's, not the folder's: a text file the build would not
// read (a 20.txt, a 5.txt) is refused rather than ignored.
void refuseUnusedFiles(const std::string& dir) {
    std::error_code error;
    // Given an error code, the iterator does not throw when the folder cannot be opened. It equals
    // the end iterator, so the loop body is skipped and the check after it reports the reason.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        // Files without the .txt extension are ignored. names.txt is accepted here although this
        // tool does not read it.
        if (entry.path().extension() != ".txt" || name == "farewell.txt" || name == "names.txt") continue;
        bool isPage = false;
        for (int page = 1; page <= kPages; ++page) isPage = isPage || name == pageName(page);
        if (!isPage)
            throw Failure{dir + "/" + name + ": not a file of this issue, which has the pages 01.txt to " +
                          pageName(kPages) +
                          ", farewell.txt and names.txt; a page more is a change of the program "
                          "(CONTRIBUTING.md, \"Changing a page\")"};
    }
    if (error) throw Failure{dir + ": cannot be listed: " + error.message()};
}

// A newline at the end of the file adds no extra line, but a blank line after the text counts as
// one and makes the callers' line count fail.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{path + ": cannot be read"};
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Files saved with CRLF endings would otherwise be one character too long on each line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The result has one byte per character, so the callers' length checks count screen columns rather
// than UTF-8 bytes: an é is two bytes in the file and one here. The line number is counted from 1
// and serves only the messages.
std::string toCp437(const std::string& path, std::size_t lineNumber, const std::string& utf8) {
    std::optional<std::string> text = brumeda::console::cp437FromUtf8(utf8);
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    if (!text) throw Failure{where + "not UTF-8, or a character outside code page 437"};
    for (std::size_t i = 0; i < text->size(); ++i) {
        const auto code = static_cast<unsigned char>((*text)[i]);
        if (!allowed(code))
            throw Failure{
                where + "character " + std::to_string(i + 1) +
                " is outside the magazine's set (printable ASCII and \xC3\xA9 \xC3\xA1 \xC3\xAD \xC3\xB3 "
                "\xC3\xBA \xC3\xB1 \xC2\xBA \xC2\xA1)"};
    }
    return *text;
}

std::string literal(const std::string& cp437) {
    std::string out = "\"";
    for (char c : cp437) {
        // Where char is signed, an accented letter would be negative, and the octal format below
        // would print it with extra leading digits.
        const auto code = static_cast<unsigned char>(c);
        // Quotes and backslashes would break the literal, and a question mark could form a
        // trigraph with its neighbours, so these are escaped as well.
        if (code >= 0x20 && code <= 0x7E && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            char escape[8];
            // Always three digits, the most an octal escape can take, so a digit that follows in
            // the text stays separate: code 0x82 before a 5 becomes \2025, read as \202 and then
            // 5.
            std::snprintf(escape, sizeof escape, "\\%03o", code);
            out += escape;
        }
    }
    return out + "\"";
}

std::vector<std::string> readPage(const std::string& path) {
    std::vector<std::string> lines = readLines(path);
    if (lines.size() != kBodyLines)
        throw Failure{path + ": " + std::to_string(lines.size()) + " lines, a page has " +
                      std::to_string(kBodyLines)};
    std::vector<std::string> body;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string text = toCp437(path, i + 1, lines[i]);
        // Checked after the conversion and for an exact match: short lines are not padded, so the
        // text file must carry its own trailing spaces.
        if (text.size() != kBodyWidth)
            throw Failure{path + ":" + std::to_string(i + 1) + ": " + std::to_string(text.size()) +
                          " characters, a body line has exactly " + std::to_string(kBodyWidth)};
        body.push_back(text);
    }
    return body;
}

// Works like readPage, except that each line has its own required length from kFarewellLengths,
// and the size of that table also fixes the number of lines.
std::vector<std::string> readFarewell(const std::string& path) {
    std::vector<std::string> lines = readLines(path);
    constexpr std::size_t expected = std::size(kFarewellLengths);
    if (lines.size() != expected)
        throw Failure{path + ": " + std::to_string(lines.size()) + " lines, the farewell has " +
                      std::to_string(expected)};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string text = toCp437(path, i + 1, lines[i]);
        if (text.size() != kFarewellLengths[i])
            throw Failure{path + ":" + std::to_string(i + 1) + ": " + std::to_string(text.size()) +
                          " characters, this line has exactly " + std::to_string(kFarewellLengths[i])};
        out.push_back(text);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_text OUTPUT.hpp PAGES_DIR\n";
        return 2;
    }
    const std::string output = argv[1];
    const std::string dir = argv[2];
    // The whole header is built in memory and the output file is opened only after all the text
    // has passed. A failure on the way leaves an earlier output file as it was.
    std::ostringstream code;
    try {
        code << "// Generated by embed_text from the files in magazine/pages: edit those, not this.\n"
                "#pragma once\n\n#include <array>\n#include <string_view>\n\n"
                "namespace brumeda::magazine::issue_text {\n\n"
                "inline constexpr std::array<std::array<std::string_view, 15>, 19> kBodies = {{\n";
        // Runs before any page is read, so a stray file is reported ahead of faults inside the
        // pages.
        refuseUnusedFiles(dir);
        for (int page = 1; page <= kPages; ++page) {
            code << "    {{  // page " << page << "\n";
            for (const std::string& line : readPage(dir + "/" + pageName(page)))
                code << "        " << literal(line) << ",\n";
            code << "    }},\n";
        }
        code << "}};\n\ninline constexpr std::array<std::string_view, 10> kFarewell = {{\n";
        for (const std::string& line : readFarewell(dir + "/farewell.txt"))
            code << "    " << literal(line) << ",\n";
        code << "}};\n\n}  // namespace brumeda::magazine::issue_text\n";
    } catch (const Failure& failure) {
        std::cerr << failure.message << "\n";
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << code.str();
    // A failed open leaves the stream in a failed state and makes the write do nothing, so this
    // one check covers both.
    if (!out) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}
