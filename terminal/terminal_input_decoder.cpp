#include "terminal/terminal_input_decoder.hpp"

#include <type_traits>

#include "terminal/key_forms.hpp"

namespace brumeda::terminal {

// Heap-owning members would make the keyboard thread allocate; keep every member plain storage.
static_assert(std::is_trivially_copyable_v<TerminalInputDecoder>);

// Hands the reader's tokens on to the decoder, with the sink of the call they came from.
class TerminalInputDecoder::Tokens final : public TokenSink {
public:
    Tokens(TerminalInputDecoder& decoder, ScanCodeSink& out) : decoder_(decoder), out_(out) {}
    void token(const Token& token) override { decoder_.token(token, out_); }

private:
    TerminalInputDecoder& decoder_;
    ScanCodeSink& out_;
};

void TerminalInputDecoder::feed(std::span<const std::uint8_t> bytes, std::uint64_t nowMs, ScanCodeSink& out) {
    Tokens tokens(*this, out);
    reader_.feed(bytes, nowMs, tokens);
}

void TerminalInputDecoder::expire(std::uint64_t nowMs, ScanCodeSink& out) {
    Tokens tokens(*this, out);
    reader_.expire(nowMs, tokens);
}

void TerminalInputDecoder::token(const Token& token, ScanCodeSink& out) {
    switch (token.kind) {
        case Token::Kind::Byte:
            tapByte(static_cast<std::uint8_t>(token.value), token.alt ? modifier::kAlt : 0, out);
            return;
        case Token::Kind::Escape:
            synthesiser_.tap(plain(scan::kEscape), 0, out);
            return;
        case Token::Kind::Text:
            return;  // a character no key of the PC keyboard types
        case Token::Kind::Sequence:
            sequence(token, out);
            return;
    }
}

void TerminalInputDecoder::sequence(const Token& token, ScanCodeSink& out) {
    // A private marker or an intermediate byte: a reply to a query, a focus or mode report; no key.
    if (token.marker != 0 || token.intermediate != 0) return;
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

    const std::uint32_t mods = p.get(1, 0, 1);
    const std::uint32_t event = p.get(1, 1, 1);
    if (final == 'u') {  // kitty: CSI code[:shifted[:base]] ; mods[:event] u
        if (!p.has(0, 0)) return;
        // A base-layout sub-field names the PC-101 position; prefer it when it is a key we know.
        Key key = p.has(0, 2) ? kittyKey(p.value[0][2]) : kNoKey;
        if (key.kind == Key::Kind::None) key = kittyKey(p.value[0][0]);
        deliver(key, printableKey(p.value[0][0]).mods, mods, event, false, out);
        return;
    }
    if (final == '~' && p.get(0, 0, 0) == 27 && p.has(2, 0)) {  // xterm modifyOtherKeys: CSI 27 ; mods ; char ~
        const std::uint32_t c = p.value[2][0];
        deliver(kittyKey(c), printableKey(c).mods, mods, 1, true, out);
        return;
    }
    if (const std::optional<std::uint8_t> suffix = rxvtSuffixMods(final)) {
        if (p.fields != 1 || !p.has(0, 0)) return;
        if (const KeyForm* form = findForm(Introducer::Csi, '~', p.value[0][0]))
            deliver(form->key, static_cast<std::uint8_t>(*suffix | form->impliedMods), 1, 1, true, out);
        return;
    }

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

void TerminalInputDecoder::deliver(Key key, std::uint8_t impliedMods, std::uint32_t modsField,
                                   std::uint32_t eventType, bool isTap, ScanCodeSink& out) {
    if (key.kind == Key::Kind::None || eventType < 1 || eventType > 3) return;
    const std::uint8_t mods = modifier::fromField(modsField);
    const KeyEvent event = static_cast<KeyEvent>(eventType);
    if (protocol_ == KeyboardProtocol::Legacy || isTap) {
        // Nothing will report this key's release, so it is pressed and released now. Releases the
        // terminal does report (kitty-shaped sequences in legacy mode) were already covered by that.
        if (event != KeyEvent::Release) synthesiser_.tap(key, static_cast<std::uint8_t>(mods | impliedMods), out);
        return;
    }
    synthesiser_.event(key, mods, event, out);
}

void TerminalInputDecoder::tapByte(std::uint8_t byte, std::uint8_t extraMods, ScanCodeSink& out) {
    const TypedKey typed = legacyByteKey(byte);
    synthesiser_.tap(typed.key, static_cast<std::uint8_t>(typed.mods | extraMods), out);
}

}  // namespace brumeda::terminal
