// Splits the bytes a terminal sends into tokens: single bytes, UTF-8 characters, CSI and SS3 sequences
// with their parameters, and the lone Escape, which only the clock tells from the start of a sequence.
// It knows nothing about keys. Fixed storage only: it runs on the keyboard thread and never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brumeda::terminal {

// The parameters of a sequence: `;`-separated fields, each with `:`-separated sub-fields.
struct SequenceParams {
    static constexpr std::size_t kFields = 4;
    static constexpr std::size_t kSubs = 3;
    static constexpr std::uint32_t kSaturate = 10'000'000;  // beyond any key code; keeps the arithmetic safe
    std::uint32_t value[kFields][kSubs] = {};
    bool present[kFields][kSubs] = {};
    std::size_t fields = 0;  // 0 when there were no parameter bytes at all

    bool has(std::size_t f, std::size_t s = 0) const { return f < fields && present[f][s]; }
    std::uint32_t get(std::size_t f, std::size_t s, std::uint32_t fallback) const {
        return has(f, s) ? value[f][s] : fallback;
    }
};

// How a sequence began: ESC [ (CSI), ESC O (SS3), or the Linux console's ESC [ [ before F1-F5.
enum class Introducer : std::uint8_t { Csi, Ss3, LinuxFunction };

struct Token {
    enum class Kind : std::uint8_t {
        Byte,      // one byte below 0x80 outside any sequence; `alt` when an Escape came just before it
        Text,      // one UTF-8 character (code point 0x80 and up); `alt` as for a byte
        Sequence,  // a CSI, SS3 or Linux function-key sequence
        Escape,    // an Escape that began no sequence
    };
    Kind kind = Kind::Byte;
    bool alt = false;
    std::uint32_t value = 0;  // Byte: the byte; Text: the code point
    // Sequence only.
    Introducer introducer = Introducer::Csi;
    std::uint8_t marker = 0;        // a private marker (< = > ?) before the parameters, or 0
    std::uint8_t intermediate = 0;  // the last intermediate byte (0x20-0x2F) before the final, or 0
    std::uint8_t final = 0;
    SequenceParams params;
};

class TokenSink {
public:
    virtual ~TokenSink() = default;
    virtual void token(const Token& token) = 0;
};

class SequenceReader {
public:
    // How long a lone ESC (or a sequence that stopped half way) may wait for the rest of its sequence.
    static constexpr std::uint64_t kEscapeTimeoutMicros = 50000;
    // Bytes kept between "ESC [" and the final byte; longer sequences are discarded.
    static constexpr std::size_t kMaxSequenceBytes = 48;

    // Bytes read at time nowMicros (monotonic microseconds). Whatever was pending and went quiet for longer
    // than the timeout before them is resolved first.
    void feed(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros, TokenSink& out);
    // Called when nothing arrived: resolves a pending Escape once its timeout has passed.
    void expire(std::uint64_t nowMicros, TokenSink& out);
    // When expire must be called next, if anything is pending.
    std::optional<std::uint64_t> deadline() const;

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, CsiSkip, LinuxFunction, Ss3, Utf8 };

    void step(std::uint8_t byte, TokenSink& out);
    void ground(std::uint8_t byte, TokenSink& out, bool alt = false);
    void append(std::uint8_t byte);
    void sequenceByte(std::uint8_t byte, TokenSink& out);
    void finish(Introducer introducer, std::uint8_t final, TokenSink& out);
    void emitByte(std::uint8_t byte, bool alt, TokenSink& out);

    State state_ = State::Ground;
    std::array<std::uint8_t, kMaxSequenceBytes> sequence_{};
    std::size_t sequenceLength_ = 0;
    std::uint32_t utf8CodePoint_ = 0;
    std::uint8_t utf8Remaining_ = 0;
    std::uint8_t utf8Length_ = 0;  // continuation bytes of the character being read
    bool utf8Alt_ = false;
    std::uint64_t lastByteMicros_ = 0;
};

}  // namespace brumeda::terminal
