// The Windows console's key records, without <windows.h>: the fields of a KEY_EVENT_RECORD the keyboard
// needs, and their translation into the host's PC keys. A record carries the set-1 make code of the
// physical key, whether it went down or up, the E0 mark (ENHANCED_KEY), the character the reader's layout
// typed and the lock states, so the console reports every press and release as the PC's keyboard does.
// Pure: the platform copies the fields out of the real record and hands them here.
#pragma once

#include <cstdint>

#include "host/key_sink.hpp"
#include "host/pc_key.hpp"
#include "host/scan_code_synthesiser.hpp"

namespace brumeda::windows {

// The values of the console's own constants (wincon.h, winuser.h); the platform checks them against the
// real header.
namespace control_key {
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kShiftPressed = 0x0010;
inline constexpr std::uint32_t kNumLockOn = 0x0020;
inline constexpr std::uint32_t kScrollLockOn = 0x0040;
inline constexpr std::uint32_t kCapsLockOn = 0x0080;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;
}  // namespace control_key

namespace virtual_key {
inline constexpr std::uint16_t kCancel = 0x03;    // Ctrl+Pause or Ctrl+Scroll Lock: Break
inline constexpr std::uint16_t kPause = 0x13;     // Pause, or Num Lock with Ctrl held
inline constexpr std::uint16_t kSnapshot = 0x2C;  // Print Screen, or keypad * with Shift or Alt held
inline constexpr std::uint16_t kNumLock = 0x90;
inline constexpr std::uint16_t kPacket = 0xE7;  // a character sent with no key (SendInput's Unicode input)
}  // namespace virtual_key

struct KeyRecord {
    bool keyDown = false;
    std::uint16_t repeatCount = 1;
    std::uint16_t virtualKeyCode = 0;
    std::uint16_t virtualScanCode = 0;
    char16_t character = 0;  // uChar.UnicodeChar: UTF-16, a surrogate pair in two records
    std::uint32_t controlKeyState = 0;
};

// The PC key a record is about. Windows' layouts give some physical keys another virtual key while a
// modifier is held, so the virtual key and the scan code are read together:
// - VK_PAUSE is the Pause key, but with Ctrl held (or the E0 mark, which only Num Lock has) it is Num
//   Lock: Ctrl+Num Lock is the PC's own pause chord, not Break;
// - VK_CANCEL is Break: Ctrl+Pause (E0 46) gives the Pause key, which with Ctrl is Break; Ctrl+Scroll
//   Lock (46 without E0) gives Scroll Lock, which the PC also takes for Break with Ctrl;
// - VK_SNAPSHOT is Print Screen, except keypad * with Shift or Alt (37 without E0);
// - VK_PACKET carries a character with no key: the PC keys typed as control characters (Escape, Enter,
//   Tab, Backspace) are those keys;
// - Num Lock is plain whatever the E0 mark says (Windows marks it, the PC sends it without E0);
// - the rest by scan code and the E0 mark.
// None for a record that names no key (a character pasted or sent without one).
host::Key pcKeyOf(const KeyRecord& record);

// The lock states every record reports.
host::LockStates lockStatesOf(const KeyRecord& record);

// Records in, the keyboard's bytes out: every key down (a press, or a repeat of a key held), every key up,
// the characters of the reader's layout that the US PC would not type on that key (ñ, á, €, German '+')
// buffered in place of what the PC would make of the key, and the lock states before each key.
class KeyRecordInput {
public:
    void record(const KeyRecord& record, host::KeySink& out);
    // The console window lost the keyboard: the keys held are let go, as fingers leave them.
    void focusLost(host::KeySink& out) {
        synthesiser_.releaseAll(out);
        packetKey_ = host::kNoKey;
    }

private:
    // The character a down typed, once both halves of a surrogate pair are in.
    char32_t typedBy(const KeyRecord& record);

    host::ScanCodeSynthesiser synthesiser_;
    char16_t highSurrogate_ = 0;
    // The key a VK_PACKET down stood for: its up may come without the character.
    host::Key packetKey_ = host::kNoKey;
};

}  // namespace brumeda::windows
