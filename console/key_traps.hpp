// Key traps: presses of armed keys are taken on arrival, remembered, and turned into a jump to their
// bound target at the next event check. Also the pause (Ctrl+Num Lock) and printer echo (Ctrl+PrtSc).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "console/arrival_signal.hpp"
#include "console/keystroke.hpp"

namespace brumeda::console {

// A screen, as the magazine numbers them; the console only stores and returns it.
using TrapTarget = std::uint8_t;

enum class TrapState : std::uint8_t { Off, Armed, Stopped };

inline constexpr int kTrapKeys = 31;

struct KeyTrap {
    std::atomic<bool> defined{false};
    // Numbers 15-25 only: the assigned (ShiftState, scan byte); no statement of this program assigns one.
    std::atomic<std::uint16_t> userKey{0};
    std::atomic<bool> intercepting{false};
    std::atomic<bool> struck{false};
    // Script side only.
    TrapState state = TrapState::Off;
    bool remembered = false;
    std::optional<TrapTarget> target;
};

// What the traps ask of the rest of the console.
class TrapServices {
public:
    virtual ~TrapServices() = default;
    [[noreturn]] virtual void raiseError(std::uint16_t code) = 0;
    virtual const ArrivalSignal& arrivals() const = 0;
    // Sleep until the arrival signal moves past `seen`.
    virtual void idle(std::uint32_t seen) = 0;
};

class KeyTrapTable {
public:
    KeyTrapTable(TrapServices& services, bool enhancedKeyboard, bool printerAvailable);

    // Arrival side. True when the keystroke is consumed and must not reach the platform. `paused` is the
    // pause as the keystroke's key found it on arrival (all of a key's bytes are taken alike).
    bool interceptKeystroke(const Keystroke& keystroke) { return interceptKeystroke(keystroke, paused()); }
    bool interceptKeystroke(const Keystroke& keystroke, bool paused);
    // A prefix byte arriving while paused: it releases the pause like any other key.
    void interceptPrefixWhilePaused();
    bool paused() const { return paused_.load(std::memory_order_acquire); }

    // Script side.
    std::optional<TrapTarget> eventCheck();
    void armKey(int number);
    void stopKey(int number);
    void disarmKey(int number);
    void bindKey(int number, TrapTarget target);
    // Assigns a keystroke to one of the numbers 15-25 (both Shift bits when either is given).
    void assignUserKey(int number, ShiftState state, scan::Code code);

    bool printerEcho() const { return printerEcho_; }
    const bool& printerEchoFlag() const { return printerEcho_; }
    const KeyTrap& trap(int number) const { return traps_[number]; }
    bool queued(int number) const { return inQueue_[number]; }

private:
    void collectKeystrokes();
    void recordPress(int number);
    void enqueue(int number);
    void leaveQueue(int number);
    void checkNumber(int number, bool allowZero);
    template <typename Step>
    void forEachNumber(int number, Step step);
    void consume();

    TrapServices& services_;
    const bool enhancedKeyboard_;
    const bool printerAvailable_;
    std::array<KeyTrap, kTrapKeys + 1> traps_{};  // index 0 unused
    std::atomic<bool> pollRequest_{false};
    std::atomic<bool> echoRequest_{false};
    // Pausing and resuming are separate requests, so a request that comes while the other is being
    // taken (the release of the key that resumed) cannot turn the pause back; each is taken only in the
    // state it changes.
    std::atomic<bool> pauseRequest_{false};
    std::atomic<bool> resumeRequest_{false};
    std::atomic<bool> paused_{false};
    bool printerEcho_ = false;
    // The queue of key numbers ready to dispatch, each at most once.
    std::array<std::uint8_t, kTrapKeys> queue_{};
    std::size_t queueLength_ = 0;
    std::array<bool, kTrapKeys + 1> inQueue_{};
};

}  // namespace brumeda::console
