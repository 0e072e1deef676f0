// The checks behind each fuzz target, one function per target, so the ordinary test suite can replay
// saved inputs through exactly the path the fuzzer took.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brumeda::fuzz {

// Each returns the first broken promise as a sentence, or an empty string when the input kept them all.

// The terminal input decoder, both protocols, with chunks and clock steps taken from the input.
std::string checkDecoderInput(std::span<const std::uint8_t> input);
// The whole magazine on the scripted platform, keyboard bytes arriving at event checks and idles.
std::string checkConsoleInput(std::span<const std::uint8_t> input);
// The whole magazine reading a redirected standard input.
std::string checkStandardInput(std::span<const std::uint8_t> input);

}  // namespace brumeda::fuzz
