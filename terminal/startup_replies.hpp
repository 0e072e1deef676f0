// The terminal's answers at start-up: where its cursor stands, whether it speaks the kitty keyboard
// protocol, and its device attributes (answered by nearly every terminal, so that answer says no more are
// coming). The scanner is pure; collectStartupReplies() asks and reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "console/grid.hpp"

namespace brumeda::terminal {

using console::CursorPosition;

// Cursor position, kitty keyboard flags, primary device attributes.
inline constexpr std::string_view kStartupQueries = "\x1b[6n\x1b[?u\x1b[c";

// Picks the terminal's answers to the start-up queries out of what it sends. Anything else, keys typed in
// the meantime, is kept for the keyboard. Only the first cursor report counts, and nothing after the
// device attributes answer is an answer.
class StartupReplyScanner {
public:
    void feed(std::span<const std::uint8_t> bytes);
    // No more answers will come: a sequence still open is typed bytes.
    void finish();
    bool complete() const { return deviceAttributesSeen_; }
    std::optional<CursorPosition> cursor() const { return cursor_; }
    std::optional<int> kittyFlags() const { return kittyFlags_; }
    const std::vector<std::uint8_t>& typed() const { return typed_; }

private:
    void sequenceEnded();

    std::vector<std::uint8_t> sequence_;
    std::vector<std::uint8_t> typed_;
    std::optional<CursorPosition> cursor_;
    std::optional<int> kittyFlags_;
    bool deviceAttributesSeen_ = false;
};

// Sends the queries to the terminal `fd` (non-blocking) and reads until the device attributes answer or
// `timeoutMs`; a terminal that takes no queries answers nothing. The scanner is finished on return.
StartupReplyScanner collectStartupReplies(int fd, int timeoutMs);

}  // namespace brumeda::terminal
