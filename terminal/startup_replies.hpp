// The terminal's answers at start-up: where its cursor stands, whether it speaks the kitty keyboard
// protocol, and its device attributes (answered by nearly every terminal, so that answer says no more are
// coming). The scanner is pure; collectStartupReplies() asks and reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/grid.hpp"
#include "terminal/terminal_identity.hpp"

namespace brumeda::terminal {

using console::CursorPosition;

// Cursor position, kitty keyboard flags, primary device attributes.
inline constexpr std::string_view kStartupQueries = "\x1b[6n\x1b[?u\x1b[c";
// Sent before the primary device attributes where the terminal may name itself: its version (XTVERSION)
// and its secondary device attributes.
inline constexpr std::string_view kIdentityQueries = "\x1b[>q\x1b[>c";
// Sent right after them where the terminal may draw 24-bit colour without saying so: a colour no palette
// holds is set and the terminal asked what it has set (DECRQSS for SGR), all between a save and a restore
// of the cursor with its attributes; then the device attributes again, so the answer comes within the same
// exchange. A terminal that keeps the colour exact names it back.
inline constexpr std::string_view kTrueColourQuery =
    "\x1b"
    "7\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b"
    "8\x1b[c";

// What start-up writes: kStartupQueries, with kIdentityQueries before its device attributes query when
// `askIdentity`, then kTrueColourQuery when `askTrueColour`.
std::string startupQueries(bool askTrueColour, bool askIdentity);
// How many device attributes queries (primary or secondary) those hold: each is answered once, the last
// answer ending the exchange.
int deviceAttributesQueries(bool askTrueColour, bool askIdentity);

// Picks the terminal's answers to the start-up queries out of what it sends. Anything else, keys typed in
// the meantime, is kept for the keyboard. Only the first cursor report counts, and nothing after the
// device attributes answer is an answer. The scanner may go on after start-up, on the arrival side, for
// answers that come late: its storage is fixed when it is made, and typed bytes beyond kMaxTypedBytes
// not yet taken are dropped (no one types that much while a program starts; garbage may be sent).
class StartupReplyScanner {
public:
    static constexpr std::size_t kMaxTypedBytes = 4096;

    // `deviceAttributesAnswers`: how many device attributes queries (primary or secondary) were sent; the
    // last answer ends the exchange.
    explicit StartupReplyScanner(int deviceAttributesAnswers = 1);
    void feed(std::span<const std::uint8_t> bytes);
    // No more answers will come for now: a sequence still open is typed bytes.
    void finish();
    bool complete() const { return deviceAttributesSeen_ >= deviceAttributesAnswers_; }
    // The bytes of a sequence still open, which may yet become an answer.
    std::size_t heldBytes() const { return sequence_.size(); }
    std::optional<CursorPosition> cursor() const { return cursor_; }
    std::optional<int> kittyFlags() const { return kittyFlags_; }
    // The terminal named back the 24-bit colour of kTrueColourQuery.
    bool trueColourConfirmed() const { return trueColourConfirmed_; }
    // What the terminal said of itself (kIdentityQueries), so far.
    TerminalIdentity identity() const {
        return {std::string_view(versionName_.data(), versionNameLength_), secondaryKind_, secondaryVersion_};
    }
    const std::vector<std::uint8_t>& typed() const { return typed_; }
    // The typed bytes were handed on.
    void clearTyped() { typed_.clear(); }
    // The terminal went away while it was asked.
    bool hungUp() const { return hungUp_; }
    void hangUp() { hungUp_ = true; }

private:
    void sequenceEnded();
    void controlStringEnded();
    void keep(std::uint8_t byte);

    std::vector<std::uint8_t> sequence_;
    std::vector<std::uint8_t> typed_;
    std::optional<CursorPosition> cursor_;
    std::optional<int> kittyFlags_;
    bool trueColourConfirmed_ = false;
    std::array<char, 64> versionName_{};
    std::size_t versionNameLength_ = 0;
    int secondaryKind_ = -1;
    int secondaryVersion_ = -1;
    bool hungUp_ = false;
    int deviceAttributesAnswers_;
    int deviceAttributesSeen_ = 0;
};

// Reads the answers from the terminal `fd` (non-blocking) into `replies` until the exchange ends, the
// terminal goes away or the monotonic clock (monotonicMicros) reaches `deadlineMicros`; what it has
// already sent is read even past the deadline.
void readReplies(int fd, StartupReplyScanner& replies, std::uint64_t deadlineMicros);

// Sends the queries to the terminal `fd` (non-blocking) and reads until the device attributes answer or
// `timeoutMs`; with 0, only what the terminal has already sent. A terminal that takes no queries answers
// nothing. The scanner is left open: a sequence
// begun may be an answer whose end is still on its way.
// With `askIdentity`, kIdentityQueries go before the device attributes; with `askTrueColour`,
// kTrueColourQuery follows in the same write.
StartupReplyScanner collectStartupReplies(int fd, int timeoutMs, bool askTrueColour = false,
                                          bool askIdentity = false);

}  // namespace brumeda::terminal
