/*
 * Turns scripted key taps into the frames the benchmark draws, and carries frames through a binary
 * file. Both step builders get each screen by running a new magazine from its start with the taps
 * that lead there, so no state passes from one step to the next. The writer and the reader share
 * one fixed record layout, with no header or frame count, so a change to either must be made in
 * both.
 */
#include "bench/screens.hpp"

#include <cstdint>
#include <fstream>

#include "bench/support.hpp"
#include "console/scan_codes.hpp"
#include "console/text_screen.hpp"
#include "magazine/tests/magazine_fixture.hpp"

namespace brumeda::bench {

using namespace console;
using terminal::Frame;

namespace {

Frame frameAfter(const std::vector<std::vector<std::uint8_t>>& taps) {
    magazine::testing::MagazineUnderTest magazine;
    for (const auto& bytes : taps) magazine.platform.whenIdle(scripted::Arrival{bytes});
    magazine.run();
    return terminal::frameOf(magazine.console->screen());
}

}  // namespace

// The farewell is taken from the menu (F5) and its clears counted on from page 2's, as if it had
// followed that page.
std::vector<Step> magazineSteps() {
    using namespace scripted::keys;
    namespace scan = console::scan;
    const auto letter = tap(scan::kA);
    const Frame title = frameAfter({});
    const Frame menu = frameAfter({letter});
    const Frame page1 = frameAfter({letter, tap(scan::kF4)});
    const Frame page2 = frameAfter({letter, tap(scan::kF4), tap(scan::kF1)});
    Frame farewell = frameAfter({letter, tap(scan::kF5)});
    // Only the difference counts: with 2 clears at the menu, 3 at the farewell and 5 at page 2,
    // the farewell gets 5 + (3 - 2) = 6.
    farewell.clearCount = page2.clearCount + (farewell.clearCount - menu.clearCount);
    // The order must match StepIndex, which callers can use to index this vector.
    return {{"title (first screen)", title},      {"title -> menu", menu},
            {"menu -> chapter 4, page 1", page1}, {"page 1 -> page 2", page2},
            {"identical redraw", page2},          {"page 2 -> farewell", farewell}};
}

std::vector<Step> readingWalk() {
    using namespace scripted::keys;
    namespace scan = console::scan;
    const std::uint8_t chapterKeys[] = {scan::kF1, scan::kF2, scan::kF3, scan::kF4};
    // Runs parallel to chapterKeys. The 19 pages, four returns to the menu, title, first menu and
    // farewell make 26 steps.
    const int pages[] = {4, 3, 4, 8};
    std::vector<std::vector<std::uint8_t>> taps;
    std::vector<Step> walk{{"title (first screen)", frameAfter(taps)}};
    auto press = [&](std::uint8_t key, const char* kind) {
        taps.push_back(tap(key));
        // The taps accumulate, so each step replays the whole reading up to its own key.
        walk.push_back({kind, frameAfter(taps)});
    };
    press(scan::kA, "title -> menu");
    for (int chapter = 0; chapter < 4; ++chapter) {
        press(chapterKeys[chapter], "menu -> page 1");
        for (int page = 2; page <= pages[chapter]; ++page) press(scan::kF1, "page -> next page");
        press(scan::kF3, "last page -> menu");
    }
    press(scan::kF5, "menu -> farewell");
    return walk;
}

void writeFrames(const std::string& path, const std::vector<Frame>& frames) {
    std::string data;
    for (const Frame& frame : frames) {
        for (int shift = 0; shift < 32; shift += 8)
            data += static_cast<char>((frame.clearCount >> shift) & 0xFF);
        data += static_cast<char>(frame.clearAttribute);
        data += static_cast<char>(frame.touched ? 1 : 0);
        for (const Cell& cell : frame.cells) {
            data += static_cast<char>(cell.character);
            data += static_cast<char>(cell.attribute);
        }
    }
    // The stream is a temporary, so the file is closed when this statement ends.
    std::ofstream(path, std::ios::binary) << data;
}

std::vector<Frame> readFrames(const std::string& path) {
    const std::string data = readFile(path);
    // 6 + 2 * 80 * 25 = 4006 bytes per frame.
    constexpr std::size_t kSize = 6 + 2 * kScreenWidth * kScreenHeight;
    std::vector<Frame> frames;
    // A trailing partial record is dropped: 8100 bytes give two frames and leave 88 unread. Empty
    // data gives none.
    for (std::size_t offset = 0; offset + kSize <= data.size(); offset += kSize) {
        Frame frame;
        // Cleared first because the bytes below are OR-ed in.
        frame.clearCount = 0;
        for (int i = 0; i < 4; ++i)
            frame.clearCount |= std::uint32_t{static_cast<std::uint8_t>(data[offset + i])} << (8 * i);
        frame.clearAttribute = static_cast<CellAttribute>(data[offset + 4]);
        frame.touched = data[offset + 5] != 0;
        for (std::size_t i = 0; i < frame.cells.size(); ++i)
            frame.cells[i] = Cell{static_cast<std::uint8_t>(data[offset + 6 + 2 * i]),
                                  static_cast<CellAttribute>(data[offset + 7 + 2 * i])};
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace brumeda::bench
