// The scanner of the answers to the start-up queries, at start and when they come late among typed keys.
#include "terminal/startup_replies.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brumeda::terminal {

namespace {

// The span only views the text and copies nothing, so the characters must outlive its use. Here
// they are literals or strings that live through the `feed` call.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `input` scanned whole, or one byte at a time (replies may come in pieces), then finished.
StartupReplyScanner scanned(std::string_view input, bool piecewise, int deviceAttributesAnswers = 1) {
    StartupReplyScanner scanner(deviceAttributesAnswers);
    if (piecewise) {
        // Cutting the input after each byte splits every sequence at all its inner points, so the
        // scanner has to carry a half-read reply from one `feed` to the next.
        for (std::size_t i = 0; i < input.size(); ++i) scanner.feed(bytesOf(input.substr(i, 1)));
    } else {
        scanner.feed(bytesOf(input));
    }
    // Without this, a sequence still open at the end would stay held and be missing from
    // `typed()`: the cut-off `\x1b[1;` counts as keys only once the scanner is told that nothing
    // follows.
    scanner.finish();
    return scanner;
}

TEST(TerminalReplies, AnswersAreTakenAndTypedBytesKept) {
    struct Case {
        const char* name;
        std::string_view input;
        std::optional<CursorPosition> cursor;
        std::optional<int> kitty;
        bool complete;
        std::string_view typed;
    };
    // With one device attributes answer expected, that answer alone sets `complete`; a cursor
    // report does not. It also closes the exchange: in "nothing answers after DA1" the later
    // `\x1b[?11u` and `\x1b[7;7R` come through as typed. A second position report is kept as keys
    // too, since xterm-style terminals send `\x1b[1;2R` for Shift+F3.
    const Case cases[] = {
        {"kitty terminal", "\x1b[12;40R\x1b[?11u\x1b[?62;22c", CursorPosition{12, 40}, 11, true, ""},
        {"kitty flags 0", "\x1b[1;1R\x1b[?0u\x1b[?1;2c", CursorPosition{1, 1}, 0, true, ""},
        {"xterm", "\x1b[3;7R\x1b[?64;1;2c", CursorPosition{3, 7}, std::nullopt, true, ""},
        {"keys typed first", "x\x1bOP\x1b[A\x1b[5;6R", CursorPosition{5, 6}, std::nullopt, false,
         "x\x1bOP\x1b[A"},
        {"escape before a reply", "\x1b\x1b[2;3R\x1b[?c", CursorPosition{2, 3}, std::nullopt, true, "\x1b"},
        {"only the first position report", "\x1b[4;4R\x1b[1;2R", CursorPosition{4, 4}, std::nullopt, false,
         "\x1b[1;2R"},
        {"nothing answers after DA1", "\x1b[?1;2c\x1b[?11u\x1b[7;7Rq", std::nullopt, std::nullopt, true,
         "\x1b[?11u\x1b[7;7Rq"},
        {"a cut-off sequence is typed", "\x1b[9;9R\x1b[1;", CursorPosition{9, 9}, std::nullopt, false,
         "\x1b[1;"},
        {"silence", "", std::nullopt, std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and one byte at a time: replies may come in pieces.
        for (bool piecewise : {false, true}) {
            const StartupReplyScanner scanner = scanned(c.input, piecewise);
            EXPECT_EQ(scanner.complete(), c.complete);
            // An assertion rather than an expectation, because the lines below dereference the
            // scanner's cursor whenever the case expects one.
            ASSERT_EQ(scanner.cursor().has_value(), c.cursor.has_value());
            if (c.cursor) {
                EXPECT_EQ(scanner.cursor()->row, c.cursor->row);
                EXPECT_EQ(scanner.cursor()->column, c.cursor->column);
            }
            // Compared as optionals, so flags answered as 0 stay distinct from no answer at all.
            EXPECT_EQ(scanner.kittyFlags(), c.kitty);
            EXPECT_EQ(std::string(scanner.typed().begin(), scanner.typed().end()), c.typed);
        }
    }
}

// The colour answer reports the current attributes as a device control string. It confirms only if
// the colour 1, 2, 3 comes back as a direct colour; the palette entry `38;5;16` or a refusal
// (`P0$r`) is consumed without confirming.
TEST(TerminalReplies, TheColourAnswerConfirmsTwentyFourBitColourAndTheSecondDeviceAttributesEndIt) {
    struct Case {
        const char* name;
        std::string_view input;
        bool confirmed;
        bool complete;
        std::string_view typed;
    };
    // In "keys between" the first attributes answer leaves the exchange open, `a` and `b` are kept
    // around the colour answer, and of the final `cc` the first ends the second attributes answer
    // while the second is a typed key, giving `abc`.
    const Case cases[] = {
        {"colon form", "\x1b[1;1R\x1b[?62c\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?62c", true, true, ""},
        {"colon form with an empty colour space, after a reset",
         "\x1b[1;1R\x1b[?62c\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?62c", true, true, ""},
        {"semicolon form", "\x1b[?1;2c\x1bP1$r38;2;1;2;3m\x1b\\\x1b[?1;2c", true, true, ""},
        {"a nearest palette colour named back", "\x1b[?1;2c\x1bP1$r38;5;16m\x1b\\\x1b[?1;2c", false, true,
         ""},
        {"the question refused", "\x1b[?1;2c\x1bP0$r\x1b\\\x1b[?1;2c", false, true, ""},
        {"no answer to it", "\x1b[?1;2c\x1b[?1;2c", false, true, ""},
        {"only the first device attributes", "\x1b[?1;2cq", false, false, "q"},
        {"keys between", "\x1b[?1;2ca\x1bP1$r38:2:1:2:3m\x1b\\b\x1b[?1;2cc", true, true, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool piecewise : {false, true}) {
            const StartupReplyScanner scanner = scanned(c.input, piecewise, 2);
            EXPECT_EQ(scanner.trueColourConfirmed(), c.confirmed);
            EXPECT_EQ(scanner.complete(), c.complete);
            EXPECT_EQ(std::string(scanner.typed().begin(), scanner.typed().end()), c.typed);
        }
    }
}

// What each terminal we tried answered to the identity queries, and a few it did not: which are taken as
// repeating the last glyph.
TEST(TerminalReplies, TheTerminalsNameAndSecondaryAttributesSayWhetherItRepeats) {
    // The answers to the identity queries and the primary device attributes: two device attributes
    // answers end the exchange, whichever kind each is.
    struct Case {
        const char* name;
        std::string_view input;
        std::string_view versionName;
        bool repeats;
        // Defaults to true because two attributes answers arrive in all cases but the last, which
        // has a single one and so stays incomplete.
        bool complete = true;
    };
    // The pairs pin the lowest accepted versions: xterm 379 but not 378, kitty 0.26.5 but not
    // 0.26.4. Both of those kitty cases send the same secondary attributes, so the version in the
    // name decides. VTE gives no name here and is judged by 7006 against 6800. `XTermish(900)`
    // shows that a matching prefix with a high number is not enough.
    const Case cases[] = {
        {"xterm 379", "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2c", "XTerm(379)", true},
        {"an older xterm", "\x1bP>|XTerm(378)\x1b\\\x1b[>41;378;0c\x1b[?64;1;2c", "XTerm(378)", false},
        {"kitty 0.26.5", "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c", "kitty(0.26.5)", true},
        {"a later kitty", "\x1bP>|kitty(0.31.0)\x1b\\\x1b[>1;4000;31c\x1b[?62;c", "kitty(0.31.0)", true},
        {"an older kitty", "\x1bP>|kitty(0.26.4)\x1b\\\x1b[>1;4000;26c\x1b[?62;c", "kitty(0.26.4)", false},
        {"foot 1.13.1", "\x1bP>|foot(1.13.1)\x1b\\\x1b[>1;011301;0c\x1b[?62;4;22c", "foot(1.13.1)", true},
        {"VTE 0.70.6, by its secondary attributes alone", "\x1b[>65;7006;1c\x1b[?65;1;9c", "", true},
        {"an older VTE", "\x1b[>65;6800;1c\x1b[?65;1;9c", "", false},
        {"tmux 3.3a", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", "tmux 3.3a", false},
        {"a name not tried", "\x1bP>|XTermish(900)\x1b\\\x1b[>0;10;1c\x1b[?1;2c", "XTermish(900)", false},
        {"a version that is no number", "\x1bP>|kitty(0.x)\x1b\\\x1b[>1;4000;26c\x1b[?1;2c", "kitty(0.x)",
         false},
        {"the secondary query answered with the primary attributes", "\x1b[?6c\x1b[?6c", "", false},
        {"the secondary query not answered: the exchange stays open", "\x1b[?1;2c", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool piecewise : {false, true}) {
            const StartupReplyScanner scanner = scanned(c.input, piecewise, 2);
            EXPECT_EQ(scanner.complete(), c.complete);
            EXPECT_TRUE(scanner.typed().empty()) << "an answer read as keys";
            EXPECT_EQ(scanner.identity().versionName, c.versionName);
            EXPECT_EQ(repeatsGlyphs(scanner.identity()), c.repeats);
        }
    }
    // What start-up sends and how many device attributes answers it waits for.
    EXPECT_EQ(startupQueries(false, false), kStartupQueries);
    // The first argument adds the colour query at the end, the second puts the two identity
    // queries ahead of the primary device attributes query.
    EXPECT_EQ(startupQueries(false, true), "\x1b[6n\x1b[?u\x1b[>q\x1b[>c\x1b[c");
    EXPECT_EQ(startupQueries(true, true),
              std::string("\x1b[6n\x1b[?u\x1b[>q\x1b[>c\x1b[c") + std::string(kTrueColourQuery));
    // The count has to match what is sent, as it is what the scanner waits for: too low and it
    // closes early, handing later answers on as keys; too high and it stays incomplete.
    EXPECT_EQ(deviceAttributesQueries(false, false), 1);
    EXPECT_EQ(deviceAttributesQueries(true, true), 3);
}

// Either of the first two values is enough even under a plain `xterm` name; without them the
// `screen` or `tmux` name decides. Empty strings count like null, and all three may be null.
TEST(TerminalReplies, AMultiplexerIsToldByItsEnvironment) {
    EXPECT_TRUE(insideMultiplexer("/tmp/tmux-0/default,1,0", nullptr, "xterm-256color"));
    EXPECT_TRUE(insideMultiplexer(nullptr, "1234.pts-0.host", "xterm"));
    EXPECT_TRUE(insideMultiplexer(nullptr, nullptr, "screen-256color"));
    EXPECT_TRUE(insideMultiplexer(nullptr, nullptr, "tmux-256color"));
    EXPECT_FALSE(insideMultiplexer("", "", "xterm-256color"));
    EXPECT_FALSE(insideMultiplexer(nullptr, nullptr, nullptr));
}

TEST(TerminalReplies, LateAnswersAreStillPickedOutAndTypedBytesAreBounded) {
    // After start-up the scanner goes on with what comes: a late cursor report is no key, an open
    // sequence is held until more bytes or a flush, and the kitty answer may still come.
    StartupReplyScanner scanner;
    // `a` is released at once, while the two bytes `\x1b[` are held because they may begin a
    // reply.
    scanner.feed(bytesOf("a\x1b["));
    EXPECT_EQ(scanner.heldBytes(), 2u);
    EXPECT_EQ(std::string(scanner.typed().begin(), scanner.typed().end()), "a");
    // Clears only the released keys. The held `\x1b[` must survive, or the `1;1R` fed next would
    // be read as four typed characters instead of the end of a cursor report.
    scanner.clearTyped();
    scanner.feed(bytesOf("1;1R\x1b[?0u"));
    EXPECT_EQ(scanner.heldBytes(), 0u);
    EXPECT_TRUE(scanner.typed().empty());
    EXPECT_EQ(scanner.kittyFlags(), 0);
    scanner.feed(bytesOf("\x1b"));
    // Finishing releases the held byte but does not end the exchange: `complete()` stays false,
    // and the same scanner still accepts the attributes answer fed afterwards.
    scanner.finish();  // nothing followed: Escape typed
    EXPECT_EQ(std::string(scanner.typed().begin(), scanner.typed().end()), "\x1b");
    EXPECT_FALSE(scanner.complete());
    scanner.feed(bytesOf("\x1b[?62c"));
    EXPECT_TRUE(scanner.complete());

    // Ten megabytes of garbage keep no more than the bound.
    StartupReplyScanner flooded;
    const std::string garbage(10 * 1024 * 1024, 'x');
    flooded.feed(bytesOf(garbage));
    EXPECT_EQ(flooded.typed().size(), StartupReplyScanner::kMaxTypedBytes);
    // The capacity is checked as well as the size, since a vector that grows by reallocation can
    // hold more memory than its size shows.
    EXPECT_EQ(flooded.typed().capacity(), StartupReplyScanner::kMaxTypedBytes);
}

}  // namespace
}  // namespace brumeda::terminal
