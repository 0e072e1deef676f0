// The keyboard handling a PC's firmware provides under the console: the shift flags, the translation of
// the keystrokes no trap took into buffered keys with the standard PC codes, and the type-ahead buffer.
// Everything here except the buffer's consumer side runs on the arrival side.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "console/scan_codes.hpp"
#include "console/shift_flags.hpp"

namespace brumeda::console {

// A key in the type-ahead buffer: character code 0 marks an extended key.
struct BufferedKey {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const BufferedKey&, const BufferedKey&) = default;
};

// Sixteen slots, of which fifteen hold keys: a key arriving at a full buffer is dropped.
// One writer (arrival) and one reader (the script side), no lock.
class TypeAheadBuffer {
public:
    static constexpr std::size_t kCapacity = 15;

    bool push(BufferedKey key);
    std::optional<BufferedKey> pop();
    bool empty() const;
    // Script side: drops every key typed so far.
    void discardAll();

private:
    std::array<BufferedKey, kCapacity + 1> slots_{};
    std::atomic<std::uint8_t> head_{0};  // next to read; written by the reader
    std::atomic<std::uint8_t> tail_{0};  // next to write; written by the writer
};

enum class Prefix : std::uint8_t { None, E0, E1 };

class PcKeyboard {
public:
    explicit PcKeyboard(TypeAheadBuffer& buffer) : buffer_(buffer) {}

    // A keyboard byte passed on to the platform, with the prefix that came before it.
    void receive(scan::Code scanByte, Prefix prefix);
    ShiftFlags shiftFlags() const { return flags_; }
    // The lock states as the machine's own keyboard reports them (shift:: lock bits), taken over without
    // a key press. A reported lock is the host's from then on: its key's press no longer toggles it, or
    // the flag would turn against the host's at each press.
    void setLocks(ShiftFlags reported, ShiftFlags on);

private:
    void store(std::uint16_t scanAndCharacter);
    void press(scan::Code code, bool extended);
    void release(scan::Code code, bool extended);

    TypeAheadBuffer& buffer_;
    ShiftFlags flags_ = 0;
    // Which physical modifier and lock keys are down, so releasing one Ctrl keeps the other's flag and a
    // held lock key does not toggle again on repeat.
    bool leftCtrl_ = false, rightCtrl_ = false, leftAlt_ = false, rightAlt_ = false;
    bool capsDown_ = false, numDown_ = false, scrollDown_ = false, insertDown_ = false;
    // The locks whose state the host reports.
    ShiftFlags hostLocks_ = 0;
    // Alt with keypad digits builds a character code, stored when Alt is released.
    int altNumber_ = -1;
};

}  // namespace brumeda::console
