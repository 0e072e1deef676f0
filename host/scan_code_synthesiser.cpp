#include "host/scan_code_synthesiser.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace brumeda::host {

static_assert(std::is_trivially_copyable_v<ScanCodeSynthesiser>);

namespace {

using Kind = Key::Kind;
using modifier::kAlt;
using modifier::kCtrl;
using modifier::kShift;

// Order in which a tap presses modifiers; they are released in reverse.
constexpr std::uint8_t kModOrder[] = {kShift, kCtrl, kAlt};

constexpr Key kLeftShift = plain(scan::kLeftShift), kRightShift = plain(scan::kRightShift);
constexpr Key kLeftCtrl = plain(scan::kCtrl), kRightCtrl = grey(scan::kRightCtrl);
constexpr Key kLeftAlt = plain(scan::kAlt), kRightAlt = grey(scan::kRightAlt);

constexpr std::uint8_t familyOf(Key key) {
    if (key == kLeftShift || key == kRightShift) return kShift;
    if (key == kLeftCtrl || key == kRightCtrl) return kCtrl;
    if (key == kLeftAlt || key == kRightAlt) return kAlt;
    return 0;
}

constexpr Key leftOf(std::uint8_t family) {
    return family == kShift ? kLeftShift : family == kCtrl ? kLeftCtrl : kLeftAlt;
}
constexpr Key rightOf(std::uint8_t family) {
    return family == kShift ? kRightShift : family == kCtrl ? kRightCtrl : kRightAlt;
}

constexpr std::size_t heldIndex(Key key) { return key.kind == Kind::Extended ? 0x80u | key.code : key.code; }

// One key's bytes, handed on in one call.
class Unit {
public:
    Unit(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) bytes_[size_++] = b;
    }
    void send(KeySink& out) const { out.keyBytes(std::span<const std::uint8_t>(bytes_.data(), size_)); }

private:
    std::array<std::uint8_t, 6> bytes_{};
    std::size_t size_ = 0;
};

void sendMake(Key key, KeySink& out) {
    if (key.kind == Kind::Extended)
        Unit{scan::kPrefixE0, key.code}.send(out);
    else
        Unit{key.code}.send(out);
}

void sendBreak(Key key, KeySink& out) {
    if (key.kind == Kind::Extended)
        Unit{scan::kPrefixE0, scan::released(key.code)}.send(out);
    else
        Unit{scan::released(key.code)}.send(out);
}

}  // namespace

void ScanCodeSynthesiser::event(Key key, std::uint8_t mods, KeyEvent event, KeySink& out, char32_t typed) {
    if (key.kind == Kind::None && typed == 0) return;
    const std::uint8_t family = familyOf(key);
    resync(mods, family, out);
    if (family != 0) {
        if (event == KeyEvent::Release && !isHeld(key) && (syntheticMods_ & family)) {
            // The real key was the one we did not see go down; our stand-in goes up with it.
            releaseFamily(family, out);
            return;
        }
        if (key == leftOf(family)) syntheticMods_ &= static_cast<std::uint8_t>(~family);
    }
    switch (event) {
        case KeyEvent::Press:
            press(key, out, typed);
            return;
        case KeyEvent::Repeat:
            // A typematic repeat resends the make code (and types again); Pause has none.
            if (key.kind != Kind::Pause) press(key, out, typed);
            return;
        case KeyEvent::Release:
            release(key, out);
            return;
    }
}

void ScanCodeSynthesiser::tap(Key key, std::uint8_t mods, KeySink& out, char32_t typed) {
    if (key.kind == Kind::None && typed == 0) return;
    std::uint8_t pressed[3];
    std::size_t count = 0;
    const std::uint8_t own = familyOf(key);
    for (std::uint8_t m : kModOrder) {
        if ((mods & m) && m != own && !familyHeld(m)) {
            press(leftOf(m), out);
            pressed[count++] = m;
        }
    }
    press(key, out, typed);
    release(key, out);
    while (count > 0) release(leftOf(pressed[--count]), out);
}

void ScanCodeSynthesiser::down(Key key, KeySink& out, char32_t typed) {
    if (key.kind == Kind::Pause) {
        // Held, Pause sends nothing more; it is pressed again only after its up.
        if (pauseDown_) return;
        pauseDown_ = true;
    }
    press(key, out, typed);
}

void ScanCodeSynthesiser::up(Key key, KeySink& out) {
    if (key.kind == Kind::Pause) pauseDown_ = false;
    if (key == kPrintScreenKey && !isHeld(key)) press(key, out);
    release(key, out);
}

