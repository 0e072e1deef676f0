#include "terminal/terminal_input_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace brumeda::terminal {


namespace {

using Bytes = std::vector<std::uint8_t>;

// What reaches the keyboard: scan bytes, among them the make of a key that typed a character beyond
// ASCII; `log` has both in order, the character as "U+00F1/27 " (with its key's make, or 00).
struct Recorder : ScanCodeSink {
    Bytes bytes;
    std::string log;
    void scanByte(std::uint8_t b) override {
        bytes.push_back(b);
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        log += buffer;
    }
    void typedCharacter(char32_t codePoint, std::uint8_t make) override {
        if (make != 0) bytes.push_back(make);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X/%02X ", static_cast<unsigned>(codePoint), make);
        log += buffer;
    }
};

std::string hex(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s.empty() ? "(nothing)" : s;
}

std::span<const std::uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One thing the keyboard thread does to the decoder.
struct Step {
    enum class Op { Feed, Expire, ReleaseAll } op;
    std::string bytes;
    std::uint64_t t = 0;
};
Step feedAt(std::string bytes, std::uint64_t t) { return {Step::Op::Feed, std::move(bytes), t}; }
Step expireAt(std::uint64_t t) { return {Step::Op::Expire, {}, t}; }
Step releaseAll() { return {Step::Op::ReleaseAll, {}, 0}; }

Bytes run(TerminalInputDecoder& decoder, const std::vector<Step>& steps) {
    Recorder out;
    for (const Step& s : steps) {
        switch (s.op) {
            case Step::Op::Feed: decoder.feed(asBytes(s.bytes), s.t, out); break;
            case Step::Op::Expire: decoder.expire(s.t, out); break;
            case Step::Op::ReleaseAll: decoder.releaseAll(out); break;
        }
    }
    return out.bytes;
}

Bytes run(KeyboardProtocol protocol, const std::vector<Step>& steps) {
    TerminalInputDecoder decoder(protocol);
    return run(decoder, steps);
}

// Everything at once, then enough quiet for any pending Escape to resolve.
Bytes decodeAll(KeyboardProtocol protocol, const std::string& input) {
    return run(protocol, {feedAt(input, 0), expireAt(1000)});
}

struct Case {
    const char* name;
    std::string input;
    Bytes expected;
};

void expectCases(KeyboardProtocol protocol, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(hex(decodeAll(protocol, c.input)), hex(c.expected)) << c.name;
    }
}

const std::string ESC = "\x1b";
const std::string CSI = "\x1b[";
const std::string SS3 = "\x1bO";

// ---------------------------------------------------------------------------------------------------------
// Legacy terminals: every key arrives as a whole press with no release, so it becomes a complete tap.

