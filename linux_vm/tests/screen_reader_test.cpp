// The reading mode (BRUMEDA_LECTURA=1) on a real kernel console with the screen readers of the Linux
// console, each handing what it presents to serial ports of the test's, read on the host: Speakup's
// soft synthesiser what it would speak; BRLTTY its braille line (its tt driver, a VT100 stream read
// here by libvterm) and its speech (the GenericSay driver's command). Along a walk through the issue
// each screen is the reading text the same keys give on the scripted PC, from the top with the cursor
// at row 1, column 1; Speakup speaks every word of it, in order, and no frame's character; the braille
// line shows the heading and BRLTTY speaks the heading once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.hpp"
#include "linux_vm/guest_image.hpp"
#include "linux_vm/tests/guest_fixture.hpp"
#include "magazine/tests/reading_capture.hpp"
#include "terminal/tests/vterm_screen.hpp"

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

struct Step {
    const char* what;
    std::vector<std::string> chord;  // QEMU's key names
    std::vector<std::uint8_t> tap;   // the same key for the scripted PC
};

// Title, menu, F1, F1, F2, F3 (on a first page, the trap the menu left: chapter 3), Escape, and F5 to
// the farewell.
const std::vector<Step> kWalk = {
    {"the title", {}, {}},
    {"a key: the menu", {"a"}, tap(kA)},
    {"F1", {"f1"}, tap(kF1)},
    {"F1 again", {"f1"}, tap(kF1)},
    {"F2", {"f2"}, tap(kF2)},
    {"F3", {"f3"}, tap(kF3)},
    {"Escape", {"esc"}, tap(kEscape)},
    {"F5: the farewell", {"f5"}, tap(kF5)},
};

// Until the console shows `lines` from its top with the cursor at row 1, column 1.
::testing::AssertionResult showsReading(QemuMachine& vm, const std::vector<std::string>& lines) {
    const std::vector<std::string> expected = consoleRows(lines);
    const std::optional<VgaText> seen = vm.screenWhen([&](const VgaText& screen) {
        return rowsOf(screen) == expected && screen.cursor.row == 1 && screen.cursor.column == 1;
    });
    if (seen && rowsOf(*seen) == expected && seen->cursor.row == 1 && seen->cursor.column == 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (seen ? describeVgaText(*seen) : "no screen read");
}

// The file's bytes from `from` on, once it has stopped growing for `stillFor` (or `patience` passed)
// and `enough` holds for them.
std::string settledTail(const std::filesystem::path& path, std::size_t from,
                        const std::function<bool(const std::string&)>& enough, std::chrono::seconds patience,
                        std::chrono::milliseconds stillFor = 500ms) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string last = fileText(path);
    for (int still = 0; std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
        const std::string now = fileText(path);
        still = now == last ? still + 1 : 0;
        last = now;
        if (still * 100ms >= stillFor && last.size() >= from && enough(last.substr(from))) break;
    }
    return last.size() >= from ? last.substr(from) : std::string();
}

