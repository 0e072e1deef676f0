// What the decoder's parts hand the keyboard, written down for table tests: scan bytes in hex, a typed
// character as "U+00F1/27 " (with its key's make, or 00).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "terminal/scan_code_synthesiser.hpp"

namespace brumeda::terminal::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::string hex(const Bytes& bytes) {
    std::string s;
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        s += buffer;
    }
    return s.empty() ? "(nothing)" : s;
}

// `bytes` has what reaches the keyboard as scan bytes, a typed character's key make among them; `log`
// has both kinds in order.
struct ScanCodeLog : ScanCodeSink {
    Bytes bytes;
    std::string log;
    void scanByte(std::uint8_t b) override {
        bytes.push_back(b);
        log += hex({b});
    }
    void typedCharacter(char32_t codePoint, scan::Code make) override {
        if (make != 0) bytes.push_back(make);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X/%02X ", static_cast<unsigned>(codePoint), make);
        log += buffer;
    }
    std::string seen() const { return log.empty() ? "(nothing)" : log; }
};

}  // namespace brumeda::terminal::testing
