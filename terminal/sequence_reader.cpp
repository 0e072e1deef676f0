#include "terminal/sequence_reader.hpp"

#include <type_traits>

namespace brumeda::terminal {

// Heap-owning members would make the keyboard thread allocate; keep every member plain storage.
static_assert(std::is_trivially_copyable_v<SequenceReader>);

namespace {

constexpr std::uint8_t kEsc = 0x1B;

constexpr bool isParameterByte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool isIntermediateByte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool isFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
constexpr bool isPrivateMarker(std::uint8_t b) { return b >= 0x3C && b <= 0x3F; }

// Splits the bytes between the introducer and the final into marker, parameters and intermediates, the
// order ECMA-48 gives them. False for anything else (a marker in the middle, digits after an intermediate,
// more fields or sub-fields than a key ever has): such a sequence is nothing we could act on.
bool parseSequence(std::span<const std::uint8_t> bytes, Token& token) {
    std::size_t i = 0;
    if (i < bytes.size() && isPrivateMarker(bytes[i])) token.marker = bytes[i++];
    SequenceParams& p = token.params;
    std::size_t f = 0, s = 0;
    for (; i < bytes.size() && isParameterByte(bytes[i]); ++i) {
        const std::uint8_t b = bytes[i];
        p.fields = f + 1;
        if (b >= '0' && b <= '9') {
            std::uint32_t& v = p.value[f][s];
            v = v >= SequenceParams::kSaturate ? v : v * 10 + (b - '0');
            p.present[f][s] = true;
        } else if (b == ':') {
            if (++s >= SequenceParams::kSubs) return false;
        } else if (b == ';') {
            if (++f >= SequenceParams::kFields) return false;
            s = 0;
            p.fields = f + 1;
        } else {
            return false;  // a private marker after the first byte
        }
    }
    for (; i < bytes.size(); ++i) {
        if (!isIntermediateByte(bytes[i])) return false;
        token.intermediate = bytes[i];
    }
    return true;
}

// The bits a UTF-8 lead byte carries and the continuation bytes that follow it; 0 for a stray
// continuation byte or an invalid lead, which are dropped alone.
constexpr std::uint8_t utf8Continuations(std::uint8_t lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF7) return 3;
    return 0;
}
constexpr std::uint32_t utf8LeadBits(std::uint8_t lead, std::uint8_t continuations) {
    return lead & (0x3Fu >> continuations);
}
// The smallest code point each length may carry: longer forms of smaller ones are not characters.
constexpr std::uint32_t kUtf8Minimum[] = {0, 0x80, 0x800, 0x10000};

constexpr bool isCharacter(std::uint32_t cp, std::uint8_t continuations) {
    return cp >= kUtf8Minimum[continuations] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

void SequenceReader::feed(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros, TokenSink& out) {
    expire(nowMicros, out);
    for (std::uint8_t b : bytes) {
        lastByteMicros_ = nowMicros;
        step(b, out);
    }
}

std::optional<std::uint64_t> SequenceReader::deadline() const {
    if (state_ == State::Ground || state_ == State::Utf8) return std::nullopt;
    return lastByteMicros_ + kEscapeTimeoutMicros;
}

void SequenceReader::expire(std::uint64_t nowMicros, TokenSink& out) {
    const std::optional<std::uint64_t> due = deadline();
    if (!due || nowMicros < *due) return;
    const State was = state_;
    state_ = State::Ground;
    if (was == State::Escape) {
        Token escape;
        escape.kind = Token::Kind::Escape;
        out.token(escape);
    } else if (was == State::Csi && sequenceLength_ == 0) {
        emitByte('[', true, out);  // ESC [ and nothing more: Alt+[
    } else if (was == State::Ss3 && sequenceLength_ == 0) {
        emitByte('O', true, out);  // ESC O and nothing more: Alt+Shift+O
    }
    // A sequence cut off half way is dropped.
}

void SequenceReader::emitByte(std::uint8_t byte, bool alt, TokenSink& out) {
    Token token;
    token.kind = Token::Kind::Byte;
    token.alt = alt;
    token.value = byte;
    out.token(token);
}

void SequenceReader::append(std::uint8_t byte) {
    if (sequenceLength_ == sequence_.size()) {
        state_ = State::CsiSkip;  // too long to be a key: swallow the rest up to its final byte
        return;
    }
    sequence_[sequenceLength_++] = byte;
}

void SequenceReader::finish(Introducer introducer, std::uint8_t final, TokenSink& out) {
    Token token;
    token.kind = Token::Kind::Sequence;
    token.introducer = introducer;
    token.final = final;
    if (parseSequence(std::span<const std::uint8_t>(sequence_.data(), sequenceLength_), token))
        out.token(token);
}

void SequenceReader::step(std::uint8_t b, TokenSink& out) {
    switch (state_) {
        case State::Ground:
            ground(b, out);
            return;
        case State::Utf8:
            if ((b & 0xC0) == 0x80) {
                utf8CodePoint_ = utf8CodePoint_ << 6 | (b & 0x3Fu);
                if (--utf8Remaining_ > 0) return;
                state_ = State::Ground;
                if (!isCharacter(utf8CodePoint_, utf8Length_)) return;
                Token text;
                text.kind = Token::Kind::Text;
                text.alt = utf8Alt_;
                text.value = utf8CodePoint_;
                out.token(text);
                return;
            }
            state_ = State::Ground;  // the character was cut short; this byte is something new
            ground(b, out);
            return;
        case State::Escape:
            if (b == kEsc) {
                Token escape;  // the first one was a lone Escape; the second waits its turn
                escape.kind = Token::Kind::Escape;
                out.token(escape);
                return;
            }
            sequenceLength_ = 0;
            if (b == '[') {
                state_ = State::Csi;
                return;
            }
            if (b == 'O') {
                state_ = State::Ss3;
                return;
            }
            state_ = State::Ground;
            if (b < 0x80) {
                emitByte(b, true, out);
            } else {
                ground(b, out, true);
            }
            return;
        case State::Csi:
            if (sequenceLength_ == 0 && b == '[') {
                state_ = State::LinuxFunction;
                return;
            }
            // rxvt ends modified keys with `$` (an intermediate byte to ECMA-48); private replies keep it.
            if (b == '$' && !(sequenceLength_ > 0 && isPrivateMarker(sequence_[0]))) {
                state_ = State::Ground;
                finish(Introducer::Csi, b, out);
                return;
            }
            sequenceByte(b, out);
            return;
        case State::Ss3:
            sequenceByte(b, out);
            return;
        case State::CsiSkip:
            if (b >= 0x20 && b <= 0x3F) return;
            state_ = State::Ground;
            if (b == kEsc) {
                state_ = State::Escape;
            } else if (!isFinalByte(b)) {
                ground(b, out);
            }
            return;
        case State::LinuxFunction:
            state_ = State::Ground;
            if (b == kEsc) {
                state_ = State::Escape;
            } else if (b < 0x20 || b > 0x7E) {
                ground(b, out);
            } else {
                sequenceLength_ = 0;
                finish(Introducer::LinuxFunction, b, out);
            }
            return;
    }
}

// One byte inside a CSI or SS3 sequence: parameter and intermediate bytes gather, a final byte ends it, an
// Escape starts anew, and a control or non-ASCII byte cannot be inside a sequence, so it ends it and counts
// by itself.
void SequenceReader::sequenceByte(std::uint8_t b, TokenSink& out) {
    if (b == kEsc) {
        state_ = State::Escape;
        return;
    }
    if (b >= 0x20 && b <= 0x3F) {
        append(b);
        return;
    }
    const Introducer introducer = state_ == State::Csi ? Introducer::Csi : Introducer::Ss3;
    state_ = State::Ground;
    if (isFinalByte(b)) {
        finish(introducer, b, out);
    } else {
        ground(b, out);
    }
}

void SequenceReader::ground(std::uint8_t b, TokenSink& out, bool alt) {
    if (b == kEsc) {
        state_ = State::Escape;
        return;
    }
    if (b < 0x80) {
        emitByte(b, false, out);
        return;
    }
    utf8Remaining_ = utf8Continuations(b);
    if (utf8Remaining_ == 0) return;
    utf8CodePoint_ = utf8LeadBits(b, utf8Remaining_);
    utf8Alt_ = alt;
    utf8Length_ = utf8Remaining_;
    state_ = State::Utf8;
}

}  // namespace brumeda::terminal