TEST(TerminalInputDecoderLegacy, FunctionAndEditingKeysInEveryTerminalsForm) {
    expectCases(KeyboardProtocol::Legacy, {
        {"F1 SS3", SS3 + "P", {0x3B, 0xBB}},
        {"F2 SS3", SS3 + "Q", {0x3C, 0xBC}},
        {"F3 SS3", SS3 + "R", {0x3D, 0xBD}},
        {"F4 SS3", SS3 + "S", {0x3E, 0xBE}},
        {"F5", CSI + "15~", {0x3F, 0xBF}},
        {"F6", CSI + "17~", {0x40, 0xC0}},
        {"F10", CSI + "21~", {0x44, 0xC4}},
        {"F11", CSI + "23~", {0x57, 0xD7}},
        {"F12", CSI + "24~", {0x58, 0xD8}},
        {"Shift+F1", CSI + "1;2P", {0x2A, 0x3B, 0xBB, 0xAA}},
        {"Alt+F1", CSI + "1;3P", {0x38, 0x3B, 0xBB, 0xB8}},
        {"Ctrl+F3 (CPR shape, row 1)", CSI + "1;5R", {0x1D, 0x3D, 0xBD, 0x9D}},
        {"Ctrl+F5", CSI + "15;5~", {0x1D, 0x3F, 0xBF, 0x9D}},
        {"Ctrl+Alt+Shift+F12", CSI + "24;8~", {0x2A, 0x1D, 0x38, 0x58, 0xD8, 0xB8, 0x9D, 0xAA}},
        {"Meta is not a PC key", CSI + "24;9~", {0x58, 0xD8}},
        {"old xterm F1", CSI + "11~", {0x3B, 0xBB}},
        {"rxvt F4", CSI + "14~", {0x3E, 0xBE}},
        {"Linux F1", CSI + "[A", {0x3B, 0xBB}},
        {"Linux F5", CSI + "[E", {0x3F, 0xBF}},
        {"Up", CSI + "A", {0xE0, 0x48, 0xE0, 0xC8}},
        {"Up application", SS3 + "A", {0xE0, 0x48, 0xE0, 0xC8}},
        {"Down", CSI + "B", {0xE0, 0x50, 0xE0, 0xD0}},
        {"Right", CSI + "C", {0xE0, 0x4D, 0xE0, 0xCD}},
        {"Left", SS3 + "D", {0xE0, 0x4B, 0xE0, 0xCB}},
        {"Ctrl+Up", CSI + "1;5A", {0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0x9D}},
        {"Home", CSI + "H", {0xE0, 0x47, 0xE0, 0xC7}},
        {"Home application", SS3 + "H", {0xE0, 0x47, 0xE0, 0xC7}},
        {"Home VT220", CSI + "1~", {0xE0, 0x47, 0xE0, 0xC7}},
        {"Home rxvt", CSI + "7~", {0xE0, 0x47, 0xE0, 0xC7}},
        {"End", CSI + "F", {0xE0, 0x4F, 0xE0, 0xCF}},
        {"End VT220", CSI + "4~", {0xE0, 0x4F, 0xE0, 0xCF}},
        {"End rxvt", CSI + "8~", {0xE0, 0x4F, 0xE0, 0xCF}},
        {"Insert", CSI + "2~", {0xE0, 0x52, 0xE0, 0xD2}},
        {"Delete", CSI + "3~", {0xE0, 0x53, 0xE0, 0xD3}},
        {"PgUp", CSI + "5~", {0xE0, 0x49, 0xE0, 0xC9}},
        {"Shift+PgDn", CSI + "6;2~", {0x2A, 0xE0, 0x51, 0xE0, 0xD1, 0xAA}},
        {"rxvt Shift+Home", CSI + "7$", {0x2A, 0xE0, 0x47, 0xE0, 0xC7, 0xAA}},
        {"rxvt Ctrl+F1", CSI + "11^", {0x1D, 0x3B, 0xBB, 0x9D}},
        {"rxvt Ctrl+Shift+F11", CSI + "23@", {0x2A, 0x1D, 0x57, 0xD7, 0x9D, 0xAA}},
        {"rxvt and Linux console Shift+F3 (F13)", CSI + "25~", {0x2A, 0x3D, 0xBD, 0xAA}},
        {"rxvt and Linux console Shift+F5 (F15)", CSI + "28~", {0x2A, 0x3F, 0xBF, 0xAA}},
        {"rxvt and Linux console Shift+F10 (F20)", CSI + "34~", {0x2A, 0x44, 0xC4, 0xAA}},
        {"rxvt Ctrl+Shift+F3", CSI + "25^", {0x2A, 0x1D, 0x3D, 0xBD, 0x9D, 0xAA}},
        {"no key 27 or 30", CSI + "30~", {}},
        {"rxvt Shift+Up", CSI + "a", {0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xAA}},
        {"rxvt Ctrl+Left", SS3 + "d", {0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0x9D}},
        {"Shift+Tab", CSI + "Z", {0x2A, 0x0F, 0x8F, 0xAA}},
        {"keypad 5 xterm", CSI + "E", {0x4C, 0xCC}},
        {"keypad 5 Linux", CSI + "G", {0x4C, 0xCC}},
        {"keypad Enter", SS3 + "M", {0xE0, 0x1C, 0xE0, 0x9C}},
        {"keypad /", SS3 + "o", {0xE0, 0x35, 0xE0, 0xB5}},
        {"keypad *", SS3 + "j", {0x37, 0xB7}},
        {"keypad -", SS3 + "m", {0x4A, 0xCA}},
        {"keypad +", SS3 + "k", {0x4E, 0xCE}},
        {"keypad 0 VT220", SS3 + "p", {0x52, 0xD2}},
        {"keypad 9 VT220", SS3 + "y", {0x49, 0xC9}},
        {"modifier inside SS3", SS3 + "2P", {0x2A, 0x3B, 0xBB, 0xAA}},
    });
}

TEST(TerminalInputDecoderLegacy, ControlBytesAndText) {
    expectCases(KeyboardProtocol::Legacy, {
        {"a", "a", {0x1E, 0x9E}},
        {"A needs Shift", "A", {0x2A, 0x1E, 0x9E, 0xAA}},
        {"z", "z", {0x2C, 0xAC}},
        {"0", "0", {0x0B, 0x8B}},
        {"space", " ", {0x39, 0xB9}},
        {"!", "!", {0x2A, 0x02, 0x82, 0xAA}},
        {"@", "@", {0x2A, 0x03, 0x83, 0xAA}},
        {"_", "_", {0x2A, 0x0C, 0x8C, 0xAA}},
        {"+", "+", {0x2A, 0x0D, 0x8D, 0xAA}},
        {"}", "}", {0x2A, 0x1B, 0x9B, 0xAA}},
        {"`", "`", {0x29, 0xA9}},
        {"~", "~", {0x2A, 0x29, 0xA9, 0xAA}},
        {"'", "'", {0x28, 0xA8}},
        {"\"", "\"", {0x2A, 0x28, 0xA8, 0xAA}},
        {"backslash", "\\", {0x2B, 0xAB}},
        {"|", "|", {0x2A, 0x2B, 0xAB, 0xAA}},
        {";", ";", {0x27, 0xA7}},
        {"<", "<", {0x2A, 0x33, 0xB3, 0xAA}},
        {"?", "?", {0x2A, 0x35, 0xB5, 0xAA}},
        {"two keys", "hi", {0x23, 0xA3, 0x17, 0x97}},
        {"Ctrl+C", "\x03", {0x1D, 0x2E, 0xAE, 0x9D}},
        {"Ctrl+A", "\x01", {0x1D, 0x1E, 0x9E, 0x9D}},
        {"Ctrl+Z", "\x1a", {0x1D, 0x2C, 0xAC, 0x9D}},
        {"Ctrl+2", std::string(1, '\0'), {0x1D, 0x03, 0x83, 0x9D}},
        {"Ctrl+backslash", "\x1c", {0x1D, 0x2B, 0xAB, 0x9D}},
        {"Ctrl+]", "\x1d", {0x1D, 0x1B, 0x9B, 0x9D}},
        {"Ctrl+6", "\x1e", {0x1D, 0x07, 0x87, 0x9D}},
        {"Ctrl+-", "\x1f", {0x1D, 0x0C, 0x8C, 0x9D}},
        {"Backspace DEL", "\x7f", {0x0E, 0x8E}},
        {"Backspace BS", "\x08", {0x0E, 0x8E}},
        {"Enter CR", "\r", {0x1C, 0x9C}},
        {"Enter LF", "\n", {0x1C, 0x9C}},
        {"Tab", "\t", {0x0F, 0x8F}},
        {"lone Escape", ESC, {0x01, 0x81}},
        {"Alt+x", ESC + "x", {0x38, 0x2D, 0xAD, 0xB8}},
        {"Alt+Shift+a", ESC + "A", {0x2A, 0x38, 0x1E, 0x9E, 0xB8, 0xAA}},
        {"Alt+Enter", ESC + "\r", {0x38, 0x1C, 0x9C, 0xB8}},
        {"Ctrl+Alt+C", ESC + "\x03", {0x1D, 0x38, 0x2E, 0xAE, 0xB8, 0x9D}},
        {"Escape then Up (rxvt Alt+Up)", ESC + CSI + "A", {0x01, 0x81, 0xE0, 0x48, 0xE0, 0xC8}},
        {"modifyOtherKeys Ctrl+c", CSI + "27;5;99~", {0x1D, 0x2E, 0xAE, 0x9D}},
        {"modifyOtherKeys Ctrl+Shift+A", CSI + "27;6;65~", {0x2A, 0x1D, 0x1E, 0x9E, 0x9D, 0xAA}},
        {"formatOtherKeys Ctrl+c", CSI + "99;5u", {0x1D, 0x2E, 0xAE, 0x9D}},
        {"kitty-shaped release is already covered", CSI + "97;1:3u", {}},
    });
}

