// The set-1 bytes of a navigation scenario's arrival as the browser key events that send them, so the
// page can replay the scenarios the scripted platform runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/scan_codes.hpp"
#include "web/browser_keyboard.hpp"

namespace brumeda::web::testing {

struct KeyEvent {
    std::string code;
    KeyEventType type;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// None when a byte belongs to no key a browser names (or to Pause, whose release a browser never sends).
inline std::optional<std::vector<KeyEvent>> browserEventsFor(std::span<const std::uint8_t> bytes) {
    namespace scan = console::scan;
    std::vector<KeyEvent> events;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bool grey = false;
        if (bytes[i] == scan::kPrefixE0) {
            if (++i == bytes.size()) return std::nullopt;
            grey = true;
        } else if (bytes[i] == scan::kPrefixE1) {
            return std::nullopt;
        }
        const auto code = browserCodeOf(scan::keyOf(bytes[i]), grey);
        if (!code) return std::nullopt;
        events.push_back(
            {std::string(*code), scan::isRelease(bytes[i]) ? KeyEventType::Up : KeyEventType::Down});
    }
    return events;
}

}  // namespace brumeda::web::testing
