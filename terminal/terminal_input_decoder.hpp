// Turns the bytes a terminal sends for key presses into the set-1 scan codes a PC keyboard controller would
// deliver, so the console behind it sees a real keyboard.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brumeda::terminal {

// How the terminal reports keys. Kitty means the terminal granted flags 1|2|8 (disambiguate, event types,
// all keys as escape codes), so presses, repeats and releases arrive as separate events.
enum class KeyboardProtocol { Legacy, Kitty };

class ScanCodeSink {
public:
    virtual ~ScanCodeSink() = default;
    virtual void scanByte(std::uint8_t byte) = 0;
};

// Runs on the keyboard thread: all state lives in fixed storage and nothing allocates. It keeps no clock;
// the caller passes monotonic milliseconds.
class TerminalInputDecoder {
public:
    // How long a lone ESC (or a sequence that stopped half way) may wait for the rest of its sequence.
    static constexpr std::uint64_t kEscapeTimeoutMs = 50;
    // Bytes kept between "ESC [" and the final byte; longer sequences are discarded.
    static constexpr std::size_t kMaxSequenceBytes = 48;

    explicit TerminalInputDecoder(KeyboardProtocol protocol);

    KeyboardProtocol protocol() const { return protocol_; }

    // Bytes read from the terminal at time nowMs (monotonic milliseconds). Emits scan bytes into out.
    void feed(std::span<const std::uint8_t> bytes, std::uint64_t nowMs, ScanCodeSink& out);
    // Called when nothing arrived: resolves a pending lone Escape once its timeout has passed.
    void expire(std::uint64_t nowMs, ScanCodeSink& out);
    // When expire must be called next, if anything is pending.
    std::optional<std::uint64_t> deadline() const;
    // Releases every key and modifier the decoder believes is held (used at shutdown/focus loss).
    void releaseAll(ScanCodeSink& out);

    // One physical key of the PC keyboard, or one of the two keys that send odd byte strings.
    struct Key {
        enum class Kind : std::uint8_t { None, Plain, Extended, PrintScreen, Pause };
        Kind kind = Kind::None;
        std::uint8_t code = 0;  // set-1 make code, without the E0 prefix
        friend constexpr bool operator==(Key, Key) = default;
    };

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, CsiSkip, LinuxFunction, Ss3, Utf8 };
    // Print Screen sends different bytes depending on the modifiers at press; the release must match.
    enum class PrintForm : std::uint8_t { None, Full, Short, SysRq };

    void step(std::uint8_t byte, ScanCodeSink& out);
    void ground(std::uint8_t byte, ScanCodeSink& out);
    void append(std::uint8_t byte);
    void dispatchCsi(std::uint8_t final, ScanCodeSink& out);
    void dispatchSs3(std::uint8_t final, ScanCodeSink& out);
    void sequenceByte(std::uint8_t byte, bool csi, ScanCodeSink& out);

    // A decoded key event: modsField and eventType are in the terminal's encoding (1 + bits, 1/2/3).
    // A tap is a key whose release the terminal will never report.
    void deliver(Key key, std::uint8_t impliedMods, std::uint32_t modsField, std::uint32_t eventType, bool tap,
                 ScanCodeSink& out);
    void tap(Key key, std::uint8_t mods, ScanCodeSink& out);
    void tapByte(std::uint8_t byte, std::uint8_t extraMods, ScanCodeSink& out);
    void resync(std::uint8_t mods, std::uint8_t ownFamily, ScanCodeSink& out);

    void press(Key key, ScanCodeSink& out);
    void repeat(Key key, ScanCodeSink& out);
    void release(Key key, ScanCodeSink& out);
    void releaseFamily(std::uint8_t family, ScanCodeSink& out);
    bool familyHeld(std::uint8_t family) const;
    bool isHeld(Key key) const;

    KeyboardProtocol protocol_;
    State state_ = State::Ground;
    std::array<std::uint8_t, kMaxSequenceBytes> sequence_{};
    std::size_t sequenceLength_ = 0;
    std::uint8_t utf8Remaining_ = 0;
    std::uint64_t lastByteMs_ = 0;

    // Index: make code, plus 0x80 for E0 keys.
    std::bitset<256> held_;
    // Modifier families pressed on the terminal's word alone (its event said held before we saw the key).
    std::uint8_t syntheticMods_ = 0;
    PrintForm printForm_ = PrintForm::None;
};

}  // namespace brumeda::terminal