TEST(TerminalInputDecoderLegacy, CharactersBeyondTheUsLayoutSendNoScanBytes) {
    expectCases(KeyboardProtocol::Legacy, {
        {"e acute", "\xc3\xa9" "a", {0x1E, 0x9E}},
        {"euro", "\xe2\x82\xac" "a", {0x1E, 0x9E}},
        {"emoji", "\xf0\x9f\x98\x80" "a", {0x1E, 0x9E}},
        {"two characters back to back", "\xc3\xa9\xe2\x82\xac" "b", {0x30, 0xB0}},
        {"stray continuation", "\x80" "a", {0x1E, 0x9E}},
        {"invalid lead", "\xff" "a", {0x1E, 0x9E}},
        {"cut short by a plain key", "\xe2\x82" "a", {0x1E, 0x9E}},
        {"cut short by an Escape sequence", "\xc3" + CSI + "A", {0xE0, 0x48, 0xE0, 0xC8}},
        {"Alt with such a character", ESC + "\xc3\xa9" "a", {0x1E, 0x9E}},
    });
}

// ---------------------------------------------------------------------------------------------------------
// Both modes: input that is not a key, or is broken, leaves nothing behind and the next key still decodes.

TEST(TerminalInputDecoderBothModes, NonKeysAndGarbageDecodeToNothing) {
    const std::string overlong = CSI + std::string(200, '9') + "~";
    // Leading zeros stretch a key (modifyOtherKeys 'a') to any length: up to the bound it still counts.
    const std::size_t bound = TerminalInputDecoder::kMaxSequenceBytes;
    const std::string longest = CSI + std::string(bound - 7, '0') + "27;1;97~";
    const std::string tooLong = CSI + std::string(bound - 6, '0') + "27;1;97~";
    const std::vector<Case> cases = {
        {"a tilde code no key has", CSI + "16~a", {0x1E, 0x9E}},
        {"focus in", CSI + "Ia", {0x1E, 0x9E}},
        {"DA1 reply", CSI + "?62;22ca", {0x1E, 0x9E}},
        {"kitty flags reply", CSI + "?11ua", {0x1E, 0x9E}},
        {"mode report with $", CSI + "?2026;2$ya", {0x1E, 0x9E}},
        {"cursor position report", CSI + "12;40Ra", {0x1E, 0x9E}},
        {"bracketed paste markers", CSI + "200~a" + CSI + "201~", {0x1E, 0x9E}},
        {"keypad = has no PC key", SS3 + "Xa", {0x1E, 0x9E}},
        {"too many fields", CSI + "1;2;3;4;5;6Pa", {0x1E, 0x9E}},
        {"too many sub-fields", CSI + "97:1:2:3ua", {0x1E, 0x9E}},
        {"marker in the middle", CSI + "1?2Pa", {0x1E, 0x9E}},
        {"intermediate byte", CSI + "1 qa", {0x1E, 0x9E}},
        {"huge number", CSI + "99999999999999999999ua", {0x1E, 0x9E}},
        {"overlong sequence", overlong + "a", {0x1E, 0x9E}},
        {"longest kept sequence", longest + SS3 + "P", {0x1E, 0x9E, 0x3B, 0xBB}},
        {"one byte over the bound", tooLong + SS3 + "P", {0x3B, 0xBB}},
        {"overlong, abandoned by ESC", CSI + std::string(200, '1') + SS3 + "A", {0xE0, 0x48, 0xE0, 0xC8}},
        {"unterminated, abandoned by ESC", CSI + "1;5" + SS3 + "P", {0x3B, 0xBB}},
        {"control byte inside a sequence is kept", CSI + "1\x03", {0x1D, 0x2E, 0xAE, 0x9D}},
        {"Linux prefix with a wrong letter", CSI + "[Za", {0x1E, 0x9E}},
        {"overlong SS3", SS3 + std::string(100, '1') + "Pa", {0x1E, 0x9E}},
    };
    expectCases(KeyboardProtocol::Legacy, cases);
    expectCases(KeyboardProtocol::Kitty, cases);  // plain text in kitty mode is decoded as a legacy tap
}

