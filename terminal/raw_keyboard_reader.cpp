/*
 * Frames a raw keyboard byte stream into whole key units and passes them to a sink, holding back
 * console-switch chords. feed() strips the E0 and E1 prefixes and hands each other key to unit(),
 * which checks it against the held-key bitmap and sends its bytes on. The bitmap and the pending
 * prefix outlive a call, so a unit split between two reads is still joined. releaseAll() sends its
 * releases through unit() too, which keeps the bitmap in step with what the sink was told.
 */
#include "terminal/raw_keyboard_reader.hpp"

#include "console/scan_codes.hpp"

namespace brumeda::terminal {

namespace {

namespace scan = console::scan;

constexpr std::uint8_t kPauseUnit[] = {scan::kPrefixE1,
                                       scan::kPauseFirst,
                                       scan::kPauseSecond,
                                       scan::kPrefixE1,
                                       scan::released(scan::kPauseFirst),
                                       scan::released(scan::kPauseSecond)};

// The console Ctrl+Alt+F switches to: 1-12, or 0 for any other key.
int consoleOfFunctionKey(std::uint8_t code) {
    if (code >= scan::kF1 && code <= scan::kF10) return code - scan::kF1 + 1;
    if (code == scan::kF11) return 11;
    if (code == scan::kF12) return 12;
    return 0;
}

}  // namespace

void RawKeyboardReader::setHeld(KeyId key, bool down) {
    // Key 0x9D (157) is word 2, bit 29; the one must be 64 bits wide, as the shift goes up to 63.
    const std::uint64_t bit = std::uint64_t{1} << (key % 64);
    if (down)
        held_[key / 64] |= bit;
    else
        held_[key / 64] &= ~bit;
}

int RawKeyboardReader::feed(std::span<const std::uint8_t> bytes, host::KeySink& out) {
    int switchTo = 0;
    for (const std::uint8_t byte : bytes) {
        if (pendingCount_ > 0 && pending_[0] == scan::kPrefixE1) {
            if (pendingCount_ == 1) {
                pending_[pendingCount_++] = byte;
                continue;
            }
            // E1 1D 45 is Pause's press (the whole unit goes now); E1 9D C5 its release half, dropped.
            if (pending_[1] == scan::kPauseFirst) out.keyBytes(kPauseUnit);
            pendingCount_ = 0;
            continue;
        }
        if (pendingCount_ == 1 && pending_[0] == scan::kPrefixE0) {
            pendingCount_ = 0;
            // After E0, byte 9D gives key 0x1D | 0x80 = 0x9D with release true. A later switch
            // request in the same call replaces an earlier one.
            if (const int n =
                    unit(static_cast<KeyId>((byte & 0x7F) | kGrey), (byte & scan::kRelease) != 0, out))
                switchTo = n;
            continue;
        }
        // Tested before the plain case, where bit 7 of a prefix would pass for a release.
        if (byte == scan::kPrefixE0 || byte == scan::kPrefixE1) {
            pending_[0] = byte;
            pendingCount_ = 1;
            continue;
        }
        if (const int n = unit(static_cast<KeyId>(byte & 0x7F), (byte & scan::kRelease) != 0, out))
            switchTo = n;
    }
    return switchTo;
}

int RawKeyboardReader::unit(KeyId key, bool release, host::KeySink& out) {
    const bool grey = (key & kGrey) != 0;
    const std::uint8_t code = key & 0x7F;
    if (release) {
        if (!held(key)) return 0;
        setHeld(key, false);
    } else {
        const bool ctrl = held(scan::kCtrl) || held(static_cast<KeyId>(scan::kCtrl | kGrey));
        const bool alt = held(scan::kAlt) || held(static_cast<KeyId>(scan::kAlt | kGrey));
        // The console's own switch: its F key never reaches the PC, and so neither does its release.
        if (!grey && ctrl && alt)
            if (const int console = consoleOfFunctionKey(code)) return console;
        // A typematic repeat sets the bit again and is still sent on.
        setHeld(key, true);
    }
    const std::uint8_t made = release ? scan::released(code) : code;
    if (grey) {
        const std::uint8_t bytes[] = {scan::kPrefixE0, made};
        out.keyBytes(bytes);
    } else {
        out.keyBytes(std::span<const std::uint8_t>(&made, 1));
    }
    return 0;
}

void RawKeyboardReader::releaseAll(host::KeySink& out) {
    for (unsigned key = 0; key < 256; ++key)
        if (held(static_cast<KeyId>(key))) unit(static_cast<KeyId>(key), true, out);
    // A half-read prefix must not join the first byte of the next feed().
    pendingCount_ = 0;
}

}  // namespace brumeda::terminal
