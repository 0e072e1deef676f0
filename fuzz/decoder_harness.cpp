// The terminal input decoder against any byte stream and any clock.
//
// Input: byte 0 picks the protocol (bit 0: kitty). Then operations, each led by one byte c:
//   c < 0x40   feed the next (c & 0x3F) bytes, after a clock step given by the byte that follows c;
//   c < 0x80   expire, after a clock step of (c & 0x3F) ms;
//   c < 0xC0   expire just before the deadline, then at it;
//   otherwise  releaseAll.
// Checked: the scan-code stream stays one a PC-101 keyboard controller could send (E0 and E1 prefixes
// complete within a call, no break without its make, a typed character a character beyond ASCII carried by
// its key's make or by none), legacy taps leave nothing held, releaseAll lets go of
// everything, the deadline follows the last pending byte and expire resolves exactly at it, chunks fed at
// close times decode like the whole, nothing allocates, and a key still decodes at the end.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <optional>
#include <vector>

#include "fuzz/harness.hpp"
#include "terminal/terminal_input_decoder.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define BRUMEDA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRUMEDA_ASAN 1
#endif
#endif
#if defined(BRUMEDA_ASAN) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define BRUMEDA_WATCH_ALLOCATIONS 1
#endif

namespace brumeda::fuzz {

namespace {

using terminal::KeyboardProtocol;
using terminal::TerminalInputDecoder;

// Counts allocations made on this thread while `watching` is set (where the sanitizer offers hooks).
thread_local bool watching = false;
thread_local std::size_t allocationsSeen = 0;
#ifdef BRUMEDA_WATCH_ALLOCATIONS
void onMalloc(const volatile void*, std::size_t) {
    if (watching) ++allocationsSeen;
}
void onFree(const volatile void*) {}
[[maybe_unused]] const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
#endif

// The input's clock steps are milliseconds; the decoder's clock counts microseconds.
constexpr std::uint64_t kMicrosPerMilli = 1000;

constexpr std::uint8_t kPause[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

// The grey keys of a PC-101 keyboard, the fake Shift and Ctrl+Break codes that come after E0, and the
// Windows and menu keys after them.
constexpr std::uint8_t kExtendedCodes[] = {0x1C, 0x1D, 0x2A, 0x35, 0x37, 0x38, 0x46, 0x47, 0x48, 0x49,
                                           0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x5B, 0x5C, 0x5D};
constexpr bool extendedCode(std::uint8_t code) {
    return std::find(std::begin(kExtendedCodes), std::end(kExtendedCodes), code) != std::end(kExtendedCodes);
}

// Follows the scan bytes as a keyboard controller's listener would. Keeps fixed storage only, so it can
// run inside the decoder's calls without allocating.
struct StreamChecker final : host::KeySink {
    std::bitset<256> held;  // index: make code, plus 0x80 after E0
    bool afterE0 = false;
    std::size_t pausePosition = 0;
    std::size_t emitted = 0;
    const char* error = nullptr;

    void fail(const char* what) {
        if (!error) error = what;
    }
    // A key's bytes come in one call, and leave no prefix hanging after it.
    void keyBytes(std::span<const std::uint8_t> unit) override {
        if (!whole()) fail("a key's bytes begun in one call and ended in another");
        for (std::uint8_t b : unit) scanByte(b);
        if (!whole()) fail("a key's bytes broken off at the end of their call");
    }
    void lockStates(host::LockStates) override {}
    void scanByte(std::uint8_t b) {
        ++emitted;
        if (pausePosition > 0) {
            if (b != kPause[pausePosition]) fail("a Pause sequence broken off");
            pausePosition = (pausePosition + 1) % std::size(kPause);
            return;
        }
        if (afterE0) {
            afterE0 = false;
            const std::uint8_t code = b & 0x7F;
            if (b == 0xE0 || b == 0xE1 || !extendedCode(code)) fail("E0 before a code no grey key sends");
            track(0x80u | code, b & 0x80);
            return;
        }
        if (b == 0xE1) {
            pausePosition = 1;
            return;
        }
        if (b == 0xE0) {
            afterE0 = true;
            return;
        }
        const std::uint8_t code = b & 0x7F;
        if (code == 0 || code > 0x58) fail("a make code outside the PC-101 keyboard");
        track(code, b & 0x80);
    }
    // A key that typed a character: the character is a printable one, and the key's make (when there is
    // one) follows the same rules as any make byte.
    void typedCharacter(char32_t codePoint, std::uint8_t make) override {
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0) || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            fail("a typed character that is no printable character");
        if (pausePosition > 0) fail("a Pause sequence broken off");
        if (make == 0) {
            ++emitted;
            if (afterE0) fail("E0 before a typed character with no key");
            return;
        }
        if (make & 0x80) fail("a typed character carried by a break");
        scanByte(make);
    }
    void track(std::size_t index, bool isBreak) {
        if (!isBreak) {
            held.set(index);
            return;
        }
        if (!held.test(index)) fail("a break without its make");
        held.reset(index);
    }
    // Between two calls a prefix may never be left hanging.
    bool whole() const { return !afterE0 && pausePosition == 0; }
};

// Scan bytes as they come; a typed character as 00 (never a scan byte), its code point in four bytes, and
// its key's make.
struct Recorder final : host::KeySink {
    std::vector<std::uint8_t> bytes;
    void keyBytes(std::span<const std::uint8_t> unit) override {
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    void lockStates(host::LockStates) override {}
    void typedCharacter(char32_t codePoint, std::uint8_t make) override {
        bytes.push_back(0);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(codePoint >> shift));
        bytes.push_back(make);
    }
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}
    bool done() const { return position_ >= input_.size(); }
    std::uint8_t byte() { return done() ? 0 : input_[position_++]; }
    std::span<const std::uint8_t> bytes(std::size_t count) {
        const std::size_t n = std::min(count, input_.size() - std::min(position_, input_.size()));
        const std::span<const std::uint8_t> part = input_.subspan(position_, n);
        position_ += n;
        return part;
    }

private:
    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
};

std::string describe(const char* what, std::size_t operation) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (operation %zu)", what, operation);
    return text;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (std::uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02X ", x);
        s += b;
    }
    return s;
}

}  // namespace

