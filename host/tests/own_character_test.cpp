// The one rule for which host character a press buffers as typed, as every back end asks it.
#include "host/own_character.hpp"

#include <gtest/gtest.h>

#include "host/tests/key_log.hpp"

namespace brumeda::host {
namespace {

// The rows come in near pairs that differ by one input. '+' on the US '=' key gives '+', but with
// Shift the answer is 0, because that key with Shift already types '+' on a US layout.
TEST(OwnCharacter, WhatAPressBuffersAsTyped) {
    struct Case {
        const char* name;
        Key key;
        char32_t character;
        bool shift;
        // A chord turns the AZERTY 'a' on the US Q from 'a' into 0, so the key counts rather than
        // the letter. 'ñ' stays 'ñ' under the same flag, as no US key could stand for it.
        bool chord;
        // Either the character itself or 0 when nothing is buffered as typed. kTypesNothing comes
        // back as itself when a key is given and as 0 with kNoKey.
        char32_t typed;
    };
    const Case cases[] = {
        {"a letter the US layout lacks", plain(scan::kSemicolon), U'ñ', false, false, U'ñ'},
        {"with Ctrl too: no US key types it", plain(scan::kSemicolon), U'ñ', false, true, U'ñ'},
        {"without a key", kNoKey, U'é', false, false, U'é'},
        {"the euro with AltGr on E", plain(scan::kE), U'€', false, false, U'€'},
        {"another layout's '+' on the US '='", plain(scan::kEquals), '+', false, false, '+'},
        {"but Shift+'=' is the US '+'", plain(scan::kEquals), '+', true, false, 0},
        {"the US character on its key", plain(scan::kEquals), '=', false, false, 0},
        {"a letter in the case Caps Lock chose", plain(scan::kA), 'A', false, false, 0},
        {"a shifted digit", plain(scan::k1), '!', true, false, 0},
        {"an AZERTY 'a' on the US Q", plain(scan::kQ), 'a', false, false, 'a'},
        {"the same with Ctrl is Ctrl+Q's key", plain(scan::kQ), 'a', false, true, 0},
        {"'<' on the 102nd key", plain(scan::k102nd), '<', false, false, '<'},
        {"printable ASCII with no key: pasted", kNoKey, 'a', false, false, 'a'},
        {"the keypad's '*' types by the PC's Num Lock", plain(scan::kKeypadStar), '*', false, false, 0},
        {"the keypad's '7'", plain(scan::kKeypad7), '7', false, false, 0},
        {"the keypad's '.'", plain(scan::kKeypadPeriod), '.', false, false, 0},
        {"a grey key types nothing but itself", grey(scan::kKeypadSlash), '/', false, false, 0},
        {"Ctrl+Backspace's DEL", plain(scan::kBackspace), 0x7F, false, true, 0},
        {"DEL without a key", kNoKey, 0x7F, false, false, 0},
        {"Ctrl+['s ESC", plain(scan::kLeftBracket), 0x1B, false, true, 0},
        {"Ctrl+A's 01", plain(scan::kA), 0x01, false, true, 0},
        {"Backspace's BS", plain(scan::kBackspace), 0x08, false, false, 0},
        {"a C1 control", kNoKey, 0x85, false, false, 0},
        {"a kitty functional key's number", kNoKey, 0xE000 + 42, false, false, 0},
        {"a lone surrogate", kNoKey, 0xD800, false, false, 0},
        {"beyond Unicode", kNoKey, 0x110000, false, false, 0},
        {"a dead key on its key: its make, nothing buffered", plain(scan::kApostrophe), kTypesNothing, false,
         false, kTypesNothing},
        {"a dead key with no key is nothing", kNoKey, kTypesNothing, false, false, 0},
        {"no character", plain(scan::kA), 0, false, false, 0},
    };
    // Both sides are cast to unsigned so that they compare and print as plain numbers, and the
    // name tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<unsigned>(ownCharacter(c.key, c.character, c.shift, c.chord)),
                  static_cast<unsigned>(c.typed))
            << c.name;
}

// Left Ctrl alone is a chord, yet left Ctrl with Right Alt is not, since Windows reports AltGr as
// that pair. A check for Ctrl alone would turn AltGr characters into commands there.
TEST(OwnCharacter, AltGrTypesAndCtrlOrAltAloneMakeAChord) {
    struct Case {
        const char* name;
        // The list does not own its keys. Their arrays live as long as the cases array, so the
        // loop below can read them.
        std::initializer_list<Key> held;
        bool chord;
    };
    const Case cases[] = {
        {"nothing held", {}, false},
        {"Shift", {plain(scan::kLeftShift)}, false},
        {"left Ctrl", {plain(scan::kCtrl)}, true},
        {"right Ctrl", {grey(scan::kRightCtrl)}, true},
        {"left Alt", {plain(scan::kAlt)}, true},
        {"Right Alt is AltGr", {grey(scan::kRightAlt)}, false},
        {"Windows' AltGr: left Ctrl with Right Alt", {plain(scan::kCtrl), grey(scan::kRightAlt)}, false},
        {"Ctrl with Alt types as AltGr", {plain(scan::kCtrl), plain(scan::kAlt)}, false},
    };
    for (const Case& c : cases) {
        // A new synthesiser for each row, so a key left down by one row cannot count as held in
        // the next.
        ScanCodeSynthesiser keys;
        // down() needs a log to write to, but the answer depends only on which keys are held, so
        // its content is not checked.
        testing::KeyLog ignored;
        // No key is released, so the whole list is held together when the question is asked.
        for (Key key : c.held) keys.down(key, ignored);
        EXPECT_EQ(commandChordHeld(keys), c.chord) << c.name;
    }
}

}  // namespace
}  // namespace brumeda::host
