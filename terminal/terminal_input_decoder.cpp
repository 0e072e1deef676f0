#include "terminal/terminal_input_decoder.hpp"

#include <type_traits>

#include "host/own_character.hpp"
#include "terminal/key_forms.hpp"

namespace brumeda::terminal {

// Heap-owning members would make the keyboard thread allocate; keep every member plain storage.
static_assert(std::is_trivially_copyable_v<TerminalInputDecoder>);

// Hands the reader's tokens on to the decoder, with the sink of the call they came from.
class TerminalInputDecoder::Tokens final : public TokenSink {
public:
    Tokens(TerminalInputDecoder& decoder, KeySink& out) : decoder_(decoder), out_(out) {}
    void token(const Token& token) override { decoder_.token(token, out_); }

private:
    TerminalInputDecoder& decoder_;
    KeySink& out_;
};

void TerminalInputDecoder::feed(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros, KeySink& out) {
    Tokens tokens(*this, out);
    reader_.feed(bytes, nowMicros, tokens);
}

void TerminalInputDecoder::expire(std::uint64_t nowMicros, KeySink& out) {
    Tokens tokens(*this, out);
    reader_.expire(nowMicros, tokens);
}

void TerminalInputDecoder::token(const Token& token, KeySink& out) {
    switch (token.kind) {
        case Token::Kind::Byte:
            tapByte(static_cast<std::uint8_t>(token.value), token.alt ? modifier::kAlt : 0, out);
            return;
        case Token::Kind::Escape:
            synthesiser_.tap(plain(scan::kEscape), 0, out);
            return;
        case Token::Kind::Text:
            // A character typed on a layout with more letters than the US one, or a dead key's result: no
            // physical key is known, and no release will come. An Escape before it (Alt) changes nothing
            // of what it types.
            if (const char32_t typed = host::ownCharacter(kNoKey, token.value, false, false))
                synthesiser_.tap(kNoKey, 0, out, typed);
            return;
        case Token::Kind::Sequence:
            sequence(token, out);
            return;
    }
}

void TerminalInputDecoder::sequence(const Token& token, KeySink& out) {
    // A private marker or an intermediate byte: a reply to a query, a focus or mode report; no key.
    if (token.marker != 0 || token.intermediate != 0) return;
    if (linuxKeymap_ && linuxConsoleSequence(token, out)) return;
    const SequenceParams& p = token.params;
    const std::uint8_t final = token.final;

    if (token.introducer == Introducer::Ss3) {
        const KeyForm* form = findForm(Introducer::Ss3, final, kAnyNumber);
        if (!form) return;
        // Some xterm configurations put the modifier between SS3 and the final byte; take the last number.
        const std::uint32_t mods = p.fields == 0 ? 1 : p.get(p.fields - 1, 0, 1);
        deliver(form->key, form->impliedMods, mods, 1, true, out);
        return;
    }
    if (token.introducer == Introducer::LinuxFunction) {
        if (const KeyForm* form = findForm(Introducer::LinuxFunction, final, kBare))
            deliver(form->key, form->impliedMods, 1, 1, true, out);
        return;
    }

    if (final == 'u') {
        kittyKeyEvent(p, out);
        return;
    }
    if (final == '~' && p.get(0, 0, 0) == 27 &&
        p.has(2, 0)) {  // xterm modifyOtherKeys: CSI 27 ; mods ; char ~
        const std::uint32_t c = p.value[2][0];
        const std::uint32_t mods = p.get(1, 0, 1);
        if (host::beyondUsLayout(c))
            deliver(kNoKey, 0, mods, 1, true, out, static_cast<char32_t>(c));
        else
            deliver(kittyKey(c), usKeyFor(c).mods, mods, 1, true, out);
        return;
    }
    if (const std::optional<std::uint8_t> suffix = rxvtSuffixMods(final)) {
        if (p.fields != 1 || !p.has(0, 0)) return;
        if (const KeyForm* form = findForm(Introducer::Csi, '~', p.value[0][0]))
            deliver(form->key, static_cast<std::uint8_t>(*suffix | form->impliedMods), 1, 1, true, out);
        return;
    }

    const std::uint32_t mods = p.get(1, 0, 1);
    const std::uint32_t event = p.get(1, 1, 1);
    std::uint32_t number = kBare;
    if (final == '~') {
        if (!p.has(0, 0)) return;
        number = p.value[0][0];
    } else if (p.fields > 0) {
        // The letter forms carry `1` (or nothing) before the modifiers.
        if (p.fields > 2 || p.get(0, 0, 1) != 1) return;
        number = kLetterForm;
        // F3's form is also a cursor position report's (row;col R); only row 1 with a modifier field counts.
        // We never ask for the cursor position while keys arrive.
        if (final == 'R' && !(p.fields == 2 && p.has(1, 0))) return;
    }
    const KeyForm* form = findForm(Introducer::Csi, final, number);
    if (!form) return;  // keys a PC keyboard does not have
    deliver(form->key, form->impliedMods, mods, form->tap ? 1 : event, form->tap, out);
}

// kitty: CSI code[:shifted[:base]] ; mods[:event] u
void TerminalInputDecoder::kittyKeyEvent(const SequenceParams& p, KeySink& out) {
    if (!p.has(0, 0)) return;
    const std::uint32_t code = p.value[0][0];
    const std::uint32_t mods = p.get(1, 0, 1);
    const std::uint32_t event = p.get(1, 1, 1);
    if (host::beyondUsLayout(code)) {
        // A letter the US layout lacks: its physical key goes down and up as any key's, but what it types
        // is the character itself (with Shift, the shifted one the terminal reports alongside).
        const bool shifted =
            (modifiersOf(mods) & modifier::kShift) && p.has(0, 1) && host::beyondUsLayout(p.value[0][1]);
        // The physical key only when the base layout names a text key (modifiers never type).
        const Key physical = p.has(0, 2) ? usKeyFor(p.value[0][2]).key : kNoKey;
        deliver(physical, 0, mods, event, false, out, static_cast<char32_t>(shifted ? p.value[0][1] : code));
        return;
    }
    if (code == kKittyAltGr) altGr_ = event != 3;
    const std::uint8_t held = modifiersOf(mods);
    // The US key that types the character, and the key the reader pressed: the base-layout sub-field's,
    // where the terminal names a text key.
    const Key usKey = kittyKey(code);
    const Key physical = p.has(0, 2) ? usKeyFor(p.value[0][2]).key : kNoKey;
    const Key key = physical != kNoKey ? physical : usKey;
    const std::uint8_t implied = key == usKey ? usKeyFor(code).mods : 0;
    if (event == 3) {
        // Whichever of the two keys went down goes up.
        deliver(key, implied, mods, event, false, out);
        if (usKey != key) deliver(usKey, usKeyFor(code).mods, mods, event, false, out);
        return;
    }
    // Ctrl and Alt (not AltGr) with a character mean what they say on the US key that types it, whatever
    // key typed it on the reader's layout (Ctrl+A is 01 on an AZERTY keyboard too).
    if (host::isCommandChord(held & modifier::kCtrl, held & modifier::kAlt, altGr_)) {
        deliver(usKey, usKeyFor(code).mods, mods, event, false, out);
        return;
    }
    // Otherwise the key types what the reader typed (the shifted character with Shift, Caps Lock's capital
    // for a letter), carried by the physical key's make where the PC's US layout would type something
    // else on it: another layout's '+' on the key right of P, '<' on the 102nd key.
    const bool shift = (held & modifier::kShift) != 0;
    // With Shift and no shifted sub-field, what was typed is not known: the PC's own Shift decides.
    if (shift && !p.has(0, 1)) {
        deliver(key, implied, mods, event, false, out);
        return;
    }
    char32_t typed = shift ? static_cast<char32_t>(p.value[0][1]) : static_cast<char32_t>(code);
    const bool letter = (typed >= 'a' && typed <= 'z') || (typed >= 'A' && typed <= 'Z');
    if (letter && (kittyLocksOf(mods).on & console::shift::kCapsLock)) typed ^= 0x20;
    deliver(key, implied, mods, event, false, out, host::ownCharacter(key, typed, shift, false));
}

void TerminalInputDecoder::deliver(Key key, std::uint8_t impliedMods, std::uint32_t modsField,
                                   std::uint32_t eventType, bool isTap, KeySink& out, char32_t typed) {
    if ((key.kind == Key::Kind::None && typed == 0) || eventType < 1 || eventType > 3) return;
    const std::uint8_t mods = modifiersOf(modsField);
    const auto event = static_cast<host::KeyEvent>(eventType);
    if (protocol_ == KeyboardProtocol::Legacy || isTap) {
        // Nothing will report this key's release, so it is pressed and released now. Releases the
        // terminal does report (kitty-shaped sequences in legacy mode) were already covered by that.
        if (event != host::KeyEvent::Release)
            synthesiser_.tap(key, static_cast<std::uint8_t>(mods | impliedMods), out, typed);
        return;
    }
    // Every kitty report carries the host's Caps Lock and Num Lock, ahead of its key.
    out.lockStates(kittyLocksOf(modsField));
    // AltGr held is the Right Alt the PC keeps down, though kitty reports no Alt for it.
    synthesiser_.event(key, altGr_ ? static_cast<std::uint8_t>(mods | modifier::kAlt) : mods, event, out,
                       typed);
}

bool TerminalInputDecoder::linuxConsoleSequence(const Token& token, KeySink& out) {
    const SequenceParams& p = token.params;
    // The console sends no modifiers field: only bare letters and `CSI n ~` with one number are its own.
    if (token.introducer == Introducer::Csi && token.final == 'P' && p.fields == 0) {
        synthesiser_.tap(kPauseKey, 0, out);
        return true;
    }
    const bool bare = token.introducer == Introducer::LinuxFunction ? p.fields == 0 : p.fields == 1;
    const std::uint32_t number = p.has(0, 0) ? p.value[0][0] : kBare;
    const std::optional<int> string = linuxFunctionString(token.introducer, token.final, number);
    if (!string || !bare) return false;
    // A string no F key sends under this keymap is no key at all.
    const host::TypedKey bound = linuxKeymap_->byString[static_cast<std::size_t>(*string)];
    if (bound.key != kNoKey) synthesiser_.tap(bound.key, bound.mods, out);
    return true;
}

void TerminalInputDecoder::tapByte(std::uint8_t byte, std::uint8_t extraMods, KeySink& out) {
    const TypedKey typed = legacyByteKey(byte);
    synthesiser_.tap(typed.key, static_cast<std::uint8_t>(typed.mods | extraMods), out);
}

}  // namespace brumeda::terminal
