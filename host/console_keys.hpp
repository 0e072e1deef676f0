// The two ends a back end's keys go to: the console's keyboard, or nowhere (keys typed while the reader
// cannot see the screen, or after the arrival side stopped).
#pragma once

#include <cstdint>
#include <span>

#include "console/keyboard.hpp"
#include "host/key_sink.hpp"

namespace brumeda::host {

// Arrival side: each call is one call on the keyboard, so a key's bytes arrive there as one unit.
class ConsoleKeys final : public KeySink {
public:
    explicit ConsoleKeys(console::Keyboard& keyboard) : keyboard_(keyboard) {}
    void keyBytes(std::span<const std::uint8_t> bytes) override { keyboard_.onKeyBytes(bytes); }
    void typedCharacter(char32_t codePoint, scan::Code make) override {
        keyboard_.onCharacterKey(codePoint, make);
    }
    void lockStates(LockStates locks) override { keyboard_.setLocks(locks.reported, locks.on); }

private:
    console::Keyboard& keyboard_;
};

class DroppedKeys final : public KeySink {
public:
    void keyBytes(std::span<const std::uint8_t>) override {}
    void typedCharacter(char32_t, scan::Code) override {}
    void lockStates(LockStates) override {}
};

}  // namespace brumeda::host
