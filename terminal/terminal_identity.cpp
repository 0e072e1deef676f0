#include "terminal/terminal_identity.hpp"

#include <array>
#include <cstddef>

namespace brumeda::terminal {

namespace {

// A terminal tried and seen to repeat `═` for REP, and the version tried, in its answer's own form:
// NAME(VERSION), the version dotted numbers.
struct RepeatingTerminal {
    std::string_view name;
    std::array<int, 3> version;
};

constexpr RepeatingTerminal kRepeatingTerminals[] = {
    {"XTerm", {379, 0, 0}},
    {"kitty", {0, 26, 5}},
    {"foot", {1, 13, 1}},
};

// VTE answers no version query; its secondary device attributes name it (kind 65) and its version
// (0.70.6 as 7006).
constexpr int kVteKind = 65;
constexpr int kVteVersionTried = 7006;

// The dotted numbers of `text`, all of it; false when it is not that.
bool parseVersion(std::string_view text, std::array<int, 3>& version) {
    version = {0, 0, 0};
    std::size_t part = 0;
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (version[part] > 100000) return false;
            version[part] = version[part] * 10 + (c - '0');
            digit = true;
        } else if (c == '.' && digit && part + 1 < version.size()) {
            ++part;
            digit = false;
        } else {
            return false;
        }
    }
    return digit;
}

}  // namespace

bool repeatsGlyphs(const TerminalIdentity& identity) {
    if (identity.kind == kVteKind && identity.version >= kVteVersionTried) return true;
    const std::string_view name = identity.versionName;
    const std::size_t open = name.find('(');
    if (open == std::string_view::npos || name.back() != ')') return false;
    std::array<int, 3> version{};
    if (!parseVersion(name.substr(open + 1, name.size() - open - 2), version)) return false;
    for (const RepeatingTerminal& terminal : kRepeatingTerminals)
        if (name.substr(0, open) == terminal.name) return version >= terminal.version;
    return false;
}

bool insideMultiplexer(const char* tmux, const char* sty, const char* term) {
    if ((tmux && *tmux) || (sty && *sty)) return true;
    const std::string_view type = term ? term : "";
    return type.starts_with("screen") || type.starts_with("tmux");
}

}  // namespace brumeda::terminal