// Starts the program on tty1 in the reading mode and takes it along the walk: after each key, once the
// console shows the screen's reading text (the same keys' on the scripted PC), `check` is given it.
void walkInReadingMode(
    QemuMachine& vm,
    const std::function<void(const std::vector<std::string>& lines, const Taps& taps)>& check) {
    ASSERT_EQ(vm.run(startOnConsole({.environment = "BRUMEDA_LECTURA=1"})).status, 0);
    Taps taps;
    for (const Step& step : kWalk) {
        SCOPED_TRACE(step.what);
        if (!step.chord.empty()) vm.chord(step.chord);
        if (!step.tap.empty()) taps.push_back(step.tap);
        const std::vector<std::string> lines = readingAfter(taps);
        ASSERT_TRUE(showsReading(vm, lines));
        check(lines, taps);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(readingAfter(taps).front(), "Gracias a...");
    EXPECT_EQ(programEnd(vm), "exit 0");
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
    std::size_t heard = 0;
    walkInReadingMode(vm, [&](const std::vector<std::string>& lines, const Taps&) {
        // Speech comes a moment after the screen: every word of it, and nothing more once it is still.
        std::vector<std::string> wanted;
        for (const std::string& line : lines)
            for (std::string& word : wordsOf(line)) wanted.push_back(std::move(word));
        const std::string stream = settledTail(
            speech, heard,
            [&](const std::string& tail) { return wordsOf(spokenText(tail)).size() >= wanted.size(); }, 30s);
        heard += stream.size();
        const std::string text = spokenText(stream);
        EXPECT_EQ(wordsOf(text), wanted) << "Speakup said:\n" << text;
        EXPECT_FALSE(holdsFrameCharacter(text)) << text;
    });
}

// The braille line as the tt driver draws it: its VT100 stream through a terminal of one row of 40 cells,
// each cell a Unicode braille pattern (U+2800 and its dots).
std::vector<int> brailleCells(const std::string& stream) {
    terminal::testing::VtermScreen line(1, 40);
    line.feed(stream);
    std::vector<int> cells;
    for (int column = 1; column <= 40; ++column) {
        const char32_t c = line.cell(1, column).character;
        cells.push_back(c >= 0x2800 && c <= 0x28FF ? static_cast<int>(c - 0x2800) : -1);
    }
    return cells;
}

// The cells as the letters and blanks they spell in the literary alphabet (dots 1-6; dot 7 marks a
// capital, dot 8 the cursor), up to the first cell that is neither.
std::string spelledLetters(const std::vector<int>& cells) {
    static const int kLetters[26] = {0x01, 0x03, 0x09, 0x19, 0x11, 0x0B, 0x1B, 0x13, 0x0A,
                                     0x1A, 0x05, 0x07, 0x0D, 0x1D, 0x15, 0x0F, 0x1F, 0x17,
                                     0x0E, 0x1E, 0x25, 0x27, 0x3A, 0x2D, 0x3D, 0x35};
    std::string text;
    for (int cell : cells) {
        if (cell < 0) break;
        const int dots = cell & 0x3F;
        if (dots == 0) {
            text += ' ';
            continue;
        }
        const int* found = std::find(std::begin(kLetters), std::end(kLetters), dots);
        if (found == std::end(kLetters)) break;
        text += static_cast<char>(((cell & 0x40) ? 'A' : 'a') + (found - kLetters));
    }
    return text;
}

// A line's first run of ASCII letters and blanks: what the braille line can be checked to spell.
std::string letterPrefix(const std::string& line) {
    std::string prefix;
    for (char c : line) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ') || prefix.size() == 40) break;
        prefix += c;
    }
    return prefix;
}

// The utterances the GenericSay command wrote, one a line, blank ones dropped.
std::vector<std::string> utterances(const std::string& text) {
    std::vector<std::string> said;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) said.push_back(line);
    }
    return said;
}

