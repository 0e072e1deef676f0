#include "console/key_traps.hpp"

#include "console/message_table.hpp"

namespace brumeda::console {

namespace {

// The key number a non-extended scan code matches among 1-14, or 0.
constexpr int fixedKeyNumber(scan::Code code) {
    if (code >= scan::kF1 && code <= scan::kF10) return code - scan::kF1 + 1;
    switch (code) {
        case scan::kKeypad8:
            return 11;  // keypad Up
        case scan::kKeypad4:
            return 12;  // keypad Left
        case scan::kKeypad6:
            return 13;  // keypad Right
        case scan::kKeypad2:
            return 14;  // keypad Down
        default:
            return 0;
    }
}

constexpr std::uint16_t packUserKey(ShiftState shift, scan::Code code) {
    return static_cast<std::uint16_t>(shift << 8 | code);
}

}  // namespace

KeyTrapTable::KeyTrapTable(TrapServices& services, bool enhancedKeyboard, bool printerAvailable)
    : services_(services), enhancedKeyboard_(enhancedKeyboard), printerAvailable_(printerAvailable) {
    for (int n = 1; n <= 14; ++n) traps_[n].defined.store(true, std::memory_order_relaxed);
    traps_[30].defined.store(true, std::memory_order_relaxed);
    traps_[31].defined.store(true, std::memory_order_relaxed);
}

void KeyTrapTable::consume() { pollRequest_.store(true, std::memory_order_release); }

bool KeyTrapTable::interceptKeystroke(const Keystroke& keystroke, bool paused) {
    const bool ctrl = (keystroke.shift & shift::kCtrl) != 0;
    const bool alt = (keystroke.shift & shift::kAlt) != 0;
    scan::Code byte = keystroke.scan;

    // 1. Ctrl+PrtSc asks for printer echo to switch; the keystroke goes on.
    if (ctrl && byte == scan::kPrintScreen) {
        echoRequest_.store(true, std::memory_order_release);
        consume();
    }
    // 2. While paused every byte counts as a press.
    if (paused) byte = scan::keyOf(byte);
    const bool press = !scan::isRelease(byte);
    const scan::Code code = scan::keyOf(byte);

    // 3. The fixed keys.
    if (press) {
        int number = 0;
        if (code == scan::kF11)
            number = 30;
        else if (code == scan::kF12)
            number = 31;
        else if (!keystroke.extended)
            number = fixedKeyNumber(code);
        if (number != 0) {
            KeyTrap& trap = traps_[number];
            if (trap.defined.load(std::memory_order_acquire) &&
                trap.intercepting.load(std::memory_order_acquire)) {
                trap.struck.store(true, std::memory_order_release);
                consume();
                return true;
            }
        }
    }
    // 4. The assigned keys, by the exact (ShiftState, scan byte) pair.
    const std::uint16_t pair = packUserKey(keystroke.shift, byte);
    for (int number = 15; number <= 25; ++number) {
        KeyTrap& trap = traps_[number];
        if (trap.defined.load(std::memory_order_acquire) &&
            trap.userKey.load(std::memory_order_relaxed) == pair &&
            trap.intercepting.load(std::memory_order_acquire)) {
            trap.struck.store(true, std::memory_order_release);
            consume();
            return true;
        }
    }
    // 5. Ctrl+Num Lock pauses (not with Alt); consumed either way.
    if (ctrl && code == scan::kNumLock && press) {
        if (!alt && !paused) pauseRequest_.store(true, std::memory_order_release);
        consume();
        return true;
    }
    // 6. Ctrl+Alt+Scroll Lock is swallowed; Ctrl+Break itself is left to the platform.
    if (ctrl && alt && code == scan::kScrollLock && press) {
        consume();
        return true;
    }
    // 7. While paused: lock keys, Insert and Alt are swallowed, Ctrl and Shift pass, anything else resumes.
    if (paused) {
        switch (code) {
            case scan::kInsert:
            case scan::kCapsLock:
            case scan::kNumLock:
            case scan::kScrollLock:
            case scan::kAlt:
                consume();
                return true;
            case scan::kCtrl:
            case scan::kLeftShift:
            case scan::kRightShift:
                return false;
            default:
                resumeRequest_.store(true, std::memory_order_release);
                consume();
                return true;
        }
    }
    // 8. Pass on.
    return false;
}

void KeyTrapTable::interceptPrefixWhilePaused() {
    resumeRequest_.store(true, std::memory_order_release);
    consume();
}

void KeyTrapTable::enqueue(int number) {
    if (inQueue_[number]) return;
    inQueue_[number] = true;
    queue_[queueLength_++] = static_cast<std::uint8_t>(number);
}

void KeyTrapTable::leaveQueue(int number) {
    if (!inQueue_[number]) return;
    inQueue_[number] = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < queueLength_; ++i)
        if (queue_[i] != number) queue_[kept++] = queue_[i];
    queueLength_ = kept;
}

