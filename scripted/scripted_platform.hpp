// A platform for tests: keyboard bytes and clock ticks arrive at chosen moments (at a given statement's
// event check, or whenever the script side would sleep), standard input and output are strings, and the
// end of the program is an exception the test catches. No terminal, no real time: runs are deterministic.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "console/platform.hpp"
#include "console/scan_codes.hpp"

namespace brumeda::scripted {

using console::ArrivalSignal;
using console::Console;
using console::CursorPosition;
using console::EventCheckObserver;
using console::Keyboard;
using console::Platform;
using console::PrinterSink;
using console::StatementLocation;
using console::TextScreen;

// Thrown when the program ends.
struct ProgramExit {
    int status;
};
// Thrown when the script side would sleep and the test scheduled nothing more.
struct NothingMoreScheduled {};

// What arrives at one moment: keyboard bytes, then clock ticks.
struct Arrival {
    std::vector<std::uint8_t> bytes;
    std::uint32_t ticks = 0;
};

// Keyboard bytes for building arrivals, from the named scan codes: tapWith(scan::kLeftShift, scan::kF1).
namespace keys {
using console::scan::Code;
// Press and release of a key.
std::vector<Code> tap(Code code);
// The same with the E0 prefix of a grey key.
std::vector<Code> tapExtended(Code code);
// A key tapped while a modifier is held: modifier press, key press, key release, modifier release.
std::vector<Code> tapWith(Code modifier, Code code);
std::vector<Code> join(std::initializer_list<std::vector<Code>> parts);
}  // namespace keys

class ScriptedPlatform final : public Platform, private EventCheckObserver {
public:
    struct Options {
        bool standardInputIsConsole = true;
        bool standardOutputIsConsole = true;
        bool keyboard = true;
        bool printer = false;
        CursorPosition cursor{1, 1};
        std::string standardInput{};
        // Idle really sleeps until another thread delivers arrivals (for tests of the two sides in threads).
        bool threaded = false;
        // Printer writes fail with this message code (0: they succeed).
        std::uint16_t printerFailure = 0;
    };

    ScriptedPlatform() : ScriptedPlatform(Options{}) {}
    explicit ScriptedPlatform(Options options);

    // The console whose statements the schedule refers to; its event checks deliver what is scheduled.
    void attach(Console& console) {
        console_ = &console;
        console.observeEventChecks(this);
    }

    // Delivered at the event check after the statement at `where`, the `occurrence`-th time it runs.
    void atStatement(StatementLocation where, Arrival arrival, int occurrence = 1);
    // Delivered at the n-th event check of the run (counting from 1).
    void atEventCheckNumber(std::uint64_t n, Arrival arrival);
    // Delivered, in order, each time the script side would sleep.
    void whenIdle(Arrival arrival);

    // Observations.
    std::uint64_t eventChecks() const { return eventChecks_; }
    std::uint64_t idles() const { return idles_; }
    std::uint64_t presents() const { return presents_; }
    const std::string& standardOutput() const { return standardOutput_; }
    const std::string& printed() const { return printerOutput_; }
    int bells() const { return bells_; }
    bool arrivalStopped() const { return arrivalStopped_; }
    bool exitCursorAtLogical() const { return exitCursorAtLogical_; }
    std::vector<bool> waitsBegun() const { return waitsBegun_; }

    // Platform
    bool standardInputIsConsole() override { return options_.standardInputIsConsole; }
    bool standardOutputIsConsole() override { return options_.standardOutputIsConsole; }
    bool hasKeyboard() override { return options_.keyboard; }
    CursorPosition systemCursor() override { return options_.cursor; }
    PrinterSink* printer() override { return options_.printer ? &printerSink_ : nullptr; }
    void startArrival(Keyboard& keyboard) override { keyboard_ = &keyboard; }
    void stopArrival() override { arrivalStopped_ = true; }
    void waitBegins(std::optional<std::uint32_t> ticks) override { waitsBegun_.push_back(ticks.has_value()); }
    void idle(const TextScreen& screen, const ArrivalSignal& arrivals, std::uint32_t seen) override;
    void present(const TextScreen&) override { ++presents_; }
    void bell() override { ++bells_; }
    bool readStandardInput(std::uint8_t& byte) override;
    void writeStandardOutput(std::string_view bytes) override { standardOutput_.append(bytes); }
    void pauseBeforeReportKey() override {}
    [[noreturn]] void exitProcess(int status, const TextScreen* screen, bool cursorAtLogical) override;

    // Hands an arrival to the keyboard as the arrival side would.
    void deliver(const Arrival& arrival);

private:
    // EventCheckObserver
    void beforeEventCheck() override;

    struct Scheduled {
        StatementLocation where;
        int occurrence;
        Arrival arrival;
    };
    class Printer final : public PrinterSink {
    public:
        explicit Printer(ScriptedPlatform& owner) : owner_(owner) {}
        std::uint16_t write(std::string_view bytes) override;

    private:
        ScriptedPlatform& owner_;
    };

    Options options_;
    Console* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    Printer printerSink_{*this};
    std::vector<Scheduled> atStatement_;
    std::vector<std::pair<std::uint64_t, Arrival>> atCheck_;
    // How many event checks each statement has had, by screen and statement.
    std::map<std::pair<std::uint16_t, std::uint16_t>, int> timesChecked_;
    std::deque<Arrival> whenIdle_;
    std::uint64_t eventChecks_ = 0;
    std::uint64_t idles_ = 0;
    std::uint64_t presents_ = 0;
    std::size_t inputPosition_ = 0;
    std::string standardOutput_;
    std::string printerOutput_;
    int bells_ = 0;
    bool arrivalStopped_ = false;
    bool exitCursorAtLogical_ = false;
    std::vector<bool> waitsBegun_;
};

}  // namespace brumeda::scripted
