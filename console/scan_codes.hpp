// The PC keyboard's set-1 scan codes, named once for every file and every test. A press is the code, its
// release the code with bit 7 set; the grey keys arrive after the prefix byte E0 with the code of the key
// they duplicate (grey Insert is E0 52, the same 52 as keypad 0), and Pause sends E1 1D 45 E1 9D C5.
#pragma once

#include <cstdint>

namespace brumeda::console::scan {

using Code = std::uint8_t;

inline constexpr Code kRelease = 0x80;   // bit 7: the key was released
inline constexpr Code kPrefixE0 = 0xE0;  // the next byte is a grey key's
inline constexpr Code kPrefixE1 = 0xE1;  // the next two bytes are Pause's

constexpr Code released(Code code) { return static_cast<Code>(code | kRelease); }
constexpr Code keyOf(Code byte) { return static_cast<Code>(byte & ~kRelease); }
constexpr bool isRelease(Code byte) { return (byte & kRelease) != 0; }

inline constexpr Code kEscape = 0x01;
inline constexpr Code k1 = 0x02, k2 = 0x03, k3 = 0x04, k4 = 0x05, k5 = 0x06, k6 = 0x07, k7 = 0x08, k8 = 0x09,
                      k9 = 0x0A, k0 = 0x0B;
inline constexpr Code kMinus = 0x0C, kEquals = 0x0D, kBackspace = 0x0E, kTab = 0x0F;
inline constexpr Code kQ = 0x10, kW = 0x11, kE = 0x12, kR = 0x13, kT = 0x14, kY = 0x15, kU = 0x16, kI = 0x17,
                      kO = 0x18, kP = 0x19;
inline constexpr Code kLeftBracket = 0x1A, kRightBracket = 0x1B, kEnter = 0x1C, kCtrl = 0x1D;
inline constexpr Code kA = 0x1E, kS = 0x1F, kD = 0x20, kF = 0x21, kG = 0x22, kH = 0x23, kJ = 0x24, kK = 0x25,
                      kL = 0x26;
inline constexpr Code kSemicolon = 0x27, kApostrophe = 0x28, kGrave = 0x29, kLeftShift = 0x2A,
                      kBackslash = 0x2B;
inline constexpr Code kZ = 0x2C, kX = 0x2D, kC = 0x2E, kV = 0x2F, kB = 0x30, kN = 0x31, kM = 0x32;
inline constexpr Code kComma = 0x33, kPeriod = 0x34, kSlash = 0x35, kRightShift = 0x36, kKeypadStar = 0x37,
                      kAlt = 0x38, kSpace = 0x39, kCapsLock = 0x3A;
inline constexpr Code kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF6 = 0x40, kF7 = 0x41,
                      kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
inline constexpr Code kNumLock = 0x45, kScrollLock = 0x46;
// The keypad; with E0 in front, 47-53 are the grey cursor block (Home, Up, Page Up, Left, Right, End,
// Down, Page Down, Insert, Delete).
inline constexpr Code kKeypad7 = 0x47, kKeypad8 = 0x48, kKeypad9 = 0x49, kKeypadMinus = 0x4A, kKeypad4 = 0x4B,
                      kKeypad5 = 0x4C, kKeypad6 = 0x4D, kKeypadPlus = 0x4E, kKeypad1 = 0x4F, kKeypad2 = 0x50,
                      kKeypad3 = 0x51, kKeypad0 = 0x52, kKeypadPeriod = 0x53;
inline constexpr Code kHome = kKeypad7, kUp = kKeypad8, kPageUp = kKeypad9, kLeft = kKeypad4,
                      kRight = kKeypad6, kEnd = kKeypad1, kDown = kKeypad2, kPageDown = kKeypad3,
                      kInsert = kKeypad0, kDelete = kKeypadPeriod;
inline constexpr Code kSysRq = 0x54;  // Alt+Print Screen
inline constexpr Code k102nd = 0x56;  // the 102-key keyboard's extra key left of Z
inline constexpr Code kF11 = 0x57, kF12 = 0x58;
// After E0: the Windows keys and the menu key, which the PC's firmware does not translate.
inline constexpr Code kLeftWindows = 0x5B, kRightWindows = 0x5C, kMenu = 0x5D;
// After E0: keypad Enter (1C), right Ctrl (1D), keypad / (35), Print Screen (E0 2A E0 37), right Alt (38),
// Break (Ctrl+Pause, E0 46).
inline constexpr Code kKeypadEnter = kEnter, kRightCtrl = kCtrl, kKeypadSlash = kSlash,
                      kPrintScreen = kKeypadStar, kRightAlt = kAlt, kBreak = kScrollLock;
// Pause's make after E1: 1D 45; it has no break of its own (E1 9D C5 follows the make at once).
inline constexpr Code kPauseFirst = kCtrl, kPauseSecond = kNumLock;

}  // namespace brumeda::console::scan
