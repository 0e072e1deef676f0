/*
 * Feeds a TerminalInputDecoder the byte strings a terminal sends for its keys and checks the PC
 * scan codes, or typed characters, that come out. A test lists rows of input and expected output;
 * a row becomes a script of timed steps that run() plays into a decoder, and the bytes a Recorder
 * collects are compared as hex text, so a mismatch prints readably. Time is passed in by the
 * caller and nothing sleeps, which lets the Escape timeouts be tested to the millisecond. Later
 * tests also compare the Recorder's full log, or send the decoder's output into a console keyboard
 * and read back what it types. The last test replaces tables with seeded random input and checks
 * rules that must hold for the stream as a whole.
 */
#include "terminal/terminal_input_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/tests/console_fixture.hpp"
#include "host/console_keys.hpp"
#include "host/tests/key_log.hpp"

namespace brumeda::terminal {

namespace {

using host::testing::Bytes;
using namespace console::scan;
// The tables spell a prefix out as its own element, because an extended key carries it twice:
// before the make and again before the break. Up is E0, kUp, E0, released(kUp).
constexpr std::uint8_t E0 = kPrefixE0, E1 = kPrefixE1;

using Recorder = host::testing::KeyLog;
using host::testing::hex;

// The span points into the string and copies nothing, so the string must outlive the call that
// reads it. The length comes from size(), not from a terminator, which is what lets the Ctrl+2
// case feed a single NUL byte.
std::span<const std::uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One thing the keyboard thread does to the decoder, at `t` milliseconds (the decoder counts microseconds).
struct Step {
    // Feed uses both `bytes` and `t`, Expire uses `t` alone, and ReleaseAll uses neither.
    enum class Op { Feed, Expire, ReleaseAll } op;
    std::string bytes;
    std::uint64_t t = 0;
};
Step feedAt(std::string bytes, std::uint64_t t) { return {Step::Op::Feed, std::move(bytes), t}; }
Step expireAt(std::uint64_t t) { return {Step::Op::Expire, {}, t}; }
// The time is a placeholder: run() passes no clock to releaseAll, so letting go of the keys does
// not depend on when it happens.
Step releaseAll() { return {Step::Op::ReleaseAll, {}, 0}; }

// Plays the steps in order into a decoder the caller owns, so held keys and half-read sequences
// carry over from step to step and the caller can still question the decoder afterwards. The
// result holds scan bytes alone: characters handed over as typed characters do not appear in it,
// and typedLog() is the helper that shows them.
Bytes run(TerminalInputDecoder& decoder, const std::vector<Step>& steps) {
    Recorder out;
    for (const Step& s : steps) {
        switch (s.op) {
            case Step::Op::Feed:
                // Steps count milliseconds and the decoder microseconds, so a step at 50 reaches
                // it as 50000.
                decoder.feed(asBytes(s.bytes), s.t * 1000, out);
                break;
            case Step::Op::Expire:
                decoder.expire(s.t * 1000, out);
                break;
            case Step::Op::ReleaseAll:
                decoder.releaseAll(out);
                break;
        }
    }
    return out.bytes;
}

// Builds a new decoder for the script, so a key left held or a sequence left open by one case
// cannot change the result of the next.
Bytes run(KeyboardProtocol protocol, const std::vector<Step>& steps) {
    TerminalInputDecoder decoder(protocol);
    return run(decoder, steps);
}

// Everything at once, then enough quiet for any pending Escape to resolve.
Bytes decodeAll(KeyboardProtocol protocol, const std::string& input) {
    // One second is twenty times the 50 ms timeout that the timing tests pin down, so an Escape
    // still waiting at the end of the input is certain to have resolved.
    return run(protocol, {feedAt(input, 0), expireAt(1000)});
}

// One table row: the whole input arrives in a single feed, and `name` is what a failure prints.
struct Case {
    const char* name;
    std::string input;
    Bytes expected;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it. Rows share no
// decoder and can be reordered freely.
void expectCases(KeyboardProtocol protocol, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(hex(decodeAll(protocol, c.input)), hex(c.expected)) << c.name;
    }
}

// These are std::string objects so that the tables can join them to literals with +. Joining also
// ends the hex escape: written as one literal, "\x1bA" would be read as a single, longer hex
// number instead of Escape followed by A.
const std::string ESC = "\x1b";
const std::string CSI = "\x1b[";
const std::string SS3 = "\x1bO";

// ---------------------------------------------------------------------------------------------------------
// Legacy terminals: every key arrives as a whole press with no release, so it becomes a complete tap.

TEST(TerminalInputDecoderLegacy, FunctionAndEditingKeysInEveryTerminalsForm) {
    // The modifier field is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4. In `24;8~`, 8 - 1 = 7
    // sets all three, so Shift, Ctrl and Alt go down in that order, F12 is tapped, and they come
    // up in reverse. In `24;9~`, 9 - 1 = 8 is a bit no PC modifier has, so F12 comes out bare.
    // rxvt puts the modifier in the final byte instead: `$` for Shift, `^` for Ctrl, `@` for both.
    // `1;5R` has the shape of a cursor report for row 1, yet it decodes as Ctrl+F3.
    expectCases(
        KeyboardProtocol::Legacy,
        {
            {"F1 SS3", SS3 + "P", {kF1, released(kF1)}},
            {"F2 SS3", SS3 + "Q", {kF2, released(kF2)}},
            {"F3 SS3", SS3 + "R", {kF3, released(kF3)}},
            {"F4 SS3", SS3 + "S", {kF4, released(kF4)}},
            {"F5", CSI + "15~", {kF5, released(kF5)}},
            {"F6", CSI + "17~", {kF6, released(kF6)}},
            {"F10", CSI + "21~", {kF10, released(kF10)}},
            {"F11", CSI + "23~", {kF11, released(kF11)}},
            {"F12", CSI + "24~", {kF12, released(kF12)}},
            {"Shift+F1", CSI + "1;2P", {kLeftShift, kF1, released(kF1), released(kLeftShift)}},
            {"Alt+F1", CSI + "1;3P", {kAlt, kF1, released(kF1), released(kAlt)}},
            {"Ctrl+F3 (CPR shape, row 1)", CSI + "1;5R", {kCtrl, kF3, released(kF3), released(kCtrl)}},
            {"Ctrl+F5", CSI + "15;5~", {kCtrl, kF5, released(kF5), released(kCtrl)}},
            {"Ctrl+Alt+Shift+F12",
             CSI + "24;8~",
             {kLeftShift, kCtrl, kAlt, kF12, released(kF12), released(kAlt), released(kCtrl),
              released(kLeftShift)}},
            {"Meta is not a PC key", CSI + "24;9~", {kF12, released(kF12)}},
            {"old xterm F1", CSI + "11~", {kF1, released(kF1)}},
            {"rxvt F4", CSI + "14~", {kF4, released(kF4)}},
            {"Linux F1", CSI + "[A", {kF1, released(kF1)}},
            {"Linux F5", CSI + "[E", {kF5, released(kF5)}},
            {"Up", CSI + "A", {E0, kUp, E0, released(kUp)}},
            {"Up application", SS3 + "A", {E0, kUp, E0, released(kUp)}},
            {"Down", CSI + "B", {E0, kDown, E0, released(kDown)}},
            {"Right", CSI + "C", {E0, kRight, E0, released(kRight)}},
            {"Left", SS3 + "D", {E0, kLeft, E0, released(kLeft)}},
            {"Ctrl+Up", CSI + "1;5A", {kCtrl, E0, kUp, E0, released(kUp), released(kCtrl)}},
            {"Home", CSI + "H", {E0, kHome, E0, released(kHome)}},
            {"Home application", SS3 + "H", {E0, kHome, E0, released(kHome)}},
            {"Home VT220", CSI + "1~", {E0, kHome, E0, released(kHome)}},
            {"Home rxvt", CSI + "7~", {E0, kHome, E0, released(kHome)}},
            {"End", CSI + "F", {E0, kEnd, E0, released(kEnd)}},
            {"End VT220", CSI + "4~", {E0, kEnd, E0, released(kEnd)}},
            {"End rxvt", CSI + "8~", {E0, kEnd, E0, released(kEnd)}},
            {"Insert", CSI + "2~", {E0, kInsert, E0, released(kInsert)}},
            {"Delete", CSI + "3~", {E0, kDelete, E0, released(kDelete)}},
            {"PgUp", CSI + "5~", {E0, kPageUp, E0, released(kPageUp)}},
            {"Shift+PgDn",
             CSI + "6;2~",
             {kLeftShift, E0, kPageDown, E0, released(kPageDown), released(kLeftShift)}},
            {"rxvt Shift+Home",
             CSI + "7$",
             {kLeftShift, E0, kHome, E0, released(kHome), released(kLeftShift)}},
            {"rxvt Ctrl+F1", CSI + "11^", {kCtrl, kF1, released(kF1), released(kCtrl)}},
            {"rxvt Ctrl+Shift+F11",
             CSI + "23@",
             {kLeftShift, kCtrl, kF11, released(kF11), released(kCtrl), released(kLeftShift)}},
            {"rxvt and Linux console Shift+F3 (F13)",
             CSI + "25~",
             {kLeftShift, kF3, released(kF3), released(kLeftShift)}},
            {"rxvt and Linux console Shift+F5 (F15)",
             CSI + "28~",
             {kLeftShift, kF5, released(kF5), released(kLeftShift)}},
            {"rxvt and Linux console Shift+F10 (F20)",
             CSI + "34~",
             {kLeftShift, kF10, released(kF10), released(kLeftShift)}},
            {"rxvt Ctrl+Shift+F3",
             CSI + "25^",
             {kLeftShift, kCtrl, kF3, released(kF3), released(kCtrl), released(kLeftShift)}},
            {"no key 27 or 30", CSI + "30~", {}},
            {"rxvt Shift+Up", CSI + "a", {kLeftShift, E0, kUp, E0, released(kUp), released(kLeftShift)}},
            {"rxvt Ctrl+Left", SS3 + "d", {kCtrl, E0, kLeft, E0, released(kLeft), released(kCtrl)}},
            {"Shift+Tab", CSI + "Z", {kLeftShift, kTab, released(kTab), released(kLeftShift)}},
            {"keypad 5 xterm", CSI + "E", {kKeypad5, released(kKeypad5)}},
            {"keypad 5 Linux", CSI + "G", {kKeypad5, released(kKeypad5)}},
            {"keypad Enter", SS3 + "M", {E0, kKeypadEnter, E0, released(kKeypadEnter)}},
            {"keypad /", SS3 + "o", {E0, kKeypadSlash, E0, released(kKeypadSlash)}},
            {"keypad *", SS3 + "j", {kKeypadStar, released(kKeypadStar)}},
            {"keypad -", SS3 + "m", {kKeypadMinus, released(kKeypadMinus)}},
            {"keypad +", SS3 + "k", {kKeypadPlus, released(kKeypadPlus)}},
            {"keypad 0 VT220", SS3 + "p", {kKeypad0, released(kKeypad0)}},
            {"keypad 9 VT220", SS3 + "y", {kKeypad9, released(kKeypad9)}},
            {"modifier inside SS3", SS3 + "2P", {kLeftShift, kF1, released(kF1), released(kLeftShift)}},
        });
}

// The Linux console (TERM=linux): its own strings, with the function keys the loaded keymap binds to them.
TEST(TerminalInputDecoderLinuxConsole, FunctionStringsFollowTheKeymap) {
    // A keymap read from a console: F11 and F12 send nothing alone, Shift+F11 and Shift+F12 send F11's and
    // F12's strings, and Shift+F1 sends F20's.
    const LinuxKeymap read = LinuxKeymap::fromBindings({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1},
                                                       {19, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, 11});
    // Pause sends its makes and breaks in one burst. E1 covers the two codes behind it, so it
    // appears once before the pair of makes and once before the pair of breaks.
    const Bytes pause = {E1, kPauseFirst, kPauseSecond, E1, released(kPauseFirst), released(kPauseSecond)};
    // Shift has to enclose the key: down before its make and up after its break, or the keyboard
    // would see the key unshifted.
    auto shifted = [](console::scan::Code key) {
        return Bytes{kLeftShift, key, released(key), released(kLeftShift)};
    };
    auto alone = [](console::scan::Code key) { return Bytes{key, released(key)}; };
    // A keymap with its own rows, since the same string can stand for different keys under
    // different keymaps.
    struct KeymapCase {
        const char* keymap;
        LinuxKeymap map;
        std::vector<Case> cases;
    };
    // `CSI 25~` shows why the keymap matters: it is Shift+F1 under console-setup, Shift+F3 under
    // the kernel's own map, and nothing in the map read from the console, where no key sends it.
    // In that last map the bindings are zero-based string numbers: Shift+F1 is bound to 19, which
    // is F20's string `34~`, and -1 marks a key that sends nothing. When a string has both a plain
    // and a shifted owner, as `23~` does in the built-in map, the plain key wins.
    const std::vector<KeymapCase> keymaps = {
        {"console-setup",
         LinuxKeymap::consoleSetup(),
         {
             {"Pause", CSI + "P", pause},
             {"F1", CSI + "[A", alone(kF1)},
             {"F5", CSI + "[E", alone(kF5)},
             {"F6", CSI + "17~", alone(kF6)},
             {"F11", CSI + "23~", alone(kF11)},
             {"F12", CSI + "24~", alone(kF12)},
             {"Shift+F1 (F13)", CSI + "25~", shifted(kF1)},
             {"Shift+F2 (F14)", CSI + "26~", shifted(kF2)},
             {"Shift+F3 (F15)", CSI + "28~", shifted(kF3)},
             {"Shift+F4 (F16)", CSI + "29~", shifted(kF4)},
             {"Shift+F8 (F20)", CSI + "34~", shifted(kF8)},
             {"editing keys keep their forms", CSI + "3~", {E0, kDelete, E0, released(kDelete)}},
             {"a modifiers field is another terminal's form", CSI + "1;2P", shifted(kF1)},
         }},
        {"kernel built-in",
         LinuxKeymap::kernelBuiltIn(),
         {
             {"Pause", CSI + "P", pause},
             {"F1", CSI + "[A", alone(kF1)},
             // Shift+F1 and Shift+F2 send these too: nothing tells them from F11 and F12.
             {"F11 (or Shift+F1)", CSI + "23~", alone(kF11)},
             {"F12 (or Shift+F2)", CSI + "24~", alone(kF12)},
             {"Shift+F3 (F13)", CSI + "25~", shifted(kF3)},
             {"Shift+F5 (F15)", CSI + "28~", shifted(kF5)},
             {"Shift+F10 (F20)", CSI + "34~", shifted(kF10)},
         }},
        {"read from the console",
         read,
         {
             {"Pause", CSI + "P", pause},
             {"Shift+F1 (F20)", CSI + "34~", shifted(kF1)},
             {"Shift+F11 (F11's string)", CSI + "23~", shifted(kF11)},
             {"Shift+F12 (F12's string)", CSI + "24~", shifted(kF12)},
             {"a string no key sends", CSI + "25~", {}},
             {"F10", CSI + "21~", alone(kF10)},
         }},
    };
    // Two loops instead of expectCases(), because that helper builds its decoder from the protocol
    // alone and cannot pass a keymap.
    for (const KeymapCase& k : keymaps) {
        for (const Case& c : k.cases) {
            // The keymap argument is what switches the Linux console's reading on. The same Legacy
            // protocol without it takes a bare `CSI P` for F1, as the check after the loops shows,
            // while with a keymap it is Pause.
            TerminalInputDecoder decoder(KeyboardProtocol::Legacy, k.map);
            EXPECT_EQ(hex(run(decoder, {feedAt(c.input, 0), expireAt(1000)})), hex(c.expected))
                << k.keymap << ": " << c.name;
        }
    }
    // Every other terminal keeps kitty's F1 for a bare `CSI P`.
    EXPECT_EQ(hex(decodeAll(KeyboardProtocol::Legacy, CSI + "P")), hex(alone(kF1)));
}

TEST(TerminalInputDecoderLegacy, ControlBytesAndText) {
    // A control byte is its letter's code with the upper bits cleared: C is 0x43, so Ctrl+C
    // arrives as 0x03. Bytes 0x08, 0x09, 0x0A and 0x0D could equally be Ctrl+H, I, J and M, and
    // they decode as Backspace, Tab and Enter. Ctrl+2 needs std::string(1, '\0') because the
    // literal "\0" would turn into an empty string. An Escape before a plain key means Alt, but
    // before a whole sequence it is a tap of its own. In `27;5;99~` the 5 is the modifier field
    // and 99 the character c.
    expectCases(
        KeyboardProtocol::Legacy,
        {
            {"a", "a", {kA, released(kA)}},
            {"A needs Shift", "A", {kLeftShift, kA, released(kA), released(kLeftShift)}},
            {"z", "z", {kZ, released(kZ)}},
            {"0", "0", {k0, released(k0)}},
            {"space", " ", {kSpace, released(kSpace)}},
            {"!", "!", {kLeftShift, k1, released(k1), released(kLeftShift)}},
            {"@", "@", {kLeftShift, k2, released(k2), released(kLeftShift)}},
            {"_", "_", {kLeftShift, kMinus, released(kMinus), released(kLeftShift)}},
            {"+", "+", {kLeftShift, kEquals, released(kEquals), released(kLeftShift)}},
            {"}", "}", {kLeftShift, kRightBracket, released(kRightBracket), released(kLeftShift)}},
            {"`", "`", {kGrave, released(kGrave)}},
            {"~", "~", {kLeftShift, kGrave, released(kGrave), released(kLeftShift)}},
            {"'", "'", {kApostrophe, released(kApostrophe)}},
            {"\"", "\"", {kLeftShift, kApostrophe, released(kApostrophe), released(kLeftShift)}},
            {"backslash", "\\", {kBackslash, released(kBackslash)}},
            {"|", "|", {kLeftShift, kBackslash, released(kBackslash), released(kLeftShift)}},
            {";", ";", {kSemicolon, released(kSemicolon)}},
            {"<", "<", {kLeftShift, kComma, released(kComma), released(kLeftShift)}},
            {"?", "?", {kLeftShift, kSlash, released(kSlash), released(kLeftShift)}},
            {"two keys", "hi", {kH, released(kH), kI, released(kI)}},
            {"Ctrl+C", "\x03", {kCtrl, kC, released(kC), released(kCtrl)}},
            {"Ctrl+A", "\x01", {kCtrl, kA, released(kA), released(kCtrl)}},
            {"Ctrl+Z", "\x1a", {kCtrl, kZ, released(kZ), released(kCtrl)}},
            {"Ctrl+2", std::string(1, '\0'), {kCtrl, k2, released(k2), released(kCtrl)}},
            {"Ctrl+backslash", "\x1c", {kCtrl, kBackslash, released(kBackslash), released(kCtrl)}},
            {"Ctrl+]", "\x1d", {kCtrl, kRightBracket, released(kRightBracket), released(kCtrl)}},
            {"Ctrl+6", "\x1e", {kCtrl, k6, released(k6), released(kCtrl)}},
            {"Ctrl+-", "\x1f", {kCtrl, kMinus, released(kMinus), released(kCtrl)}},
            {"Backspace DEL", "\x7f", {kBackspace, released(kBackspace)}},
            {"Backspace BS", "\x08", {kBackspace, released(kBackspace)}},
            {"Enter CR", "\r", {kEnter, released(kEnter)}},
            {"Enter LF", "\n", {kEnter, released(kEnter)}},
            {"Tab", "\t", {kTab, released(kTab)}},
            {"lone Escape", ESC, {kEscape, released(kEscape)}},
            {"Alt+x", ESC + "x", {kAlt, kX, released(kX), released(kAlt)}},
            {"Alt+Shift+a",
             ESC + "A",
             {kLeftShift, kAlt, kA, released(kA), released(kAlt), released(kLeftShift)}},
            {"Alt+Enter", ESC + "\r", {kAlt, kEnter, released(kEnter), released(kAlt)}},
            {"Ctrl+Alt+C", ESC + "\x03", {kCtrl, kAlt, kC, released(kC), released(kAlt), released(kCtrl)}},
            {"Escape then Up (rxvt Alt+Up)",
             ESC + CSI + "A",
             {kEscape, released(kEscape), E0, kUp, E0, released(kUp)}},
            {"modifyOtherKeys Ctrl+c", CSI + "27;5;99~", {kCtrl, kC, released(kC), released(kCtrl)}},
            {"modifyOtherKeys Ctrl+Shift+A",
             CSI + "27;6;65~",
             {kLeftShift, kCtrl, kA, released(kA), released(kCtrl), released(kLeftShift)}},
            {"formatOtherKeys Ctrl+c", CSI + "99;5u", {kCtrl, kC, released(kC), released(kCtrl)}},
            {"kitty-shaped release is already covered", CSI + "97;1:3u", {}},
        });
}

TEST(TerminalInputDecoderLegacy, CharactersBeyondTheUsLayoutSendNoScanBytes) {
    // The trailing plain letter is the real probe: it shows that the decoder found the start of
    // the next key and did not swallow it as part of the character. That matters most where a
    // character is cut short: after "\xe2\x82" a third byte is due, but the `a` that arrives
    // instead still counts as a key. With Alt, no Alt make appears either. The literals are split
    // because "\xa9a" would be read as one hex escape.
    expectCases(KeyboardProtocol::Legacy,
                {
                    {"e acute",
                     "\xc3\xa9"
                     "a",
                     {kA, released(kA)}},
                    {"euro",
                     "\xe2\x82\xac"
                     "a",
                     {kA, released(kA)}},
                    {"emoji",
                     "\xf0\x9f\x98\x80"
                     "a",
                     {kA, released(kA)}},
                    {"two characters back to back",
                     "\xc3\xa9\xe2\x82\xac"
                     "b",
                     {kB, released(kB)}},
                    {"stray continuation",
                     "\x80"
                     "a",
                     {kA, released(kA)}},
                    {"invalid lead",
                     "\xff"
                     "a",
                     {kA, released(kA)}},
                    {"cut short by a plain key",
                     "\xe2\x82"
                     "a",
                     {kA, released(kA)}},
                    {"cut short by an Escape sequence", "\xc3" + CSI + "A", {E0, kUp, E0, released(kUp)}},
                    {"Alt with such a character",
                     ESC + "\xc3\xa9"
                           "a",
                     {kA, released(kA)}},
                });
}

// ---------------------------------------------------------------------------------------------------------
// Both modes: input that is not a key, or is broken, leaves nothing behind and the next key still decodes.

TEST(TerminalInputDecoderBothModes, NonKeysAndGarbageDecodeToNothing) {
    // 203 bytes in all: two for the introducer, 200 digits and the final `~`.
    const std::string overlong = CSI + std::string(200, '9') + "~";
    // Leading zeros stretch a key (modifyOtherKeys 'a') to any length: up to the bound it still counts.
    const std::size_t bound = TerminalInputDecoder::kMaxSequenceBytes;
    // The bound applies to the bytes between the introducer and the final byte. `27;1;97` is 7
    // characters, so bound - 7 zeros in front fill it exactly, and `~` comes on top. The bound
    // must stay at 7 or more, or this unsigned subtraction wraps round to a huge length.
    const std::string longest = CSI + std::string(bound - 7, '0') + "27;1;97~";
    // One more zero puts bound + 1 bytes between the introducer and the `~`, the shortest length
    // that must be dropped.
    const std::string tooLong = CSI + std::string(bound - 6, '0') + "27;1;97~";
    // Nearly every row ends in an ordinary key, which proves that the decoder let go of the bad
    // input at the right byte. An unusable sequence is consumed through its final byte: the R of
    // `12;40R` goes with it and the `a` behind it is typed. ESC cuts a sequence short and starts a
    // new one, even while an overlong one is being skipped, so the `SS3 P` after `1;5` is a clean
    // F1. A control byte inside a sequence still acts as a key: 0x03 after `CSI 1` is Ctrl+C.
    const std::vector<Case> cases = {
        {"a tilde code no key has", CSI + "16~a", {kA, released(kA)}},
        {"focus in", CSI + "Ia", {kA, released(kA)}},
        {"DA1 reply", CSI + "?62;22ca", {kA, released(kA)}},
        {"kitty flags reply", CSI + "?11ua", {kA, released(kA)}},
        {"mode report with $", CSI + "?2026;2$ya", {kA, released(kA)}},
        {"cursor position report", CSI + "12;40Ra", {kA, released(kA)}},
        {"bracketed paste markers", CSI + "200~a" + CSI + "201~", {kA, released(kA)}},
        {"keypad = has no PC key", SS3 + "Xa", {kA, released(kA)}},
        {"too many fields", CSI + "1;2;3;4;5;6Pa", {kA, released(kA)}},
        {"too many sub-fields", CSI + "97:1:2:3ua", {kA, released(kA)}},
        {"marker in the middle", CSI + "1?2Pa", {kA, released(kA)}},
        {"intermediate byte", CSI + "1 qa", {kA, released(kA)}},
        {"huge number", CSI + "99999999999999999999ua", {kA, released(kA)}},
        {"overlong sequence", overlong + "a", {kA, released(kA)}},
        {"longest kept sequence", longest + SS3 + "P", {kA, released(kA), kF1, released(kF1)}},
        {"one byte over the bound", tooLong + SS3 + "P", {kF1, released(kF1)}},
        {"overlong, abandoned by ESC", CSI + std::string(200, '1') + SS3 + "A", {E0, kUp, E0, released(kUp)}},
        {"unterminated, abandoned by ESC", CSI + "1;5" + SS3 + "P", {kF1, released(kF1)}},
        {"control byte inside a sequence is kept", CSI + "1\x03", {kCtrl, kC, released(kC), released(kCtrl)}},
        {"Linux prefix with a wrong letter", CSI + "[Za", {kA, released(kA)}},
        {"overlong SS3", SS3 + std::string(100, '1') + "Pa", {kA, released(kA)}},
    };
    expectCases(KeyboardProtocol::Legacy, cases);
    expectCases(KeyboardProtocol::Kitty, cases);  // plain text in kitty mode is decoded as a legacy tap
}

// ---------------------------------------------------------------------------------------------------------
// The lone Escape: only the caller's clock tells it from the start of a sequence.

TEST(TerminalInputDecoderTiming, LoneEscapeWaitsForItsTimeout) {
    // Carries a script instead of one input, because these rows are about the gaps between feeds.
    struct TimedCase {
        const char* name;
        std::vector<Step> steps;
        Bytes expected;
    };
    // The timeout is 50 ms and inclusive: an Escape fed at 0 is still open at 49 and becomes a tap
    // at 50. feed() also looks at the clock before it takes its bytes: with `x` at 30 the Escape
    // is still open and makes it Alt+x, but at 80 the Escape is tapped first and `x` is a key of
    // its own. A bare introducer that times out was really Alt with `[` or with Shift+O. Once
    // parameters have followed, as in `CSI 1;`, no key fits, and the bytes are dropped.
    const TimedCase cases[] = {
        {"not yet at 49 ms", {feedAt(ESC, 0), expireAt(49)}, {}},
        {"resolved at 50 ms", {feedAt(ESC, 0), expireAt(49), expireAt(50)}, {kEscape, released(kEscape)}},
        {"resolved only once", {feedAt(ESC, 0), expireAt(50), expireAt(100)}, {kEscape, released(kEscape)}},
        {"measured from the caller's clock",
         {feedAt(ESC, 1000), expireAt(1049), expireAt(1050)},
         {kEscape, released(kEscape)}},
        {"Alt+x within the timeout",
         {feedAt(ESC, 0), feedAt("x", 30)},
         {kAlt, kX, released(kX), released(kAlt)}},
        {"x after the timeout is its own key",
         {feedAt(ESC, 0), feedAt("x", 80)},
         {kEscape, released(kEscape), kX, released(kX)}},
        {"sequence split within the timeout",
         {feedAt(ESC, 0), feedAt("[A", 10)},
         {E0, kUp, E0, released(kUp)}},
        {"ESC ESC: one now, one pending", {feedAt(ESC + ESC, 0)}, {kEscape, released(kEscape)}},
        {"ESC ESC: the second after its timeout",
         {feedAt(ESC + ESC, 0), expireAt(50)},
         {kEscape, released(kEscape), kEscape, released(kEscape)}},
        {"ESC ESC x: the second is Alt",
         {feedAt(ESC + ESC + "x", 0)},
         {kEscape, released(kEscape), kAlt, kX, released(kX), released(kAlt)}},
        {"ESC [ alone is Alt+[",
         {feedAt(CSI, 0), expireAt(60)},
         {kAlt, kLeftBracket, released(kLeftBracket), released(kAlt)}},
        {"ESC O alone is Alt+Shift+O",
         {feedAt(SS3, 0), expireAt(60)},
         {kLeftShift, kAlt, kO, released(kO), released(kAlt), released(kLeftShift)}},
        {"a stalled sequence is dropped, not glued to the next key",
         {feedAt(CSI + "1;", 0), expireAt(60), feedAt("a", 70)},
         {kA, released(kA)}},
        {"a stalled sequence resolved by the next feed's clock",
         {feedAt(CSI + "1;", 0), feedAt("a", 70)},
         {kA, released(kA)}},
    };
    // The script goes straight to run() without the closing expire that decodeAll() adds. An
    // Escape still waiting therefore shows up as missing output, which is how the `ESC ESC` row
    // can expect one tap and not two.
    for (const TimedCase& c : cases) {
        EXPECT_EQ(hex(run(KeyboardProtocol::Legacy, c.steps)), hex(c.expected)) << c.name;
    }
}

TEST(TerminalInputDecoderTiming, DeadlineFollowsTheLastPendingByte) {
    // `expected` is in milliseconds like the steps, and nullopt means that the decoder has nothing
    // waiting on the clock.
    struct DeadlineCase {
        const char* name;
        std::vector<Step> steps;
        std::optional<std::uint64_t> expected;
    };
    // The deadline is the time of the last pending byte plus 50 ms. An ESC at 100 gives 150, and a
    // `[` at 140 moves it to 190, so a slow sequence survives as long as no single gap reaches the
    // timeout. Half a UTF-8 character sets no deadline: unlike an Escape, it has no second meaning
    // that silence could settle.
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
        // The decoder is created here, and not inside run(), because its deadline is asked for
        // after the steps have finished.
        TerminalInputDecoder decoder(KeyboardProtocol::Legacy);
        run(decoder, c.steps);
        // Milliseconds become microseconds here, 150 turning into 150000, while nullopt passes
        // through unchanged. Mapping "no deadline" to 0 would confuse it with a deadline at time
        // zero.
        EXPECT_EQ(decoder.deadline(), c.expected ? std::optional(*c.expected * 1000) : std::nullopt)
            << c.name;
    }
}

// Terminals may hand a sequence over in two reads; every cut must decode like the whole.
TEST(TerminalInputDecoderBothModes, SequencesSplitAtEveryPoint) {
    // There is no name field; the failure message identifies the row by the hex of its input and
    // the position of the cut.
    struct SplitCase {
        KeyboardProtocol protocol;
        std::string input;
        Bytes expected;
    };
    // Rows that join several sequences are cut between them as well as inside them, so these also
    // check that held keys survive from one read to the next. The emoji is cut inside its four
    // bytes.
    const SplitCase cases[] = {
        {KeyboardProtocol::Legacy, CSI + "1;2P", {kLeftShift, kF1, released(kF1), released(kLeftShift)}},
        {KeyboardProtocol::Legacy, CSI + "[A", {kF1, released(kF1)}},
        {KeyboardProtocol::Legacy, SS3 + "P", {kF1, released(kF1)}},
        {KeyboardProtocol::Legacy,
         CSI + "7$",
         {kLeftShift, E0, kHome, E0, released(kHome), released(kLeftShift)}},
        {KeyboardProtocol::Legacy,
         "\xf0\x9f\x98\x80"
         "a",
         {kA, released(kA)}},
        {KeyboardProtocol::Legacy, ESC + "x", {kAlt, kX, released(kX), released(kAlt)}},
        {KeyboardProtocol::Kitty,
         CSI + "57442u" + CSI + "99;5u" + CSI + "99;5:3u" + CSI + "57442;5:3u",
         {kCtrl, kC, released(kC), released(kCtrl)}},
        {KeyboardProtocol::Kitty, CSI + "1;1:1R" + CSI + "1;1:3R", {kF3, released(kF3)}},
        {KeyboardProtocol::Kitty,
         CSI + "57361u" + CSI + "57361;1:3u",
         {E0, kLeftShift, E0, kPrintScreen, E0, released(kPrintScreen), E0, released(kLeftShift)}},
    };
    for (const SplitCase& c : cases) {
        // Starts at 1 and stops before the end, so neither half is empty. `CSI 1;2P` is six bytes
        // and gets five cuts.
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            // The second half comes 1 ms later, well inside the 50 ms timeout. A longer gap would
            // turn the cut just after ESC into a lone Escape and change the expected result. The
            // expire at the end exposes anything wrongly left pending.
            const Bytes got = run(c.protocol, {feedAt(c.input.substr(0, cut), 0),
                                               feedAt(c.input.substr(cut), 1), expireAt(1000)});
            EXPECT_EQ(hex(got), hex(c.expected))
                << hex(Bytes(c.input.begin(), c.input.end())) << " cut at " << cut;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// kitty flags 11: presses, repeats and releases are separate events.

struct KittyCase {
    const char* name;
    // Steps and not a single string, because the releaseAll cases need a second step after the
    // feed.
    std::vector<Step> steps;
    Bytes expected;
};

// Unlike decodeAll(), this adds no closing expire. A row sees just what its own steps produced,
// and since the sequences are complete, nothing in them waits for the clock.
void expectKitty(const std::vector<KittyCase>& cases) {
    for (const KittyCase& c : cases) {
        EXPECT_EQ(hex(run(KeyboardProtocol::Kitty, c.steps)), hex(c.expected)) << c.name;
    }
}

// For rows where timing plays no part: the whole exchange arrives in one read at time zero.
std::vector<Step> at0(const std::string& bytes) { return {feedAt(bytes, 0)}; }

TEST(TerminalInputDecoderKitty, PressRepeatRelease) {
    // An event is `code;modifiers:type`, where type 1 is a press, 2 a repeat and 3 a release, and
    // a missing type means a press. A repeat sends the make again with no break between, as a PC
    // keyboard does. A release whose press was never seen produces nothing, so the stream never
    // holds a break without its make. In `1092::97` the third sub-field names the key by its US
    // position, which puts a Cyrillic letter on the A key. R is F3 unless it carries a cursor
    // report's numbers: `24;80R` and `2;1R` yield nothing.
    expectKitty({
        {"a press only", at0(CSI + "97u"), {kA}},
        {"a press and release", at0(CSI + "97u" + CSI + "97;1:3u"), {kA, released(kA)}},
        {"foot's explicit press", at0(CSI + "97;1:1u" + CSI + "97;1:3u"), {kA, released(kA)}},
        {"repeats resend the make",
         at0(CSI + "97u" + CSI + "97;1:2u" + CSI + "97;1:2u" + CSI + "97;1:3u"),
         {kA, kA, kA, released(kA)}},
        {"release of a key held before we started", at0(CSI + "13;1:3u"), {}},
        {"unknown event type", at0(CSI + "97;1:4u"), {}},
        {"Enter", at0(CSI + "13u" + CSI + "13;1:3u"), {kEnter, released(kEnter)}},
        {"Tab", at0(CSI + "9u" + CSI + "9;1:3u"), {kTab, released(kTab)}},
        {"Backspace", at0(CSI + "127u" + CSI + "127;1:3u"), {kBackspace, released(kBackspace)}},
        {"Escape", at0(CSI + "27u" + CSI + "27;1:3u"), {kEscape, released(kEscape)}},
        {"space", at0(CSI + "32u" + CSI + "32;1:3u"), {kSpace, released(kSpace)}},
        {"digit", at0(CSI + "49u" + CSI + "49;1:3u"), {k1, released(k1)}},
        {"punctuation", at0(CSI + "47u" + CSI + "47;1:3u"), {kSlash, released(kSlash)}},
        {"a shifted code names the same key", at0(CSI + "65;2u"), {kLeftShift, kA}},
        {"base-layout key wins", at0(CSI + "1092::97u" + CSI + "1092::97;1:3u"), {kA, released(kA)}},
        {"F1 kitty", at0(CSI + "P" + CSI + "1;1:3P"), {kF1, released(kF1)}},
        {"F1 foot", at0(CSI + "1;1:1P" + CSI + "1;1:3P"), {kF1, released(kF1)}},
        {"F2", at0(CSI + "Q" + CSI + "1;1:3Q"), {kF2, released(kF2)}},
        {"F4", at0(CSI + "S" + CSI + "1;1:3S"), {kF4, released(kF4)}},
        {"F1 tilde", at0(CSI + "11~" + CSI + "11;1:3~"), {kF1, released(kF1)}},
        {"F5", at0(CSI + "15~" + CSI + "15;1:3~"), {kF5, released(kF5)}},
        {"F12", at0(CSI + "24~" + CSI + "24;1:3~"), {kF12, released(kF12)}},
        {"F3 as CSI R", at0(CSI + "R" + CSI + "1;1:3R"), {kF3, released(kF3)}},
        {"F3 as CSI 1;m:e R",
         at0(CSI + "1;1:1R" + CSI + "1;1:2R" + CSI + "1;1:3R"),
         {kF3, kF3, released(kF3)}},
        {"F3 as CSI 13~", at0(CSI + "13~" + CSI + "13;1:3~"), {kF3, released(kF3)}},
        {"cursor report is not F3", at0(CSI + "24;80R" + CSI + "2;1R"), {}},
        {"Up", at0(CSI + "A" + CSI + "1;1:3A"), {E0, kUp, E0, released(kUp)}},
        {"Left repeat",
         at0(CSI + "D" + CSI + "1;1:2D" + CSI + "1;1:3D"),
         {E0, kLeft, E0, kLeft, E0, released(kLeft)}},
        {"Home", at0(CSI + "H" + CSI + "1;1:3H"), {E0, kHome, E0, released(kHome)}},
        {"End", at0(CSI + "F" + CSI + "1;1:3F"), {E0, kEnd, E0, released(kEnd)}},
        {"Insert", at0(CSI + "2~" + CSI + "2;1:3~"), {E0, kInsert, E0, released(kInsert)}},
        {"Delete", at0(CSI + "3~" + CSI + "3;1:3~"), {E0, kDelete, E0, released(kDelete)}},
        {"PgDn", at0(CSI + "6~" + CSI + "6;1:3~"), {E0, kPageDown, E0, released(kPageDown)}},
        {"Home 7~", at0(CSI + "7~" + CSI + "7;1:3~"), {E0, kHome, E0, released(kHome)}},
        {"End 8~", at0(CSI + "8~" + CSI + "8;1:3~"), {E0, kEnd, E0, released(kEnd)}},
    });
}

TEST(TerminalInputDecoderKitty, KeypadAndLockKeys) {
    // `code` is the number alone; the loop below builds both the press and the release from it.
    struct One {
        const char* name;
        int code;
        Bytes expected;  // press then release
    };
    // The keypad's navigation codes share scan codes with its digits: KP_LEFT is keypad 4 and
    // KP_HOME keypad 7, because on a PC they are the same keys and Num Lock decides what they
    // type. Code 60 is the 102nd key here, while the legacy table turns the text `<` into
    // Shift+comma: a kitty event names a key, a text byte just a character. The rows that expect
    // nothing are keys with no PC scan code, and neither their press nor their release may leak a
    // byte.
    const One keys[] = {
        {"KP_0", 57399, {kKeypad0, released(kKeypad0)}},
        {"KP_1", 57400, {kKeypad1, released(kKeypad1)}},
        {"KP_5", 57404, {kKeypad5, released(kKeypad5)}},
        {"KP_9", 57408, {kKeypad9, released(kKeypad9)}},
        {"KP_DECIMAL", 57409, {kKeypadPeriod, released(kKeypadPeriod)}},
        {"KP_DIVIDE", 57410, {E0, kKeypadSlash, E0, released(kKeypadSlash)}},
        {"KP_MULTIPLY", 57411, {kKeypadStar, released(kKeypadStar)}},
        {"KP_SUBTRACT", 57412, {kKeypadMinus, released(kKeypadMinus)}},
        {"KP_ADD", 57413, {kKeypadPlus, released(kKeypadPlus)}},
        {"KP_ENTER", 57414, {E0, kKeypadEnter, E0, released(kKeypadEnter)}},
        {"KP_LEFT", 57417, {kKeypad4, released(kKeypad4)}},
        {"KP_UP", 57419, {kKeypad8, released(kKeypad8)}},
        {"KP_PAGE_DOWN", 57422, {kKeypad3, released(kKeypad3)}},
        {"KP_HOME", 57423, {kKeypad7, released(kKeypad7)}},
        {"KP_DELETE", 57426, {kKeypadPeriod, released(kKeypadPeriod)}},
        {"KP_BEGIN", 57427, {kKeypad5, released(kKeypad5)}},
        {"CAPS_LOCK", 57358, {kCapsLock, released(kCapsLock)}},
        {"SCROLL_LOCK", 57359, {kScrollLock, released(kScrollLock)}},
        {"NUM_LOCK", 57360, {kNumLock, released(kNumLock)}},
        {"LEFT_SHIFT", 57441, {kLeftShift, released(kLeftShift)}},
        {"RIGHT_SHIFT", 57447, {kRightShift, released(kRightShift)}},
        {"LEFT_CONTROL", 57442, {kCtrl, released(kCtrl)}},
        {"RIGHT_CONTROL", 57448, {E0, kRightCtrl, E0, released(kRightCtrl)}},
        {"LEFT_ALT", 57443, {kAlt, released(kAlt)}},
        {"RIGHT_ALT", 57449, {E0, kRightAlt, E0, released(kRightAlt)}},
        {"LEFT_SUPER: left Windows", 57444, {E0, kLeftWindows, E0, released(kLeftWindows)}},
        {"RIGHT_SUPER: right Windows", 57450, {E0, kRightWindows, E0, released(kRightWindows)}},
        {"MENU", 57363, {E0, kMenu, E0, released(kMenu)}},
        {"ISO_LEVEL3_SHIFT: AltGr is Right Alt", 57453, {E0, kRightAlt, E0, released(kRightAlt)}},
        {"'<' is the 102nd key", 60, {k102nd, released(k102nd)}},
        {"RIGHT_META", 57452, {}},
        {"HYPER", 57445, {}},
        {"media play", 57428, {}},
        {"F13", 57376, {}},
        {"F35", 57398, {}},
    };
    for (const One& k : keys) {
        const std::string code = std::to_string(k.code);
        // The press leaves the modifier field out and the release needs it to carry the event
        // type: for 57399 that is `57399u` and then `57399;1:3u`. Modifier value 1 means that no
        // bit is set.
        EXPECT_EQ(hex(run(KeyboardProtocol::Kitty, at0(CSI + code + "u" + CSI + code + ";1:3u"))),
                  hex(k.expected))
            << k.name;
    }
}

TEST(TerminalInputDecoderKitty, ModifiersFollowTheEventsModifierField) {
    // Before a key's own code goes out, the held modifiers are brought in line with the event's
    // field: missing ones are pressed, surplus ones released. `97;2u` with nothing held gives
    // Shift and then A, and a following `97;1:3u` lifts Shift before A. A modifier pressed this
    // way stands in for a key whose press was not seen. It goes up with either Shift's release,
    // until a real Shift press takes it over; after that the other Shift's release is ignored.
    // Lock bits (65 - 1 = 64, 129 - 1 = 128) and the super bit (9 - 1 = 8) press nothing.
    expectKitty({
        {"kitty's first Shift press carries its own bit",
         at0(CSI + "57441;2u" + CSI + "57441;2:3u"),
         {kLeftShift, released(kLeftShift)}},
        {"later Shift presses do not",
         at0(CSI + "57441u" + CSI + "57441;2:3u"),
         {kLeftShift, released(kLeftShift)}},
        {"foot's Shift", at0(CSI + "57441;1:1u" + CSI + "57441;2:3u"), {kLeftShift, released(kLeftShift)}},
        {"Ctrl+C as kitty sends it",
         at0(CSI + "57442u" + CSI + "99;5u" + CSI + "99;5:3u" + CSI + "57442;5:3u"),
         {kCtrl, kC, released(kC), released(kCtrl)}},
        {"Shift held before focus: pressed first", at0(CSI + "97;2u"), {kLeftShift, kA}},
        {"... and released when an event says so",
         at0(CSI + "97;2u" + CSI + "97;1:3u"),
         {kLeftShift, kA, released(kLeftShift), released(kA)}},
        {"Ctrl learned from a function key",
         at0(CSI + "15;5~" + CSI + "15;1:3~"),
         {kCtrl, kF5, released(kCtrl), released(kF5)}},
        {"Alt and Shift learned at once", at0(CSI + "1;4A"), {kLeftShift, kAlt, E0, kUp}},
        {"a stand-in goes up with the real key's release",
         at0(CSI + "97;2u" + CSI + "97;2:3u" + CSI + "57447;1:3u"),
         {kLeftShift, kA, released(kA), released(kLeftShift)}},
        {"a stand-in becomes the real key",
         at0(CSI + "97;2u" + CSI + "57441;2u" + CSI + "57441;2:3u"),
         {kLeftShift, kA, kLeftShift, released(kLeftShift)}},
        {"a real key is not taken by another Shift's stray release",
         at0(CSI + "97;2u" + CSI + "57441;2u" + CSI + "57447;2:3u"),
         {kLeftShift, kA, kLeftShift}},
        {"another modifier's bit on a modifier event", at0(CSI + "57442;2u"), {kLeftShift, kCtrl}},
        {"one Ctrl of two released: Ctrl stays",
         at0(CSI + "57442u" + CSI + "57448;5u" + CSI + "57442;5:3u" + CSI + "99;5u" + CSI + "57448;1:3u"),
         {kCtrl, E0, kRightCtrl, released(kCtrl), kC, E0, released(kRightCtrl)}},
        {"a lost Ctrl release is caught up", at0(CSI + "57442u" + CSI + "99u"), {kCtrl, released(kCtrl), kC}},
        {"lock bits are not modifiers", at0(CSI + "97;65u" + CSI + "98;129u"), {kA, kB}},
        {"super bit is ignored", at0(CSI + "97;9u"), {kA}},
        {"unknown keys do not touch the modifiers", at0(CSI + "57445;5u"), {}},
    });
}

TEST(TerminalInputDecoderKitty, PrintScreenAndPause) {
    // The release still carries modifier value 5, that is 4 for Ctrl plus 1: the field describes
    // the moment before the key went up. The decoder must not take that bit for a Ctrl that is
    // still held.
    const std::string ctrl = CSI + "57442u", ctrlUp = CSI + "57442;5:3u";
    // Print Screen has three forms, chosen by what is held. Alone it is wrapped in an extended
    // Shift that nobody pressed, with Ctrl or Shift held the wrapper is left out, and with Alt it
    // becomes the unprefixed SysRq code. The form is settled at the press and kept for repeats and
    // the release, even if Ctrl goes down or up meanwhile; choosing again would send breaks that
    // do not match the makes. Pause sends its breaks along with its makes, so its later repeat and
    // release events add nothing.
    expectKitty({
        {"PrtSc alone",
         at0(CSI + "57361u" + CSI + "57361;1:3u"),
         {E0, kLeftShift, E0, kPrintScreen, E0, released(kPrintScreen), E0, released(kLeftShift)}},
        {"PrtSc repeat",
         at0(CSI + "57361u" + CSI + "57361;1:2u" + CSI + "57361;1:3u"),
         {E0, kLeftShift, E0, kPrintScreen, E0, kLeftShift, E0, kPrintScreen, E0, released(kPrintScreen), E0,
          released(kLeftShift)}},
        {"PrtSc repeat keeps its form when Ctrl joins",
         at0(CSI + "57361u" + ctrl + CSI + "57361;5:2u" + CSI + "57361;5:3u"),
         {E0, kLeftShift, E0, kPrintScreen, kCtrl, E0, kLeftShift, E0, kPrintScreen, E0,
          released(kPrintScreen), E0, released(kLeftShift)}},
        {"PrtSc with Ctrl",
         at0(ctrl + CSI + "57361;5u" + CSI + "57361;5:3u" + ctrlUp),
         {kCtrl, E0, kPrintScreen, E0, released(kPrintScreen), released(kCtrl)}},
        {"PrtSc with Shift",
         at0(CSI + "57441u" + CSI + "57361;2u" + CSI + "57361;2:3u" + CSI + "57441;2:3u"),
         {kLeftShift, E0, kPrintScreen, E0, released(kPrintScreen), released(kLeftShift)}},
        {"Alt+PrtSc is SysRq",
         at0(CSI + "57443u" + CSI + "57361;3u" + CSI + "57361;3:3u" + CSI + "57443;3:3u"),
         {kAlt, kSysRq, released(kSysRq), released(kAlt)}},
        {"PrtSc release matches its press after Ctrl went up",
         at0(ctrl + CSI + "57361;5u" + ctrlUp + CSI + "57361;1:3u"),
         {kCtrl, E0, kPrintScreen, released(kCtrl), E0, released(kPrintScreen)}},
        {"Pause: everything at press",
         at0(CSI + "57362u" + CSI + "57362;1:3u"),
         {E1, kPauseFirst, kPauseSecond, E1, released(kPauseFirst), released(kPauseSecond)}},
        {"Pause does not repeat",
         at0(CSI + "57362u" + CSI + "57362;1:2u" + CSI + "57362;1:3u"),
         {E1, kPauseFirst, kPauseSecond, E1, released(kPauseFirst), released(kPauseSecond)}},
        {"Ctrl+Pause is Break",
         at0(ctrl + CSI + "57362;5u" + CSI + "57362;5:3u" + ctrlUp),
         {kCtrl, E0, kBreak, E0, released(kBreak), released(kCtrl)}},
    });
}

TEST(TerminalInputDecoderKitty, ReleaseAllLetsGoOfEverythingHeld) {
    // Ordinary keys go up before modifiers, so no key is ever seen without the modifiers it was
    // pressed with. In the second row `57361;7u` has 7 - 1 = 6, Alt and Ctrl, and Alt makes Print
    // Screen a SysRq, which is released in that same form. In the last row the text `A` needs
    // Shift and finds it already down, so the tap sends no Shift codes of its own and the held
    // Shift waits for releaseAll. A second call finds nothing left to release.
    expectKitty({
        {"keys, then modifiers",
         {feedAt(CSI + "57442u" + CSI + "57441;5u" + CSI + "97;6u" + CSI + "1;6A", 0), releaseAll()},
         {kCtrl, kLeftShift, kA, E0, kUp, released(kA), E0, released(kUp), released(kCtrl),
          released(kLeftShift)}},
        {"right-hand modifiers and Print Screen",
         {feedAt(CSI + "57449u" + CSI + "57448;3u" + CSI + "57361;7u", 0), releaseAll()},
         {E0, kRightAlt, E0, kRightCtrl, kSysRq, released(kSysRq), E0, released(kRightAlt), E0,
          released(kRightCtrl)}},
        {"twice releases once", {feedAt(CSI + "97u", 0), releaseAll(), releaseAll()}, {kA, released(kA)}},
        {"nothing held", {releaseAll()}, {}},
        {"released keys stay released",
         {feedAt(CSI + "97u" + CSI + "97;1:3u", 0), releaseAll()},
         {kA, released(kA)}},
        {"a legacy tap leaves a held Shift held",
         {feedAt(CSI + "57441u" + "A", 0), releaseAll()},
         {kLeftShift, kA, released(kA), released(kLeftShift)}},
    });
    // In legacy mode a tap brings its own modifiers and takes them away again: Shift goes up after
    // A and down afresh for F1, where 8 - 1 = 7 asks for all three. The releaseAll at the end must
    // add nothing.
    EXPECT_EQ(hex(run(KeyboardProtocol::Legacy, {feedAt("A" + CSI + "1;8P", 0), releaseAll()})),
              hex({kLeftShift, kA, released(kA), released(kLeftShift), kLeftShift, kCtrl, kAlt, kF1,
                   released(kF1), released(kAlt), released(kCtrl), released(kLeftShift)}))
        << "legacy taps leave nothing held";
}

// ---------------------------------------------------------------------------------------------------------
// Characters beyond ASCII (a Spanish layout's ñ, accented letters, dead-key results) reach the keyboard as
// typed characters, with their physical key's make where the terminal names it.

std::string typedLog(KeyboardProtocol protocol, const std::string& input) {
    // Keeps its own Recorder because run() returns the scan bytes alone, and a typed character is
    // not among them.
    TerminalInputDecoder decoder(protocol);
    Recorder out;
    decoder.feed(asBytes(input), 0, out);
    // One second in microseconds, the same quiet period that decodeAll() gives in milliseconds.
    decoder.expire(1'000'000, out);
    // The log lists events in the order they came. Scan bytes are two hex digits, a character is
    // its code point, a slash and the make code of its key (00 when no key is known), and an empty
    // log reads "(nothing)".
    return out.seen();
}

TEST(TerminalInputDecoderBothModes, CharactersBeyondAsciiAreTypedCharacters) {
    struct TypedCase {
        KeyboardProtocol protocol;
        const char* name;
        std::string input;
        std::string expected;
    };
    constexpr KeyboardProtocol L = KeyboardProtocol::Legacy, K = KeyboardProtocol::Kitty;
    // In `241::59` the character is 241 and the key is 59, the US semicolon, whose make is 27: the
    // log shows U+00F1/27, and the release is 27 with the top bit set, A7. `241u` names no key, so
    // it logs 00 and its release has nothing to send. The middle sub-field is the shifted
    // character, used when the Shift bit is set: `241:209:59;2u` types 209, but without the `;2`
    // it stays 241. With Ctrl, `113::97` switches from the physical A key, 1E, to the US key that
    // types q, 10.
    const TypedCase cases[] = {
        {L, "ñ as UTF-8 text", "\xc3\xb1", "U+00F1/00 "},
        {L, "Ñ", "\xc3\x91", "U+00D1/00 "},
        {L, "€: whether it buffers is the keyboard's business", "\xe2\x82\xac", "U+20AC/00 "},
        {L, "text between keys",
         "a\xc3\xa1"
         "b",
         "1E 9E U+00E1/00 30 B0 "},
        {L, "Alt changes nothing of what it types", ESC + "\xc3\xb1", "U+00F1/00 "},
        {L, "a C1 control is no character",
         "\xc2\x85"
         "a",
         "1E 9E "},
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
        {K, "another layout's ASCII is typed on its key; with Ctrl it is the US key that types it",
         CSI + "113::97u" + CSI + "113::97;5u", "U+0071/1E 1D 10 "},
        {K, "kitty's functional codes are not characters", CSI + "57445u" + CSI + "57376u", "(nothing)"},
        {K, "nor are surrogates or numbers beyond Unicode", CSI + "55296u" + CSI + "1114112u", "(nothing)"},
    };
    for (const TypedCase& c : cases) EXPECT_EQ(typedLog(c.protocol, c.input), c.expected) << c.name;
}

// ---------------------------------------------------------------------------------------------------------
// What the reader typed under kitty is what the magazine reads: the host's lock states, other layouts'
// characters, AltGr.

// What readKey gives after the kitty input went to a console's keyboard: characters as themselves,
// extended keys as "(0,72)".
std::string readUnderKitty(const std::string& input) {
    // The decoder writes through ConsoleKeys into the keyboard of a real console object, so this
    // covers the step from scan codes and characters to what a program reads. There is no expire
    // at the end, so an input must not stop in the middle of a sequence.
    console::testing::ConsoleUnderTest t;
    TerminalInputDecoder decoder(KeyboardProtocol::Kitty);
    host::ConsoleKeys keys(t.keyboard());
    decoder.feed(asBytes(input), 0, keys);
    std::string read;
    // Reads until the keyboard gives an empty key. A one-byte key is taken as a character;
    // otherwise the second byte is the extended code, so keypad 8 with Num Lock off comes out as
    // "(0,72)".
    for (console::KeyString key = t.keyboard().readKey(); !key.empty(); key = t.keyboard().readKey())
        read += key.length == 1 ? std::string(1, static_cast<char>(key.bytes[0]))
                                : "(0," + std::to_string(key.bytes[1]) + ")";
    return read;
}

std::string pressAndRelease(const std::string& key, const std::string& mods = "1") {
    // `key` may carry sub-fields and `mods` is the bare number, because the event type is appended
    // here: "97:65" with "66" becomes `97:65;66u` followed by `97:65;66:3u`.
    return CSI + key + ";" + mods + "u" + CSI + key + ";" + mods + ":3u";
}

TEST(TerminalInputDecoderKitty, TheHostsCapsLockAndNumLockAreThePcs) {
    struct ReadCase {
        const char* name;
        std::string input;
        std::string read;
    };
    // The lock states travel as bits of the modifier field: 129 is 1 + 128 for Num Lock, 65 is 1 +
    // 64 for Caps Lock, and 66 adds Shift to the latter, which cancels it for letters and reads
    // "a". The keyboard follows the state each event reports, not a count of presses. Caps Lock's
    // own press here still reports 1; the 65 on the following key is what makes it "A".
    const ReadCase cases[] = {
        {"keypad 8 with Num Lock on", pressAndRelease("57407", "129"), "8"},
        {"a with Caps Lock on", pressAndRelease("97", "65"), "A"},
        {"Shift+a with Caps Lock on", CSI + "57441;2u" + pressAndRelease("97:65", "66"), "a"},
        {"Num Lock pressed once turns the host's off, and the PC's with it",
         pressAndRelease("57360") + pressAndRelease("57407"), "(0,72)"},
        {"and on", pressAndRelease("57360", "129") + pressAndRelease("57407", "129"), "8"},
        {"Caps Lock pressed: the report that comes with the next key decides",
         pressAndRelease("57358") + pressAndRelease("97", "65"), "A"},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(readUnderKitty(c.input), c.read) << c.name;
}

TEST(TerminalInputDecoderKitty, AnotherLayoutsKeyTypesWhatTheReaderTypedOnThePhysicalKey) {
    struct LayoutCase {
        const char* name;
        std::string input;
        std::string log;   // what the keyboard is handed
        std::string read;  // what the magazine reads
    };
    // `43::93` is a plus sign on the US `]` key, so the character goes out with make 1B and the
    // key's release is 9B. When layout and US key agree, as in `50::50`, plain scan codes are
    // enough and no character is sent. Caps Lock is already worked into the character: the French
    // a with 65 is handed over as U+0041. With Ctrl the letter counts and not the position:
    // `97::113;5u` presses the US A key, 1E, and reads as 0x01, where the physical position would
    // have given Ctrl+Q.
    const LayoutCase cases[] = {
        {"German '+', right of P", pressAndRelease("43::93"), "U+002B/1B 9B ", "+"},
        {"German '*', its Shift", CSI + "57441;2u" + pressAndRelease("43:42:93", "2") + CSI + "57441;2:3u",
         "2A U+002A/1B 9B AA ", "*"},
        {"French '&' on 1", pressAndRelease("38::49"), "U+0026/02 82 ", "&"},
        {"French '\"' on 3", pressAndRelease("34::51"), "U+0022/04 84 ", "\""},
        {"French 'a' on Q, with Caps Lock", pressAndRelease("97::113", "65"), "U+0041/10 90 ", "A"},
        {"a key the US layout agrees on is the PC's own", pressAndRelease("50::50"), "03 83 ", "2"},
        {"'<' on the 102nd key", pressAndRelease("60"), "U+003C/56 D6 ", "<"},
        {"Spanish AltGr+2: '@' inside Right Alt's make and break",
         CSI + "57453u" + pressAndRelease("64::50") + CSI + "57453;1:3u", "E0 38 U+0040/03 83 E0 B8 ", "@"},
        {"Ctrl with it is the US key's Ctrl: Ctrl+A on a French A",
         CSI + "57442;5u" + pressAndRelease("97::113", "5"), "1D 1E 9E ", "\x01"},
    };
    // The input is decoded twice from a fresh start. The log shows what the keyboard was handed
    // and the read shows what it made of it, so a failure tells which side changed.
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(typedLog(KeyboardProtocol::Kitty, c.input), c.log) << c.name;
        EXPECT_EQ(readUnderKitty(c.input), c.read) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Random input: the scan-code stream must stay one a keyboard controller could send, nothing may stay held
// after releaseAll, and the decoder must still decode a key afterwards.

// Follows a scan-code stream the way the console's keyboard handler would, flagging impossible bytes.
struct StreamChecker {
    // Plain codes use the lower 128 entries and E0 codes the upper 128. Without the split, keypad
    // 8 and the extended Up, which share a code, would count as one key.
    bool held[256] = {};
    // Holds the first problem found; check() stops there, since what follows a misread byte means
    // little.
    std::string error;

    // Walks the stream once, tracking which keys are down. It is meant for a complete recording: a
    // prefix at the very end counts as an error, so a stream cut into pieces could fail although
    // it is sound.
    void check(const Bytes& bytes) {
        for (std::size_t i = 0; i < bytes.size() && error.empty(); ++i) {
            std::uint8_t b = bytes[i];
            // The one E1 sequence accepted is the full Pause burst. Its codes are not entered in
            // `held`, because the burst contains its own breaks.
            if (b == kPrefixE1) {
                const Bytes pause = {E1, kPauseFirst,           kPauseSecond,
                                     E1, released(kPauseFirst), released(kPauseSecond)};
                // The length is compared first, because std::equal would otherwise read past the
                // end of a truncated burst.
                if (bytes.size() - i < pause.size() ||
                    !std::equal(pause.begin(), pause.end(), bytes.begin() + i))
                    error = "broken Pause at " + std::to_string(i);
                // Moves five bytes on; the loop's own increment covers the sixth.
                i += pause.size() - 1;
                continue;
            }
            std::size_t ext = 0;
            if (b == kPrefixE0) {
                // Steps from the prefix to the code it belongs to. The checks further down then
                // treat that code like a plain one, apart from its index.
                if (++i == bytes.size()) {
                    error = "E0 at the end";
                    break;
                }
                b = bytes[i];
                // The release bit doubles as the offset of the upper half. This works because
                // keyOf() leaves that bit out of the code it returns.
                ext = kRelease;
            }
            const std::size_t index = ext | keyOf(b);
            // Catches a zero code, with or without the release bit, and a prefix directly after
            // E0. A plain E0 or E1 cannot reach this point, as both are handled above.
            if (keyOf(b) == 0 || b == kPrefixE0 || b == kPrefixE1) error = "bad code at " + std::to_string(i);
            if (isRelease(b)) {
                // A break must answer an earlier make of the same key with the same prefix, so E0
                // before one and not the other is reported too.
                if (!held[index]) error = "break without make at " + std::to_string(i);
                held[index] = false;
            } else {
                // A make for a key that is already down is accepted, because key repeat sends
                // exactly that.
                held[index] = true;
            }
        }
    }
    // Meaningful only if check() finished without an error, since `held` is not updated beyond the
    // byte where it stopped.
    bool anyHeld() const {
        for (bool h : held)
            if (h) return true;
        return false;
    }
};

TEST(TerminalInputDecoderBothModes, RandomInputKeepsTheStreamSound) {
    // Fragments chosen to join into sequences that are valid, nearly valid or cut short, which
    // purely random bytes would seldom form. "\xc3" and "\xa9" make a character together but are
    // broken apart, and "\xf0" opens a four-byte character that is seldom finished.
    const std::string pieces[] = {
        ESC,     CSI,  SS3, "[", "~",  ";",   ":",    "1",    "57441", "57442", "57361",
        "57362", "97", "R", "u", "P",  "$",   "?",    "\xc3", "\xa9",  "\xf0",  "\x03",
        "a",     "A",  "2", "3", "5;", "1:3", ";2:2", "[A",   "13",    "9",     "\x7f",
    };
    for (KeyboardProtocol protocol : {KeyboardProtocol::Legacy, KeyboardProtocol::Kitty}) {
        // A fixed seed, set anew for each protocol, gives both the same input and makes a failure
        // repeatable. The draws use % and not a standard distribution, whose results may differ
        // between library implementations.
        std::mt19937 rng(1234);
        // One decoder lives through all the rounds, so leftovers of a chunk meet the next one,
        // just as they would over a long session.
        TerminalInputDecoder decoder(protocol);
        Recorder out;
        StreamChecker checker;
        std::uint64_t now = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string chunk;
            const int parts = static_cast<int>(rng() % 6) + 1;
            for (int i = 0; i < parts; ++i) {
                // About one part in four is a raw byte with any value from 0 to 255, NUL and
                // invalid UTF-8 included.
                if (rng() % 4 == 0) {
                    chunk += static_cast<char>(rng() % 256);
                } else {
                    chunk += pieces[rng() % std::size(pieces)];
                }
            }
            // Advances 0 to 39 ms, less than the 50 ms timeout, so a sequence left open by one
            // chunk can be continued by the next.
            now += (rng() % 40) * 1000;
            decoder.feed(asBytes(chunk), now, out);
            // Looks up to 79 ms ahead, far enough to pass the timeout at times. `now` itself does
            // not move, so the next feed may carry an earlier time than this call, and the decoder
            // has to cope with that.
            if (rng() % 8 == 0) decoder.expire(now + (rng() % 80) * 1000, out);
            // Happens about 40 times in 20000 rounds, often with a sequence still half read, so
            // releasing is tried in the middle of things and not just at the end.
            if (rng() % 500 == 0) decoder.releaseAll(out);
        }
        // The order matters: pending bytes are resolved first, and then releaseAll lets go of
        // whatever is still down. The other way round, output from the late resolution would
        // follow the final releases.
        decoder.expire(now + 1'000'000, out);
        decoder.releaseAll(out);
        // The whole recording is checked at once, because a break may answer a make from many
        // rounds earlier.
        checker.check(out.bytes);
        EXPECT_EQ(checker.error, "") << (protocol == KeyboardProtocol::Kitty ? "kitty" : "legacy");
        EXPECT_FALSE(checker.anyHeld()) << (protocol == KeyboardProtocol::Kitty ? "kitty" : "legacy");

        // A fresh log, so the comparison sees this one key and none of the random stream before
        // it.
        Recorder after;
        // Both forms must give the same two bytes. A modifier still thought to be down, or a
        // sequence still being skipped, would add or lose bytes here. Half a UTF-8 character has
        // no deadline and may still be waiting, and the key must come through regardless.
        const std::string key = protocol == KeyboardProtocol::Kitty ? CSI + "97u" + CSI + "97;1:3u" : "a";
        decoder.feed(asBytes(key), now + 2'000'000, after);
        EXPECT_EQ(hex(after.bytes), hex({kA, released(kA)}));
    }
}

}  // namespace
}  // namespace brumeda::terminal
