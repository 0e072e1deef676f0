#include "terminal/startup_replies.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "console/tick_clock.hpp"
#include "terminal/monotonic_clock.hpp"
#include "terminal/terminal_write.hpp"

namespace brumeda::terminal {

namespace tick_clock = console::tick_clock;

namespace {
// The longest answer looked at; longer sequences are typed bytes.
constexpr std::size_t kMaxSequenceBytes = 96;
// The queries are a few bytes on a terminal that has just been opened: one that takes none of them for
// this long is not reading, however long the answers may be awaited.
constexpr int kQueriesWriteMs = 200;
}  // namespace

StartupReplyScanner::StartupReplyScanner(int deviceAttributesAnswers)
    : deviceAttributesAnswers_(deviceAttributesAnswers) {
    // One over the limit, because a byte is pushed before the length is tested; the buffer then
    // never reallocates.
    sequence_.reserve(kMaxSequenceBytes + 1);
    typed_.reserve(kMaxTypedBytes);
}

void StartupReplyScanner::keep(std::uint8_t byte) {
    // When full, the newest bytes are lost and the earlier ones stay.
    if (typed_.size() < kMaxTypedBytes) typed_.push_back(byte);
}

void StartupReplyScanner::feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        if (sequence_.empty()) {
            // Tested for each byte, so keys that follow the last answer in the same read are typed
            // at once.
            if (byte == 0x1B && !complete())
                sequence_.push_back(byte);
            else
                keep(byte);
            continue;
        }
        if (sequence_.size() >= 2 && sequence_[1] == 'P') {
            // A control string (the colour answer): its end, ESC \, holds an ESC of its own.
            sequence_.push_back(byte);
            if (byte == '\\' && sequence_[sequence_.size() - 2] == 0x1B)
                controlStringEnded();
            else if (sequence_.size() > kMaxSequenceBytes)
                finish();
            continue;
        }
        if (byte == 0x1B) {
            // What came before was not a reply; this may start one.
            for (std::uint8_t kept : sequence_) keep(kept);
            sequence_.assign(1, byte);
            continue;
        }
        sequence_.push_back(byte);
        if (sequence_.size() == 2) {
            // ESC O, as some function keys begin, is given back here without waiting for more.
            if (byte != '[' && byte != 'P') finish();
            continue;
        }
        // Bytes 0x20 to 0x3F are parameters and keep the sequence open.
        if (byte >= 0x40 && byte <= 0x7E)
            sequenceEnded();
        else if (byte < 0x20 || sequence_.size() > kMaxSequenceBytes)
            finish();
    }
}

void StartupReplyScanner::finish() {
    for (std::uint8_t kept : sequence_) keep(kept);
    sequence_.clear();
}

void StartupReplyScanner::sequenceEnded() {
    // ESC [ parameters final
    const std::string_view body(reinterpret_cast<const char*>(sequence_.data()) + 2, sequence_.size() - 3);
    const char final = static_cast<char>(sequence_.back());
    auto allDigits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    auto number = [](std::string_view text) {
        int value = 0;
        for (char c : text) value = std::min(value * 10 + (c - '0'), 1000000);
        return value;
    };
    bool answer = false;
    if (final == 'R' && !cursor_) {
        const std::size_t semicolon = body.find(';');
        if (semicolon != std::string_view::npos) {
            const std::string_view row = body.substr(0, semicolon);
            const std::string_view column = body.substr(semicolon + 1);
            if (!row.empty() && !column.empty() && allDigits(row) && allDigits(column)) {
                cursor_ = CursorPosition{number(row), number(column)};
                answer = true;
            }
        }
    } else if (final == 'u' && !body.empty() && body[0] == '?' && allDigits(body.substr(1))) {
        kittyFlags_ = number(body.substr(1));
        answer = true;
    } else if (final == 'c' && !body.empty() && body[0] == '?') {
        ++deviceAttributesSeen_;
        answer = true;
    } else if (final == 'c' && !body.empty() && body[0] == '>') {
        // Secondary device attributes: kind ; version ; ... Some terminals answer that query with their
        // primary attributes instead: either way it is one answer of the exchange.
        ++deviceAttributesSeen_;
        answer = true;
        const std::string_view fields = body.substr(1);
        const std::size_t first = fields.find(';');
        const std::string_view kind = fields.substr(0, first);
        std::string_view version = first == std::string_view::npos ? "" : fields.substr(first + 1);
        version = version.substr(0, version.find(';'));
        if (!kind.empty() && !version.empty() && allDigits(kind) && allDigits(version)) {
            secondaryKind_ = number(kind);
            secondaryVersion_ = number(version);
        }
    }
    if (answer)
        sequence_.clear();
    else
        finish();
}

