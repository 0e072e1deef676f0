// What the synthesiser hands the keyboard, written down for table tests: scan bytes in hex, a typed
// character as "U+00F1/27 " (with its key's make, or 00); each key's bytes as the one unit they arrive in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "host/key_sink.hpp"

namespace brumeda::host::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::string hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        s += buffer;
    }
    return s.empty() ? "(nothing)" : s;
}
inline std::string hex(const Bytes& bytes) { return hex(std::span<const std::uint8_t>(bytes)); }

// `bytes` has what reaches the keyboard as scan bytes, a typed character's key make among them; `log`
// has both kinds in order; `units` each keyBytes call's bytes; `locks` the lock states last reported.
struct KeyLog : KeySink {
    Bytes bytes;
    std::string log;
    std::vector<Bytes> units;
    std::vector<LockStates> locks;
    void keyBytes(std::span<const std::uint8_t> unit) override {
        bytes.insert(bytes.end(), unit.begin(), unit.end());
        units.emplace_back(unit.begin(), unit.end());
        log += hex(unit);
    }
    void typedCharacter(char32_t codePoint, scan::Code make) override {
        if (make != 0) bytes.push_back(make);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X/%02X ", static_cast<unsigned>(codePoint), make);
        log += buffer;
    }
    void lockStates(LockStates states) override { locks.push_back(states); }
    std::string seen() const { return log.empty() ? "(nothing)" : log; }
};

}  // namespace brumeda::host::testing
