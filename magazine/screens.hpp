// Every screen's script, and the transition table: the keys each key loop arms and binds, and where.
#pragma once

#include <array>
#include <optional>

#include "magazine/screen_script.hpp"

namespace brumeda::magazine {

// One row of the transition table: the target of F1-F5, or none where the screen does not bind the key.
// Escape always falls through to the next screen in ReadingOrder.
struct TransitionRow {
    ScreenId screen;
    std::array<std::optional<ScreenId>, 5> keys;
};

using S = ScreenId;
inline constexpr std::nullopt_t kUnbound = std::nullopt;

inline constexpr std::array<TransitionRow, kScreenCount> kTransitions = {{
    {S::Title, {kUnbound, kUnbound, kUnbound, kUnbound, kUnbound}},
    {S::MainMenu, {S::Chapter1Page1, S::Chapter2Page1, S::Chapter3Page1, S::Chapter4Page1, S::Farewell}},
    {S::Chapter1Page1, {S::Chapter1Page2, S::MainMenu, kUnbound, kUnbound, kUnbound}},
    {S::Chapter1Page2, {S::Chapter1Page3, S::Chapter1Page1, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter1Page3, {S::Chapter1Page4, S::Chapter1Page2, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter1Page4, {kUnbound, S::Chapter1Page3, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter2Page1, {S::Chapter2Page2, S::MainMenu, kUnbound, kUnbound, kUnbound}},
    {S::Chapter2Page2, {S::Chapter2Page3, S::Chapter2Page1, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter2Page3, {kUnbound, S::Chapter2Page2, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter3Page1, {S::Chapter3Page2, S::MainMenu, kUnbound, kUnbound, kUnbound}},
    {S::Chapter3Page2, {S::Chapter3Page3, S::Chapter3Page1, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter3Page3, {S::Chapter3Page4, S::Chapter3Page2, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter3Page4, {kUnbound, S::Chapter3Page3, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter4Page1, {S::Chapter4Page2, S::MainMenu, kUnbound, kUnbound, kUnbound}},
    {S::Chapter4Page2, {S::Chapter4Page3, S::Chapter4Page1, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter4Page3, {S::Chapter4Page4, S::Chapter4Page2, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter4Page4, {S::Chapter4Page5, S::Chapter4Page3, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter4Page5, {S::Chapter4Page6, S::Chapter4Page4, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter4Page6, {S::Chapter4Page7, S::Chapter4Page5, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter4Page7, {S::Chapter4Page8, S::Chapter4Page6, S::MainMenu, kUnbound, kUnbound}},
    {S::Chapter4Page8, {kUnbound, S::Chapter4Page7, S::MainMenu, kUnbound, kUnbound}},
    {S::Farewell, {kUnbound, kUnbound, kUnbound, kUnbound, kUnbound}},
}};

// The script of a screen: its drawing statements and its ending.
const ScreenScript& scriptFor(ScreenId screen);

}  // namespace brumeda::magazine
