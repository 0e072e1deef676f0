// The web edition's entry: the console on the page's platform, the magazine from its title. The page's
// script calls the exported functions below for key events, a lost keyboard and the tick timer.
#include <emscripten/emscripten.h>

#include <array>
#include <cstring>
#include <memory>

#include "console/console.hpp"
#include "magazine/runner.hpp"
#include "magazine/screen_id.hpp"
#include "web/web_platform.hpp"

namespace {

using brumeda::web::BrowserKeyEvent;
using brumeda::web::KeyEventType;
using brumeda::web::LockStates;

brumeda::web::WebPlatform* platform = nullptr;
// The page writes an event's KeyboardEvent.code here (NUL-terminated ASCII) before web_key_event.
std::array<char, 32> codeBuffer{};

// Tells the page which screen starts (its number, 1-22 in reading order), so its state says where the
// reader is.
EM_JS(void, pageScreenEntered, (int screen), { brumedaPage.screenEntered(screen); });

class PageObserver final : public brumeda::magazine::ScreenObserver {
public:
    void entered(brumeda::magazine::ScreenId screen) override { pageScreenEntered(brumeda::magazine::screenNumber(screen)); }
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* web_code_buffer() { return codeBuffer.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t web_code_capacity() { return codeBuffer.size() - 1; }

// type: 0 keydown, 1 keyup. locks: -1 when the event carries none, else bit 0 Caps, 1 Num, 2 Scroll.
EMSCRIPTEN_KEEPALIVE int web_key_event(int type, int repeat, int locks) {
    if (!platform) return 0;
    codeBuffer.back() = '\0';
    BrowserKeyEvent event{std::string_view(codeBuffer.data(), std::strlen(codeBuffer.data())),
                          type == 0 ? KeyEventType::Down : KeyEventType::Up, repeat != 0, std::nullopt};
    if (locks >= 0) event.locks = LockStates{(locks & 1) != 0, (locks & 2) != 0, (locks & 4) != 0};
    return platform->keyEvent(event) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void web_keyboard_lost() {
    if (platform) platform->keyboardLost();
}

EMSCRIPTEN_KEEPALIVE void web_timer() {
    if (platform) platform->timerFired();
}

}  // extern "C"

int main() {
    using namespace brumeda;
    static web::WebPlatform page;
    platform = &page;
    static PageObserver observer;
    std::unique_ptr<console::Console> console = console::startConsole(page);
    magazine::ScreenRunner(*console, &observer).run();
}
