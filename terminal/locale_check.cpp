#include "terminal/locale_check.hpp"

#include <cctype>
#include <string_view>

namespace brumeda::terminal {

namespace {

// The character set a locale value names: after the dot and before any @modifier (es_ES.UTF-8@euro), or,
// without a dot, the whole value before any modifier (a bare "UTF-8", as macOS clients send LC_CTYPE).
bool namesUtf8(std::string_view value) {
    if (const std::size_t dot = value.find('.'); dot != std::string_view::npos) value.remove_prefix(dot + 1);
    value = value.substr(0, value.find('@'));
    std::string charset;
    for (const unsigned char c : value)
        if (c != '-') charset += static_cast<char>(std::tolower(c));
    return charset == "utf8";
}

// The value as it may be written to any terminal: control bytes, bytes beyond ASCII and the backslash
// itself as \xNN, so that a value cannot move the cursor, set a title or garble the line.
std::string escaped(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const unsigned char c : value) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown += static_cast<char>(c);
            continue;
        }
        shown += "\\x";
        shown += kHex[c >> 4];
        shown += kHex[c & 0xf];
    }
    return shown;
}

}  // namespace

std::optional<std::string> nonUtf8LocaleLine(const char* lcAll, const char* lcCtype, const char* lang) {
    const struct {
        const char* name;
        const char* value;
    } kVariables[] = {{"LC_ALL", lcAll}, {"LC_CTYPE", lcCtype}, {"LANG", lang}};
    for (const auto& variable : kVariables) {
        if (!variable.value || !*variable.value) continue;
        const std::string_view value(variable.value);
        if (value == "C" || value == "POSIX" || namesUtf8(value)) return std::nullopt;
        // Plain ASCII, so that it reads the same on a terminal of any character set.
        return "brumeda: el terminal debe usar UTF-8 y " + std::string(variable.name) + "=" + escaped(value) +
               " no es UTF-8; el texto sale en UTF-8 igualmente\n";
    }
    return std::nullopt;
}

}  // namespace brumeda::terminal
