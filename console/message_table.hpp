// The numbered texts of error reports: class 0x10 run-time errors, 0x80 report pieces, 0x98 start-up
// failures.
#pragma once

#include <cstdint>
#include <string_view>

namespace brumeda::console {

namespace message {
// The high byte is the message's class and the low byte its number within that class: 0x1005 is
// number 5 of class 0x10.
inline constexpr std::uint16_t kIllegalFunctionCall = 0x1005;
inline constexpr std::uint16_t kOutOfMemory = 0x1007;
inline constexpr std::uint16_t kOutOfStringSpace = 0x100E;
inline constexpr std::uint16_t kDeviceTimeout = 0x1018;
inline constexpr std::uint16_t kDeviceFault = 0x1019;
inline constexpr std::uint16_t kOutOfPaper = 0x101B;
inline constexpr std::uint16_t kDeviceIoError = 0x1039;
inline constexpr std::uint16_t kDeviceUnavailable = 0x1044;
inline constexpr std::uint16_t kUnprintableError = 0x10FF;
inline constexpr std::uint16_t kHitAnyKey = 0x8007;
// The texts of this piece and the two after it carry their own blanks, so they can be joined
// without adding separators.
inline constexpr std::uint16_t kIn = 0x8008;
inline constexpr std::uint16_t kModule = 0x800B;
inline constexpr std::uint16_t kAtAddress = 0x800C;
// Shares its text with kOutOfMemory; only the class tells the two apart.
inline constexpr std::uint16_t kStartupOutOfMemory = 0x9802;

inline constexpr std::uint8_t kClassRunTime = 0x10;
inline constexpr std::uint8_t kClassStartup = 0x98;
}  // namespace message

// The text is a view that owns nothing; the table's entries point at string literals, which last
// as long as the program.
struct MessageEntry {
    std::uint16_t code;
    std::string_view text;
};

// The table in lookup order.
inline constexpr MessageEntry kMessageTable[] = {
    {message::kIllegalFunctionCall, "Illegal function call"},
    {message::kOutOfMemory, "Out of memory"},
    {message::kOutOfStringSpace, "Out of string space"},
    {message::kDeviceTimeout, "Device timeout"},
    {message::kDeviceFault, "Device fault"},
    {message::kOutOfPaper, "Out of paper"},
    {message::kDeviceIoError, "Device I/O error"},
    {message::kDeviceUnavailable, "Device unavailable"},
    {message::kUnprintableError, "Unprintable error"},
    {message::kHitAnyKey, "Hit any key to return to system"},
    {message::kIn, " in "},
    {message::kModule, "module "},
    {message::kAtAddress, " at address "},
    {message::kStartupOutOfMemory, "Out of memory"},
};

// The first entry with this code; a code the table does not hold gives "Unprintable error".
constexpr std::string_view lookupMessage(std::uint16_t code) {
    for (const MessageEntry& entry : kMessageTable)
        if (entry.code == code) return entry.text;
    // The recursion ends because the table holds kUnprintableError; without that entry an unknown
    // code would recurse without end. For example 0x1006 matches nothing, and the second call
    // finds 0x10FF.
    return lookupMessage(message::kUnprintableError);
}

// The shift drops the number, so 0x9802 gives 0x98, equal to kClassStartup.
constexpr std::uint8_t messageClass(std::uint16_t code) { return static_cast<std::uint8_t>(code >> 8); }

}  // namespace brumeda::console
