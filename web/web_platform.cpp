#include "web/web_platform.hpp"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <array>
#include <string>

#include "console/cp437.hpp"
#include "console/keyboard.hpp"
#include "console/text_screen.hpp"
#include "host/console_keys.hpp"
#include "host/reading_text.hpp"
#include "host/tick_delivery.hpp"

namespace brumeda::web {

static_assert(sizeof(console::Cell) == 2 && sizeof(console::Grid) == 2 * 2000,
              "the page reads the grid as 2000 pairs of character and attribute bytes");

namespace {

// The page's own script, brumedaPage (page.js), draws and keeps the page's state; these hand it data.
// (Their bodies are JavaScript, which the C++ formatter would break.)
// clang-format off
EM_JS(void, pageStarted, (const char16_t* glyphs, const std::uint32_t* palette), {
    brumedaPage.started(HEAPU16.slice(glyphs >> 1, (glyphs >> 1) + 256),
                        HEAPU32.slice(palette >> 2, (palette >> 2) + 16));
});
// `rows`: bit r set when row r + 1 changed since the last call; `reading`: the screen's reading text.
EM_JS(void, pagePresent, (const void* cells, int row, int column, int cursorShown, unsigned rows, const char* reading), {
    brumedaPage.present(HEAPU8.slice(cells, cells + 4000), row, column, cursorShown != 0, rows, UTF8ToString(reading));
});
EM_JS(void, pagePrinted, (const char* utf8, int length), {
    brumedaPage.printed(UTF8ToString(utf8, length));
});
EM_JS(void, pageBell, (), { brumedaPage.bell(); });
EM_JS(void, pageEnded, (int status), { brumedaPage.ended(status); });
EM_JS(void, pageSetTimer, (int millis), { brumedaPage.setTimer(millis); });
EM_JS(void, pageClearTimer, (), { brumedaPage.clearTimer(); });
EM_JS(void, pageIdle, (), { brumedaPage.idle(); });

// Wakes the script side if it is suspended waiting for an arrival.
EM_JS(void, wakeScriptSide, (), {
    const wake = Module.brumedaWake;
    Module.brumedaWake = null;
    if (wake) wake();
});
// Suspends the script side until wakeScriptSide(); the browser runs its event loop meanwhile.
EM_ASYNC_JS(void, suspendUntilWoken, (), {
    await new Promise(resolve => { Module.brumedaWake = resolve; });
});
// The program has ended: the script side stays suspended for good, and nothing runs any more.
EM_ASYNC_JS(void, suspendForever, (), {
    await new Promise(() => {});
});
// clang-format on

std::uint64_t nowMicros() { return static_cast<std::uint64_t>(emscripten_get_now() * 1000.0); }

}  // namespace

WebPlatform::WebPlatform() { pageStarted(console::kCp437ToUnicode.data(), console::kPaletteRgb); }

template <typename Deliver>
void WebPlatform::arrive(Deliver deliver) {
    if (!keyboard_ || arrivalStopped_) {
        host::DroppedKeys dropped;
        deliver(dropped);
        return;
    }
    const std::uint32_t before = keyboard_->arrivals().current();
    host::ConsoleKeys keys(*keyboard_);
    deliver(keys);
    wakeIfMoved(before);
}

bool WebPlatform::keyEvent(const BrowserKeyEvent& event) {
    bool pcKey = false;
    arrive([&](host::KeySink& keys) { pcKey = browserKeys_.event(event, keys); });
    return pcKey;
}

void WebPlatform::keyboardLost() {
    arrive([&](host::KeySink& keys) { browserKeys_.releaseAll(keys); });
}

void WebPlatform::timerFired() {
    if (!ticks_.active() || !keyboard_ || arrivalStopped_) return;
    const std::uint32_t before = keyboard_->arrivals().current();
    host::deliverDueTicks(ticks_, nowMicros(), *keyboard_);
    // The wait ends with its last tick; a timer that fired a little early is set again for it.
    setTimerForLastTick();
    wakeIfMoved(before);
}

void WebPlatform::wakeIfMoved(std::uint32_t before) {
    if (keyboard_->arrivals().current() != before) wakeScriptSide();
}

void WebPlatform::setTimerForLastTick() {
    if (const std::optional<int> millis = host::millisUntilDeadline(nowMicros(), ticks_.deadline()))
        pageSetTimer(*millis);
}

void WebPlatform::stopTicks() {
    ticks_.end();
    pageClearTimer();
}

void WebPlatform::stopArrival() {
    arrivalStopped_ = true;
    stopTicks();
}

void WebPlatform::waitBegins(std::optional<std::uint32_t> ticks) {
    if (!ticks) return;  // only a key can end it: nothing is due until one comes
    ticks_.begin(nowMicros(), *ticks);
    setTimerForLastTick();
}

// A key ended the wait, or its last tick did: the timer for the rest is not needed.
void WebPlatform::waitEnds() { stopTicks(); }

void WebPlatform::idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) {
    present(screen);
    while (arrivals.current() == seen) {
        pageIdle();
        suspendUntilWoken();
    }
}

void WebPlatform::show(const host::ShownScreen::Next& next) {
    // The page fits itself to the screen: there is never a notice, only rows and the cursor.
    if (!next.anything() || next.kind != host::ShownScreen::Next::Kind::Rows) return;
    // Screen readers hear the page's copy of the screen, the same text the reading mode of the other
    // editions writes; only a frame that changed rows changes it.
    static std::array<char, host::kReadingTextCapacity + 1> reading;
    const std::size_t length =
        next.rows.any() ? host::writeReadingText(*next.grid, pagesPerChapter_,
                                                 std::span(reading).first<host::kReadingTextCapacity>())
                        : 0;
    reading[length] = '\0';
    pagePresent(next.grid->data(), next.cursor.row, next.cursor.column, next.cursorShown ? 1 : 0,
                next.rows.mask(), reading.data());
}

void WebPlatform::present(const TextScreen& screen) {
    screen_ = &screen;
    show(shown_.next(&screen, host::WindowSize{}));
}

void WebPlatform::bell() { pageBell(); }

void WebPlatform::writeStandardOutput(std::string_view bytes) {
    // Only error reports reach here: standard output is the page's screen.
    shown_.writeReport(bytes, screen_, CursorPosition{1, 1});
    show(shown_.next(screen_, host::WindowSize{}));
}

void WebPlatform::pauseBeforeReportKey() { emscripten_sleep(console::kReportPauseMillis); }

std::uint16_t WebPlatform::PagePrinter::write(std::string_view bytes) {
    // CR, LF and the other controls stay controls in the saved text.
    const std::string text = console::streamText(bytes);
    pagePrinted(text.data(), static_cast<int>(text.size()));
    return 0;
}

void WebPlatform::exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) {
    stopArrival();
    show(shown_.last(screen, cursorAtLogical, host::WindowSize{}));
    pageEnded(status);
    for (;;) suspendForever();
}

}  // namespace brumeda::web
