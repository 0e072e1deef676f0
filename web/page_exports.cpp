#include "web/page_exports.hpp"

#include <emscripten/emscripten.h>

#include <array>
#include <cstring>

namespace brumeda::web {

namespace {

WebPlatform* platform = nullptr;
// The page writes an event's KeyboardEvent.code here (NUL-terminated ASCII) before web_key_event.
std::array<char, 32> codeBuffer{};

}  // namespace

void attachPage(WebPlatform& page) { platform = &page; }

}  // namespace brumeda::web

using brumeda::web::BrowserKeyEvent;
using brumeda::web::KeyEventType;

extern "C" {

EMSCRIPTEN_KEEPALIVE char* web_code_buffer() { return brumeda::web::codeBuffer.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t web_code_capacity() { return brumeda::web::codeBuffer.size() - 1; }

// type: 0 keydown, 1 keyup. locks: -1 when the event carries none, else bit 0 Caps, 1 Num, 2 Scroll.
// typed: KeyboardEvent.key's code point when it is one character, 0xFFFF for a dead key, else 0.
// Answers 1 when the key is one of the PC's, whose browser action the page then prevents.
EMSCRIPTEN_KEEPALIVE int web_key_event(int type, int repeat, int locks, int typed) {
    using brumeda::web::codeBuffer;
    if (!brumeda::web::platform) return 0;
    codeBuffer.back() = '\0';
    BrowserKeyEvent event{std::string_view(codeBuffer.data(), std::strlen(codeBuffer.data())),
                          type == 0 ? KeyEventType::Down : KeyEventType::Up, repeat != 0, std::nullopt,
                          typed > 0 ? static_cast<char32_t>(typed) : U'\0'};
    namespace shift = brumeda::console::shift;
    if (locks >= 0)
        event.locks = brumeda::host::LockStates{
            brumeda::host::kAllLocks,
            static_cast<brumeda::console::ShiftFlags>(((locks & 1) ? shift::kCapsLock : 0) |
                                                      ((locks & 2) ? shift::kNumLock : 0) |
                                                      ((locks & 4) ? shift::kScrollLock : 0))};
    return brumeda::web::platform->keyEvent(event) ? 1 : 0;
}

// Whose the keydown whose code is in the buffer is (0 the magazine's, 1 the browser's, 2 held back until
// the next key). mods: bit 0 Shift, 1 Ctrl, 2 Alt, 3 Meta (⌘), 4 AltGraph, 5 a selection in the page.
EMSCRIPTEN_KEEPALIVE int web_key_owner(int mods, int typed) {
    using brumeda::web::codeBuffer;
    codeBuffer.back() = '\0';
    const brumeda::web::KeyChord chord{std::string_view(codeBuffer.data(), std::strlen(codeBuffer.data())),
                                       (mods & 1) != 0,
                                       (mods & 2) != 0,
                                       (mods & 4) != 0,
                                       (mods & 8) != 0,
                                       (mods & 16) != 0,
                                       typed > 0 ? static_cast<char32_t>(typed) : U'\0',
                                       (mods & 32) != 0};
    return static_cast<int>(brumeda::web::ownerOf(chord));
}

EMSCRIPTEN_KEEPALIVE void web_keyboard_lost() {
    if (brumeda::web::platform) brumeda::web::platform->keyboardLost();
}

EMSCRIPTEN_KEEPALIVE void web_timer() {
    if (brumeda::web::platform) brumeda::web::platform->timerFired();
}

}  // extern "C"
