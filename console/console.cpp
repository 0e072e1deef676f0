#include "console/console.hpp"

#include <cstdlib>
#include <new>

#include "console/message_table.hpp"

namespace brumeda::console {

namespace {

void appendHex4(std::string& out, std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

std::string paddedModuleName() {
    std::string name = kModuleName;
    name.resize(8, ' ');
    return name;
}

}  // namespace

std::string buildErrorReport(std::uint16_t code, StatementLocation location) {
    std::string report = "\r\n";
    report += lookupMessage(code);
    report += lookupMessage(message::kIn);
    report += lookupMessage(message::kModule);
    report += paddedModuleName();
    report += lookupMessage(message::kAtAddress);
    appendHex4(report, location.screen);
    report += ':';
    appendHex4(report, location.statement);
    report += "\r\n";
    return report;
}

Console::Console(Platform& platform)
    : platform_(platform),
      consoleOutput_(platform.standardOutputIsConsole()),
      printer_(platform.printer()),
      // Terminals give the console a 101/102-key keyboard.
      traps_(*this, /*enhancedKeyboard=*/true, printer_ != nullptr),
      screen_(*this, platform.systemCursor(), !consoleOutput_, traps_.printerEchoFlag()),
      keyboard_(platform, traps_, *this, platform.standardInputIsConsole(), /*enhancedKeyboard=*/true) {
    platform_.attachScreen(screen_);
    platform_.startArrival(keyboard_);
}

void Console::idleIfNothingArrived(std::uint32_t seen) {
    if (arrivalCount() != seen || keyboard_.keyBuffered()) return;
    platform_.idle(screen_, keyboard_.arrivals(), seen);
}

std::string Console::characterText(int code) {
    if (code < 0 || code > 255) raiseError(message::kIllegalFunctionCall);
    return std::string(1, static_cast<char>(code));
}

void Console::echoToPrinter(std::string_view bytes) {
    if (!printer_) raiseError(message::kDeviceUnavailable);
    const std::uint16_t failure = printer_->write(bytes);
    if (failure != 0) raiseError(failure);
}

void Console::endProgram() {
    platform_.stopArrival();
    platform_.exitProcess(kExitNormal, &screen_, /*cursorAtLogical=*/true);
    std::abort();  // not reached: the platform ends the process
}

void Console::raiseError(std::uint16_t code) {
    if (reporting_) {
        // A failure while reporting one (a printer that fails again, say) ends the program at once.
        platform_.stopArrival();
        platform_.exitProcess(kExitAfterReport, &screen_, false);
    }
    reporting_ = true;
    if (messageClass(code) == message::kClassStartup) {
        std::string report = "\r\n";
        report += lookupMessage(code);
        report += "\r\n";
        platform_.writeStandardOutput(report);
        platform_.stopArrival();
        platform_.exitProcess(kExitAfterReport, &screen_, false);
    }
    // The screen keeps what was drawn; the report starts on the line after the cursor.
    platform_.present(screen_);
    platform_.writeStandardOutput(buildErrorReport(code, location_));
    // The report waits for a key only where the reader types on the console and sees the report there.
    if (platform_.standardInputIsConsole() && consoleOutput_) {
        std::string prompt = "\r\n";
        prompt += lookupMessage(message::kHitAnyKey);
        platform_.writeStandardOutput(prompt);
        platform_.pauseBeforeReportKey();
        keyboard_.waitForReportKey();
        platform_.writeStandardOutput("\r\n");
    }
    platform_.stopArrival();
    platform_.exitProcess(kExitAfterReport, &screen_, false);
    std::abort();  // not reached
}

std::unique_ptr<Console> startConsole(Platform& platform) {
    try {
        return std::make_unique<Console>(platform);
    } catch (const std::bad_alloc&) {
        // Not even the console's own storage could be had: the start-up failure form, display untouched.
        std::string report = "\r\n";
        report += lookupMessage(message::kStartupOutOfMemory);
        report += "\r\n";
        platform.writeStandardOutput(report);
        platform.exitProcess(kExitAfterReport, nullptr, false);
    }
    std::abort();  // not reached
}

}  // namespace brumeda::console
