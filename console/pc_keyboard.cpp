#include "console/pc_keyboard.hpp"

namespace brumeda::console {

bool TypeAheadBuffer::push(BufferedKey key) {
    const std::uint8_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint8_t next = static_cast<std::uint8_t>((tail + 1) % slots_.size());
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = key;
    tail_.store(next, std::memory_order_release);
    return true;
}

std::optional<BufferedKey> TypeAheadBuffer::pop() {
    const std::uint8_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    BufferedKey key = slots_[head];
    head_.store(static_cast<std::uint8_t>((head + 1) % slots_.size()), std::memory_order_release);
    return key;
}

bool TypeAheadBuffer::empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}

void TypeAheadBuffer::discardAll() {
    while (pop()) {
    }
}

namespace {

constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::uint16_t kBreakKey = 0x0000;         // the empty key Ctrl+Break leaves
constexpr std::uint16_t kCtrlPrintScreen = 0x7200;  // PrtSc's key with Ctrl

struct Translation {
    std::uint16_t normal, shifted, ctrl, alt;  // scan << 8 | character
};

// Keys that are not extended, by scan code. Letters and the keypad are adjusted by Caps Lock and
// Num Lock below; modifier and lock keys have no entry.
constexpr Translation kKeys[scan::kF12 + 1] = {
    /*00*/ {kNone, kNone, kNone, kNone},
    /*01 Esc*/ {0x011B, 0x011B, 0x011B, 0x0100},
    /*02 1*/ {0x0231, 0x0221, kNone, 0x7800},
    /*03 2*/ {0x0332, 0x0340, 0x0300, 0x7900},
    /*04 3*/ {0x0433, 0x0423, kNone, 0x7A00},
    /*05 4*/ {0x0534, 0x0524, kNone, 0x7B00},
    /*06 5*/ {0x0635, 0x0625, kNone, 0x7C00},
    /*07 6*/ {0x0736, 0x075E, 0x071E, 0x7D00},
    /*08 7*/ {0x0837, 0x0826, kNone, 0x7E00},
    /*09 8*/ {0x0938, 0x092A, kNone, 0x7F00},
    /*0A 9*/ {0x0A39, 0x0A28, kNone, 0x8000},
    /*0B 0*/ {0x0B30, 0x0B29, kNone, 0x8100},
    /*0C -*/ {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    /*0D =*/{0x0D3D, 0x0D2B, kNone, 0x8300},
    /*0E Backspace*/ {0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    /*0F Tab*/ {0x0F09, 0x0F00, 0x9400, 0xA500},
    /*10 q*/ {0x1071, 0x1051, 0x1011, 0x1000},
    /*11 w*/ {0x1177, 0x1157, 0x1117, 0x1100},
    /*12 e*/ {0x1265, 0x1245, 0x1205, 0x1200},
    /*13 r*/ {0x1372, 0x1352, 0x1312, 0x1300},
    /*14 t*/ {0x1474, 0x1454, 0x1414, 0x1400},
    /*15 y*/ {0x1579, 0x1559, 0x1519, 0x1500},
    /*16 u*/ {0x1675, 0x1655, 0x1615, 0x1600},
    /*17 i*/ {0x1769, 0x1749, 0x1709, 0x1700},
    /*18 o*/ {0x186F, 0x184F, 0x180F, 0x1800},
    /*19 p*/ {0x1970, 0x1950, 0x1910, 0x1900},
    /*1A [*/ {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    /*1B ]*/ {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    /*1C Enter*/ {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    /*1D Ctrl*/ {kNone, kNone, kNone, kNone},
    /*1E a*/ {0x1E61, 0x1E41, 0x1E01, 0x1E00},
    /*1F s*/ {0x1F73, 0x1F53, 0x1F13, 0x1F00},
    /*20 d*/ {0x2064, 0x2044, 0x2004, 0x2000},
    /*21 f*/ {0x2166, 0x2146, 0x2106, 0x2100},
    /*22 g*/ {0x2267, 0x2247, 0x2207, 0x2200},
    /*23 h*/ {0x2368, 0x2348, 0x2308, 0x2300},
    /*24 j*/ {0x246A, 0x244A, 0x240A, 0x2400},
    /*25 k*/ {0x256B, 0x254B, 0x250B, 0x2500},
    /*26 l*/ {0x266C, 0x264C, 0x260C, 0x2600},
    /*27 ;*/ {0x273B, 0x273A, kNone, 0x2700},
    /*28 '*/ {0x2827, 0x2822, kNone, 0x2800},
    /*29 `*/ {0x2960, 0x297E, kNone, 0x2900},
    /*2A LShift*/ {kNone, kNone, kNone, kNone},
    /*2B \*/ {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    /*2C z*/ {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},
    /*2D x*/ {0x2D78, 0x2D58, 0x2D18, 0x2D00},
    /*2E c*/ {0x2E63, 0x2E43, 0x2E03, 0x2E00},
    /*2F v*/ {0x2F76, 0x2F56, 0x2F16, 0x2F00},
    /*30 b*/ {0x3062, 0x3042, 0x3002, 0x3000},
    /*31 n*/ {0x316E, 0x314E, 0x310E, 0x3100},
    /*32 m*/ {0x326D, 0x324D, 0x320D, 0x3200},
    /*33 ,*/ {0x332C, 0x333C, kNone, 0x3300},
    /*34 .*/ {0x342E, 0x343E, kNone, 0x3400},
    /*35 /*/ {0x352F, 0x353F, kNone, 0x3500},
    /*36 RShift*/ {kNone, kNone, kNone, kNone},
    /*37 KP* */ {0x372A, 0x372A, kCtrlPrintScreen, 0x3700},  // with Ctrl it is PrtSc's old key: Ctrl+PrtSc
    /*38 Alt*/ {kNone, kNone, kNone, kNone},
    /*39 Space*/ {0x3920, 0x3920, 0x3920, 0x3920},
    /*3A Caps*/ {kNone, kNone, kNone, kNone},
    /*3B F1*/ {0x3B00, 0x5400, 0x5E00, 0x6800},
    /*3C F2*/ {0x3C00, 0x5500, 0x5F00, 0x6900},
    /*3D F3*/ {0x3D00, 0x5600, 0x6000, 0x6A00},
    /*3E F4*/ {0x3E00, 0x5700, 0x6100, 0x6B00},
    /*3F F5*/ {0x3F00, 0x5800, 0x6200, 0x6C00},
    /*40 F6*/ {0x4000, 0x5900, 0x6300, 0x6D00},
    /*41 F7*/ {0x4100, 0x5A00, 0x6400, 0x6E00},
    /*42 F8*/ {0x4200, 0x5B00, 0x6500, 0x6F00},
    /*43 F9*/ {0x4300, 0x5C00, 0x6600, 0x7000},
    /*44 F10*/ {0x4400, 0x5D00, 0x6700, 0x7100},
    /*45 NumLock*/ {kNone, kNone, kNone, kNone},
    /*46 ScrollLock*/ {kNone, kNone, kNone, kNone},
    /*47 KP7 Home*/ {0x4700, 0x4737, 0x7700, kNone},
    /*48 KP8 Up*/ {0x4800, 0x4838, 0x8D00, kNone},
    /*49 KP9 PgUp*/ {0x4900, 0x4939, 0x8400, kNone},
    /*4A KP-*/ {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    /*4B KP4 Left*/ {0x4B00, 0x4B34, 0x7300, kNone},
    /*4C KP5*/ {0x4C00, 0x4C35, 0x8F00, kNone},
    /*4D KP6 Right*/ {0x4D00, 0x4D36, 0x7400, kNone},
    /*4E KP+*/ {0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    /*4F KP1 End*/ {0x4F00, 0x4F31, 0x7500, kNone},
    /*50 KP2 Down*/ {0x5000, 0x5032, 0x9100, kNone},
    /*51 KP3 PgDn*/ {0x5100, 0x5133, 0x7600, kNone},
    /*52 KP0 Ins*/ {0x5200, 0x5230, 0x9200, kNone},
    /*53 KP. Del*/ {0x5300, 0x532E, 0x9300, kNone},
    /*54 Alt+SysRq*/ {kNone, kNone, kNone, kNone},
    /*55*/ {kNone, kNone, kNone, kNone},
    /*56 102nd key*/ {0x565C, 0x567C, kNone, kNone},
    /*57 F11*/ {0x8500, 0x8700, 0x8900, 0x8B00},
    /*58 F12*/ {0x8600, 0x8800, 0x8A00, 0x8C00},
};

// The grey keys that arrive with a 0xE0 prefix: {code, normal/shift, ctrl, alt}.
struct GreyKey {
    scan::Code code;
    std::uint16_t normal, ctrl, alt;
};
constexpr GreyKey kGreyKeys[] = {
    {scan::kKeypadEnter, 0xE00D, 0xE00A, 0xA600}, {scan::kKeypadSlash, 0xE02F, 0x9500, 0xA400},
    {scan::kHome, 0x47E0, 0x77E0, 0x9700},        {scan::kUp, 0x48E0, 0x8DE0, 0x9800},
    {scan::kPageUp, 0x49E0, 0x84E0, 0x9900},      {scan::kLeft, 0x4BE0, 0x73E0, 0x9B00},
    {scan::kRight, 0x4DE0, 0x74E0, 0x9D00},       {scan::kEnd, 0x4FE0, 0x75E0, 0x9F00},
    {scan::kDown, 0x50E0, 0x91E0, 0xA000},        {scan::kPageDown, 0x51E0, 0x76E0, 0xA100},
    {scan::kInsert, 0x52E0, 0x92E0, 0xA200},      {scan::kDelete, 0x53E0, 0x93E0, 0xA300},
};

constexpr bool isLetter(scan::Code code) {
    return (code >= scan::kQ && code <= scan::kP) || (code >= scan::kA && code <= scan::kL) ||
           (code >= scan::kZ && code <= scan::kM);
}
constexpr bool isKeypadDigit(scan::Code code) {
    return code >= scan::kKeypad7 && code <= scan::kKeypadPeriod && code != scan::kKeypadMinus &&
           code != scan::kKeypadPlus;
}
constexpr int keypadDigit(scan::Code code) {
    constexpr int digits[] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
    return digits[code - scan::kKeypad7];
}

}  // namespace

void PcKeyboard::store(std::uint16_t scanAndCharacter) {
    if (scanAndCharacter == kNone) return;
    // A full buffer drops the key, as the firmware does (it would beep).
    buffer_.push(BufferedKey{static_cast<std::uint8_t>(scanAndCharacter & 0xFF),
                             static_cast<std::uint8_t>(scanAndCharacter >> 8)});
}

void PcKeyboard::receive(scan::Code scanByte, Prefix prefix) {
    const scan::Code code = scan::keyOf(scanByte);
    const bool released = scan::isRelease(scanByte);
    // The fake shifts some keyboards wrap around grey keys carry no meaning of their own.
    if (prefix == Prefix::E0 && (code == scan::kLeftShift || code == scan::kRightShift)) return;
    // The Pause key arrives as E1 1D 45: its 1D acts as Ctrl, so Pause is Ctrl+Num Lock.
    const bool extended = prefix == Prefix::E0;
    if (released)
        release(code, extended);
    else
        press(code, extended);
}

void PcKeyboard::setLocks(ShiftFlags reported, ShiftFlags on) {
    reported &= shift::kCapsLock | shift::kNumLock | shift::kScrollLock;
    hostLocks_ |= reported;
    flags_ = static_cast<ShiftFlags>((flags_ & ~reported) | (on & reported));
}

void PcKeyboard::release(scan::Code code, bool extended) {
    switch (code) {
        case scan::kLeftShift:
            flags_ &= ~shift::kLeftShift;
            return;
        case scan::kRightShift:
            flags_ &= ~shift::kRightShift;
            return;
        case scan::kCtrl:
            (extended ? rightCtrl_ : leftCtrl_) = false;
            if (!leftCtrl_ && !rightCtrl_) flags_ &= ~shift::kCtrl;
            return;
        case scan::kAlt:
            (extended ? rightAlt_ : leftAlt_) = false;
            if (!leftAlt_ && !rightAlt_) {
                flags_ &= ~shift::kAlt;
                if (altNumber_ >= 0) store(static_cast<std::uint16_t>(altNumber_ & 0xFF));
                altNumber_ = -1;
            }
            return;
        case scan::kCapsLock:
            capsDown_ = false;
            return;
        case scan::kNumLock:
            numDown_ = false;
            return;
        case scan::kScrollLock:
            scrollDown_ = false;
            return;
        case scan::kInsert:
            insertDown_ = false;
            return;
        default:
            return;
    }
}

void PcKeyboard::press(scan::Code code, bool extended) {
    const bool shiftDown = (flags_ & shift::kShift) != 0;
    const bool ctrlDown = (flags_ & shift::kCtrl) != 0;
    const bool altDown = (flags_ & shift::kAlt) != 0;

    switch (code) {
        case scan::kLeftShift:
            flags_ |= shift::kLeftShift;
            return;
        case scan::kRightShift:
            flags_ |= shift::kRightShift;
            return;
        case scan::kCtrl:
            (extended ? rightCtrl_ : leftCtrl_) = true;
            flags_ |= shift::kCtrl;
            return;
        case scan::kAlt:
            if (!leftAlt_ && !rightAlt_) altNumber_ = -1;
            (extended ? rightAlt_ : leftAlt_) = true;
            flags_ |= shift::kAlt;
            return;
        case scan::kCapsLock:
            if (!capsDown_ && !(hostLocks_ & shift::kCapsLock)) flags_ ^= shift::kCapsLock;
            capsDown_ = true;
            return;
        case scan::kNumLock:
            if (!numDown_ && !(hostLocks_ & shift::kNumLock)) flags_ ^= shift::kNumLock;
            numDown_ = true;
            return;
        case scan::kScrollLock:
            if (ctrlDown) {
                store(kBreakKey);
                return;
            }
            if (!scrollDown_ && !(hostLocks_ & shift::kScrollLock)) flags_ ^= shift::kScrollLock;
            scrollDown_ = true;
            return;
        default:
            break;
    }

    if (extended) {
        if (code == scan::kBreak) {  // Ctrl+Pause
            store(kBreakKey);
            return;
        }
        if (code == scan::kPrintScreen) {  // only Ctrl+PrtSc leaves a key
            if (ctrlDown) store(kCtrlPrintScreen);
            return;
        }
        for (const GreyKey& grey : kGreyKeys) {
            if (grey.code != code) continue;
            if (code == scan::kInsert && !insertDown_) flags_ ^= shift::kInsert;
            if (code == scan::kInsert) insertDown_ = true;
            store(altDown ? grey.alt : ctrlDown ? grey.ctrl : grey.normal);
            return;
        }
        return;  // Windows and Menu keys and the like leave nothing
    }

    if (code >= sizeof kKeys / sizeof kKeys[0]) return;
    const Translation& keys = kKeys[code];

    if (isKeypadDigit(code)) {
        if (altDown) {
            // Alt and keypad digits type a character by its decimal code.
            const int digit = keypadDigit(code);
            if (digit >= 0) altNumber_ = ((altNumber_ < 0 ? 0 : altNumber_ * 10) + digit) % 1000;
            return;
        }
        // Num Lock and Shift each turn the other's meaning around.
        const bool digits = ((flags_ & shift::kNumLock) != 0) != shiftDown;
        if (code == scan::kInsert && !digits && !ctrlDown && !insertDown_) flags_ ^= shift::kInsert;
        if (code == scan::kInsert) insertDown_ = true;
        if (ctrlDown) {
            store(keys.ctrl);
            return;
        }
        store(digits ? keys.shifted : keys.normal);
        return;
    }

    if (altDown) {
        store(keys.alt);
    } else if (ctrlDown) {
        store(keys.ctrl);
    } else if (isLetter(code)) {
        const bool upper = ((flags_ & shift::kCapsLock) != 0) != shiftDown;
        store(upper ? keys.shifted : keys.normal);
    } else {
        store(shiftDown ? keys.shifted : keys.normal);
    }
}

}  // namespace brumeda::console