void KeyTrapTable::recordPress(int number) {
    KeyTrap& trap = traps_[number];
    if (trap.state == TrapState::Off || trap.remembered) return;
    trap.remembered = true;
    if (trap.state == TrapState::Armed && trap.target) enqueue(number);
}

void KeyTrapTable::collectKeystrokes() {
    for (;;) {
        const std::uint32_t seen = services_.arrivals().current();
        if (echoRequest_.exchange(false, std::memory_order_acq_rel)) {
            if (printerAvailable_) printerEcho_ = !printerEcho_;
            continue;
        }
        bool tookPress = false;
        for (int number = 1; number <= kTrapKeys && !tookPress; ++number) {
            KeyTrap& trap = traps_[number];
            if (!trap.defined.load(std::memory_order_acquire) ||
                !trap.intercepting.load(std::memory_order_acquire))
                continue;
            if (trap.struck.exchange(false, std::memory_order_acq_rel)) {
                recordPress(number);
                tookPress = true;
            }
        }
        if (tookPress) continue;
        // Only the request that changes the pause as it is now is taken. One of the other kind still
        // standing was made by a key that found the pause as it was before the last change (a resuming
        // key's release, a repeat of Ctrl+Num Lock): it is dropped here, or it would end the next pause
        // at once, or bring back the pause a key has just ended. The arrival side makes its requests in
        // order, so a stale one is always visible by the time the request that follows it is taken.
        const bool pausedNow = paused_.load(std::memory_order_relaxed);  // only this side stores it
        std::atomic<bool>& change = pausedNow ? resumeRequest_ : pauseRequest_;
        std::atomic<bool>& stale = pausedNow ? pauseRequest_ : resumeRequest_;
        if (change.exchange(false, std::memory_order_acq_rel)) {
            stale.store(false, std::memory_order_relaxed);
            paused_.store(!pausedNow, std::memory_order_release);
            continue;
        }
        if (!pausedNow) return;
        // Paused: the script holds here, taking items as they arrive.
        services_.idle(seen);
    }
}

std::optional<TrapTarget> KeyTrapTable::eventCheck() {
    if (pollRequest_.exchange(false, std::memory_order_acq_rel)) collectKeystrokes();
    if (queueLength_ == 0) return std::nullopt;
    const int number = queue_[0];
    leaveQueue(number);
    KeyTrap& trap = traps_[number];
    trap.remembered = false;
    trap.state = TrapState::Stopped;
    return trap.target;
}

void KeyTrapTable::checkNumber(int number, bool allowZero) {
    const bool valid = (allowZero && number == 0) || (number >= 1 && number <= 25) ||
                       (enhancedKeyboard_ && (number == 30 || number == 31));
    if (!valid) services_.raiseError(message::kIllegalFunctionCall);
}

template <typename Step>
void KeyTrapTable::forEachNumber(int number, Step step) {
    checkNumber(number, true);
    if (number != 0) {
        step(number);
        return;
    }
    for (int n = kTrapKeys; n >= 1; --n) step(n);
}

void KeyTrapTable::armKey(int number) {
    forEachNumber(number, [this](int n) {
        KeyTrap& trap = traps_[n];
        if (trap.state == TrapState::Armed) return;
        const bool wasStopped = trap.state == TrapState::Stopped;
        trap.intercepting.store(true, std::memory_order_release);
        trap.state = TrapState::Armed;
        if (wasStopped && trap.remembered && trap.target) enqueue(n);
    });
}

void KeyTrapTable::stopKey(int number) {
    forEachNumber(number, [this](int n) {
        KeyTrap& trap = traps_[n];
        trap.intercepting.store(true, std::memory_order_release);
        trap.state = TrapState::Stopped;
        leaveQueue(n);
    });
}

void KeyTrapTable::disarmKey(int number) {
    forEachNumber(number, [this](int n) {
        KeyTrap& trap = traps_[n];
        trap.intercepting.store(false, std::memory_order_release);
        trap.remembered = false;
        trap.state = TrapState::Off;
        leaveQueue(n);
    });
}

void KeyTrapTable::bindKey(int number, TrapTarget target) {
    checkNumber(number, false);
    KeyTrap& trap = traps_[number];
    trap.target = target;
    if (trap.state == TrapState::Armed && trap.remembered) enqueue(number);
}

void KeyTrapTable::assignUserKey(int number, ShiftState state, scan::Code code) {
    if (number < 15 || number > 25) services_.raiseError(message::kIllegalFunctionCall);
    if (state & shift::kShift) state |= shift::kShift;
    traps_[number].userKey.store(packUserKey(state, code), std::memory_order_relaxed);
    traps_[number].defined.store(true, std::memory_order_release);
}

}  // namespace brumeda::console
