// The screens and their one numbering: a screen's number is its place in ReadingOrder counting from 1.
// Key traps are bound to that number and error reports show it; the conversions live here and nowhere
// else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/console.hpp"
#include "console/key_traps.hpp"

namespace brumeda::magazine {

enum class ScreenId : std::uint8_t {
    Title = 1,
    MainMenu,
    Chapter1Page1,
    Chapter1Page2,
    Chapter1Page3,
    Chapter1Page4,
    Chapter2Page1,
    Chapter2Page2,
    Chapter2Page3,
    Chapter3Page1,
    Chapter3Page2,
    Chapter3Page3,
    Chapter3Page4,
    Chapter4Page1,
    Chapter4Page2,
    Chapter4Page3,
    Chapter4Page4,
    Chapter4Page5,
    Chapter4Page6,
    Chapter4Page7,
    Chapter4Page8,
    Farewell,
};

inline constexpr std::size_t kScreenCount = 22;

constexpr std::uint8_t screenNumber(ScreenId id) { return static_cast<std::uint8_t>(id); }
constexpr ScreenId screenNumbered(std::size_t number) { return static_cast<ScreenId>(number); }
// Where a screen stands in tables of all screens (0-21).
constexpr std::size_t positionOf(ScreenId id) { return screenNumber(id) - 1u; }

// The order of the screens; Escape and the end of the title's wait go to the next one.
inline constexpr std::array<ScreenId, kScreenCount> ReadingOrder = [] {
    std::array<ScreenId, kScreenCount> order{};
    for (std::size_t i = 0; i < kScreenCount; ++i) order[i] = screenNumbered(i + 1);
    return order;
}();
static_assert(ReadingOrder.back() == ScreenId::Farewell);

constexpr ScreenId nextInReadingOrder(ScreenId id) { return ReadingOrder[positionOf(id) + 1]; }

// The target a key trap is bound to, and back.
constexpr console::TrapTarget trapTargetOf(ScreenId id) { return screenNumber(id); }
constexpr ScreenId screenOf(console::TrapTarget target) { return screenNumbered(target); }

// Where a statement of a screen's script stands, as error reports and tests name it: the screen's number
// and the statement's index (0 the entry check, then the drawing statements from 1, then the ending's
// statements: a key loop's key test, then each arm and bind).
constexpr console::StatementLocation locationOf(ScreenId screen, std::size_t statement) {
    return {screenNumber(screen), static_cast<std::uint16_t>(statement)};
}

}  // namespace brumeda::magazine
