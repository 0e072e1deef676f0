/*
 * Turns each console key record into the presses and releases of a PC keyboard. A record passes
 * through record(), which has pcKeyOf() name the key, sends the lock states, then hands an up
 * straight to the synthesiser or works out first what a down typed. A surrogate pair and a
 * character sent without a key both span several records, so the object keeps half-finished state
 * between calls. Records must therefore reach one object in the order the console gave them.
 */
#include "windows/key_record.hpp"

#include <algorithm>
#include <utility>

#include "host/own_character.hpp"

namespace brumeda::windows {

namespace scan = console::scan;

namespace {

constexpr std::uint32_t kCtrlPressed = control_key::kLeftCtrlPressed | control_key::kRightCtrlPressed;

// The PC key a control character sent with no key stands for.
host::Key keyTypedAs(char16_t character) {
    switch (character) {
        case 0x1B:
            return host::plain(scan::kEscape);
        case u'\r':
            return host::plain(scan::kEnter);
        case u'\t':
            return host::plain(scan::kTab);
        case 0x08:
            return host::plain(scan::kBackspace);
        default:
            return host::kNoKey;
    }
}

}  // namespace

host::Key pcKeyOf(const KeyRecord& record) {
    const bool enhanced = (record.controlKeyState & control_key::kEnhancedKey) != 0;
    switch (record.virtualKeyCode) {
        case virtual_key::kPause:
            if (enhanced || (record.controlKeyState & kCtrlPressed)) return host::plain(scan::kNumLock);
            return host::kPauseKey;
        case virtual_key::kCancel:
            // The synthesiser sends Break's four bytes for the Pause key while Ctrl is held.
            return enhanced ? host::kPauseKey : host::plain(scan::kScrollLock);
        case virtual_key::kSnapshot:
            if (!enhanced && record.virtualScanCode == scan::kKeypadStar)
                return host::plain(scan::kKeypadStar);
            return host::kPrintScreenKey;
        case virtual_key::kNumLock:
            return host::plain(scan::kNumLock);
        case virtual_key::kPacket:
            return keyTypedAs(record.character);
        default:
            break;
    }
    const auto code = static_cast<scan::Code>(record.virtualScanCode & 0x7F);
    // The whole code is tested as well as the masked one: 0x9E would otherwise pass as 0x1E,
    // another key's code.
    if (code == 0 || record.virtualScanCode > 0x7F) return host::kNoKey;
    return (record.controlKeyState & control_key::kEnhancedKey) ? host::grey(code) : host::plain(code);
}

host::LockStates lockStatesOf(const KeyRecord& record) {
    console::ShiftFlags on = 0;
    if (record.controlKeyState & control_key::kCapsLockOn) on |= console::shift::kCapsLock;
    if (record.controlKeyState & control_key::kNumLockOn) on |= console::shift::kNumLock;
    if (record.controlKeyState & control_key::kScrollLockOn) on |= console::shift::kScrollLock;
    return host::LockStates{host::kAllLocks, on};
}

char32_t KeyRecordInput::typedBy(const KeyRecord& record) {
    const char16_t unit = record.character;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // The first half types nothing yet; it waits here for the next down.
        highSurrogate_ = unit;
        return 0;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Taking the half also clears it, so it pairs once; a second half with none waiting types
        // nothing.
        const char16_t high = std::exchange(highSurrogate_, 0);
        if (high == 0) return 0;
        // For example, D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
    }
    // A down with an ordinary character, or with none, drops a waiting half, so a later second
    // half cannot join it.
    highSurrogate_ = 0;
    return unit;
}

void KeyRecordInput::record(const KeyRecord& record, host::KeySink& out) {
    host::Key key = pcKeyOf(record);
    if (record.virtualKeyCode == virtual_key::kPacket) {
        // A down stores its key and an up takes it back: after Escape's down, an up with character
        // 0 still releases Escape.
        const host::Key downKey = std::exchange(packetKey_, record.keyDown ? key : host::kNoKey);
        if (!record.keyDown && key.kind == host::Key::Kind::None) key = downKey;
    }
    out.lockStates(lockStatesOf(record));
    // Ups leave before typedBy(), so the up between the two halves of a pair does not disturb the
    // waiting one.
    if (!record.keyDown) {
        synthesiser_.up(key, out);
        return;
    }
    const char32_t character = typedBy(record);
    const char32_t typed = host::ownCharacter(key, character, synthesiser_.familyHeld(host::modifier::kShift),
                                              host::commandChordHeld(synthesiser_));
    if (key.kind == host::Key::Kind::None && typed == 0) return;
    // A record may stand for several typematic repeats.
    const int downs = std::clamp<int>(record.repeatCount, 1, 32);
    for (int i = 0; i < downs; ++i) synthesiser_.down(key, out, typed);
}

}  // namespace brumeda::windows
