/*
 * Feeds raw terminal input to SequenceReader and checks which tokens come out and when. A Recorder
 * takes each token as the reader emits it and turns it into a short string through describe, so
 * the test tables can state input bytes and expected tokens as plain text. Two tests feed a whole
 * input at once and then let the time run out. The third spreads the bytes over a clock of its
 * own, passed in with each call, so no test sleeps or depends on real time.
 */
#include "terminal/sequence_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace brumeda::terminal {
namespace {

// Tokens written out one per entry: "61" a byte, "alt 78" a byte after Escape, "U+00F1" a character,
// "esc" a lone Escape, and sequences as introducer, marker, parameters, intermediate and final:
// "CSI ?62;22 c", "SS3 2 P", "CSI 1;5:3 ~", "LNX A". Absent parameters are empty between separators.
std::string describe(const Token& t) {
    // The longest text is "alt U+" with up to eight hex digits, 14 characters and the terminator,
    // so 32 bytes leave room even for a value outside Unicode.
    char buffer[32];
    switch (t.kind) {
        case Token::Kind::Byte:
            std::snprintf(buffer, sizeof buffer, "%s%02X", t.alt ? "alt " : "",
                          static_cast<unsigned>(t.value));
            return buffer;
        case Token::Kind::Text:
            std::snprintf(buffer, sizeof buffer, "%sU+%04X", t.alt ? "alt " : "",
                          static_cast<unsigned>(t.value));
            return buffer;
        case Token::Kind::Escape:
            return "esc";
        case Token::Kind::Sequence:
            break;
    }
    // An introducer that is neither Csi nor Ss3 is written as LNX, so a new enumerator would show
    // up under that name until it gets a branch here.
    std::string s = t.introducer == Introducer::Csi   ? "CSI "
                    : t.introducer == Introducer::Ss3 ? "SS3 "
                                                      : "LNX ";
    if (t.marker) s += static_cast<char>(t.marker);
    const SequenceParams& p = t.params;
    for (std::size_t f = 0; f < p.fields; ++f) {
        if (f > 0) s += ';';
        // Trailing absent sub-fields vanish while inner ones keep their colon: in 1092::97
        // sub-fields 0 and 2 are present, so last is 3 and the middle one prints empty. A wholly
        // absent field leaves last at 0 and prints nothing, which gives ";5" for a missing first
        // field.
        std::size_t last = 0;  // sub-fields up to the last present one
        for (std::size_t sub = 0; sub < SequenceParams::kSubs; ++sub)
            if (p.present[f][sub]) last = sub + 1;
        for (std::size_t sub = 0; sub < last; ++sub) {
            if (sub > 0) s += ':';
            if (p.present[f][sub]) s += std::to_string(p.value[f][sub]);
        }
    }
    if (t.intermediate) s += static_cast<char>(t.intermediate);
    // A bare sequence already has the space that follows its introducer. With a space as
    // intermediate two spaces come before the final, as in "CSI 1  q".
    if (p.fields > 0 || t.marker || t.intermediate) s += ' ';
    s += static_cast<char>(t.final);
    return s;
}

// The token is turned into text during the call, so nothing here refers to it after token()
// returns.
struct Recorder final : TokenSink {
    std::vector<std::string> tokens;
    void token(const Token& t) override { tokens.push_back(describe(t)); }
};

// The span only views the string's storage, so the string must outlive the feed call. The length
// comes from size(), which lets NUL bytes through.
std::span<const std::uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// An empty list becomes "(nothing)", so a case that expects no tokens still fails with a readable
// message.
std::string joined(const std::vector<std::string>& tokens) {
    std::string s;
    for (const std::string& t : tokens) s += (s.empty() ? "" : " | ") + t;
    return s.empty() ? "(nothing)" : s;
}

const std::string ESC = "\x1b";
const std::string CSI = "\x1b[";
const std::string SS3 = "\x1bO";

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

// Everything at once, then enough quiet for anything pending to resolve.
void expectTokens(const std::vector<Case>& cases) {
    // Each case gets a fresh reader, since an unfinished sequence or character would otherwise run
    // into the next input.
    for (const Case& c : cases) {
        SequenceReader reader;
        Recorder out;
        reader.feed(asBytes(c.input), 0, out);
        // One second in microseconds, well past the 50 ms that a pending Escape waits.
        reader.expire(1'000'000, out);
        EXPECT_EQ(joined(out.tokens), joined(c.expected)) << c.name;
    }
}

TEST(SequenceReader, BytesAndCharacters) {
    // The control bytes need an explicit length because a NUL would end the literal. The "b" after
    // malformed UTF-8 is a separate literal, or the hex escape would absorb it as a digit; its 62
    // shows that the bad bytes yield no token and the reader recovers.
    expectTokens({
        {"ASCII", "a~", {"61", "7E"}},
        {"control bytes", std::string("\x00\x03\r\x7f", 4), {"00", "03", "0D", "7F"}},
        {"Escape then a byte is Alt", ESC + "x" + ESC + "\r", {"alt 78", "alt 0D"}},
        {"two-byte UTF-8", "\xc3\xb1", {"U+00F1"}},
        {"three-byte UTF-8", "\xe2\x82\xac", {"U+20AC"}},
        {"four-byte UTF-8", "\xf0\x9f\x98\x80", {"U+1F600"}},
        {"Alt with a character", ESC + "\xc3\xa9", {"alt U+00E9"}},
        {"an overlong form is no character",
         "\xc1\xa1"
         "b",
         {"62"}},
        {"a surrogate is no character",
         "\xed\xa0\x80"
         "b",
         {"62"}},
        {"beyond U+10FFFF",
         "\xf4\x90\x80\x80"
         "b",
         {"62"}},
        {"stray continuation byte",
         "\x80\xbf"
         "b",
         {"62"}},
        {"invalid lead byte",
         "\xf8\xff"
         "b",
         {"62"}},
        {"cut short by a byte",
         "\xe2\x82"
         "b",
         {"62"}},
        {"cut short by Escape", "\xc3" + CSI + "A", {"CSI A"}},
        {"cut short by another lead", "\xe2\xc3\xb1", {"U+00F1"}},
    });
}

TEST(SequenceReader, SequencesWithTheirParts) {
    // The two cases built on this bound sit on either side of it: that many digits still give a
    // token, one more gives none.
    const std::size_t bound = SequenceReader::kMaxSequenceBytes;
    // Where a malformed sequence is followed by "a", the lone 61 proves it was swallowed up to and
    // including its final byte. Numbers keep their first eight digits: twenty nines read as
    // 99999999, a long run of ones as 11111111.
    expectTokens({
        {"bare CSI", CSI + "A", {"CSI A"}},
        {"fields", CSI + "1;5P", {"CSI 1;5 P"}},
        {"sub-fields", CSI + "97:65:97;2:3u", {"CSI 97:65:97;2:3 u"}},
        {"empty sub-field", CSI + "1092::97u", {"CSI 1092::97 u"}},
        {"missing first field", CSI + ";5A", {"CSI ;5 A"}},
        {"private marker", CSI + "?62;22c", {"CSI ?62;22 c"}},
        {"intermediate", CSI + "1 q", {"CSI 1  q"}},
        {"private report with $", CSI + "?2026;2$y", {"CSI ?2026;2$ y"}},
        {"rxvt's $ ends the sequence", CSI + "7$", {"CSI 7 $"}},
        {"SS3", SS3 + "P", {"SS3 P"}},
        {"SS3 with a modifier", SS3 + "2P", {"SS3 2 P"}},
        {"Linux function key", CSI + "[A", {"LNX A"}},
        {"Linux prefix with another letter", CSI + "[Z", {"LNX Z"}},
        {"Linux prefix cut by a control byte", CSI + "[\x03", {"03"}},
        {"a huge number saturates", CSI + "99999999999999999999u", {"CSI 99999999 u"}},
        {"a marker in the middle", CSI + "1?2Pa", {"61"}},
        {"digits after an intermediate", CSI + "1 2qa", {"61"}},
        {"too many fields", CSI + "1;2;3;4;5Pa", {"61"}},
        {"too many sub-fields", CSI + "1:2:3:4ua", {"61"}},
        {"a control byte ends the sequence and counts", CSI + "1;5\x03", {"03"}},
        {"a non-ASCII byte ends it and starts a character", CSI + "1\xc3\xb1", {"U+00F1"}},
        {"Escape abandons it", CSI + "1;5" + SS3 + "P", {"SS3 P"}},
        {"the longest kept", CSI + std::string(bound, '1') + "~", {"CSI 11111111 ~"}},
        {"one byte too long: skipped to its final", CSI + std::string(bound + 1, '1') + "~a", {"61"}},
        {"skipped, then Escape", CSI + std::string(200, '1') + SS3 + "A", {"SS3 A"}},
        {"skipped, then a control byte", CSI + std::string(200, '1') + "\r", {"0D"}},
    });
}

TEST(SequenceReader, TheEscapeDeadline) {
    struct Step {
        std::string bytes;  // fed at `t`; empty: expire at `t`
        std::uint64_t t;    // milliseconds
    };
    struct TimedCase {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
        // With nullopt the reader must report no deadline at all, meaning nothing is waiting on
        // the clock.
        std::optional<std::uint64_t> deadline;  // after the steps, in milliseconds
    };
    // Escape at 100 is still pending at 149 and resolves at 150, while a "[" at 140 moves the
    // deadline to 190. In the late byte case no expire comes between: feeding "x" at 80 must
    // itself first resolve the Escape that was due at 50.
    const TimedCase cases[] = {
        {"lone Escape waits", {{ESC, 100}, {"", 149}}, {}, 150},
        {"resolved at its deadline", {{ESC, 100}, {"", 150}}, {"esc"}, std::nullopt},
        {"resolved once", {{ESC, 100}, {"", 150}, {"", 300}}, {"esc"}, std::nullopt},
        {"each byte moves the deadline", {{ESC, 100}, {"[", 140}}, {}, 190},
        {"ESC ESC: the first at once", {{ESC + ESC, 7}}, {"esc"}, 57},
        {"a late byte is a key of its own", {{ESC, 0}, {"x", 80}}, {"esc", "78"}, std::nullopt},
        {"a byte in time is Alt", {{ESC, 0}, {"x", 49}}, {"alt 78"}, std::nullopt},
        {"ESC [ alone is Alt+[", {{CSI, 0}, {"", 50}}, {"alt 5B"}, std::nullopt},
        {"ESC O alone is Alt+O", {{SS3, 0}, {"", 50}}, {"alt 4F"}, std::nullopt},
        {"a stalled sequence is dropped", {{CSI + "1;", 0}, {"a", 70}}, {"61"}, std::nullopt},
        {"ESC [ [ stalled is dropped", {{CSI + "[", 0}, {"", 60}}, {}, std::nullopt},
        {"a sequence split in time", {{CSI + "1", 0}, {";5P", 30}}, {"CSI 1;5 P"}, std::nullopt},
        {"a skipped sequence still times out", {{CSI + std::string(100, '1'), 9}}, {}, 59},
        {"half a character needs no clock", {{"\xe2\x82", 3}}, {}, std::nullopt},
        {"a character split in time", {{"\xe2\x82", 3}, {"\xac", 900}}, {"U+20AC"}, std::nullopt},
    };
    for (const TimedCase& c : cases) {
        SequenceReader reader;
        Recorder out;
        for (const Step& s : c.steps) {
            // Empty bytes select expire, so a step cannot feed an empty input.
            if (s.bytes.empty())
                reader.expire(s.t * 1000, out);
            else
                reader.feed(asBytes(s.bytes), s.t * 1000, out);
        }
        EXPECT_EQ(joined(out.tokens), joined(c.expected)) << c.name;
        // Checked as well as the tokens, since a caller that sleeps until the deadline would wake
        // wrongly if it were stale or missing.
        EXPECT_EQ(reader.deadline(), c.deadline ? std::optional(*c.deadline * 1000) : std::nullopt) << c.name;
    }
    // The clock is the platform's own, in microseconds: the Escape waits 50 ms to the microsecond.
    SequenceReader reader;
    Recorder out;
    // A start that is not a whole millisecond exposes rounding: a reader that cut times to
    // milliseconds would report 150'000 instead of 150'500.
    reader.feed(asBytes(ESC), 100'500, out);
    EXPECT_EQ(reader.deadline(), 150'500u);
    // One microsecond early must give nothing; the deadline itself already counts as expired.
    reader.expire(150'499, out);
    EXPECT_EQ(joined(out.tokens), joined({}));
    reader.expire(150'500, out);
    EXPECT_EQ(joined(out.tokens), joined({"esc"}));
}

}  // namespace
}  // namespace brumeda::terminal
