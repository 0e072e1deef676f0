/*
 * Plays a prearranged run into the Keyboard: beforeEventCheck() picks arrivals by check number or
 * statement, idle() takes them in queue order, and both hand them to deliver(). Event checks reach
 * this object once attach() has registered it with a console. An unthreaded run ends in an
 * exception, from exitProcess() or from an idle() with nothing queued.
 */
#include "scripted/scripted_platform.hpp"

namespace brumeda::scripted {

namespace keys {

using console::scan::kPrefixE0;
using console::scan::released;

std::vector<Code> tap(Code code) { return {code, released(code)}; }

// The release repeats the prefix, since E0 applies only to the code right after it.
std::vector<Code> tapExtended(Code code) { return {kPrefixE0, code, kPrefixE0, released(code)}; }

std::vector<Code> tapWith(Code modifier, Code code) {
    return {modifier, code, released(code), released(modifier)};
}

std::vector<Code> join(std::initializer_list<std::vector<Code>> parts) {
    std::vector<Code> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace keys

ScriptedPlatform::ScriptedPlatform(Options options) : options_(std::move(options)) {}

void ScriptedPlatform::atStatement(StatementLocation where, Arrival arrival, int occurrence) {
    atStatement_.push_back(Scheduled{where, occurrence, std::move(arrival)});
}

void ScriptedPlatform::atEventCheckNumber(std::uint64_t n, Arrival arrival) {
    atCheck_.emplace_back(n, std::move(arrival));
}

void ScriptedPlatform::whenIdle(Arrival arrival) { whenIdle_.push_back(std::move(arrival)); }

void ScriptedPlatform::deliver(const Arrival& arrival) {
    // Until startArrival() has supplied a keyboard, the arrival is dropped.
    if (!keyboard_) return;
    for (std::uint8_t byte : arrival.bytes) keyboard_->onKeystroke(byte);
    for (std::uint32_t i = 0; i < arrival.ticks; ++i) keyboard_->onTick();
}

void ScriptedPlatform::beforeEventCheck() {
    ++eventChecks_;
    for (const auto& [n, arrival] : atCheck_)
        if (n == eventChecks_) deliver(arrival);
    // Returning here skips the counting too, so occurrences count from the first check after
    // something is scheduled by statement.
    if (!console_ || atStatement_.empty()) return;
    const StatementLocation here = console_->location();
    const int count = ++timesChecked_[{here.screen, here.statement}];
    // Entries stay in the list; equality with the growing count makes occurrence 3 fire on the
    // third check alone.
    for (const Scheduled& s : atStatement_)
        if (s.where.screen == here.screen && s.where.statement == here.statement && s.occurrence == count)
            deliver(s.arrival);
}

void ScriptedPlatform::idle(const TextScreen&, const ArrivalSignal& arrivals, std::uint32_t seen) {
    ++idles_;
    if (options_.threaded) {
        arrivals.waitForChange(seen);
        return;
    }
    // Each sleep uses up one entry: with two queued, the third idle throws.
    if (whenIdle_.empty()) throw NothingMoreScheduled{};
    Arrival next = std::move(whenIdle_.front());
    whenIdle_.pop_front();
    deliver(next);
}

bool ScriptedPlatform::readStandardInput(std::uint8_t& byte) {
    if (inputPosition_ >= options_.standardInput.size()) return false;
    byte = static_cast<std::uint8_t>(options_.standardInput[inputPosition_++]);
    return true;
}

void ScriptedPlatform::exitProcess(int status, const TextScreen*, bool cursorAtLogical) {
    // Stored before the throw, so a test can read it after catching ProgramExit.
    exitCursorAtLogical_ = cursorAtLogical;
    throw ProgramExit{status};
}

std::uint16_t ScriptedPlatform::Printer::write(std::string_view bytes) {
    if (owner_.options_.printerFailure != 0) return owner_.options_.printerFailure;
    owner_.printerOutput_.append(bytes);
    return 0;
}

}  // namespace brumeda::scripted