// ---------------------------------------------------------------------------------------------------------
// The lone Escape: only the caller's clock tells it from the start of a sequence.

TEST(TerminalInputDecoderTiming, LoneEscapeWaitsForItsTimeout) {
    struct TimedCase {
        const char* name;
        std::vector<Step> steps;
        Bytes expected;
    };
    const TimedCase cases[] = {
        {"not yet at 49 ms", {feedAt(ESC, 0), expireAt(49)}, {}},
        {"resolved at 50 ms", {feedAt(ESC, 0), expireAt(49), expireAt(50)}, {0x01, 0x81}},
        {"resolved only once", {feedAt(ESC, 0), expireAt(50), expireAt(100)}, {0x01, 0x81}},
        {"measured from the caller's clock", {feedAt(ESC, 1000), expireAt(1049), expireAt(1050)}, {0x01, 0x81}},
        {"Alt+x within the timeout", {feedAt(ESC, 0), feedAt("x", 30)}, {0x38, 0x2D, 0xAD, 0xB8}},
        {"x after the timeout is its own key", {feedAt(ESC, 0), feedAt("x", 80)}, {0x01, 0x81, 0x2D, 0xAD}},
        {"sequence split within the timeout", {feedAt(ESC, 0), feedAt("[A", 10)}, {0xE0, 0x48, 0xE0, 0xC8}},
        {"ESC ESC: one now, one pending", {feedAt(ESC + ESC, 0)}, {0x01, 0x81}},
        {"ESC ESC: the second after its timeout", {feedAt(ESC + ESC, 0), expireAt(50)}, {0x01, 0x81, 0x01, 0x81}},
        {"ESC ESC x: the second is Alt", {feedAt(ESC + ESC + "x", 0)}, {0x01, 0x81, 0x38, 0x2D, 0xAD, 0xB8}},
        {"ESC [ alone is Alt+[", {feedAt(CSI, 0), expireAt(60)}, {0x38, 0x1A, 0x9A, 0xB8}},
        {"ESC O alone is Alt+Shift+O", {feedAt(SS3, 0), expireAt(60)}, {0x2A, 0x38, 0x18, 0x98, 0xB8, 0xAA}},
        {"a stalled sequence is dropped, not glued to the next key",
         {feedAt(CSI + "1;", 0), expireAt(60), feedAt("a", 70)}, {0x1E, 0x9E}},
        {"a stalled sequence resolved by the next feed's clock", {feedAt(CSI + "1;", 0), feedAt("a", 70)},
         {0x1E, 0x9E}},
    };
    for (const TimedCase& c : cases) {
        EXPECT_EQ(hex(run(KeyboardProtocol::Legacy, c.steps)), hex(c.expected)) << c.name;
    }
}

TEST(TerminalInputDecoderTiming, DeadlineFollowsTheLastPendingByte) {
    struct DeadlineCase {
        const char* name;
        std::vector<Step> steps;
        std::optional<std::uint64_t> expected;
    };
    const DeadlineCase cases[] = {
        {"nothing fed", {}, std::nullopt},
        {"a whole key", {feedAt("a", 5)}, std::nullopt},
        {"lone ESC", {feedAt(ESC, 100)}, 150},
        {"each byte pushes it on", {feedAt(ESC, 100), feedAt("[", 140)}, 190},
        {"ESC ESC keeps one pending", {feedAt(ESC + ESC, 7)}, 57},
        {"resolved", {feedAt(ESC, 100), expireAt(150)}, std::nullopt},
        {"completed sequence", {feedAt(CSI + "A", 3)}, std::nullopt},
        {"half a UTF-8 character needs no clock", {feedAt("\xe2\x82", 3)}, std::nullopt},
        {"a sequence being skipped still times out", {feedAt(CSI + std::string(100, '1'), 9)}, 59},
    };
    for (const DeadlineCase& c : cases) {
        TerminalInputDecoder decoder(KeyboardProtocol::Legacy);
        run(decoder, c.steps);
        EXPECT_EQ(decoder.deadline(), c.expected) << c.name;
    }
}