TEST(LinuxConsoleBrltty, TheBrailleLineStartsAtEachHeading) {
    const std::filesystem::path vmDirectory = BRUMEDA_VM_DIR;
    const std::filesystem::path work = vmDirectory / "work" / "brltty";
    const std::filesystem::path braille = work / "braille.bin", speech = work / "speech.txt";
    std::filesystem::create_directories(work);
    std::filesystem::remove(braille);
    std::filesystem::remove(speech);
    // Debian's BRLTTY, unpacked into the build tree as the kernel is.
    std::string tree, why;
    {
        const std::string command = "sh '" BRUMEDA_VM_FETCH_BRLTTY "' '" + vmDirectory.string() + "' 2>'" +
                                    (work / "fetch.log").string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        char chunk[512];
        while (pipe && std::fgets(chunk, sizeof chunk, pipe)) tree += chunk;
        const int status = pipe ? ::pclose(pipe) : -1;
        while (!tree.empty() && tree.back() == '\n') tree.pop_back();
        if (status != 0) {
            std::getline(std::ifstream(work / "fetch.log") >> std::ws, why);
            tree.clear();
        }
    }
    Guest guest =
        bootGuest({.group = "brltty",
                   .addToImage =
                       [&](CpioArchive& image, const std::filesystem::path&) {
                           if (tree.empty()) return;
                           for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
                               if (!entry.is_regular_file()) continue;
                               const std::string guestPath =
                                   "/" + std::filesystem::relative(entry.path(), tree).string();
                               const bool program = guestPath == "/bin/brltty" ||
                                                    guestPath.ends_with(".so") ||
                                                    guestPath.find(".so.") != std::string::npos;
                               addHostFile(image, guestPath, entry.path(), program ? 0755 : 0644);
                           }
                           // Each utterance on its own line of the speech port.
                           image.addFile("/bin/say", "#!/bin/sh\n{ cat; echo; } >/dev/ttyS3\n", 0755);
                       },
                   .kernelArguments = {},
                   // Room for the image's 60 MB twice, packed and unpacked (QEMU takes the last -m).
                   .qemuArguments = {"-serial", "file:" + braille.string(), "-serial",
                                     "file:" + speech.string(), "-m", "512"}});
    BRUMEDA_BOOTED_OR_SKIP(guest);
    if (tree.empty()) {
        std::printf("SKIPPED: Debian's BRLTTY could not be fetched (%s)\n", why.c_str());
        GTEST_SKIP() << why;
    }
    QemuMachine& vm = *guest.machine;
    const CommandResult started = vm.run(
        "stty -F /dev/ttyS2 raw -echo && stty -F /dev/ttyS3 raw -echo && mkdir -p /run/brltty && "
        "(brltty -n -e -N -q -f /dev/null -W /run/brltty -U /run/brltty -T /etc/brltty -D /lib/brltty "
        "-b tt -d serial:ttyS2 -B term=vt100,lines=1,columns=40,charset=UTF-8,locale=C.UTF-8 "
        "-x lx -s gs -S command=/bin/say -t es -o autospeak=yes >/run/brltty.log 2>&1 &)");
    ASSERT_EQ(started.status, 0) << started.output;
    // BRLTTY up before the program starts, as at a reader's console: its first braille line (the blank
    // console) drawn and still.
    ASSERT_FALSE(settledTail(
                     braille, 0, [](const std::string& all) { return !all.empty(); }, 60s)
                     .empty())
        << "BRLTTY drew no braille line: " << vm.run("cat /run/brltty.log").output;
    std::size_t heard = 0;
    std::string lastHeading;
    walkInReadingMode(vm, [&](const std::vector<std::string>& lines, const Taps&) {
        // The braille window starts at the heading, with the cursor (dot 8) in its first cell.
        const std::string prefix = letterPrefix(lines.front());
        const std::string stream = settledTail(
            braille, 0,
            [&](const std::string& all) { return spelledLetters(brailleCells(all)).starts_with(prefix); },
            30s);
        const std::vector<int> cells = brailleCells(stream);
        EXPECT_TRUE(spelledLetters(cells).starts_with(prefix))
            << "the braille line spells \"" << spelledLetters(cells) << "\", not \"" << prefix << "\"";
        EXPECT_TRUE(cells.front() >= 0 && (cells.front() & 0x80) != 0) << "no cursor in the first cell";

        // Autospeak speaks the line the cursor lands on: the heading whole, once (the title and the menu
        // share theirs, so clearing the menu's heading from the cursor's line would be heard as a second
        // one), never the last screen's heading as it is cleared, and no frame's character.
        const std::string said = settledTail(
            speech, heard, [&](const std::string& tail) { return !utterances(tail).empty(); }, 10s, 2s);
        heard += said.size();
        std::size_t headings = 0;
        for (const std::string& utterance : utterances(said)) {
            if (wordsOf(utterance) == wordsOf(lines.front())) ++headings;
            if (!lastHeading.empty() && lastHeading != lines.front()) {
                EXPECT_NE(wordsOf(utterance), wordsOf(lastHeading)) << "the last screen's heading, cleared";
            }
        }
        EXPECT_EQ(headings, 1u) << "BRLTTY said:\n" << said;
        EXPECT_FALSE(holdsFrameCharacter(said)) << said;
        lastHeading = lines.front();
    });
}

}  // namespace
}  // namespace brumeda::linux_vm::testing
