// The text console as one object: start-up, the screen, the keyboard, the key traps, the end of the
// program and its error reports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/key_traps.hpp"
#include "console/keyboard.hpp"
#include "console/platform.hpp"
#include "console/text_screen.hpp"

namespace brumeda::console {

inline constexpr const char* kModuleName = "BT-2";

// Exit statuses. A report is a failure, so it does not end with success.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitAfterReport = 1;

// Where a failing statement stands, shown in a report as SSSS:OOOO: the running screen and the
// statement's index in its script.
struct StatementLocation {
    std::uint16_t screen = 0;
    std::uint16_t statement = 0;
};

// The report of a run-time error, byte for byte.
std::string buildErrorReport(std::uint16_t code, StatementLocation location);

// Told at the start of every event check, before the traps are looked at: a test platform delivers the
// keystrokes it schedules between statements here.
class EventCheckObserver {
public:
    virtual ~EventCheckObserver() = default;
    virtual void beforeEventCheck() = 0;
};

class Console final : public ScreenServices, public TrapServices, public KeyboardServices {
public:
    explicit Console(Platform& platform);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    TextScreen& screen() { return screen_; }
    const TextScreen& screen() const { return screen_; }
    Keyboard& keyboard() { return keyboard_; }
    KeyTrapTable& traps() { return traps_; }

    // The check that follows every statement.
    std::optional<TrapTarget> eventCheck() {
        if (eventCheckObserver_) eventCheckObserver_->beforeEventCheck();
        return traps_.eventCheck();
    }
    // Null for none; nothing in the program sets one.
    void observeEventChecks(EventCheckObserver* observer) { eventCheckObserver_ = observer; }
    // A key loop pass found nothing: sleep until something arrives after `seen`, unless it already has
    // or a key is still buffered.
    void idleIfNothingArrived(std::uint32_t seen);
    std::uint32_t arrivalCount() const { return keyboard_.arrivals().current(); }

    // A one-character text for code 0-255.
    std::string characterText(int code);

    void setLocation(StatementLocation location) { location_ = location; }
    StatementLocation location() const { return location_; }

    [[noreturn]] void endProgram();
    [[noreturn]] void raiseError(std::uint16_t code) override;

    // ScreenServices
    void writeRedirected(std::string_view bytes) override { platform_.writeStandardOutput(bytes); }
    void echoToPrinter(std::string_view bytes) override;
    void bell() override { platform_.bell(); }
    // TrapServices and KeyboardServices
    const ArrivalSignal& arrivals() const override { return keyboard_.arrivals(); }
    void idle(std::uint32_t seen) override { platform_.idle(screen_, keyboard_.arrivals(), seen); }
    [[noreturn]] void endOfInput() override { endProgram(); }

private:
    Platform& platform_;
    const bool consoleOutput_;
    PrinterSink* const printer_;
    KeyTrapTable traps_;
    TextScreen screen_;
    Keyboard keyboard_;
    StatementLocation location_{};
    bool reporting_ = false;
    EventCheckObserver* eventCheckObserver_ = nullptr;
};

// Starts the console on a platform; the first screen statement may run when it returns.
std::unique_ptr<Console> startConsole(Platform& platform);

}  // namespace brumeda::console
