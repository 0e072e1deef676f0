#include "windows/windows_arrival.hpp"

#include <algorithm>
#include <array>

#include "host/console_keys.hpp"
#include "host/tick_delivery.hpp"

namespace brumeda::windows {

namespace {

// Half a blink: about the PC's rate.
constexpr std::uint64_t kBlinkHalfMicros = 267000;

}  // namespace

WindowsArrival::WindowsArrival(const ReaderConsole& reader, WindowsDisplay& display, WakeEvent& wake)
    : reader_(reader), display_(display), wake_(wake), start_(std::chrono::steady_clock::now()) {}

std::uint64_t WindowsArrival::nowMicros() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
            .count());
}

void WindowsArrival::start(Keyboard& keyboard) {
    keyboard_ = &keyboard;
    // Keys typed while the program started reach the keyboard now, before the first statement: one typed
    // before the title's wait began does not end it.
    host::ConsoleKeys sink(keyboard);
    for (int batch = 0; valid(reader_.input) && batch < 16; ++batch) {
        DWORD pending = 0;
        if (!GetNumberOfConsoleInputEvents(reader_.input, &pending) || pending == 0) break;
        readRecords(sink);
    }
    // With no console keyboard (keys from a file and no console at all) the thread still keeps the
    // clock: a timed wait such as the farewell's five seconds must run out.
    thread_ = std::thread([this] { arrivalLoop(); });
}

void WindowsArrival::stop() {
    if (!thread_.joinable()) return;
    stopRequested_.store(true, std::memory_order_release);
    wake_.signal();
    thread_.join();
}

void WindowsArrival::waitBegins(std::optional<std::uint32_t> ticks) {
    // Only a key ends a wait without ticks: nothing new for the arrival side.
    if (tickRequest_.waitBegins(ticks, nowMicros())) wake_.signal();
}

void WindowsArrival::waitEnds() {
    if (tickRequest_.waitEnds()) wake_.signal();
}

void WindowsArrival::arrivalLoop() {
    host::ConsoleKeys toKeyboard(*keyboard_);
    const HANDLE handles[2] = {wake_.handle(), reader_.input};
    const DWORD waitedOn = valid(reader_.input) ? 2 : 1;
    for (;;) {
        std::optional<std::uint64_t> deadline = ticks_.deadline();
        if (display_.blinking()) {
            if (!nextBlinkMicros_) nextBlinkMicros_ = nowMicros() + kBlinkHalfMicros;
            deadline = deadline ? std::min(*deadline, *nextBlinkMicros_) : *nextBlinkMicros_;
        } else {
            nextBlinkMicros_.reset();
        }
        const std::optional<int> millis = host::millisUntilDeadline(nowMicros(), deadline);
        const DWORD woke =
            WaitForMultipleObjects(waitedOn, handles, FALSE, millis ? static_cast<DWORD>(*millis) : INFINITE);
        if (stopRequested_.load(std::memory_order_acquire)) return;
        const std::uint64_t now = nowMicros();
        tickRequest_.takeInto(ticks_, now);
        followSight(now, toKeyboard);
        if (woke == WAIT_OBJECT_0 + 1) {
            readRecords(sight_.keysGoTo(toKeyboard));
            // Keys are dropped while the notice shows; they still make the screen look at the window again.
            if (sight_.unseen()) keyboard_->wake();
        }
        host::deliverDueTicks(ticks_, nowMicros(), *keyboard_);
        if (nextBlinkMicros_ && *nextBlinkMicros_ <= nowMicros()) {
            nextBlinkMicros_ = nowMicros() + kBlinkHalfMicros;
            display_.blink();
        }
    }
}

void WindowsArrival::readRecords(host::KeySink& sink) {
    DWORD pending = 0;
    if (!GetNumberOfConsoleInputEvents(reader_.input, &pending) || pending == 0) return;
    std::array<INPUT_RECORD, 64> records{};
    DWORD read = 0;
    if (!ReadConsoleInputW(reader_.input, records.data(), std::min<DWORD>(pending, records.size()), &read))
        return;
    for (DWORD i = 0; i < read; ++i) {
        const INPUT_RECORD& record = records[i];
        switch (record.EventType) {
            case KEY_EVENT: {
                const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
                keys_.record(KeyRecord{key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                       key.wVirtualScanCode, static_cast<char16_t>(key.uChar.UnicodeChar),
                                       key.dwControlKeyState},
                             sink);
                break;
            }
            case FOCUS_EVENT:
                if (!record.Event.FocusEvent.bSetFocus) keys_.focusLost(sink);
                break;
            case WINDOW_BUFFER_SIZE_EVENT:
                // The script side looks at the window again.
                if (keyboard_) keyboard_->wake();
                break;
            default:
                break;
        }
    }
}

void WindowsArrival::followSight(std::uint64_t now, host::KeySink& keyboard) {
    const bool unseen = display_.screenUnseen();
    host::SightGate::followTicks(unseen, now, ticks_);
    sight_.follow(unseen, keyboard, [&](host::KeySink& releases) { keys_.focusLost(releases); });
}

}  // namespace brumeda::windows
