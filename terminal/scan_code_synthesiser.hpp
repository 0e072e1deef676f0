// Plays the PC keyboard controller for keys the terminal reported: the set-1 bytes of each press, repeat
// and release, the modifiers a report says are down, the odd forms of Print Screen and Pause, and which
// keys are held, so no break goes out without its make. Fixed storage only; it never allocates.
#pragma once

#include <bitset>
#include <cstdint>

#include "terminal/pc_key.hpp"

namespace brumeda::terminal {

class ScanCodeSink {
public:
    virtual ~ScanCodeSink() = default;
    virtual void scanByte(std::uint8_t byte) = 0;
    // A press that typed a character the US layout has no key for (ñ, á, €): the physical key's make code
    // when it is known (its break follows later through scanByte, as any key's), or 0.
    virtual void typedCharacter(char32_t codePoint, scan::Code make) = 0;
};

class ScanCodeSynthesiser {
public:
    // An event the terminal reports with press, repeat and release, and the modifiers (modifier:: bits) it
    // says are down: missing modifiers are pressed first and stale ones released. With `typed`, the key's
    // presses type that character (the key may then be unknown: kNoKey).
    void event(Key key, std::uint8_t mods, KeyEvent event, ScanCodeSink& out, char32_t typed = 0);
    // A key whose release nothing will report: pressed with `mods` and released at once. Modifiers already
    // held stay held; the ones pressed for it are released after it, in reverse.
    void tap(Key key, std::uint8_t mods, ScanCodeSink& out, char32_t typed = 0);
    // Releases every key and modifier believed held (at shutdown, or when the terminal loses focus).
    void releaseAll(ScanCodeSink& out);

    bool isHeld(Key key) const;

private:
    // Print Screen sends different bytes depending on the modifiers at press; the release must match.
    enum class PrintForm : std::uint8_t { None, Full, Short, SysRq };

    void press(Key key, ScanCodeSink& out, char32_t typed = 0);
    void release(Key key, ScanCodeSink& out);
    void resync(std::uint8_t mods, std::uint8_t ownFamily, ScanCodeSink& out);
    void releaseFamily(std::uint8_t family, ScanCodeSink& out);
    bool familyHeld(std::uint8_t family) const;

    // Index: make code, plus 0x80 for E0 keys.
    std::bitset<256> held_;
    // Modifier families pressed on the terminal's word alone (its event said held before we saw the key).
    std::uint8_t syntheticMods_ = 0;
    PrintForm printForm_ = PrintForm::None;
};

}  // namespace brumeda::terminal
