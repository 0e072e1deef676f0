// Which terminal the program draws on, as far as it named itself: what it may be sent beyond the
// controls every terminal takes. Pure.
#pragma once

#include <string_view>

namespace brumeda::terminal {

// What a terminal said of itself at start: the text of its answer to the version query (CSI > q, answered
// DCS > | text ST), empty when none, and the first two numbers of its secondary device attributes
// (CSI > c, answered CSI > kind ; version ; ... c), -1 when none.
struct TerminalIdentity {
    std::string_view versionName;
    int kind = -1;
    int version = -1;
};

// Whether the terminal repeats the last glyph for REP: only terminals tried and seen to repeat a box
// glyph, named as they name themselves, at the version tried or later. Anything else says no.
bool repeatsGlyphs(const TerminalIdentity& identity);

// Whether the program runs inside a terminal multiplexer (tmux, screen), which stands between it and the
// terminal and may draw REP otherwise; from TMUX, STY and TERM, any of them null when unset.
bool insideMultiplexer(const char* tmux, const char* sty, const char* term);

}  // namespace brumeda::terminal
