// Screens as data: the statements a screen script is made of, the endings that follow its drawing, and
// the compile-time builder that writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "console/cp437.hpp"
#include "magazine/screen_id.hpp"

namespace brumeda::magazine {

// Text in code page 437, converted from UTF-8 at compile time: cp437<"Número">.
template <std::size_t N>
struct Cp437Literal {
    char bytes[N]{};
    std::size_t length = 0;
    consteval Cp437Literal(const char (&utf8)[N]) {
        if (!console::decodeUtf8ToCp437(std::string_view(utf8, N - 1), bytes, length))
            throw "text outside code page 437";  // a compile-time error
    }
    constexpr std::string_view view() const { return {bytes, length}; }
};
template <Cp437Literal text>
inline constexpr std::string_view cp437 = text.view();

enum class StatementKind : std::uint8_t { Clear, SetColour, Locate, Print, SetQuoteString };

// One item of a print: a text, or the quote string.
struct PrintItem {
    std::string_view text;
    bool quoteString = false;
};

struct Statement {
    StatementKind kind;
    std::uint8_t first = 0;   // foreground, or row
    std::uint8_t second = 0;  // background, or column
    bool lineEnd = false;
    std::uint16_t firstItem = 0;  // a print's items in the script's item list
    std::uint8_t itemCount = 0;
};

struct KeyBinding {
    std::uint8_t key;  // 1-5 for F1-F5
    ScreenId target;
};

enum class EndingKind : std::uint8_t { KeyLoop, WaitThenNext, WaitThenEnd };

struct ScreenEnding {
    EndingKind kind;
    std::span<const KeyBinding> bindings;  // KeyLoop only, in ascending key number
};

// Named moments of a script, so that a test schedules a keystroke by what the screen is doing rather than
// by a statement's index. Each names an event check: the one after the statement it stands for.
enum class ScriptPoint : std::uint8_t {
    Entry,        // the check on entering, before any statement
    AfterHeader,  // after the last of the magazine's three header rows (the menu and the pages)
    Body,         // after a page's first body statement: the locate of its first text row
    LastDrawing,  // after the last drawing statement, just before the ending begins
    Ending,       // after the ending's first statement: a key loop's key test, or the wait
};
inline constexpr std::size_t kScriptPoints = 5;

// The statement indices the builder marked, by ScriptPoint; 0 where a script has no such point.
using ScriptMarks = std::array<std::uint16_t, kScriptPoints>;

struct ScreenScript {
    std::span<const Statement> statements;
    std::span<const PrintItem> items;
    ScreenEnding ending;
    ScriptMarks marks{};

    // The statement index of the event check `point` names, or none where this script does not have it.
    constexpr std::optional<std::size_t> statementAt(ScriptPoint point) const {
        switch (point) {
            case ScriptPoint::Entry:
                return 0;
            case ScriptPoint::LastDrawing:
                return statements.size();
            case ScriptPoint::Ending:
                return statements.size() + 1;
            default:
                break;
        }
        const std::uint16_t marked = marks[static_cast<std::size_t>(point)];
        if (marked == 0) return std::nullopt;
        return marked;
    }
};

// Builds a script's statements at compile time, in room for up to MaxStatements and MaxItems; the
// result is stored through fitScript, at its own size.
template <std::size_t MaxStatements, std::size_t MaxItems>
struct ScriptBuilder {
    std::array<Statement, MaxStatements> statements{};
    std::array<PrintItem, MaxItems> items{};
    std::size_t statementCount = 0;
    std::size_t itemCount = 0;
    ScriptMarks marks{};

    constexpr void add(Statement statement) {
        if (statementCount == MaxStatements) throw "script too long";
        statements[statementCount++] = statement;
    }
    // Names the statement added last (its index counts from 1) as `point`.
    constexpr void mark(ScriptPoint point) {
        if (point != ScriptPoint::AfterHeader && point != ScriptPoint::Body) throw "this point is not marked";
        if (statementCount == 0) throw "a mark follows a statement";
        marks[static_cast<std::size_t>(point)] = static_cast<std::uint16_t>(statementCount);
    }
    constexpr void clear() { add({StatementKind::Clear}); }
    constexpr void setQuoteString() { add({StatementKind::SetQuoteString}); }
    constexpr void setColour(int foreground, int background) {
        add({StatementKind::SetColour, static_cast<std::uint8_t>(foreground),
             static_cast<std::uint8_t>(background)});
    }
    constexpr void locate(int row, int column) {
        add({StatementKind::Locate, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)});
    }
    // Prints one or more items; a double quote in a text is printed through the quote string, as its own
    // item.
    constexpr void print(std::initializer_list<PrintItem> parts, bool lineEnd = true) {
        const std::size_t start = itemCount;
        for (const PrintItem& part : parts) {
            if (part.quoteString) {
                addItem(part);
                continue;
            }
            std::size_t begin = 0;
            for (std::size_t i = 0; i <= part.text.size(); ++i) {
                if (i < part.text.size() && part.text[i] != '"') continue;
                if (i > begin) addItem({part.text.substr(begin, i - begin)});
                if (i < part.text.size()) addItem({{}, true});
                begin = i + 1;
            }
        }
        add({StatementKind::Print, 0, 0, lineEnd, static_cast<std::uint16_t>(start),
             static_cast<std::uint8_t>(itemCount - start)});
    }
    constexpr void print(std::string_view text, bool lineEnd = true) { print({PrintItem{text}}, lineEnd); }
    constexpr void addItem(PrintItem item) {
        if (itemCount == MaxItems) throw "too many print items";
        items[itemCount++] = item;
    }
};

// The quote string item, for prints that name it.
inline constexpr PrintItem kQuoteString{{}, true};

// A script as stored: its statements and items in arrays of exactly their size. The builder's spare room
// exists only while the compiler runs.
template <std::size_t Statements, std::size_t Items>
struct FittedScript {
    std::array<Statement, Statements> statements{};
    std::array<PrintItem, Items> items{};
    ScriptMarks marks{};
};

// Runs `Build` (a lambda without captures that returns a ScriptBuilder) at compile time and keeps what the
// script holds, sized to it: fitScript([] { ScriptBuilder<32, 32> b; ...; return b; }).
template <typename Build>
consteval auto fitScript(Build) {
    constexpr auto built = Build{}();
    FittedScript<built.statementCount, built.itemCount> fitted{};
    for (std::size_t i = 0; i < built.statementCount; ++i) fitted.statements[i] = built.statements[i];
    for (std::size_t i = 0; i < built.itemCount; ++i) fitted.items[i] = built.items[i];
    fitted.marks = built.marks;
    return fitted;
}

template <std::size_t S, std::size_t I>
constexpr ScreenScript scriptOf(const FittedScript<S, I>& fitted, ScreenEnding ending) {
    return ScreenScript{std::span<const Statement>(fitted.statements.data(), S),
                        std::span<const PrintItem>(fitted.items.data(), I), ending, fitted.marks};
}

}  // namespace brumeda::magazine
