/*
 * Takes keyboard bytes, typed characters and clock ticks on the arrival side and serves key reads
 * and waits on the script side. An arriving byte is offered to the traps first; what they do not
 * consume goes on to pc_, which is built on the buffer that readKey empties. The two sides meet in
 * that buffer, in the atomic wait state and in the arrival signal, raised only after the change it
 * announces.
 */
#include "console/keyboard.hpp"

namespace brumeda::console {

Keyboard::Keyboard(Platform& platform, KeyTrapTable& traps, KeyboardServices& services, bool consoleInput,
                   bool enhancedKeyboard)
    : platform_(platform),
      traps_(traps),
      services_(services),
      consoleInput_(consoleInput),
      enhancedKeyboard_(enhancedKeyboard) {}

void Keyboard::onKeyBytes(std::span<const scan::Code> bytes) {
    const bool paused = traps_.paused();
    for (scan::Code byte : bytes) receive(byte, paused);
    arrivals_.raise();
}

void Keyboard::receive(scan::Code byte, bool paused) {
    if (byte == scan::kPrefixE0 || byte == scan::kPrefixE1) {
        pendingPrefix_ = byte == scan::kPrefixE0 ? Prefix::E0 : Prefix::E1;
        if (paused) traps_.interceptPrefixWhilePaused();
        return;
    }
    // A prefix covers just the byte after it, so it is cleared here: E0 48 makes an extended
    // keystroke, and a following 48 is plain again.
    const Prefix prefix = pendingPrefix_;
    pendingPrefix_ = Prefix::None;
    const Keystroke keystroke{byte, prefix != Prefix::None,
                              shiftStateFrom(pc_.shiftFlags(), prefix != Prefix::None)};

    if (!traps_.interceptKeystroke(keystroke, paused)) pc_.receive(byte, prefix);
    if (keystroke.isPress()) endWait();
}

void Keyboard::onCharacterKey(char32_t codePoint, scan::Code make) {
    const std::optional<std::uint8_t> character = typedCharacterCode(codePoint);
    bool taken = false;
    if (make != 0) {
        const Prefix prefix = pendingPrefix_;
        pendingPrefix_ = Prefix::None;
        const bool extended = prefix != Prefix::None;
        const Keystroke keystroke{scan::keyOf(make), extended, shiftStateFrom(pc_.shiftFlags(), extended)};
        taken = traps_.interceptKeystroke(keystroke);
    } else if (traps_.paused()) {
        traps_.interceptPrefixWhilePaused();  // a press with no key of its own resumes like any other
        taken = true;
    }
    // typedCharacterCode yields nothing below 0x20, nor 0xE0 or 0xF0, so readKey returns this
    // entry as one character despite its scan code 0.
    if (!taken && character) buffer_.push(BufferedKey{*character, 0});
    endWait();
    arrivals_.raise();
}

// Any press ends a wait, whatever became of the keystroke. Only once the keystroke is stored: the script
// side may see the wait end at once, and must find the key there.
void Keyboard::endWait() {
    if (!waiting_.load(std::memory_order_acquire)) return;
    // Cleared before waiting_: once that falls, the script side may start another timed wait, and
    // a late clear would remove its limit.
    timedWait_.store(false, std::memory_order_release);
    waiting_.store(false, std::memory_order_release);
}

void Keyboard::onTick() {
    if (!timedWait_.load(std::memory_order_acquire)) return;
    // fetch_sub returns the count before the subtraction, so the tick that finds 1 ends the wait.
    // One second gives 18 + 3 / 5 = 18 ticks, and the eighteenth ends it.
    if (waitTicks_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        timedWait_.store(false, std::memory_order_release);
        waiting_.store(false, std::memory_order_release);
        arrivals_.raise();
    }
}

KeyString Keyboard::readKey() {
    if (!consoleInput_) {
        std::uint8_t byte = 0;
        if (!platform_.readStandardInput(byte)) services_.endOfInput();
        return KeyString::character(byte);
    }
    for (;;) {
        const std::optional<BufferedKey> key = buffer_.pop();
        if (!key) return {};
        if (key->character == 0 && key->scan == 0) continue;  // left by Ctrl+Break
        const bool extended =
            key->character == 0 || (enhancedKeyboard_ && (key->character == 0xE0 || key->character == 0xF0));
        if (!extended) return KeyString::character(key->character);
        if (acceptedExtendedScan(key->scan)) return KeyString::extendedKey(key->scan);
        return {};  // a rejected extended key; the keys behind it wait for the next call
    }
}

void Keyboard::waitForKey(std::int32_t seconds) {
    const std::optional<std::uint32_t> ticks = waitTicksFor(seconds);
    if (!ticks && !platform_.hasKeyboard()) return;  // no key could ever end it
    if (ticks) {
        // The count must be in place before timedWait_ lets onTick lower it, or a tick could work
        // on a leftover value.
        waitTicks_.store(*ticks, std::memory_order_release);
        timedWait_.store(true, std::memory_order_release);
    }
    waiting_.store(true, std::memory_order_release);
    platform_.waitBegins(ticks);
    for (;;) {
        // Read before the test: a press landing between the test and idle has then already moved
        // the signal past `seen`, and the sleep does not miss it.
        const std::uint32_t seen = arrivals_.current();
        if (!waiting_.load(std::memory_order_acquire)) break;
        services_.idle(seen);
    }
    timedWait_.store(false, std::memory_order_release);
    platform_.waitEnds();
}

void Keyboard::waitForReportKey() {
    buffer_.discardAll();
    if (!platform_.hasKeyboard()) return;
    for (;;) {
        const std::uint32_t seen = arrivals_.current();
        // The key that ends the wait is removed too, so it is not left for a later read.
        if (buffer_.pop()) return;
        services_.idle(seen);
    }
}

}  // namespace brumeda::console
