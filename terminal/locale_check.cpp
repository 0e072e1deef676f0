#include "terminal/locale_check.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace brumeda::terminal {

std::optional<std::string> nonUtf8LocaleLine(const char* lcAll, const char* lcCtype, const char* lang) {
    const struct {
        const char* name;
        const char* value;
    } kVariables[] = {{"LC_ALL", lcAll}, {"LC_CTYPE", lcCtype}, {"LANG", lang}};
    for (const auto& variable : kVariables) {
        if (!variable.value || !*variable.value) continue;
        const std::string_view value(variable.value);
        if (value == "C" || value == "POSIX") return std::nullopt;
        // The character set after the dot, before any @modifier: UTF-8, utf8 and the like.
        std::string charset(value.substr(std::min(value.find('.'), value.size())));
        charset = charset.substr(0, charset.find('@'));
        std::erase(charset, '-');
        std::transform(charset.begin(), charset.end(), charset.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (charset == ".utf8") return std::nullopt;
        // Plain ASCII, so that it reads the same on a terminal of any character set.
        return "brumeda: el terminal debe usar UTF-8 y " + std::string(variable.name) + "=" +
               std::string(value) + " no es UTF-8; el texto sale en UTF-8 igualmente\n";
    }
    return std::nullopt;
}

}  // namespace brumeda::terminal
