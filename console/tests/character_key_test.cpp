// Keys that type a character the US layout has no key for (ñ, á, €), as a terminal or a browser reports
// them: what they buffer, that they end waits and pauses, and that their physical key counts as a key.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "console/scan_codes.hpp"
#include "console/tests/console_fixture.hpp"

namespace brumeda::console {
namespace {

using testing::ConsoleUnderTest;

TEST(CharacterKey, BuffersTheCodePage437CharacterWhereItIsPrintable) {
    struct Case {
        const char* name;
        char32_t codePoint;
        std::optional<std::uint8_t> code;
    };
    const Case cases[] = {
        {"ñ", U'ñ', 164},
        {"Ñ", U'Ñ', 165},
        {"á", U'á', 160},
        {"é", U'é', 130},
        {"ç", U'ç', 135},
        {"ü", U'ü', 129},
        {"¿", U'¿', 168},
        {"ß shares β's code", U'ß', 0xE1},
        {"no-break space", U'\u00A0', 0xFF},
        {"ASCII as itself", U'a', 'a'},
        {"€: code page 437 has none", U'€', std::nullopt},
        {"α would read as an extended key's prefix", U'α', std::nullopt},
        {"≡ likewise", U'≡', std::nullopt},
        {"☺ is a control code's glyph", U'☺', std::nullopt},
        {"⌂ is 0x7F's", U'⌂', std::nullopt},
        {"a control", U'\u0007', std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typedCharacterCode(c.codePoint), c.code) << c.name;
        ConsoleUnderTest t;
        t.keyboard().onCharacterKey(c.codePoint, 0);
        const KeyString expected = c.code ? KeyString::character(*c.code) : KeyString{};
        EXPECT_EQ(t.keyboard().readKey(), expected) << c.name;
        EXPECT_TRUE(t.keyboard().readKey().empty()) << c.name;
    }
}

// With the physical key known, its make and break reach the keyboard, but only the character is buffered.
TEST(CharacterKey, ThePhysicalKeyIsPressedButTheUsLayoutsCharacterIsNotBuffered) {
    ConsoleUnderTest t;
    t.keyboard().onCharacterKey(U'ñ', scan::kSemicolon);
    t.keyboard().onKeystroke(scan::released(scan::kSemicolon));
    t.keyboard().onKeystroke(scan::kA);
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character(164));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character('a'));
    EXPECT_TRUE(t.keyboard().readKey().empty());

    // Shift held (the terminal reports Ñ): the shift flags are the keyboard's own, untouched.
    ConsoleUnderTest u;
    u.keyboard().onKeystroke(scan::kLeftShift);
    u.keyboard().onCharacterKey(U'Ñ', scan::kSemicolon);
    u.keyboard().onKeystroke(scan::kA);
    EXPECT_EQ(u.keyboard().readKey(), KeyString::character(165));
    EXPECT_EQ(u.keyboard().readKey(), KeyString::character('A'));
}

TEST(CharacterKey, AnAssignedTrapOnThePhysicalKeyTakesIt) {
    constexpr TrapTarget kTarget = 3;
    ConsoleUnderTest t;
    t.traps().assignUserKey(15, 0, scan::kSemicolon);
    t.traps().armKey(15);
    t.traps().bindKey(15, kTarget);
    t.keyboard().onCharacterKey(U'ñ', scan::kSemicolon);
    EXPECT_EQ(t.console->eventCheck(), kTarget);
    EXPECT_TRUE(t.keyboard().readKey().empty());
    // Without its key the character has nothing a trap could match.
    t.traps().armKey(15);
    t.keyboard().onCharacterKey(U'ñ', 0);
    EXPECT_EQ(t.console->eventCheck(), std::nullopt);
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character(164));
}

ScriptedPlatform::Options threaded() {
    ScriptedPlatform::Options options;
    options.threaded = true;
    return options;
}

// The arrival side in a thread of its own, as on the terminal (and under ThreadSanitizer in the sanitizer
// builds). The press ends a wait whether or not it buffers anything; the key is stored before the wait ends.
TEST(ThreadedCharacterKey, EndsAWaitEvenWhenNothingIsBuffered) {
    struct Case {
        const char* name;
        char32_t codePoint;
        std::uint8_t make;
        KeyString afterwards;
    };
    const Case cases[] = {
        {"ñ from text", U'ñ', 0, KeyString::character(164)},
        {"ñ with its key", U'ñ', scan::kSemicolon, KeyString::character(164)},
        {"€", U'€', 0, KeyString{}},
    };
    for (const Case& c : cases) {
        for (std::int32_t seconds : {0, 5}) {
            ConsoleUnderTest t(threaded());
            std::thread arrival([&] {
                while (!t.keyboard().waiting()) std::this_thread::yield();
                t.keyboard().onCharacterKey(c.codePoint, c.make);
            });
            t.keyboard().waitForKey(seconds);
            arrival.join();
            EXPECT_FALSE(t.keyboard().timedWait()) << c.name;
            EXPECT_EQ(t.keyboard().readKey(), c.afterwards) << c.name << ", " << seconds << " s";
        }
    }
}

TEST(ThreadedCharacterKey, ResumesAPauseAndIsSwallowedByIt) {
    for (std::uint8_t make : {std::uint8_t{0}, scan::kSemicolon}) {
        ConsoleUnderTest t(threaded());
        t.keyboard().onKeystroke(scan::kCtrl);
        t.keyboard().onKeystroke(scan::kNumLock);
        t.keyboard().onKeystroke(scan::released(scan::kNumLock));
        t.keyboard().onKeystroke(scan::released(scan::kCtrl));
        std::thread arrival([&] {
            while (!t.traps().paused()) std::this_thread::yield();
            t.keyboard().onCharacterKey(U'ñ', make);
        });
        EXPECT_EQ(t.console->eventCheck(), std::nullopt);  // holds while paused, returns once resumed
        arrival.join();
        EXPECT_FALSE(t.traps().paused()) << int{make};
        EXPECT_TRUE(t.keyboard().readKey().empty()) << int{make};
    }
}

}  // namespace
}  // namespace brumeda::console
