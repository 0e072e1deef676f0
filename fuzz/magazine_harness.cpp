// The whole magazine on the scripted platform, fed from fuzzer bytes.
//
// console_fuzz input: byte 0 sets up the machine: bit 0 a printer, bit 1 that printer failing, bit 2
// standard output redirected, bit 3 no keyboard, bits 4-5 the row the system cursor starts on (1, 12, 24,
// 25). Then arrivals, each led by one byte h: bit 7 set, it comes at the next idle; clear, at the event
// check whose number is the previous such arrival's plus the byte after h. Bit 6 set: a byte with a tick
// count follows. Bits 0-5: how many keyboard scan bytes follow.
//
// stdin_fuzz input: byte 0 bit 0 redirects standard output as well; the rest is standard input. The
// keyboard gives one Enter for the title's wait, then 91 ticks for the farewell's.
#include <algorithm>
#include <cstdio>

#include "console/message_table.hpp"
#include "fuzz/harness.hpp"
#include "magazine/screens.hpp"
#include "magazine/tests/magazine_fixture.hpp"

namespace brumeda::fuzz {

namespace {

using magazine::ScreenId;
using magazine::testing::MagazineUnderTest;
using magazine::testing::RunEnd;
using scripted::Arrival;
using scripted::ScriptedPlatform;

// Scheduled event checks beyond this are dropped: the schedule, and so the run, stays short.
constexpr std::uint64_t kLastScheduledCheck = 20000;

// Thrown when a run goes on past any length its input could explain.
struct RunTooLong {};

// Event checks one screen can make from entry to the end of one pass of its key loop, and one more pass.
struct ScreenCost {
    std::uint64_t screen = 0;
    std::uint64_t pass = 0;
};
ScreenCost screenCost() {
    ScreenCost cost;
    for (ScreenId id : magazine::ReadingOrder) {
        const magazine::ScreenScript& script = magazine::scriptFor(id);
        const std::uint64_t pass = 1 + 2 * script.ending.bindings.size();
        cost.pass = std::max(cost.pass, pass);
        cost.screen = std::max<std::uint64_t>(cost.screen, 1 + script.statements.size() + pass);
    }
    return cost;
}

// The magazine, stopped once it has made more event checks than `checkBound`.
struct BoundedMagazine : MagazineUnderTest {
    using MagazineUnderTest::MagazineUnderTest;
    void entered(ScreenId screen) override {
        MagazineUnderTest::entered(screen);
        if (platform.eventChecks() > checkBound) throw RunTooLong{};
    }
    std::uint64_t checkBound = 0;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}
    bool done() const { return position_ >= input_.size(); }
    std::uint8_t byte() { return done() ? 0 : input_[position_++]; }
    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t n = std::min(count, input_.size() - std::min(position_, input_.size()));
        std::vector<std::uint8_t> part(input_.begin() + position_, input_.begin() + position_ + n);
        position_ += n;
        return part;
    }

private:
    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
};

std::string screenList(const std::vector<ScreenId>& screens) {
    std::string s;
    for (ScreenId id : screens) s += std::to_string(magazine::screenNumber(id)) + " ";
    return s;
}

}  // namespace

std::string checkConsoleInput(std::span<const std::uint8_t> input) {
    Reader in(input);
    const std::uint8_t setup = in.byte();
    static constexpr int kStartRows[] = {1, 12, 24, 25};
    ScriptedPlatform::Options options;
    options.printer = (setup & 1) != 0;
    options.printerFailure = options.printer && (setup & 2) ? console::message::kDeviceFault : 0;
    options.standardOutputIsConsole = (setup & 4) == 0;
    options.keyboard = (setup & 8) == 0;
    options.cursor = {kStartRows[(setup >> 4) & 3], 1};

    BoundedMagazine magazine(options);
    std::uint64_t check = 0;
    std::uint64_t arrivals = 0, keyboardBytes = 0;
    while (!in.done()) {
        const std::uint8_t h = in.byte();
        const bool whenIdle = (h & 0x80) != 0;
        if (!whenIdle) check = std::max<std::uint64_t>(1, check + in.byte());
        Arrival arrival;
        if (h & 0x40) arrival.ticks = in.byte();
        arrival.bytes = in.bytes(h & 0x3F);
        ++arrivals;
        keyboardBytes += arrival.bytes.size();
        if (whenIdle) {
            magazine.platform.whenIdle(std::move(arrival));
        } else if (check <= kLastScheduledCheck) {
            magazine.platform.atEventCheckNumber(check, std::move(arrival));
        }
    }
    // Each screen is entered on a key, a tick or the title's wait; each pass of a key loop reads a key or
    // follows an arrival. Anything longer is a loop no input caused.
    static const ScreenCost cost = screenCost();
    magazine.checkBound =
        kLastScheduledCheck + 4 * (keyboardBytes + arrivals + 2) * (cost.screen + cost.pass);

    RunEnd end;
    try {
        end = magazine.run();
    } catch (const RunTooLong&) {
        return "the run went on past " + std::to_string(magazine.checkBound) + " event checks; screens " +
               screenList(magazine.screens);
    }
    if (magazine.screens.empty() || magazine.screens.front() != ScreenId::Title)
        return "the run did not start at the title";
    if (end == RunEnd::NothingMoreScheduled) return {};
    if (!magazine.platform.arrivalStopped()) return "the program ended with the arrival side still running";
    switch (magazine.exitStatus) {
        case console::kExitNormal:
            if (magazine.screens.back() != ScreenId::Farewell)
                return "a normal end away from the farewell; screens " + screenList(magazine.screens);
            return {};
        case console::kExitAfterReport:
            if (options.printerFailure == 0) return "an error report without a failing printer";
            if (magazine.platform.standardOutput().find("Device fault") == std::string::npos)
                return "the report does not name the printer's failure";
            return {};
        default:
            return "exit status " + std::to_string(magazine.exitStatus);
    }
}

std::string checkStandardInput(std::span<const std::uint8_t> input) {
    if (input.empty()) return {};
    ScriptedPlatform::Options options;
    options.standardInputIsConsole = false;
    options.standardOutputIsConsole = (input[0] & 1) == 0;
    options.standardInput.assign(input.begin() + 1, input.end());
    MagazineUnderTest magazine(options);
    magazine.platform.whenIdle(Arrival{scripted::keys::tap(console::scan::kEnter)});
    magazine.platform.whenIdle(Arrival{{}, 91});

    if (magazine.run() != RunEnd::ProgramExit) return "the run stopped before the end of its input";
    if (magazine.exitStatus != console::kExitNormal)
        return "exit status " + std::to_string(magazine.exitStatus);
    // Escape is the only key a redirected input can navigate by: each one moves on one screen in reading
    // order.
    const std::size_t escapes =
        std::count(options.standardInput.begin(), options.standardInput.end(), '\x1b');
    std::vector<ScreenId> expected = {ScreenId::Title};
    for (std::size_t i = 0; i <= std::min<std::size_t>(escapes, magazine::kScreenCount - 2); ++i)
        expected.push_back(magazine::ReadingOrder[i + 1]);
    if (magazine.screens != expected)
        return "screens " + screenList(magazine.screens) + "where the escapes lead to " +
               screenList(expected);
    return {};
}

}  // namespace brumeda::fuzz
