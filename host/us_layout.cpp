/*
 * Answers both questions about the US layout from one table of keys. usKeyFor indexes an array
 * derived from that table at compile time, while usLayoutTypes searches the table for the key and
 * compares what it types. A change to a row therefore reaches both answers.
 */
#include "host/us_layout.hpp"

#include <array>
#include <cstddef>

namespace brumeda::host {

namespace {

// Each key with what it types alone and with Shift.
struct UsKey {
    scan::Code code;
    char unshifted;
    char shifted;
};
// Space gives one character, the 102nd key repeats the backslash's pair, and the other 47 keys
// give two each: 47 * 2 + 1 = 95, so every entry of kPrintable gets a key.
constexpr UsKey kUsLayout[] = {
    {scan::k1, '1', '!'},          {scan::k2, '2', '@'},           {scan::k3, '3', '#'},
    {scan::k4, '4', '$'},          {scan::k5, '5', '%'},           {scan::k6, '6', '^'},
    {scan::k7, '7', '&'},          {scan::k8, '8', '*'},           {scan::k9, '9', '('},
    {scan::k0, '0', ')'},          {scan::kMinus, '-', '_'},       {scan::kEquals, '=', '+'},
    {scan::kQ, 'q', 'Q'},          {scan::kW, 'w', 'W'},           {scan::kE, 'e', 'E'},
    {scan::kR, 'r', 'R'},          {scan::kT, 't', 'T'},           {scan::kY, 'y', 'Y'},
    {scan::kU, 'u', 'U'},          {scan::kI, 'i', 'I'},           {scan::kO, 'o', 'O'},
    {scan::kP, 'p', 'P'},          {scan::kLeftBracket, '[', '{'}, {scan::kRightBracket, ']', '}'},
    {scan::kA, 'a', 'A'},          {scan::kS, 's', 'S'},           {scan::kD, 'd', 'D'},
    {scan::kF, 'f', 'F'},          {scan::kG, 'g', 'G'},           {scan::kH, 'h', 'H'},
    {scan::kJ, 'j', 'J'},          {scan::kK, 'k', 'K'},           {scan::kL, 'l', 'L'},
    {scan::kSemicolon, ';', ':'},  {scan::kApostrophe, '\'', '"'}, {scan::kGrave, '`', '~'},
    {scan::kBackslash, '\\', '|'}, {scan::kZ, 'z', 'Z'},           {scan::kX, 'x', 'X'},
    {scan::kC, 'c', 'C'},          {scan::kV, 'v', 'V'},           {scan::kB, 'b', 'B'},
    {scan::kN, 'n', 'N'},          {scan::kM, 'm', 'M'},           {scan::kComma, ',', '<'},
    {scan::kPeriod, '.', '>'},     {scan::kSlash, '/', '?'},       {scan::kSpace, ' ', ' '},
    {scan::k102nd, '\\', '|'},
};

// Printable ASCII to the key that types it, built once at compile time. The 102nd key comes last, so
// the backslash stays the main block's.
constexpr std::array<TypedKey, 95> kPrintable = [] {
    std::array<TypedKey, 95> table{};
    for (const UsKey& k : kUsLayout) {
        // Its characters share their entries with the main backslash key, and a later write would
        // replace the earlier one.
        if (k.code == scan::k102nd) continue;
        // The index is the distance from space: 'A' (0x41) goes to 33 and 'a' (0x61) to 65, both
        // with the same key.
        table[static_cast<std::size_t>(k.shifted - 0x20)] = {plain(k.code), modifier::kShift};
        table[static_cast<std::size_t>(k.unshifted - 0x20)] = {plain(k.code), 0};  // space: unshifted wins
    }
    return table;
}();

// Changes only A-Z, so digits and punctuation compare as themselves.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

TypedKey usKeyFor(std::uint32_t c) {
    // The check keeps the index within 0-94; 0x7F would give 95, one past the end.
    if (c >= 0x20 && c <= 0x7E) return kPrintable[c - 0x20];
    return {};
}

bool usLayoutTypes(Key key, bool shift, char32_t character) {
    // The range is checked before the character is narrowed to char below; otherwise a larger code
    // point could lose its high bits and match an ASCII one.
    if (key.kind != Key::Kind::Plain || character < 0x20 || character > 0x7E) return false;
    for (const UsKey& k : kUsLayout) {
        if (k.code != key.code) continue;
        const char typed = shift ? k.shifted : k.unshifted;
        const auto c = static_cast<char>(character);
        if (typed == c) return true;
        const bool letter = lower(k.unshifted) >= 'a' && lower(k.unshifted) <= 'z';
        // Both sides are lowered, so Shift+Q also accepts 'q'. The first row with the key's code
        // settles the answer, and the search stops there.
        return letter && lower(typed) == lower(c);
    }
    return false;
}

}  // namespace brumeda::host
