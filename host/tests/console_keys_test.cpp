// The synthesiser's keys meeting the console's keyboard through the sink every back end uses: the host's
// lock states, and each key's bytes as one unit the script side's event checks cannot split.
#include "host/console_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/tests/console_fixture.hpp"
#include "host/scan_code_synthesiser.hpp"

namespace brumeda::host {
namespace {

using console::KeyString;
using console::testing::ConsoleUnderTest;
namespace shift = console::shift;

constexpr Key kCapsLockKey = plain(scan::kCapsLock), kNumLockKey = plain(scan::kNumLock),
              kA = plain(scan::kA), kKeypad8 = plain(scan::kKeypad8);

// What readKey gives until the buffer is empty: characters as themselves, extended keys as "(0,72)".
std::string drain(console::Keyboard& keyboard) {
    std::string out;
    for (KeyString key = keyboard.readKey(); !key.empty(); key = keyboard.readKey())
        out += key.length == 1 ? std::string(1, static_cast<char>(key.bytes[0]))
                               : "(0," + std::to_string(key.bytes[1]) + ")";
    return out;
}

void tapKey(ScanCodeSynthesiser& keys, Key key, KeySink& sink) {
    keys.down(key, sink);
    keys.up(key, sink);
}

TEST(ConsoleKeys, ReportedLocksAreTheHostsAndTheirKeysNoLongerToggleThem) {
    ConsoleUnderTest t;
    ConsoleKeys sink(t.keyboard());
    ScanCodeSynthesiser keys;
    const std::uint32_t before = t.console->arrivalCount();
    sink.lockStates({shift::kCapsLock | shift::kNumLock, shift::kCapsLock | shift::kNumLock});
    EXPECT_EQ(t.console->arrivalCount(), before) << "lock states are no keystroke";
    tapKey(keys, kA, sink);
    tapKey(keys, kKeypad8, sink);
    EXPECT_EQ(drain(t.keyboard()), "A8");

    // The host turned both off with the lock keys: its report comes with them, and the keys' makes do not
    // turn the PC's flags back on.
    sink.lockStates({shift::kCapsLock | shift::kNumLock, 0});
    tapKey(keys, kCapsLockKey, sink);
    tapKey(keys, kNumLockKey, sink);
    tapKey(keys, kA, sink);
    tapKey(keys, kKeypad8, sink);
    EXPECT_EQ(drain(t.keyboard()), "a(0,72)");
}

TEST(ConsoleKeys, LocksTheHostDoesNotReportToggleAsTheirKeysArePressed) {
    ConsoleUnderTest t;
    ConsoleKeys sink(t.keyboard());
    ScanCodeSynthesiser keys;
    tapKey(keys, kCapsLockKey, sink);
    tapKey(keys, kA, sink);
    EXPECT_EQ(drain(t.keyboard()), "A") << "no report at all: the PC's own toggle";
    // Num Lock reported alone: Caps Lock is still the PC's.
    sink.lockStates({shift::kNumLock, shift::kNumLock});
    tapKey(keys, kCapsLockKey, sink);
    tapKey(keys, kA, sink);
    tapKey(keys, kNumLockKey, sink);
    tapKey(keys, kKeypad8, sink);
    EXPECT_EQ(drain(t.keyboard()), "a8");
}

// The script side runs its event checks whenever it likes: here one after every call the sink makes on
// the keyboard, as if it ran between any two of them.
class CheckedBetweenCalls final : public KeySink {
public:
    explicit CheckedBetweenCalls(ConsoleUnderTest& t) : t_(t), keys_(t.keyboard()) {}
    void keyBytes(std::span<const std::uint8_t> bytes) override {
        keys_.keyBytes(bytes);
        check();
    }
    void typedCharacter(char32_t codePoint, scan::Code make) override {
        keys_.typedCharacter(codePoint, make);
        check();
    }
    void lockStates(LockStates locks) override { keys_.lockStates(locks); }

private:
    void check() {
        try {
            t_.traps().eventCheck();
        } catch (const console::NothingMoreScheduled&) {
            // Paused: the script side would sleep here until the next key.
        }
    }
    ConsoleUnderTest& t_;
    ConsoleKeys keys_;
};

TEST(ConsoleKeys, PauseIsOneUnitAndDoesNotEndItsOwnPause) {
    for (const bool hostReportsEveryKey : {true, false}) {
        SCOPED_TRACE(hostReportsEveryKey ? "down and up" : "a terminal's press and release");
        ConsoleUnderTest t;
        CheckedBetweenCalls sink(t);
        ScanCodeSynthesiser keys;
        if (hostReportsEveryKey) {
            tapKey(keys, kPauseKey, sink);
        } else {
            keys.event(kPauseKey, 0, KeyEvent::Press, sink);
            keys.event(kPauseKey, 0, KeyEvent::Release, sink);
        }
        EXPECT_TRUE(t.traps().paused());
        // The next key ends the pause, and is swallowed.
        tapKey(keys, kA, sink);
        EXPECT_FALSE(t.traps().paused());
        EXPECT_EQ(drain(t.keyboard()), "");
    }
}

}  // namespace
}  // namespace brumeda::host
