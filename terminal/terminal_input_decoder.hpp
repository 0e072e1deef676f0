// Turns the bytes a terminal sends for key presses into the set-1 scan codes a PC keyboard controller would
// deliver, so the console behind it sees a real keyboard. It composes three parts: the sequence reader
// (bytes to tokens), the table of key forms (tokens to keys) and the scan-code synthesiser (keys to bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/key_sink.hpp"
#include "host/scan_code_synthesiser.hpp"
#include "terminal/key_forms.hpp"
#include "terminal/linux_keymap.hpp"
#include "terminal/sequence_reader.hpp"

namespace brumeda::terminal {

using host::KeySink;

// How the terminal reports keys. Kitty means the terminal granted flags 1|2|4|8 (disambiguate, event types,
// alternate keys, all keys as escape codes), so presses, repeats and releases arrive as separate events.
enum class KeyboardProtocol { Legacy, Kitty };

// Runs on the keyboard thread: all state lives in fixed storage and nothing allocates. It keeps no clock;
// the caller passes monotonic microseconds.
class TerminalInputDecoder {
public:
    static constexpr std::uint64_t kEscapeTimeoutMicros = SequenceReader::kEscapeTimeoutMicros;
    static constexpr std::size_t kMaxSequenceBytes = SequenceReader::kMaxSequenceBytes;

    // With a Linux console's keymap the terminal speaks that console's own convention: `CSI P` is Pause
    // and the function strings are the keys the keymap binds to them.
    explicit TerminalInputDecoder(KeyboardProtocol protocol,
                                  std::optional<LinuxKeymap> linuxKeymap = std::nullopt)
        : protocol_(protocol), linuxKeymap_(linuxKeymap) {}

    KeyboardProtocol protocol() const { return protocol_; }
    const std::optional<LinuxKeymap>& linuxKeymap() const { return linuxKeymap_; }

    // Bytes read from the terminal at time nowMicros (monotonic microseconds). Emits scan bytes, and the
    // letters beyond ASCII that keys typed, into out.
    void feed(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros, KeySink& out);
    // Called when nothing arrived: resolves a pending lone Escape once its timeout has passed.
    void expire(std::uint64_t nowMicros, KeySink& out);
    // When expire must be called next, if anything is pending.
    std::optional<std::uint64_t> deadline() const { return reader_.deadline(); }
    // Releases every key and modifier the decoder believes is held (used at shutdown/focus loss).
    void releaseAll(KeySink& out) {
        synthesiser_.releaseAll(out);
        altGr_ = false;
    }

private:
    class Tokens;

    void token(const Token& token, KeySink& out);
    void sequence(const Token& token, KeySink& out);
    // A decoded key: modsField and eventType in the terminal's encoding (1 + bits; 1, 2, 3). A tap is a key
    // whose release the terminal will never report. With `typed`, the key typed that character beyond ASCII
    // (and may be unknown).
    void deliver(Key key, std::uint8_t impliedMods, std::uint32_t modsField, std::uint32_t eventType,
                 bool tap, KeySink& out, char32_t typed = 0);
    void kittyKeyEvent(const SequenceParams& p, KeySink& out);
    void tapByte(std::uint8_t byte, std::uint8_t extraMods, KeySink& out);
    // The Linux console's own sequences; false when the token is not one of them.
    bool linuxConsoleSequence(const Token& token, KeySink& out);

    KeyboardProtocol protocol_;
    std::optional<LinuxKeymap> linuxKeymap_;
    SequenceReader reader_;
    host::ScanCodeSynthesiser synthesiser_;
    // kitty's AltGr is held: the layout's characters come with it, and kitty reports no Alt for it.
    bool altGr_ = false;
};

}  // namespace brumeda::terminal
