// The key records a Windows console reports, as a real keyboard makes them, through the translation into
// the PC's set-1 bytes: the grey keys' E0, Num Lock without it, Pause and Break, Print Screen's forms, the
// characters beyond ASCII, repeats, lock states and a lost focus.
#include "windows/key_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tests/key_log.hpp"

namespace brumeda::windows {
namespace {

namespace ck = control_key;

// One record; `vk` is the virtual key code where it matters, `state` the control key state.
KeyRecord down(std::uint16_t scanCode, std::uint32_t state = 0, char16_t character = 0,
               std::uint16_t vk = 0) {
    return KeyRecord{true, 1, vk, scanCode, character, state};
}
KeyRecord up(std::uint16_t scanCode, std::uint32_t state = 0, std::uint16_t vk = 0) {
    return KeyRecord{false, 1, vk, scanCode, 0, state};
}

std::string run(const std::vector<KeyRecord>& records, bool loseFocus = false) {
    KeyRecordInput input;
    host::testing::KeyLog out;
    for (const KeyRecord& r : records) input.record(r, out);
    if (loseFocus) input.focusLost(out);
    return out.seen();
}

struct Case {
    const char* name;
    std::vector<KeyRecord> records;
    const char* bytes;
};

TEST(KeyRecordInput, RecordsGiveThePcBytes) {
    const std::vector<Case> cases = {
        {"a letter", {down(0x1E, 0, u'a'), up(0x1E)}, "1E 9E "},
        {"Shift alone", {down(0x2A, ck::kShiftPressed), up(0x2A)}, "2A AA "},
        {"right Shift", {down(0x36, ck::kShiftPressed), up(0x36)}, "36 B6 "},
        {"Escape", {down(0x01, 0, 0x1B), up(0x01)}, "01 81 "},
        {"F1", {down(0x3B), up(0x3B)}, "3B BB "},
        {"F12", {down(0x58), up(0x58)}, "58 D8 "},
        {"Ctrl+C is a key",
         {down(0x1D, ck::kLeftCtrlPressed), down(0x2E, ck::kLeftCtrlPressed, 3),
          up(0x2E, ck::kLeftCtrlPressed), up(0x1D)},
         "1D 2E AE 9D "},
        {"grey Up", {down(0x48, ck::kEnhancedKey), up(0x48, ck::kEnhancedKey)}, "E0 48 E0 C8 "},
        {"keypad 8", {down(0x48), up(0x48)}, "48 C8 "},
        {"grey Delete", {down(0x53, ck::kEnhancedKey), up(0x53, ck::kEnhancedKey)}, "E0 53 E0 D3 "},
        {"keypad Enter", {down(0x1C, ck::kEnhancedKey, u'\r'), up(0x1C, ck::kEnhancedKey)}, "E0 1C E0 9C "},
        {"keypad /", {down(0x35, ck::kEnhancedKey, u'/'), up(0x35, ck::kEnhancedKey)}, "E0 35 E0 B5 "},
        {"right Ctrl",
         {down(0x1D, ck::kEnhancedKey | ck::kRightCtrlPressed), up(0x1D, ck::kEnhancedKey)},
         "E0 1D E0 9D "},
        {"right Alt",
         {down(0x38, ck::kEnhancedKey | ck::kRightAltPressed), up(0x38, ck::kEnhancedKey)},
         "E0 38 E0 B8 "},
        {"left Windows", {down(0x5B, ck::kEnhancedKey), up(0x5B, ck::kEnhancedKey)}, "E0 5B E0 DB "},
        {"menu key", {down(0x5D, ck::kEnhancedKey), up(0x5D, ck::kEnhancedKey)}, "E0 5D E0 DD "},
        {"the 102nd key typing another layout's <", {down(0x56, 0, u'<'), up(0x56)}, "U+003C/56 D6 "},
        // Windows marks Num Lock as an E0 key; the PC sends it plain.
        {"Num Lock",
         {down(0x45, ck::kEnhancedKey | ck::kNumLockOn, 0, virtual_key::kNumLock),
          up(0x45, ck::kEnhancedKey | ck::kNumLockOn, virtual_key::kNumLock)},
         "45 C5 "},
        {"Pause",
         {down(0x45, 0, 0, virtual_key::kPause), up(0x45, 0, virtual_key::kPause)},
         "E1 1D 45 E1 9D C5 "},
        {"Pause held repeats nothing",
         {down(0x45, 0, 0, virtual_key::kPause), down(0x45, 0, 0, virtual_key::kPause),
          up(0x45, 0, virtual_key::kPause)},
         "E1 1D 45 E1 9D C5 "},
        {"Ctrl+Pause is Break",
         {down(0x1D, ck::kLeftCtrlPressed),
          down(0x46, ck::kEnhancedKey | ck::kLeftCtrlPressed, 0, virtual_key::kCancel),
          up(0x46, ck::kEnhancedKey | ck::kLeftCtrlPressed, virtual_key::kCancel), up(0x1D)},
         "1D E0 46 E0 C6 9D "},
        {"Print Screen alone",
         {down(0x37, ck::kEnhancedKey, 0, virtual_key::kSnapshot),
          up(0x37, ck::kEnhancedKey, virtual_key::kSnapshot)},
         "E0 2A E0 37 E0 B7 E0 AA "},
        {"Ctrl+Print Screen",
         {down(0x1D, ck::kLeftCtrlPressed),
          down(0x37, ck::kEnhancedKey | ck::kLeftCtrlPressed, 0, virtual_key::kSnapshot),
          up(0x37, ck::kEnhancedKey | ck::kLeftCtrlPressed, virtual_key::kSnapshot), up(0x1D)},
         "1D E0 37 E0 B7 9D "},
        {"Alt+Print Screen is SysRq",
         {down(0x38, ck::kLeftAltPressed),
          down(0x37, ck::kEnhancedKey | ck::kLeftAltPressed, 0, virtual_key::kSnapshot),
          up(0x37, ck::kEnhancedKey | ck::kLeftAltPressed, virtual_key::kSnapshot), up(0x38)},
         "38 54 D4 B8 "},
        {"a down on a held key is a repeat",
         {down(0x1E, 0, u'a'), down(0x1E, 0, u'a'), up(0x1E)},
         "1E 1E 9E "},
        {"a record standing for three repeats",
         {KeyRecord{true, 3, 0, 0x1E, u'a', 0}, up(0x1E)},
         "1E 1E 1E 9E "},
        {"a key-up alone sends nothing", {up(0x1E)}, "(nothing)"},
        // The Spanish layout's ñ key (the US ;) types ñ: the key's make and the character, then its break.
        {"ñ typed", {down(0x27, 0, u'ñ'), up(0x27)}, "U+00F1/27 A7 "},
        {"á composed", {down(0x1E, 0, u'á'), up(0x1E)}, "U+00E1/1E 9E "},
        {"a character with no key", {down(0, 0, u'ç'), up(0)}, "U+00E7/00 "},
        {"an ASCII character with no key", {down(0, 0, u'x')}, "U+0078/00 "},
        {"a surrogate pair with no key", {down(0, 0, 0xD83D), down(0, 0, 0xDE00)}, "U+1F600/00 "},
        {"a record with neither key nor character", {down(0), up(0)}, "(nothing)"},
        // Another layout's ASCII: the German '+' sits where the US PC has ']'.
        {"German + on the US ] key", {down(0x1B, 0, u'+'), up(0x1B)}, "U+002B/1B 9B "},
        {"what the US PC types itself", {down(0x1B, 0, u']'), up(0x1B)}, "1B 9B "},
        {"Shift+1 typing !",
         {down(0x2A, ck::kShiftPressed), down(0x02, ck::kShiftPressed, u'!'), up(0x02, ck::kShiftPressed),
          up(0x2A)},
         "2A 02 82 AA "},
        {"Ctrl+A types nothing of its own",
         {down(0x1D, ck::kLeftCtrlPressed), down(0x1E, ck::kLeftCtrlPressed, 1),
          up(0x1E, ck::kLeftCtrlPressed), up(0x1D)},
         "1D 1E 9E 9D "},
        // Windows reports AltGr as a left Ctrl and Right Alt: the Spanish AltGr+2 types @.
        {"AltGr+2 typing @",
         {down(0x1D, ck::kLeftCtrlPressed),
          down(0x38, ck::kEnhancedKey | ck::kRightAltPressed | ck::kLeftCtrlPressed),
          down(0x03, ck::kRightAltPressed | ck::kLeftCtrlPressed, u'@'),
          up(0x03, ck::kRightAltPressed | ck::kLeftCtrlPressed), up(0x38, ck::kEnhancedKey), up(0x1D)},
         "1D E0 38 U+0040/03 83 E0 B8 9D "},
        {"keypad 8 with Num Lock on", {down(0x48, ck::kNumLockOn, u'8'), up(0x48, ck::kNumLockOn)}, "48 C8 "},
        // A character sent with no key: the up may come without it.
        {"Enter sent as a character, its up without it",
         {down(0, 0, u'\r', virtual_key::kPacket), up(0, 0, virtual_key::kPacket)},
         "1C 9C "},
        {"a lone Print Screen up while Alt is held",
         {down(0x38, ck::kLeftAltPressed), up(0x54, ck::kLeftAltPressed, virtual_key::kSnapshot), up(0x38)},
         "38 54 D4 B8 "},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.records), c.bytes) << c.name;
}

TEST(KeyRecordInput, LostFocusReleasesTheKeysThenTheModifiers) {
    EXPECT_EQ(run({down(0x1D, ck::kLeftCtrlPressed), down(0x1E, ck::kLeftCtrlPressed, 1)}, true),
              "1D 1E 9E 9D ");
    // Nothing held, nothing released; and a key let go after the loss sends nothing more.
    EXPECT_EQ(run({}, true), "(nothing)");
}

TEST(KeyRecordInput, EveryRecordReportsTheLockStatesBeforeItsKey) {
    KeyRecordInput input;
    host::testing::KeyLog out;
    input.record(down(0x1E, ck::kCapsLockOn | ck::kNumLockOn, u'A'), out);
    input.record(up(0x1E, ck::kScrollLockOn), out);
    ASSERT_EQ(out.locks.size(), 2u);
    EXPECT_EQ(out.locks[0],
              (host::LockStates{host::kAllLocks, console::shift::kCapsLock | console::shift::kNumLock}));
    EXPECT_EQ(out.locks[1], (host::LockStates{host::kAllLocks, console::shift::kScrollLock}));
}

TEST(KeyRecordInput, PauseAndPrintScreenAreKnownByTheirVirtualKey) {
    // Windows gives Pause Num Lock's scan code and Print Screen keypad *'s.
    EXPECT_EQ(pcKeyOf(down(0x45, 0, 0, virtual_key::kPause)), host::kPauseKey);
    EXPECT_EQ(pcKeyOf(down(0x37, ck::kEnhancedKey, 0, virtual_key::kSnapshot)), host::kPrintScreenKey);
    EXPECT_EQ(pcKeyOf(down(0x37, 0, u'*')), host::plain(console::scan::kKeypadStar));
    EXPECT_EQ(pcKeyOf(down(0xE0)), host::kNoKey);
    // The virtual keys Windows gives other keys while a modifier is held.
    EXPECT_EQ(pcKeyOf(down(0x45, ck::kEnhancedKey | ck::kRightCtrlPressed, 0, virtual_key::kPause)),
              host::plain(console::scan::kNumLock));
    // With Ctrl held, Pause itself comes as VK_CANCEL: a VK_PAUSE then is Num Lock, marked or not.
    EXPECT_EQ(pcKeyOf(down(0x45, ck::kLeftCtrlPressed, 0, virtual_key::kPause)),
              host::plain(console::scan::kNumLock));
    EXPECT_EQ(pcKeyOf(down(0x46, ck::kEnhancedKey | ck::kLeftCtrlPressed, 0, virtual_key::kCancel)),
              host::kPauseKey);
    EXPECT_EQ(pcKeyOf(down(0x46, ck::kLeftCtrlPressed, 0, virtual_key::kCancel)),
              host::plain(console::scan::kScrollLock));
    EXPECT_EQ(pcKeyOf(down(0x37, ck::kShiftPressed, 0, virtual_key::kSnapshot)),
              host::plain(console::scan::kKeypadStar));
}

}  // namespace
}  // namespace brumeda::windows