std::string checkDecoderInput(std::span<const std::uint8_t> input) {
    if (input.empty()) return {};
    const KeyboardProtocol protocol = (input[0] & 1) ? KeyboardProtocol::Kitty : KeyboardProtocol::Legacy;
    const bool legacy = protocol == KeyboardProtocol::Legacy;
    TerminalInputDecoder decoder(protocol);
    StreamChecker out;
    Reader in(input.subspan(1));
    std::uint64_t now = 0;
    std::vector<std::span<const std::uint8_t>> chunks;
    chunks.reserve(input.size());

    // Runs one decoder call with allocations watched; false with `error` set when a promise broke.
    std::string error;
    std::size_t operation = 0;
    auto call = [&](auto&& body) {
        allocationsSeen = 0;
        watching = true;
        body();
        watching = false;
        if (allocationsSeen != 0) error = describe("the decoder allocated", operation);
        if (out.error) error = describe(out.error, operation);
        if (!out.whole()) error = describe("a prefix left hanging at the end of a call", operation);
        if (legacy && out.held.any()) error = describe("a legacy key left held", operation);
        return error.empty();
    };

    while (!in.done()) {
        ++operation;
        const std::uint8_t c = in.byte();
        const std::optional<std::uint64_t> before = decoder.deadline();
        const std::size_t emittedBefore = out.emitted;
        switch (c >> 6) {
            case 0: {
                now += in.byte() * kMicrosPerMilli;
                const std::span<const std::uint8_t> chunk = in.bytes(c & 0x3F);
                if (!chunk.empty()) chunks.push_back(chunk);
                if (!call([&] { decoder.feed(chunk, now, out); })) return error;
                const std::optional<std::uint64_t> after = decoder.deadline();
                if (!chunk.empty() && after && *after != now + TerminalInputDecoder::kEscapeTimeoutMicros)
                    return describe("the deadline does not follow the last byte", operation);
                if (chunk.empty() && after != (before && now < *before ? before : std::nullopt))
                    return describe("an empty feed moved the deadline", operation);
                break;
            }
            case 1: {
                now += (c & 0x3F) * kMicrosPerMilli;
                if (!call([&] { decoder.expire(now, out); })) return error;
                const bool due = before && now >= *before;
                if (!due && out.emitted != emittedBefore)
                    return describe("expire emitted before the deadline", operation);
                if (decoder.deadline() != (due ? std::nullopt : before))
                    return describe("expire left the deadline wrong", operation);
                break;
            }
            case 2: {
                if (!before) break;
                if (*before > now) {
                    if (!call([&] { decoder.expire(*before - 1, out); })) return error;
                    if (out.emitted != emittedBefore || decoder.deadline() != before)
                        return describe("expire acted a microsecond early", operation);
                    now = *before;
                }
                if (!call([&] { decoder.expire(now, out); })) return error;
                if (decoder.deadline())
                    return describe("expire at the deadline left something pending", operation);
                break;
            }
            default:
                if (!call([&] { decoder.releaseAll(out); })) return error;
                if (out.held.any()) return describe("releaseAll left a key held", operation);
                break;
        }
    }

    ++operation;
    now += 1000 * kMicrosPerMilli;
    if (!call([&] {
            decoder.expire(now, out);
            decoder.releaseAll(out);
        }))
        return error;
    if (out.held.any()) return describe("releaseAll left a key held", operation);

    // A key still decodes as itself.
    Recorder after;
    const std::string key = legacy ? "a" : "\x1b[97u\x1b[97;1:3u";
    decoder.feed(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
                 now + 1000 * kMicrosPerMilli, after);
    if (after.bytes != std::vector<std::uint8_t>{0x1E, 0x9E})
        return "after the input, a key decoded as " + hex(after.bytes);

    // The same bytes in the same chunks, each a millisecond after the last, decode like all of them at once.
    TerminalInputDecoder split(protocol), whole(protocol);
    Recorder splitOut, wholeOut;
    std::vector<std::uint8_t> all;
    std::uint64_t t = 0;
    for (std::span<const std::uint8_t> chunk : chunks) {
        split.feed(chunk, t, splitOut);
        t += kMicrosPerMilli;
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    split.expire(t + 1000 * kMicrosPerMilli, splitOut);
    whole.feed(all, 0, wholeOut);
    whole.expire(t + 1000 * kMicrosPerMilli, wholeOut);
    if (splitOut.bytes != wholeOut.bytes)
        return "split input decoded as " + hex(splitOut.bytes) + "but whole as " + hex(wholeOut.bytes);
    return {};
}

}  // namespace brumeda::fuzz