void StartupReplyScanner::controlStringEnded() {
    // ESC P 1 $ r <the SGR parameters> m ESC \ : the colour set is named in one of its spellings.
    const std::string_view body(reinterpret_cast<const char*>(sequence_.data()) + 2, sequence_.size() - 4);
    if (body.substr(0, 3) == "1$r" && !body.empty() && body.back() == 'm') {
        for (std::string_view colour : {"38:2:1:2:3", "38:2::1:2:3", "38;2;1;2;3"})
            if (body.find(colour) != std::string_view::npos) trueColourConfirmed_ = true;
        sequence_.clear();
        return;
    }
    // ESC P > | the terminal's name and version ESC \ : its answer to the version query.
    if (body.substr(0, 2) == ">|") {
        const std::string_view name = body.substr(2, versionName_.size());
        std::copy(name.begin(), name.end(), versionName_.begin());
        versionNameLength_ = name.size();
        sequence_.clear();
        return;
    }
    // Some other answer of that form, or none: a DECRQSS the terminal refused is no key either.
    if (body.substr(0, 3) == "0$r") {
        sequence_.clear();
        return;
    }
    finish();
}

int deviceAttributesQueries(bool askTrueColour, bool askIdentity) {
    return 1 + (askIdentity ? 1 : 0) + (askTrueColour ? 1 : 0);
}

std::string startupQueries(bool askTrueColour, bool askIdentity) {
    std::string queries(kStartupQueries);
    // The device attributes answer ends the exchange: the identity queries go before it.
    if (askIdentity) queries.insert(queries.size() - std::string_view("\x1b[c").size(), kIdentityQueries);
    if (askTrueColour) queries += kTrueColourQuery;
    return queries;
}

void readReplies(int fd, StartupReplyScanner& replies, std::uint64_t deadlineMicros) {
    std::array<std::uint8_t, 256> buffer{};
    for (bool first = true; !replies.complete(); first = false) {
        const std::uint64_t now = monotonicMicros();
        if (now >= deadlineMicros && !first) break;
        pollfd ready{fd, POLLIN, 0};
        const int result = ::poll(&ready, 1, tick_clock::millisUntil(now, deadlineMicros));
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) break;
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count == 0 || (count < 0 && errno == EIO)) replies.hangUp();
        if (count <= 0) break;
        replies.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
    }
}

StartupReplyScanner collectStartupReplies(int fd, int timeoutMs, bool askTrueColour, bool askIdentity) {
    StartupReplyScanner replies(deviceAttributesQueries(askTrueColour, askIdentity));
    const std::string queries = startupQueries(askTrueColour, askIdentity);
    // Signals wait for the arrival side, which does not run yet: nothing here may wait without end.
    if (const int error = writeWaiting(fd, queries, WriteWait{.stalledMs = kQueriesWriteMs}); error != 0) {
        if (error == EIO) replies.hangUp();
        return replies;
    }
    readReplies(fd, replies, monotonicMicros() + static_cast<std::uint64_t>(timeoutMs) * 1000);
    return replies;
}

}  // namespace brumeda::terminal
