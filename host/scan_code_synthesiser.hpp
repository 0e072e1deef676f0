// Plays the PC keyboard controller for every back end: the set-1 bytes of each press, repeat and release
// (E0 before the grey keys, Print Screen in the form its modifiers choose, Pause's six bytes at its press),
// and which keys are held, so no break goes out without its make and a lost keyboard releases them all.
// Two kinds of host feed it: terminals, whose reports say which modifiers are down and may never report a
// release (event, tap), and hosts that report every press and release of every key themselves, modifiers
// included (down, up: the browser, the Windows console). Fixed storage only; it never allocates.
#pragma once

#include <bitset>
#include <cstdint>

#include "host/key_sink.hpp"
#include "host/pc_key.hpp"

namespace brumeda::host {

class ScanCodeSynthesiser {
public:
    // A terminal's event with press, repeat and release, and the modifiers (modifier:: bits) it says are
    // down: missing modifiers are pressed first and stale ones released. With `typed`, the key's presses
    // type that character (the key may then be unknown: kNoKey).
    void event(Key key, std::uint8_t mods, KeyEvent event, KeySink& out, char32_t typed = 0);
    // A key whose release nothing will report: pressed with `mods` and released at once. Modifiers already
    // held stay held; the ones pressed for it are released after it, in reverse.
    void tap(Key key, std::uint8_t mods, KeySink& out, char32_t typed = 0);

    // A host that reports every key: a press, or, for a key already held, its typematic repeat (Pause has
    // none). With `typed`, the press types that character instead of what the PC would make of the key.
    void down(Key key, KeySink& out, char32_t typed = 0);
    // Its release; nothing for a key not held (pressed before we started, or already let go), except
    // Print Screen: Windows keeps its press for itself and hands programs only the release, so a release
    // alone is its press and release, in the form the modifiers held now choose.
    void up(Key key, KeySink& out);

    // Releases every key believed held, the other keys first and the modifiers after them, as fingers
    // leave a chord (the keyboard lost, the screen out of sight, a stop).
    void releaseAll(KeySink& out);

    // Pause is never held: it has no break.
    bool isHeld(Key key) const;
    // Whether either key of a modifier family (modifier:: bit) is held.
    bool familyHeld(std::uint8_t family) const;

private:
    // Print Screen sends different bytes depending on the modifiers at press; the release must match.
    enum class PrintForm : std::uint8_t { None, Full, Short, SysRq };

    void press(Key key, KeySink& out, char32_t typed = 0);
    void release(Key key, KeySink& out);
    void resync(std::uint8_t mods, std::uint8_t ownFamily, KeySink& out);
    void releaseFamily(std::uint8_t family, KeySink& out);

    // Index: make code, plus 0x80 for E0 keys.
    std::bitset<256> held_;
    // Modifier families pressed on the terminal's word alone (its event said held before we saw the key).
    std::uint8_t syntheticMods_ = 0;
    PrintForm printForm_ = PrintForm::None;
    // A host that reports every key repeats Pause's down while it is held: only the first one counts.
    bool pauseDown_ = false;
};

}  // namespace brumeda::host
