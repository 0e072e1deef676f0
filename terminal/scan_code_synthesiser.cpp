#include "terminal/scan_code_synthesiser.hpp"

#include <cstddef>
#include <type_traits>

namespace brumeda::terminal {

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

void emitMake(Key key, ScanCodeSink& out) {
    if (key.kind == Kind::Extended) out.scanByte(scan::kPrefixE0);
    out.scanByte(key.code);
}

void emitBreak(Key key, ScanCodeSink& out) {
    if (key.kind == Kind::Extended) out.scanByte(scan::kPrefixE0);
    out.scanByte(scan::released(key.code));
}

}  // namespace

void ScanCodeSynthesiser::event(Key key, std::uint8_t mods, KeyEvent event, ScanCodeSink& out,
                                char32_t typed) {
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

void ScanCodeSynthesiser::tap(Key key, std::uint8_t mods, ScanCodeSink& out, char32_t typed) {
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

void ScanCodeSynthesiser::resync(std::uint8_t mods, std::uint8_t ownFamily, ScanCodeSink& out) {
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

void ScanCodeSynthesiser::releaseFamily(std::uint8_t family, ScanCodeSink& out) {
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

void ScanCodeSynthesiser::press(Key key, ScanCodeSink& out, char32_t typed) {
    switch (key.kind) {
        case Kind::None:
            if (typed != 0) out.typedCharacter(typed, 0);
            return;
        case Kind::Plain:
        case Kind::Extended:
            if (typed != 0) {
                // The key's make, carried with the character it typed, so the keyboard buffers that.
                if (key.kind == Kind::Extended) out.scanByte(scan::kPrefixE0);
                out.typedCharacter(typed, key.code);
            } else {
                emitMake(key, out);
            }
            held_.set(heldIndex(key));
            return;
        case Kind::PrintScreen:
            if (printForm_ == PrintForm::None) {
                printForm_ = familyHeld(kAlt)                          ? PrintForm::SysRq
                             : familyHeld(kCtrl) || familyHeld(kShift) ? PrintForm::Short
                                                                       : PrintForm::Full;
            }
            if (printForm_ == PrintForm::SysRq) {
                out.scanByte(scan::kSysRq);
                return;
            }
            // Alone, the key wraps itself in a fake Shift: E0 2A E0 37.
            if (printForm_ == PrintForm::Full) emitMake(grey(scan::kLeftShift), out);
            emitMake(grey(scan::kPrintScreen), out);
            return;
        case Kind::Pause:
            // The whole make/break pair goes out at press; the key has no release and no repeat.
            if (familyHeld(kCtrl)) {
                emitMake(grey(scan::kBreak), out);
                emitBreak(grey(scan::kBreak), out);
            } else {
                constexpr std::uint8_t kPause[] = {scan::kPrefixE1,
                                                   scan::kPauseFirst,
                                                   scan::kPauseSecond,
                                                   scan::kPrefixE1,
                                                   scan::released(scan::kPauseFirst),
                                                   scan::released(scan::kPauseSecond)};
                for (std::uint8_t b : kPause) out.scanByte(b);
            }
            return;
    }
}

void ScanCodeSynthesiser::release(Key key, ScanCodeSink& out) {
    switch (key.kind) {
        case Kind::None:
        case Kind::Pause:
            return;
        case Kind::Plain:
        case Kind::Extended:
            // A key we never saw go down (held before we started) has nothing to release.
            if (!held_.test(heldIndex(key))) return;
            held_.reset(heldIndex(key));
            emitBreak(key, out);
            return;
        case Kind::PrintScreen:
            if (printForm_ == PrintForm::SysRq) {
                out.scanByte(scan::released(scan::kSysRq));
            } else if (printForm_ != PrintForm::None) {
                emitBreak(grey(scan::kPrintScreen), out);
                if (printForm_ == PrintForm::Full) emitBreak(grey(scan::kLeftShift), out);
            }
            printForm_ = PrintForm::None;
            return;
    }
}

void ScanCodeSynthesiser::releaseAll(ScanCodeSink& out) {
    // Ordinary keys first, then the modifiers, as fingers would leave a chord.
    for (std::size_t i = 0; i < held_.size(); ++i) {
        if (!held_.test(i)) continue;
        const Key key{i >= 0x80 ? Kind::Extended : Kind::Plain, static_cast<scan::Code>(i & 0x7F)};
        if (familyOf(key) == 0) release(key, out);
    }
    release(kPrintScreenKey, out);
    for (std::uint8_t m : {kAlt, kCtrl, kShift}) releaseFamily(m, out);
}

}  // namespace brumeda::terminal
