// The reading mode (BRUMEDA_LECTURA=1) on a real kernel console with the screen readers of the Linux
// console: Speakup's soft synthesiser hands what it would speak to a serial port of the test's, read on
// the host. Along a walk through the issue each screen is the reading text the same keys give on the
// scripted PC, from the top with the cursor at row 1, column 1, and Speakup speaks every word of it, in
// order, and no frame's character.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.hpp"
#include "linux_vm/guest_image.hpp"
#include "linux_vm/tests/guest_fixture.hpp"
#include "magazine/tests/reading_capture.hpp"

namespace brumeda::linux_vm::testing {
namespace {

using namespace std::chrono_literals;
using namespace scripted::keys;
using namespace console::scan;
using magazine::testing::readingAfter;
using Taps = std::vector<std::vector<std::uint8_t>>;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The console's rows as UTF-8, blanks at their ends dropped.
std::vector<std::string> rowsOf(const VgaText& screen) {
    std::vector<std::string> rows;
    for (int row = 0; row < console::kScreenHeight; ++row) {
        std::string codes;
        for (int column = 0; column < console::kScreenWidth; ++column)
            codes += static_cast<char>(
                screen.cells[static_cast<std::size_t>(row * console::kScreenWidth + column)].character);
        while (!codes.empty() && codes.back() == ' ') codes.pop_back();
        rows.push_back(console::utf8FromCp437(codes));
    }
    return rows;
}

// Reading lines as the console shows them from its top: a line wider than the screen goes on in the next
// row, then blank rows.
std::vector<std::string> consoleRows(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        const std::string codes = console::cp437FromUtf8(line).value_or(line);
        for (std::size_t at = 0; at == 0 || at < codes.size(); at += console::kScreenWidth)
            rows.push_back(console::utf8FromCp437(codes.substr(at, console::kScreenWidth)));
    }
    rows.resize(console::kScreenHeight);
    return rows;
}

// The words of a text: runs of letters and digits (UTF-8 letters beyond ASCII included), lower case for
// ASCII; punctuation and blanks part them.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool part =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
        if (part) {
            word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// What the soft synthesiser handed over, without its commands (Ctrl+A, a number, a letter) and flushes
// (Ctrl+X).
std::string spokenText(std::string_view stream) {
    std::string text;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == '\x01') {
            while (i + 1 < stream.size() && (std::isdigit(static_cast<unsigned char>(stream[i + 1])) ||
                                             stream[i + 1] == '+' || stream[i + 1] == '-'))
                ++i;
            if (i + 1 < stream.size()) ++i;
            continue;
        }
        if (stream[i] == '\x18') {
            text += '\n';
            continue;
        }
        text += stream[i];
    }
    return text;
}

bool holdsFrameCharacter(std::string_view text) {
    return magazine::testing::holdsFrameCharacter({std::string(text)});
}

TEST(LinuxConsoleSpeakup, EachScreenIsSpokenWholeAndNoFrame) {
    const std::filesystem::path speech =
        std::filesystem::path(BRUMEDA_VM_DIR) / "work" / "speakup" / "speech.txt";
    std::filesystem::create_directories(speech.parent_path());
    std::filesystem::remove(speech);
    bool modules = true;
    Guest guest = bootGuest({.group = "speakup",
                             .addToImage =
                                 [&](CpioArchive& image, const std::filesystem::path& kernelTree) {
                                     modules = addKernelModule(image, kernelTree, "speakup") &&
                                               addKernelModule(image, kernelTree, "speakup_soft");
                                 },
                             .kernelArguments = {},
                             .qemuArguments = {"-serial", "file:" + speech.string()}});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    ASSERT_TRUE(modules) << "the kernel package has no speakup modules";
    QemuMachine& vm = *guest.machine;
    const CommandResult loaded = vm.run(
        "insmod /lib/modules/speakup.ko && insmod /lib/modules/speakup_soft.ko start=1 && "
        "stty -F /dev/ttyS2 raw -echo && (cat /dev/softsynthu > /dev/ttyS2 &)");
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    ASSERT_EQ(vm.run(startOnConsole({.environment = "BRUMEDA_LECTURA=1"})).status, 0);

    struct Step {
        const char* what;
        std::vector<std::string> chord;
        std::vector<std::uint8_t> tap;
    };
    const std::vector<Step> walk = {
        {"the title", {}, {}},
        {"a key: the menu", {"a"}, tap(kA)},
        {"F1", {"f1"}, tap(kF1)},
        {"F1 again", {"f1"}, tap(kF1)},
        {"F2", {"f2"}, tap(kF2)},
        {"F3", {"f3"}, tap(kF3)},
        {"Escape", {"esc"}, tap(kEscape)},
        {"F5: the farewell", {"f5"}, tap(kF5)},
    };
    Taps taps;
    std::size_t heard = 0;
    for (const Step& step : walk) {
        SCOPED_TRACE(step.what);
        if (!step.chord.empty()) vm.chord(step.chord);
        if (!step.tap.empty()) taps.push_back(step.tap);
        const std::vector<std::string> lines = readingAfter(taps);
        const std::vector<std::string> expected = consoleRows(lines);
        const std::optional<VgaText> seen = vm.screenWhen([&](const VgaText& screen) {
            return rowsOf(screen) == expected && screen.cursor.row == 1 && screen.cursor.column == 1;
        });
        ASSERT_TRUE(seen && rowsOf(*seen) == expected) << (seen ? describeVgaText(*seen) : "no screen");
        EXPECT_EQ(seen->cursor.column, 1);

        // Speech comes a moment after the screen: until every word of it has come, and a moment more.
        std::string text;
        std::vector<std::string> wanted;
        for (const std::string& line : lines)
            for (std::string& word : wordsOf(line)) wanted.push_back(std::move(word));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            text = spokenText(fileText(speech).substr(heard));
            if (wordsOf(text).size() >= wanted.size()) break;
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(500ms);
        const std::string stream = fileText(speech);
        text = spokenText(stream.substr(heard));
        heard = stream.size();
        EXPECT_EQ(wordsOf(text), wanted) << "Speakup said:\n" << text;
        EXPECT_FALSE(holdsFrameCharacter(text)) << text;
    }
    EXPECT_EQ(readingAfter(taps).front(), "Gracias a...");
    EXPECT_EQ(programEnd(vm), "exit 0");
}

}  // namespace
}  // namespace brumeda::linux_vm::testing
