/*
 * Joins each screen's drawing statements with its ending in one table, built at compile time, from
 * which the runner fetches scripts by screen. Key loops take their bindings from kTransitions,
 * packed first into kBindings, because the scripts hold spans into that array and not copies.
 */
#include "magazine/screens.hpp"

#include <utility>

#include "magazine/article_frame.hpp"
#include "magazine/farewell.hpp"
#include "magazine/main_menu.hpp"
#include "magazine/title.hpp"

namespace brumeda::magazine {

namespace {

// A key loop's bindings: the screen's bound keys in ascending number.
struct Bindings {
    std::array<KeyBinding, 5> keys{};
    std::size_t count = 0;
};

constexpr std::array<Bindings, kScreenCount> kBindings = [] {
    std::array<Bindings, kScreenCount> all{};
    for (std::size_t i = 0; i < kScreenCount; ++i) {
        const TransitionRow& row = kTransitions[i];
        // Rows are matched to screens by position, so a misplaced row stops the build.
        if (positionOf(row.screen) != i) throw "the transition table is out of order";
        // Unbound keys are skipped: Chapter1Page4 has none for F1, so its list is keys 2 and 3
        // with a count of 2.
        for (std::size_t key = 0; key < 5; ++key)
            if (row.keys[key])
                all[i].keys[all[i].count++] = KeyBinding{static_cast<std::uint8_t>(key + 1), *row.keys[key]};
    }
    return all;
}();

constexpr ScreenEnding keyLoop(ScreenId screen) {
    // Must stay a reference: a span into a local copy would dangle after the return.
    const Bindings& b = kBindings[positionOf(screen)];
    return ScreenEnding{EndingKind::KeyLoop, std::span<const KeyBinding>(b.keys.data(), b.count)};
}

constexpr std::array<ScreenScript, kScreenCount> kScripts = [] {
    // A screen not assigned below would keep an empty script and a key loop without bindings.
    std::array<ScreenScript, kScreenCount> scripts{};
    scripts[positionOf(ScreenId::Title)] = scriptOf(kTitleStatements, {EndingKind::WaitThenNext, {}});
    scripts[positionOf(ScreenId::MainMenu)] = scriptOf(kMainMenuStatements, keyLoop(ScreenId::MainMenu));
    // The page number is a template argument of kPageStatements, so an index sequence stands in
    // for a run-time loop.
    [&]<std::size_t... Page>(std::index_sequence<Page...>) {
        ((scripts[positionOf(pageScreen(Page))] = scriptOf(kPageStatements<Page>, keyLoop(pageScreen(Page)))),
         ...);
    }
    (std::make_index_sequence<kPageRows.size()>{});
    scripts[positionOf(ScreenId::Farewell)] = scriptOf(kFarewellStatements, {EndingKind::WaitThenEnd, {}});
    return scripts;
}();

}  // namespace

const ScreenScript& scriptFor(ScreenId screen) { return kScripts[positionOf(screen)]; }

}  // namespace brumeda::magazine