void ScanCodeSynthesiser::resync(std::uint8_t mods, std::uint8_t ownFamily, KeySink& out) {
    // A modifier key's own bit is unreliable in its own event (kitty sets it on some presses and
    // releases and not others), so its family is left to the key's event type.
    for (std::uint8_t m : kModOrder) {
        if (m == ownFamily) continue;
        const bool want = (mods & m) != 0;
        const bool have = familyHeld(m);
        if (want && !have) {
            press(leftOf(m), out);
            syntheticMods_ |= m;
        } else if (!want && have) {
            releaseFamily(m, out);
        }
    }
}

void ScanCodeSynthesiser::releaseFamily(std::uint8_t family, KeySink& out) {
    release(rightOf(family), out);
    release(leftOf(family), out);
    syntheticMods_ &= static_cast<std::uint8_t>(~family);
}

bool ScanCodeSynthesiser::isHeld(Key key) const {
    if (key.kind == Kind::PrintScreen) return printForm_ != PrintForm::None;
    if (key.kind == Kind::Pause || key.kind == Kind::None) return false;
    return held_.test(heldIndex(key));
}

bool ScanCodeSynthesiser::familyHeld(std::uint8_t family) const {
    return isHeld(leftOf(family)) || isHeld(rightOf(family));
}

void ScanCodeSynthesiser::press(Key key, KeySink& out, char32_t typed) {
    switch (key.kind) {
        case Kind::None:
            if (typed != 0) out.typedCharacter(typed, 0);
            return;
        case Kind::Plain:
        case Kind::Extended:
            // A grey key types nothing but itself: the PC has no character of a layout's on it.
            if (typed != 0 && key.kind == Kind::Plain)
                out.typedCharacter(typed, key.code);  // the key's make, with the character it typed
            else
                sendMake(key, out);
            held_.set(heldIndex(key));
            return;
        case Kind::PrintScreen:
            if (printForm_ == PrintForm::None) {
                printForm_ = familyHeld(kAlt)                          ? PrintForm::SysRq
                             : familyHeld(kCtrl) || familyHeld(kShift) ? PrintForm::Short
                                                                       : PrintForm::Full;
            }
            switch (printForm_) {
                case PrintForm::SysRq:
                    Unit{scan::kSysRq}.send(out);
                    return;
                case PrintForm::Short:
                    Unit{scan::kPrefixE0, scan::kPrintScreen}.send(out);
                    return;
                default:
                    // Alone, the key wraps itself in a fake Shift.
                    Unit{scan::kPrefixE0, scan::kLeftShift, scan::kPrefixE0, scan::kPrintScreen}.send(out);
                    return;
            }
        case Kind::Pause:
            // The whole make/break pair goes out at press; the key has no release and no repeat.
            if (familyHeld(kCtrl)) {
                Unit{scan::kPrefixE0, scan::kBreak, scan::kPrefixE0, scan::released(scan::kBreak)}.send(out);
            } else {
                Unit{scan::kPrefixE1,
                     scan::kPauseFirst,
                     scan::kPauseSecond,
                     scan::kPrefixE1,
                     scan::released(scan::kPauseFirst),
                     scan::released(scan::kPauseSecond)}
                    .send(out);
            }
            return;
    }
}

void ScanCodeSynthesiser::release(Key key, KeySink& out) {
    switch (key.kind) {
        case Kind::None:
        case Kind::Pause:
            return;
        case Kind::Plain:
        case Kind::Extended:
            // A key we never saw go down (held before we started) has nothing to release.
            if (!held_.test(heldIndex(key))) return;
            held_.reset(heldIndex(key));
            sendBreak(key, out);
            return;
        case Kind::PrintScreen:
            switch (printForm_) {
                case PrintForm::None:
                    break;
                case PrintForm::SysRq:
                    Unit{scan::released(scan::kSysRq)}.send(out);
                    break;
                case PrintForm::Short:
                    Unit{scan::kPrefixE0, scan::released(scan::kPrintScreen)}.send(out);
                    break;
                case PrintForm::Full:
                    Unit{scan::kPrefixE0, scan::released(scan::kPrintScreen), scan::kPrefixE0,
                         scan::released(scan::kLeftShift)}
                        .send(out);
                    break;
            }
            printForm_ = PrintForm::None;
            return;
    }
}

void ScanCodeSynthesiser::releaseAll(KeySink& out) {
    for (std::size_t i = 0; i < held_.size(); ++i) {
        if (!held_.test(i)) continue;
        const Key key{i >= 0x80 ? Kind::Extended : Kind::Plain, static_cast<scan::Code>(i & 0x7F)};
        if (familyOf(key) == 0) release(key, out);
    }
    release(kPrintScreenKey, out);
    pauseDown_ = false;
    for (std::uint8_t m : {kAlt, kCtrl, kShift}) releaseFamily(m, out);
}

}  // namespace brumeda::host
