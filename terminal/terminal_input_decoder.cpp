#include "terminal/terminal_input_decoder.hpp"

#include <type_traits>

namespace brumeda::terminal {



// Heap-owning members would make the keyboard thread allocate; keep every member plain storage.
static_assert(std::is_trivially_copyable_v<TerminalInputDecoder>);

namespace {

using Key = TerminalInputDecoder::Key;
using Kind = Key::Kind;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBreak = 0x80;
constexpr std::uint8_t kPrefixE0 = 0xE0;

// Modifier bits as both xterm and kitty encode them (field value = 1 + bits). Meta/super (8) and the lock
// bits have no PC key here and are masked off.
constexpr std::uint8_t kShift = 1;
constexpr std::uint8_t kAlt = 2;
constexpr std::uint8_t kCtrl = 4;
constexpr std::uint8_t kModMask = kShift | kAlt | kCtrl;
// Order in which a tap presses modifiers; they are released in reverse.
constexpr std::uint8_t kModOrder[] = {kShift, kCtrl, kAlt};

constexpr Key plain(std::uint8_t code) { return Key{Kind::Plain, code}; }
constexpr Key grey(std::uint8_t code) { return Key{Kind::Extended, code}; }
constexpr Key kNone{};

constexpr Key kLeftShift = plain(0x2A);
constexpr Key kRightShift = plain(0x36);
constexpr Key kLeftCtrl = plain(0x1D);
constexpr Key kRightCtrl = grey(0x1D);
constexpr Key kLeftAlt = plain(0x38);
constexpr Key kRightAlt = grey(0x38);

constexpr Key kEscape = plain(0x01);
constexpr Key kBackspace = plain(0x0E);
constexpr Key kTab = plain(0x0F);
constexpr Key kEnter = plain(0x1C);
constexpr Key kKeypad5 = plain(0x4C);

constexpr Key kUp = grey(0x48);
constexpr Key kDown = grey(0x50);
constexpr Key kRight = grey(0x4D);
constexpr Key kLeft = grey(0x4B);
constexpr Key kHome = grey(0x47);
constexpr Key kEnd = grey(0x4F);
constexpr Key kInsert = grey(0x52);
constexpr Key kDelete = grey(0x53);
constexpr Key kPageUp = grey(0x49);
constexpr Key kPageDown = grey(0x51);

constexpr Key functionKey(int n) {  // F1..F12
    if (n >= 1 && n <= 10) return plain(static_cast<std::uint8_t>(0x3B + n - 1));
    if (n == 11) return plain(0x57);
    if (n == 12) return plain(0x58);
    return kNone;
}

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

constexpr std::size_t heldIndex(Key key) {
    return key.kind == Kind::Extended ? 0x80u | key.code : key.code;
}

// A character of the US PC-101 layout: the key that types it and whether it needs Shift.
struct TypedKey {
    Key key;
    std::uint8_t mods = 0;
};

struct UsKey {
    std::uint8_t code;
    char unshifted;
    char shifted;
};
constexpr UsKey kUsLayout[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},  {0x06, '5', '%'},  {0x07, '6', '^'},
    {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},  {0x0C, '-', '_'},  {0x0D, '=', '+'},
    {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'},
    {0x16, 'u', 'U'}, {0x17, 'i', 'I'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'},  {0x1B, ']', '}'},
    {0x1E, 'a', 'A'}, {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'},  {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'},  {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},
    {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'}, {0x34, '.', '>'},  {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Printable ASCII (0x20-0x7E) to the key that types it, built once at compile time.
constexpr std::array<TypedKey, 95> kPrintable = [] {
    std::array<TypedKey, 95> table{};
    for (const UsKey& k : kUsLayout) {
        table[static_cast<std::size_t>(k.shifted - 0x20)] = {plain(k.code), kShift};
        table[static_cast<std::size_t>(k.unshifted - 0x20)] = {plain(k.code), 0};  // space: unshifted wins
    }
    return table;
}();

constexpr TypedKey printable(std::uint32_t c) {
    if (c >= 0x20 && c <= 0x7E) return kPrintable[c - 0x20];
    return {};
}

// A byte outside any sequence, as the legacy terminal meant it.
constexpr TypedKey legacyByte(std::uint8_t b) {
    switch (b) {
        case 0x00: return {plain(0x03), kCtrl};  // Ctrl+2 (Ctrl+@ on the US layout)
        case 0x08: return {kBackspace, 0};
        case 0x09: return {kTab, 0};
        case 0x0A:
        case 0x0D: return {kEnter, 0};
        case kEsc: return {kEscape, 0};
        case 0x1C: return {plain(0x2B), kCtrl};  // Ctrl+backslash
        case 0x1D: return {plain(0x1B), kCtrl};  // Ctrl+]
        case 0x1E: return {plain(0x07), kCtrl};  // Ctrl+6
        case 0x1F: return {plain(0x0C), kCtrl};  // Ctrl+-
        case 0x7F: return {kBackspace, 0};
        default: break;
    }
    if (b >= 0x01 && b <= 0x1A) return {printable(static_cast<std::uint32_t>('a' + b - 1)).key, kCtrl};
    return printable(b);
}

// kitty key codes (the unshifted key) to keys.
constexpr Key kittyKey(std::uint32_t code) {
    switch (code) {
        case 9: return kTab;
        case 13: return kEnter;
        case 27: return kEscape;
        case 127: return kBackspace;
        case 57358: return plain(0x3A);  // CAPS_LOCK
        case 57359: return plain(0x46);  // SCROLL_LOCK
        case 57360: return plain(0x45);  // NUM_LOCK
        case 57361: return Key{Kind::PrintScreen, 0x37};
        case 57362: return Key{Kind::Pause, 0x45};
        case 57399: return plain(0x52);  // KP_0
        case 57400: return plain(0x4F);
        case 57401: return plain(0x50);
        case 57402: return plain(0x51);
        case 57403: return plain(0x4B);
        case 57404: return plain(0x4C);
        case 57405: return plain(0x4D);
        case 57406: return plain(0x47);
        case 57407: return plain(0x48);
        case 57408: return plain(0x49);  // KP_9
        case 57409: return plain(0x53);  // KP_DECIMAL
        case 57410: return grey(0x35);   // KP_DIVIDE
        case 57411: return plain(0x37);  // KP_MULTIPLY
        case 57412: return plain(0x4A);  // KP_SUBTRACT
        case 57413: return plain(0x4E);  // KP_ADD
        case 57414: return grey(0x1C);   // KP_ENTER
        case 57416: return plain(0x53);  // KP_SEPARATOR: the decimal key on layouts that type a comma there
        case 57417: return plain(0x4B);  // KP_LEFT
        case 57418: return plain(0x4D);
        case 57419: return plain(0x48);
        case 57420: return plain(0x50);
        case 57421: return plain(0x49);  // KP_PAGE_UP
        case 57422: return plain(0x51);
        case 57423: return plain(0x47);  // KP_HOME
        case 57424: return plain(0x4F);
        case 57425: return plain(0x52);  // KP_INSERT
        case 57426: return plain(0x53);  // KP_DELETE
        case 57427: return kKeypad5;     // KP_BEGIN
        case 57441: return kLeftShift;
        case 57442: return kLeftCtrl;
        case 57443: return kLeftAlt;
        case 57447: return kRightShift;
        case 57448: return kRightCtrl;
        case 57449: return kRightAlt;
        default: break;
    }
    return printable(code).key;  // letters, digits, punctuation; shifted characters name the same key
}

// `CSI n ~` numbers, xterm, VT220 and rxvt together.
constexpr Key tildeKey(std::uint32_t n) {
    switch (n) {
        case 1:
        case 7: return kHome;
        case 2: return kInsert;
        case 3: return kDelete;
        case 4:
        case 8: return kEnd;
        case 5: return kPageUp;
        case 6: return kPageDown;
        case 11: case 12: case 13: case 14: case 15: return functionKey(static_cast<int>(n) - 10);
        case 17: case 18: case 19: case 20: case 21: return functionKey(static_cast<int>(n) - 11);
        case 23: return functionKey(11);
        case 24: return functionKey(12);
        // The VT220's F13-F20, which rxvt and the Linux console send for Shift+F3 to Shift+F10.
        case 25: case 26: return functionKey(static_cast<int>(n) - 22);
        case 28: case 29: return functionKey(static_cast<int>(n) - 23);
        case 31: case 32: case 33: case 34: return functionKey(static_cast<int>(n) - 24);
        case 57427: return kKeypad5;
        default: return kNone;
    }
}

// The modifier a tilde code carries in itself: Shift for the VT220's F13-F20.
constexpr std::uint8_t tildeImpliedMods(std::uint32_t n) {
    return (n >= 25 && n <= 34 && n != 27 && n != 30) ? kShift : 0;
}

// Parameters of a CSI sequence: `;`-separated fields, each with `:`-separated sub-fields.
struct Params {
    static constexpr std::size_t kFields = 4;
    static constexpr std::size_t kSubs = 3;
    static constexpr std::uint32_t kSaturate = 10'000'000;  // beyond any key code; keeps the arithmetic safe
    std::uint32_t value[kFields][kSubs] = {};
    bool present[kFields][kSubs] = {};
    std::size_t fields = 0;  // 0 when there were no parameter bytes at all

    bool has(std::size_t f, std::size_t s = 0) const { return f < fields && present[f][s]; }
    std::uint32_t get(std::size_t f, std::size_t s, std::uint32_t fallback) const {
        return has(f, s) ? value[f][s] : fallback;
    }
};

bool parseParams(std::span<const std::uint8_t> bytes, Params& p) {
    if (bytes.empty()) return true;
    std::size_t f = 0, s = 0;
    p.fields = 1;
    for (std::uint8_t b : bytes) {
        if (b >= '0' && b <= '9') {
            std::uint32_t& v = p.value[f][s];
            v = v >= Params::kSaturate ? v : v * 10 + (b - '0');
            p.present[f][s] = true;
        } else if (b == ':') {
            if (++s >= Params::kSubs) return false;
        } else if (b == ';') {
            if (++f >= Params::kFields) return false;
            s = 0;
            p.fields = f + 1;
        } else {
            return false;  // private markers or intermediates in the middle: not a key
        }
    }
    return true;
}

constexpr std::uint8_t utf8Continuations(std::uint8_t lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF7) return 3;
    return 0;  // stray continuation byte or invalid lead: dropped alone
}

void emitMake(Key key, ScanCodeSink& out) {
    if (key.kind == Kind::Extended) out.scanByte(kPrefixE0);
    out.scanByte(key.code);
}

void emitBreak(Key key, ScanCodeSink& out) {
    if (key.kind == Kind::Extended) out.scanByte(kPrefixE0);
    out.scanByte(static_cast<std::uint8_t>(key.code | kBreak));
}

}  // namespace

TerminalInputDecoder::TerminalInputDecoder(KeyboardProtocol protocol) : protocol_(protocol) {}

void TerminalInputDecoder::feed(std::span<const std::uint8_t> bytes, std::uint64_t nowMs, ScanCodeSink& out) {
    // Whatever was pending went quiet for longer than the timeout before these bytes came.
    expire(nowMs, out);
    for (std::uint8_t b : bytes) {
        lastByteMs_ = nowMs;
        step(b, out);
    }
}

std::optional<std::uint64_t> TerminalInputDecoder::deadline() const {
    if (state_ == State::Ground || state_ == State::Utf8) return std::nullopt;
    return lastByteMs_ + kEscapeTimeoutMs;
}

void TerminalInputDecoder::expire(std::uint64_t nowMs, ScanCodeSink& out) {
    const std::optional<std::uint64_t> due = deadline();
    if (!due || nowMs < *due) return;
    const State was = state_;
    state_ = State::Ground;
    if (was == State::Escape) {
        tap(kEscape, 0, out);
    } else if (was == State::Csi && sequenceLength_ == 0) {
        tapByte('[', kAlt, out);  // ESC [ and nothing more: Alt+[
    } else if (was == State::Ss3 && sequenceLength_ == 0) {
        tapByte('O', kAlt, out);  // ESC O and nothing more: Alt+Shift+O
    }
    // A sequence cut off half way is dropped.
}

void TerminalInputDecoder::append(std::uint8_t byte) {
    if (sequenceLength_ == sequence_.size()) {
        state_ = State::CsiSkip;  // too long to be a key: swallow the rest up to its final byte
        return;
    }
    sequence_[sequenceLength_++] = byte;
}

void TerminalInputDecoder::step(std::uint8_t b, ScanCodeSink& out) {
    switch (state_) {
        case State::Ground:
            ground(b, out);
            return;
        case State::Utf8:
            if ((b & 0xC0) == 0x80) {
                if (--utf8Remaining_ == 0) state_ = State::Ground;
                return;
            }
            state_ = State::Ground;  // the character was cut short; this byte is something new
            ground(b, out);
            return;
        case State::Escape:
            if (b == kEsc) {
                tap(kEscape, 0, out);  // the first one was a lone Escape; the second waits its turn
                return;
            }
            sequenceLength_ = 0;
            if (b == '[') {
                state_ = State::Csi;
                return;
            }
            if (b == 'O') {
                state_ = State::Ss3;
                return;
            }
            state_ = State::Ground;
            if (b < 0x80) {
                tapByte(b, kAlt, out);
            } else {
                ground(b, out);  // Alt with a character the keyboard cannot type: dropped with it
            }
            return;
        case State::Csi:
            if (sequenceLength_ == 0 && b == '[') {
                state_ = State::LinuxFunction;
                return;
            }
            // rxvt ends modified keys with `$` (an intermediate byte to ECMA-48); private replies keep it.
            if (b == '$' && !(sequenceLength_ > 0 && sequence_[0] >= 0x3C && sequence_[0] <= 0x3F)) {
                state_ = State::Ground;
                dispatchCsi(b, out);
                return;
            }
            sequenceByte(b, true, out);
            return;
        case State::CsiSkip:
            if (b >= 0x20 && b <= 0x3F) return;
            state_ = State::Ground;
            if (b == kEsc) {
                state_ = State::Escape;
            } else if (b < 0x40 || b > 0x7E) {
                ground(b, out);
            }
            return;
        case State::LinuxFunction:
            state_ = State::Ground;
            if (b >= 'A' && b <= 'E') {
                tap(functionKey(b - 'A' + 1), 0, out);
            } else if (b == kEsc) {
                state_ = State::Escape;
            } else if (b < 0x20 || b > 0x7E) {
                ground(b, out);
            }
            return;
        case State::Ss3:
            sequenceByte(b, false, out);
            return;
    }
}

// One byte inside a CSI or SS3 sequence: parameter bytes gather, a final byte ends it, an Escape starts
// anew, and a control or non-ASCII byte cannot be inside a sequence, so it ends it and counts by itself.
void TerminalInputDecoder::sequenceByte(std::uint8_t b, bool csi, ScanCodeSink& out) {
    if (b == kEsc) {
        state_ = State::Escape;
        return;
    }
    if (b >= 0x20 && b <= 0x3F) {
        append(b);
        return;
    }
    state_ = State::Ground;
    if (b >= 0x40 && b <= 0x7E) {
        if (csi)
            dispatchCsi(b, out);
        else
            dispatchSs3(b, out);
    } else {
        ground(b, out);
    }
}

void TerminalInputDecoder::ground(std::uint8_t b, ScanCodeSink& out) {
    if (b == kEsc) {
        state_ = State::Escape;
        return;
    }
    if (b < 0x80) {
        tapByte(b, 0, out);
        return;
    }
    utf8Remaining_ = utf8Continuations(b);
    if (utf8Remaining_ > 0) state_ = State::Utf8;
}

void TerminalInputDecoder::dispatchCsi(std::uint8_t final, ScanCodeSink& out) {
    Params p;
    if (!parseParams(std::span<const std::uint8_t>(sequence_.data(), sequenceLength_), p)) return;
    const std::uint32_t mods = p.get(1, 0, 1);
    const std::uint32_t event = p.get(1, 1, 1);
    // The xterm/kitty letter forms carry `1` (or nothing) before the modifiers.
    const bool letterForm = p.fields <= 2 && p.get(0, 0, 1) == 1;

    switch (final) {
        case 'u': {
            if (!p.has(0, 0)) return;
            // A base-layout sub-field names the PC-101 position; prefer it when it is a key we know.
            Key key = p.has(0, 2) ? kittyKey(p.value[0][2]) : kNone;
            if (key.kind == Kind::None) key = kittyKey(p.value[0][0]);
            deliver(key, printable(p.value[0][0]).mods, mods, event, false, out);
            return;
        }
        case '~': {
            if (!p.has(0, 0)) return;
            if (p.value[0][0] == 27 && p.has(2, 0)) {  // xterm modifyOtherKeys: CSI 27 ; mods ; char ~
                const std::uint32_t c = p.value[2][0];
                deliver(kittyKey(c), printable(c).mods, mods, 1, true, out);
                return;
            }
            deliver(tildeKey(p.value[0][0]), tildeImpliedMods(p.value[0][0]), mods, event, false, out);
            return;
        }
        case '$':  // rxvt: Shift
        case '^':  // rxvt: Ctrl
        case '@': {  // rxvt: Ctrl+Shift
            if (p.fields != 1 || !p.has(0, 0)) return;
            const std::uint8_t m = final == '$' ? kShift : final == '^' ? kCtrl : kShift | kCtrl;
            deliver(tildeKey(p.value[0][0]), m | tildeImpliedMods(p.value[0][0]), 1, 1, true, out);
            return;
        }
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'H': case 'P': case 'Q': case 'S': {
            if (!letterForm) return;
            Key key = kNone;
            switch (final) {
                case 'A': key = kUp; break;
                case 'B': key = kDown; break;
                case 'C': key = kRight; break;
                case 'D': key = kLeft; break;
                case 'E': key = kKeypad5; break;
                case 'F': key = kEnd; break;
                case 'H': key = kHome; break;
                case 'P': key = functionKey(1); break;
                case 'Q': key = functionKey(2); break;
                default: key = functionKey(4); break;
            }
            deliver(key, 0, mods, event, false, out);
            return;
        }
        case 'R':
            // F3, unless it is a cursor position report (row;col R). Bare `CSI R` or row 1 with a
            // modifier field is F3; we never ask for the cursor position while keys arrive.
            if (p.fields == 0 || (p.fields == 2 && letterForm && p.has(1, 0))) {
                deliver(functionKey(3), 0, mods, event, false, out);
            }
            return;
        case 'Z':  // back-tab
            if (letterForm) deliver(kTab, kShift, mods, 1, true, out);
            return;
        case 'G':  // Linux console keypad 5
            if (p.fields == 0) deliver(kKeypad5, 0, 1, 1, true, out);
            return;
        case 'a': case 'b': case 'c': case 'd': {  // rxvt Shift+arrows
            if (p.fields != 0) return;
            constexpr Key arrows[] = {kUp, kDown, kRight, kLeft};
            deliver(arrows[final - 'a'], kShift, 1, 1, true, out);
            return;
        }
        default:
            return;  // DA1 and mode replies, focus reports, keys a PC keyboard does not have
    }
}

void TerminalInputDecoder::dispatchSs3(std::uint8_t final, ScanCodeSink& out) {
    Params p;
    if (!parseParams(std::span<const std::uint8_t>(sequence_.data(), sequenceLength_), p)) return;
    // Some xterm configurations put the modifier between SS3 and the final byte; take the last number.
    const std::uint32_t mods = p.fields == 0 ? 1 : p.get(p.fields - 1, 0, 1);
    Key key = kNone;
    std::uint8_t implied = 0;
    switch (final) {
        case 'P': key = functionKey(1); break;
        case 'Q': key = functionKey(2); break;
        case 'R': key = functionKey(3); break;
        case 'S': key = functionKey(4); break;
        case 'A': key = kUp; break;
        case 'B': key = kDown; break;
        case 'C': key = kRight; break;
        case 'D': key = kLeft; break;
        case 'H': key = kHome; break;
        case 'F': key = kEnd; break;
        case 'E':
        case 'u': key = kKeypad5; break;
        case 'M': key = grey(0x1C); break;  // keypad Enter
        case 'j': key = plain(0x37); break;
        case 'k': key = plain(0x4E); break;
        case 'm': key = plain(0x4A); break;
        case 'o': key = grey(0x35); break;
        case 'n': key = plain(0x53); break;
        case 'p': key = plain(0x52); break;
        case 'q': key = plain(0x4F); break;
        case 'r': key = plain(0x50); break;
        case 's': key = plain(0x51); break;
        case 't': key = plain(0x4B); break;
        case 'v': key = plain(0x4D); break;
        case 'w': key = plain(0x47); break;
        case 'x': key = plain(0x48); break;
        case 'y': key = plain(0x49); break;
        case 'a': key = kUp; implied = kCtrl; break;  // rxvt Ctrl+arrows
        case 'b': key = kDown; implied = kCtrl; break;
        case 'c': key = kRight; implied = kCtrl; break;
        case 'd': key = kLeft; implied = kCtrl; break;
        default: return;
    }
    deliver(key, implied, mods, 1, true, out);
}

void TerminalInputDecoder::deliver(Key key, std::uint8_t impliedMods, std::uint32_t modsField,
                                   std::uint32_t eventType, bool isTap, ScanCodeSink& out) {
    if (key.kind == Kind::None || eventType < 1 || eventType > 3) return;
    const std::uint8_t mods = static_cast<std::uint8_t>((modsField >= 1 ? modsField - 1 : 0) & kModMask);
    if (protocol_ == KeyboardProtocol::Legacy || isTap) {
        // Nothing will report this key's release, so it is pressed and released now. Releases the
        // terminal does report (kitty-shaped sequences in legacy mode) were already covered by that.
        if (eventType != 3) tap(key, static_cast<std::uint8_t>(mods | impliedMods), out);
        return;
    }
    const std::uint8_t family = familyOf(key);
    resync(mods, family, out);
    if (family != 0) {
        if (eventType == 3 && !isHeld(key) && (syntheticMods_ & family)) {
            // The real key was the one we did not see go down; our stand-in goes up with it.
            releaseFamily(family, out);
            return;
        }
        if (key == leftOf(family)) syntheticMods_ &= static_cast<std::uint8_t>(~family);
    }
    switch (eventType) {
        case 1: press(key, out); break;
        case 2: repeat(key, out); break;
        default: release(key, out); break;
    }
}

void TerminalInputDecoder::tap(Key key, std::uint8_t mods, ScanCodeSink& out) {
    std::uint8_t pressed[3];
    std::size_t count = 0;
    const std::uint8_t own = familyOf(key);
    for (std::uint8_t m : kModOrder) {
        if ((mods & m) && m != own && !familyHeld(m)) {
            press(leftOf(m), out);
            pressed[count++] = m;
        }
    }
    press(key, out);
    release(key, out);
    while (count > 0) release(leftOf(pressed[--count]), out);
}

void TerminalInputDecoder::tapByte(std::uint8_t byte, std::uint8_t extraMods, ScanCodeSink& out) {
    const TypedKey typed = legacyByte(byte);
    if (typed.key.kind == Kind::None) return;
    tap(typed.key, static_cast<std::uint8_t>(typed.mods | extraMods), out);
}

void TerminalInputDecoder::resync(std::uint8_t mods, std::uint8_t ownFamily, ScanCodeSink& out) {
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

void TerminalInputDecoder::releaseFamily(std::uint8_t family, ScanCodeSink& out) {
    release(rightOf(family), out);
    release(leftOf(family), out);
    syntheticMods_ &= static_cast<std::uint8_t>(~family);
}

bool TerminalInputDecoder::isHeld(Key key) const {
    if (key.kind == Kind::PrintScreen) return printForm_ != PrintForm::None;
    if (key.kind == Kind::Pause || key.kind == Kind::None) return false;
    return held_.test(heldIndex(key));
}

bool TerminalInputDecoder::familyHeld(std::uint8_t family) const {
    return isHeld(leftOf(family)) || isHeld(rightOf(family));
}

void TerminalInputDecoder::press(Key key, ScanCodeSink& out) {
    switch (key.kind) {
        case Kind::None: return;
        case Kind::Plain:
        case Kind::Extended:
            emitMake(key, out);
            held_.set(heldIndex(key));
            return;
        case Kind::PrintScreen:
            if (printForm_ == PrintForm::None) {
                printForm_ = familyHeld(kAlt)                          ? PrintForm::SysRq
                             : familyHeld(kCtrl) || familyHeld(kShift) ? PrintForm::Short
                                                                       : PrintForm::Full;
            }
            if (printForm_ == PrintForm::SysRq) {
                out.scanByte(0x54);
                return;
            }
            if (printForm_ == PrintForm::Full) emitMake(grey(0x2A), out);
            emitMake(grey(0x37), out);
            return;
        case Kind::Pause:
            // The whole make/break pair goes out at press; the key has no release and no repeat.
            if (familyHeld(kCtrl)) {
                emitMake(grey(0x46), out);
                emitBreak(grey(0x46), out);
            } else {
                constexpr std::uint8_t kPause[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
                for (std::uint8_t b : kPause) out.scanByte(b);
            }
            return;
    }
}

void TerminalInputDecoder::repeat(Key key, ScanCodeSink& out) {
    if (key.kind == Kind::Pause) return;
    press(key, out);  // a typematic repeat resends the make code
}

void TerminalInputDecoder::release(Key key, ScanCodeSink& out) {
    switch (key.kind) {
        case Kind::None:
        case Kind::Pause: return;
        case Kind::Plain:
        case Kind::Extended:
            // A key we never saw go down (held before we started) has nothing to release.
            if (!held_.test(heldIndex(key))) return;
            held_.reset(heldIndex(key));
            emitBreak(key, out);
            return;
        case Kind::PrintScreen:
            if (printForm_ == PrintForm::SysRq) {
                out.scanByte(0xD4);
            } else if (printForm_ != PrintForm::None) {
                emitBreak(grey(0x37), out);
                if (printForm_ == PrintForm::Full) emitBreak(grey(0x2A), out);
            }
            printForm_ = PrintForm::None;
            return;
    }
}

void TerminalInputDecoder::releaseAll(ScanCodeSink& out) {
    // Ordinary keys first, then the modifiers, as fingers would leave a chord.
    for (std::size_t i = 0; i < held_.size(); ++i) {
        if (!held_.test(i)) continue;
        const Key key{i >= 0x80 ? Kind::Extended : Kind::Plain, static_cast<std::uint8_t>(i & 0x7F)};
        if (familyOf(key) == 0) release(key, out);
    }
    release(Key{Kind::PrintScreen, 0x37}, out);
    for (std::uint8_t m : {kAlt, kCtrl, kShift}) releaseFamily(m, out);
}

}  // namespace brumeda::terminal
