// The PC keyboard's own bytes, as a Linux virtual console in raw mode hands them over (the keyboard
// controller's set 1, or the kernel's set-1 emulation of a USB keyboard), framed into one unit per key
// for the PC's keyboard. It also keeps what the console's own keyboard handling would have done there:
// Ctrl+Alt+F1-F12 asks for a console switch instead of reaching the PC. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/key_sink.hpp"

namespace brumeda::terminal {

class RawKeyboardReader {
public:
    // Bytes read from the console. Each key's unit goes to `out`; the number of the console that
    // Ctrl+Alt+F1-F12 asked for (1-12) is returned, 0 when none was. A key's release that was never
    // pressed here (the Enter that started the program, a key held while the console was away) is
    // dropped, and so is the release half of Pause (a USB keyboard sends it apart, at the key's release;
    // the PC's Pause sends none).
    int feed(std::span<const std::uint8_t> bytes, host::KeySink& out);
    // Lets go of every key held, into `out`: the console is being left, and the releases will go to
    // another one.
    void releaseAll(host::KeySink& out);

private:
    // A key: its make code, plus 0x80 for a grey one (E0).
    using KeyId = std::uint8_t;
    static constexpr KeyId kGrey = 0x80;
    int unit(KeyId key, bool release, host::KeySink& out);
    bool held(KeyId key) const { return (held_[key / 64] >> (key % 64)) & 1; }
    void setHeld(KeyId key, bool down);

    std::array<std::uint64_t, 4> held_{};
    // The prefix read so far of the unit being framed: E0, or E1 and up to one byte after it.
    std::array<std::uint8_t, 2> pending_{};
    std::uint8_t pendingCount_ = 0;
};

}  // namespace brumeda::terminal
