// The one line on standard error when the locale says the terminal is not UTF-8.
#include "terminal/locale_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace brumeda::terminal {

namespace {

TEST(TerminalLocale, OneLineWhenTheLocaleThatDecidesIsNotUtf8) {
    const struct {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* named;  // what the line names, or nullptr for no line
    } kCases[] = {
        {nullptr, nullptr, "es_ES.UTF-8", nullptr},
        {nullptr, nullptr, "es_ES.utf8", nullptr},
        {nullptr, nullptr, "ca_ES.UTF-8@valencia", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
        {"", "", "", nullptr},
        {"C", nullptr, "es_ES.ISO-8859-1", nullptr},  // C says nothing of the terminal
        {nullptr, nullptr, "POSIX", nullptr},
        {nullptr, nullptr, "es_ES.ISO-8859-15", "LANG=es_ES.ISO-8859-15"},
        {nullptr, nullptr, "es_ES@euro", "LANG=es_ES@euro"},
        {nullptr, "es_ES", "es_ES.UTF-8", "LC_CTYPE=es_ES"},
        {"es_ES.ISO-8859-1", "es_ES.UTF-8", "es_ES.UTF-8", "LC_ALL=es_ES.ISO-8859-1"},
        {"es_ES.UTF-8", "es_ES", "es_ES", nullptr},
        {"", "ru_RU.KOI8-R", nullptr, "LC_CTYPE=ru_RU.KOI8-R"},
        // A bare character set, as macOS ssh clients send LC_CTYPE.
        {nullptr, "UTF-8", "es_ES.ISO-8859-1", nullptr},
        {nullptr, "utf8", nullptr, nullptr},
        {nullptr, "ISO-8859-1", nullptr, "LC_CTYPE=ISO-8859-1"},
        // Bytes a value may carry are shown, not sent to the reader's terminal: here a window title.
        {nullptr, nullptr, "es_ES.ISO\x1b]0;x\a", "LANG=es_ES.ISO\\x1b]0;x\\x07 "},
        {nullptr, nullptr, "es_ES.ISO\\8859\xe9\n", "LANG=es_ES.ISO\\x5c8859\\xe9\\x0a "},
    };
    for (const auto& c : kCases) {
        const std::optional<std::string> line = nonUtf8LocaleLine(c.lcAll, c.lcCtype, c.lang);
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        ASSERT_EQ(line.has_value(), c.named != nullptr);
        if (!line) continue;
        EXPECT_NE(line->find("UTF-8"), std::string::npos);
        EXPECT_NE(line->find(c.named), std::string::npos);
        EXPECT_EQ(line->find('\n'), line->size() - 1) << "one line";
        EXPECT_TRUE(std::all_of(line->begin(), line->end() - 1, [](unsigned char b) {
            return b >= 0x20 && b < 0x7f;
        })) << "printable ASCII, readable in any character set";
    }
}

}  // namespace
}  // namespace brumeda::terminal
