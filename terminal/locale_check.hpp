// Whether the locale says the terminal is not UTF-8, and the one line that says so: the program writes
// UTF-8 whatever the locale, so a terminal set up for another character set shows it garbled.
#pragma once

#include <optional>
#include <string>

namespace brumeda::terminal {

// The line for standard error, or nothing when the locale that decides the character set (LC_ALL, then
// LC_CTYPE, then LANG; the first set and not empty) is UTF-8 (es_ES.UTF-8, or a bare UTF-8), is C or
// POSIX (which say nothing of the terminal), or none is set. The value is quoted with its control bytes
// escaped. Pure: the caller passes the variables.
std::optional<std::string> nonUtf8LocaleLine(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace brumeda::terminal