// Terminals may hand a sequence over in two reads; every cut must decode like the whole.
TEST(TerminalInputDecoderBothModes, SequencesSplitAtEveryPoint) {
    struct SplitCase {
        KeyboardProtocol protocol;
        std::string input;
        Bytes expected;
    };
    const SplitCase cases[] = {
        {KeyboardProtocol::Legacy, CSI + "1;2P", {0x2A, 0x3B, 0xBB, 0xAA}},
        {KeyboardProtocol::Legacy, CSI + "[A", {0x3B, 0xBB}},
        {KeyboardProtocol::Legacy, SS3 + "P", {0x3B, 0xBB}},
        {KeyboardProtocol::Legacy, CSI + "7$", {0x2A, 0xE0, 0x47, 0xE0, 0xC7, 0xAA}},
        {KeyboardProtocol::Legacy, "\xf0\x9f\x98\x80" "a", {0x1E, 0x9E}},
        {KeyboardProtocol::Legacy, ESC + "x", {0x38, 0x2D, 0xAD, 0xB8}},
        {KeyboardProtocol::Kitty, CSI + "57442u" + CSI + "99;5u" + CSI + "99;5:3u" + CSI + "57442;5:3u",
         {0x1D, 0x2E, 0xAE, 0x9D}},
        {KeyboardProtocol::Kitty, CSI + "1;1:1R" + CSI + "1;1:3R", {0x3D, 0xBD}},
        {KeyboardProtocol::Kitty, CSI + "57361u" + CSI + "57361;1:3u", {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
    };
    for (const SplitCase& c : cases) {
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            const Bytes got = run(c.protocol, {feedAt(c.input.substr(0, cut), 0), feedAt(c.input.substr(cut), 1),
                                               expireAt(1000)});
            EXPECT_EQ(hex(got), hex(c.expected)) << hex(Bytes(c.input.begin(), c.input.end())) << " cut at " << cut;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// kitty flags 11: presses, repeats and releases are separate events.

struct KittyCase {
    const char* name;
    std::vector<Step> steps;
    Bytes expected;
};

void expectKitty(const std::vector<KittyCase>& cases) {
    for (const KittyCase& c : cases) {
        EXPECT_EQ(hex(run(KeyboardProtocol::Kitty, c.steps)), hex(c.expected)) << c.name;
    }
}

std::vector<Step> at0(const std::string& bytes) { return {feedAt(bytes, 0)}; }

TEST(TerminalInputDecoderKitty, PressRepeatRelease) {
    expectKitty({
        {"a press only", at0(CSI + "97u"), {0x1E}},
        {"a press and release", at0(CSI + "97u" + CSI + "97;1:3u"), {0x1E, 0x9E}},
        {"foot's explicit press", at0(CSI + "97;1:1u" + CSI + "97;1:3u"), {0x1E, 0x9E}},
        {"repeats resend the make", at0(CSI + "97u" + CSI + "97;1:2u" + CSI + "97;1:2u" + CSI + "97;1:3u"),
         {0x1E, 0x1E, 0x1E, 0x9E}},
        {"release of a key held before we started", at0(CSI + "13;1:3u"), {}},
        {"unknown event type", at0(CSI + "97;1:4u"), {}},
        {"Enter", at0(CSI + "13u" + CSI + "13;1:3u"), {0x1C, 0x9C}},
        {"Tab", at0(CSI + "9u" + CSI + "9;1:3u"), {0x0F, 0x8F}},
        {"Backspace", at0(CSI + "127u" + CSI + "127;1:3u"), {0x0E, 0x8E}},
        {"Escape", at0(CSI + "27u" + CSI + "27;1:3u"), {0x01, 0x81}},
        {"space", at0(CSI + "32u" + CSI + "32;1:3u"), {0x39, 0xB9}},
        {"digit", at0(CSI + "49u" + CSI + "49;1:3u"), {0x02, 0x82}},
        {"punctuation", at0(CSI + "47u" + CSI + "47;1:3u"), {0x35, 0xB5}},
        {"a shifted code names the same key", at0(CSI + "65;2u"), {0x2A, 0x1E}},
        {"base-layout key wins", at0(CSI + "1092::97u" + CSI + "1092::97;1:3u"), {0x1E, 0x9E}},
        {"F1 kitty", at0(CSI + "P" + CSI + "1;1:3P"), {0x3B, 0xBB}},
        {"F1 foot", at0(CSI + "1;1:1P" + CSI + "1;1:3P"), {0x3B, 0xBB}},
        {"F2", at0(CSI + "Q" + CSI + "1;1:3Q"), {0x3C, 0xBC}},
        {"F4", at0(CSI + "S" + CSI + "1;1:3S"), {0x3E, 0xBE}},
        {"F1 tilde", at0(CSI + "11~" + CSI + "11;1:3~"), {0x3B, 0xBB}},
        {"F5", at0(CSI + "15~" + CSI + "15;1:3~"), {0x3F, 0xBF}},
        {"F12", at0(CSI + "24~" + CSI + "24;1:3~"), {0x58, 0xD8}},
        {"F3 as CSI R", at0(CSI + "R" + CSI + "1;1:3R"), {0x3D, 0xBD}},
        {"F3 as CSI 1;m:e R", at0(CSI + "1;1:1R" + CSI + "1;1:2R" + CSI + "1;1:3R"), {0x3D, 0x3D, 0xBD}},
        {"F3 as CSI 13~", at0(CSI + "13~" + CSI + "13;1:3~"), {0x3D, 0xBD}},
        {"cursor report is not F3", at0(CSI + "24;80R" + CSI + "2;1R"), {}},
        {"Up", at0(CSI + "A" + CSI + "1;1:3A"), {0xE0, 0x48, 0xE0, 0xC8}},
        {"Left repeat", at0(CSI + "D" + CSI + "1;1:2D" + CSI + "1;1:3D"), {0xE0, 0x4B, 0xE0, 0x4B, 0xE0, 0xCB}},
        {"Home", at0(CSI + "H" + CSI + "1;1:3H"), {0xE0, 0x47, 0xE0, 0xC7}},
        {"End", at0(CSI + "F" + CSI + "1;1:3F"), {0xE0, 0x4F, 0xE0, 0xCF}},
        {"Insert", at0(CSI + "2~" + CSI + "2;1:3~"), {0xE0, 0x52, 0xE0, 0xD2}},
        {"Delete", at0(CSI + "3~" + CSI + "3;1:3~"), {0xE0, 0x53, 0xE0, 0xD3}},
        {"PgDn", at0(CSI + "6~" + CSI + "6;1:3~"), {0xE0, 0x51, 0xE0, 0xD1}},
        {"Home 7~", at0(CSI + "7~" + CSI + "7;1:3~"), {0xE0, 0x47, 0xE0, 0xC7}},
        {"End 8~", at0(CSI + "8~" + CSI + "8;1:3~"), {0xE0, 0x4F, 0xE0, 0xCF}},
    });
}

TEST(TerminalInputDecoderKitty, KeypadAndLockKeys) {
    struct One {
        const char* name;
        int code;
        Bytes expected;  // press then release
    };
    const One keys[] = {
        {"KP_0", 57399, {0x52, 0xD2}},        {"KP_1", 57400, {0x4F, 0xCF}},
        {"KP_5", 57404, {0x4C, 0xCC}},        {"KP_9", 57408, {0x49, 0xC9}},
        {"KP_DECIMAL", 57409, {0x53, 0xD3}},  {"KP_DIVIDE", 57410, {0xE0, 0x35, 0xE0, 0xB5}},
        {"KP_MULTIPLY", 57411, {0x37, 0xB7}}, {"KP_SUBTRACT", 57412, {0x4A, 0xCA}},
        {"KP_ADD", 57413, {0x4E, 0xCE}},      {"KP_ENTER", 57414, {0xE0, 0x1C, 0xE0, 0x9C}},
        {"KP_LEFT", 57417, {0x4B, 0xCB}},     {"KP_UP", 57419, {0x48, 0xC8}},
        {"KP_PAGE_DOWN", 57422, {0x51, 0xD1}}, {"KP_HOME", 57423, {0x47, 0xC7}},
        {"KP_DELETE", 57426, {0x53, 0xD3}},   {"KP_BEGIN", 57427, {0x4C, 0xCC}},
        {"CAPS_LOCK", 57358, {0x3A, 0xBA}},   {"SCROLL_LOCK", 57359, {0x46, 0xC6}},
        {"NUM_LOCK", 57360, {0x45, 0xC5}},    {"LEFT_SHIFT", 57441, {0x2A, 0xAA}},
        {"RIGHT_SHIFT", 57447, {0x36, 0xB6}}, {"LEFT_CONTROL", 57442, {0x1D, 0x9D}},
        {"RIGHT_CONTROL", 57448, {0xE0, 0x1D, 0xE0, 0x9D}}, {"LEFT_ALT", 57443, {0x38, 0xB8}},
        {"RIGHT_ALT", 57449, {0xE0, 0x38, 0xE0, 0xB8}},
        {"LEFT_SUPER", 57444, {}}, {"RIGHT_META", 57452, {}}, {"HYPER", 57445, {}},
        {"media play", 57428, {}}, {"F13", 57376, {}}, {"F35", 57398, {}},
    };
    for (const One& k : keys) {
        const std::string code = std::to_string(k.code);
        EXPECT_EQ(hex(run(KeyboardProtocol::Kitty, at0(CSI + code + "u" + CSI + code + ";1:3u"))), hex(k.expected))
            << k.name;
    }
}

TEST(TerminalInputDecoderKitty, ModifiersFollowTheEventsModifierField) {
    expectKitty({
        {"kitty's first Shift press carries its own bit", at0(CSI + "57441;2u" + CSI + "57441;2:3u"), {0x2A, 0xAA}},
        {"later Shift presses do not", at0(CSI + "57441u" + CSI + "57441;2:3u"), {0x2A, 0xAA}},
        {"foot's Shift", at0(CSI + "57441;1:1u" + CSI + "57441;2:3u"), {0x2A, 0xAA}},
        {"Ctrl+C as kitty sends it",
         at0(CSI + "57442u" + CSI + "99;5u" + CSI + "99;5:3u" + CSI + "57442;5:3u"), {0x1D, 0x2E, 0xAE, 0x9D}},
        {"Shift held before focus: pressed first", at0(CSI + "97;2u"), {0x2A, 0x1E}},
        {"... and released when an event says so", at0(CSI + "97;2u" + CSI + "97;1:3u"), {0x2A, 0x1E, 0xAA, 0x9E}},
        {"Ctrl learned from a function key", at0(CSI + "15;5~" + CSI + "15;1:3~"), {0x1D, 0x3F, 0x9D, 0xBF}},
        {"Alt and Shift learned at once", at0(CSI + "1;4A"), {0x2A, 0x38, 0xE0, 0x48}},
        {"a stand-in goes up with the real key's release",
         at0(CSI + "97;2u" + CSI + "97;2:3u" + CSI + "57447;1:3u"), {0x2A, 0x1E, 0x9E, 0xAA}},
        {"a stand-in becomes the real key", at0(CSI + "97;2u" + CSI + "57441;2u" + CSI + "57441;2:3u"),
         {0x2A, 0x1E, 0x2A, 0xAA}},
        {"a real key is not taken by another Shift's stray release",
         at0(CSI + "97;2u" + CSI + "57441;2u" + CSI + "57447;2:3u"), {0x2A, 0x1E, 0x2A}},
        {"another modifier's bit on a modifier event", at0(CSI + "57442;2u"), {0x2A, 0x1D}},
        {"one Ctrl of two released: Ctrl stays",
         at0(CSI + "57442u" + CSI + "57448;5u" + CSI + "57442;5:3u" + CSI + "99;5u" + CSI + "57448;1:3u"),
         {0x1D, 0xE0, 0x1D, 0x9D, 0x2E, 0xE0, 0x9D}},
        {"a lost Ctrl release is caught up", at0(CSI + "57442u" + CSI + "99u"), {0x1D, 0x9D, 0x2E}},
        {"lock bits are not modifiers", at0(CSI + "97;65u" + CSI + "98;129u"), {0x1E, 0x30}},
        {"super bit is ignored", at0(CSI + "97;9u"), {0x1E}},
        {"unknown keys do not touch the modifiers", at0(CSI + "57444;5u"), {}},
    });
}

TEST(TerminalInputDecoderKitty, PrintScreenAndPause) {
    const std::string ctrl = CSI + "57442u", ctrlUp = CSI + "57442;5:3u";
    expectKitty({
        {"PrtSc alone", at0(CSI + "57361u" + CSI + "57361;1:3u"), {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
        {"PrtSc repeat", at0(CSI + "57361u" + CSI + "57361;1:2u" + CSI + "57361;1:3u"),
         {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
        {"PrtSc repeat keeps its form when Ctrl joins",
         at0(CSI + "57361u" + ctrl + CSI + "57361;5:2u" + CSI + "57361;5:3u"),
         {0xE0, 0x2A, 0xE0, 0x37, 0x1D, 0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
        {"PrtSc with Ctrl", at0(ctrl + CSI + "57361;5u" + CSI + "57361;5:3u" + ctrlUp),
         {0x1D, 0xE0, 0x37, 0xE0, 0xB7, 0x9D}},
        {"PrtSc with Shift", at0(CSI + "57441u" + CSI + "57361;2u" + CSI + "57361;2:3u" + CSI + "57441;2:3u"),
         {0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xAA}},
        {"Alt+PrtSc is SysRq", at0(CSI + "57443u" + CSI + "57361;3u" + CSI + "57361;3:3u" + CSI + "57443;3:3u"),
         {0x38, 0x54, 0xD4, 0xB8}},
        {"PrtSc release matches its press after Ctrl went up",
         at0(ctrl + CSI + "57361;5u" + ctrlUp + CSI + "57361;1:3u"), {0x1D, 0xE0, 0x37, 0x9D, 0xE0, 0xB7}},
        {"Pause: everything at press", at0(CSI + "57362u" + CSI + "57362;1:3u"),
         {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"Pause does not repeat", at0(CSI + "57362u" + CSI + "57362;1:2u" + CSI + "57362;1:3u"),
         {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"Ctrl+Pause is Break", at0(ctrl + CSI + "57362;5u" + CSI + "57362;5:3u" + ctrlUp),
         {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
    });
}

TEST(TerminalInputDecoderKitty, ReleaseAllLetsGoOfEverythingHeld) {
    expectKitty({
        {"keys, then modifiers",
         {feedAt(CSI + "57442u" + CSI + "57441;5u" + CSI + "97;6u" + CSI + "1;6A", 0), releaseAll()},
         {0x1D, 0x2A, 0x1E, 0xE0, 0x48, 0x9E, 0xE0, 0xC8, 0x9D, 0xAA}},
        {"right-hand modifiers and Print Screen",
         {feedAt(CSI + "57449u" + CSI + "57448;3u" + CSI + "57361;7u", 0), releaseAll()},
         {0xE0, 0x38, 0xE0, 0x1D, 0x54, 0xD4, 0xE0, 0xB8, 0xE0, 0x9D}},
        {"twice releases once", {feedAt(CSI + "97u", 0), releaseAll(), releaseAll()}, {0x1E, 0x9E}},
        {"nothing held", {releaseAll()}, {}},
        {"released keys stay released", {feedAt(CSI + "97u" + CSI + "97;1:3u", 0), releaseAll()}, {0x1E, 0x9E}},
        {"a legacy tap leaves a held Shift held",
         {feedAt(CSI + "57441u" + "A", 0), releaseAll()}, {0x2A, 0x1E, 0x9E, 0xAA}},
    });
    EXPECT_EQ(hex(run(KeyboardProtocol::Legacy, {feedAt("A" + CSI + "1;8P", 0), releaseAll()})),
              hex({0x2A, 0x1E, 0x9E, 0xAA, 0x2A, 0x1D, 0x38, 0x3B, 0xBB, 0xB8, 0x9D, 0xAA}))
        << "legacy taps leave nothing held";
}

// ---------------------------------------------------------------------------------------------------------
// Characters beyond ASCII (a Spanish layout's ñ, accented letters, dead-key results) reach the keyboard as
// typed characters, with their physical key's make where the terminal names it.

std::string typedLog(KeyboardProtocol protocol, const std::string& input) {
    TerminalInputDecoder decoder(protocol);
    Recorder out;
    decoder.feed(asBytes(input), 0, out);
    decoder.expire(1000, out);
    return out.log.empty() ? "(nothing)" : out.log;
}

TEST(TerminalInputDecoderBothModes, CharactersBeyondAsciiAreTypedCharacters) {
    struct TypedCase {
        KeyboardProtocol protocol;
        const char* name;
        std::string input;
        std::string expected;
    };
    constexpr KeyboardProtocol L = KeyboardProtocol::Legacy, K = KeyboardProtocol::Kitty;
    const TypedCase cases[] = {
        {L, "ñ as UTF-8 text", "\xc3\xb1", "U+00F1/00 "},
        {L, "Ñ", "\xc3\x91", "U+00D1/00 "},
        {L, "€: whether it buffers is the keyboard's business", "\xe2\x82\xac", "U+20AC/00 "},
        {L, "text between keys", "a\xc3\xa1" "b", "1E 9E U+00E1/00 30 B0 "},
        {L, "Alt changes nothing of what it types", ESC + "\xc3\xb1", "U+00F1/00 "},
        {L, "a C1 control is no character", "\xc2\x85" "a", "1E 9E "},
        {L, "formatOtherKeys Ctrl+ñ", CSI + "241;5u", "1D U+00F1/00 9D "},
        {L, "modifyOtherKeys Ctrl+ñ", CSI + "27;5;241~", "1D U+00F1/00 9D "},
        {L, "a kitty-shaped release in legacy mode", CSI + "241::59;1:3u", "(nothing)"},
        {K, "text in kitty mode (a compose result)", "\xc3\xa7", "U+00E7/00 "},
        {K, "ñ on its key", CSI + "241::59u" + CSI + "241::59;1:3u", "U+00F1/27 A7 "},
        {K, "repeats type again", CSI + "241::59u" + CSI + "241::59;1:2u" + CSI + "241::59;1:3u",
         "U+00F1/27 U+00F1/27 A7 "},
        {K, "Shift+ñ types the shifted character",
         CSI + "57441u" + CSI + "241:209:59;2u" + CSI + "241:209:59;2:3u" + CSI + "57441;2:3u",
         "2A U+00D1/27 A7 AA "},
        {K, "Shift held before we started", CSI + "241:209:59;2u", "2A U+00D1/27 "},
        {K, "a shifted code without Shift is not used", CSI + "241:209:59u", "U+00F1/27 "},
        {K, "no base-layout key (foot)", CSI + "241u" + CSI + "241;1:3u", "U+00F1/00 "},
        {K, "a base-layout key that types nothing is no key", CSI + "241::57441u", "U+00F1/00 "},
        {K, "Cyrillic on the a key", CSI + "1092::97u" + CSI + "1092::97;1:3u", "U+0444/1E 9E "},
        {K, "ASCII on another layout's key keeps the base-layout key", CSI + "113::97u", "1E "},
        {K, "kitty's functional codes are not characters", CSI + "57444u" + CSI + "57376u", "(nothing)"},
        {K, "nor are surrogates or numbers beyond Unicode", CSI + "55296u" + CSI + "1114112u", "(nothing)"},
    };
    for (const TypedCase& c : cases) EXPECT_EQ(typedLog(c.protocol, c.input), c.expected) << c.name;
}

// ---------------------------------------------------------------------------------------------------------
// Random input: the scan-code stream must stay one a keyboard controller could send, nothing may stay held
// after releaseAll, and the decoder must still decode a key afterwards.

// Follows a scan-code stream the way the console's keyboard handler would, flagging impossible bytes.
struct StreamChecker {
    bool held[256] = {};
    std::string error;

    void check(const Bytes& bytes) {
        for (std::size_t i = 0; i < bytes.size() && error.empty(); ++i) {
            std::uint8_t b = bytes[i];
            if (b == 0xE1) {
                const Bytes pause = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
                if (bytes.size() - i < pause.size() || !std::equal(pause.begin(), pause.end(), bytes.begin() + i))
                    error = "broken Pause at " + std::to_string(i);
                i += pause.size() - 1;
                continue;
            }
            std::size_t ext = 0;
            if (b == 0xE0) {
                if (++i == bytes.size()) {
                    error = "E0 at the end";
                    break;
                }
                b = bytes[i];
                ext = 0x80;
            }
            const std::size_t index = ext | (b & 0x7F);
            if ((b & 0x7F) == 0 || b == 0xE0 || b == 0xE1) error = "bad code at " + std::to_string(i);
            if (b & 0x80) {
                if (!held[index]) error = "break without make at " + std::to_string(i);
                held[index] = false;
            } else {
                held[index] = true;
            }
        }
    }
    bool anyHeld() const {
        for (bool h : held)
            if (h) return true;
        return false;
    }
};

TEST(TerminalInputDecoderBothModes, RandomInputKeepsTheStreamSound) {
    const std::string pieces[] = {
        ESC, CSI, SS3, "[", "~", ";", ":", "1", "57441", "57442", "57361", "57362", "97", "R", "u", "P", "$",
        "?", "\xc3", "\xa9", "\xf0", "\x03", "a", "A", "2", "3", "5;", "1:3", ";2:2", "[A", "13", "9", "\x7f",
    };
    for (KeyboardProtocol protocol : {KeyboardProtocol::Legacy, KeyboardProtocol::Kitty}) {
        std::mt19937 rng(1234);
        TerminalInputDecoder decoder(protocol);
        Recorder out;
        StreamChecker checker;
        std::uint64_t now = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string chunk;
            const int parts = static_cast<int>(rng() % 6) + 1;
            for (int i = 0; i < parts; ++i) {
                if (rng() % 4 == 0) {
                    chunk += static_cast<char>(rng() % 256);
                } else {
                    chunk += pieces[rng() % std::size(pieces)];
                }
            }
            now += rng() % 40;
            decoder.feed(asBytes(chunk), now, out);
            if (rng() % 8 == 0) decoder.expire(now + rng() % 80, out);
            if (rng() % 500 == 0) decoder.releaseAll(out);
        }
        decoder.expire(now + 1000, out);
        decoder.releaseAll(out);
        checker.check(out.bytes);
        EXPECT_EQ(checker.error, "") << (protocol == KeyboardProtocol::Kitty ? "kitty" : "legacy");
        EXPECT_FALSE(checker.anyHeld()) << (protocol == KeyboardProtocol::Kitty ? "kitty" : "legacy");

        Recorder after;
        const std::string key = protocol == KeyboardProtocol::Kitty ? CSI + "97u" + CSI + "97;1:3u" : "a";
        decoder.feed(asBytes(key), now + 2000, after);
        EXPECT_EQ(hex(after.bytes), hex({0x1E, 0x9E}));
    }
}

}  // namespace
}  // namespace brumeda::terminal
