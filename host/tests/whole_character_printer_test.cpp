// Printer echo over a raw file that takes only so many bytes (a disk filling up): whole characters stay,
// a torn one is cut off again, and the device error is the file's.
#include "host/whole_character_printer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/message_table.hpp"

namespace brumeda::host {
namespace {

namespace message = console::message;

// A file with room for `room` more bytes, then out of paper.
class FillingFile final : public RawPrinterFile {
public:
    FillingFile(std::string& contents, std::size_t room) : contents_(contents), room_(room) {}
    Written append(std::string_view bytes) override {
        const std::size_t taken = std::min(bytes.size(), room_);
        contents_.append(bytes.substr(0, taken));
        room_ -= taken;
        return {taken, taken < bytes.size() ? message::kOutOfPaper : std::uint16_t{0}};
    }
    void cutBack(std::size_t bytes) override { contents_.resize(contents_.size() - bytes); }

private:
    std::string& contents_;
    std::size_t room_;
};

TEST(WholeCharacterPrinter, AWriteCutShortLeavesNoTornCharacter) {
    // "ab" and three double lines (code page 437 CD, three bytes each in UTF-8).
    const std::string line = "ab\xCD\xCD\xCD";
    const std::string ab = "ab", one = "ab\xE2\x95\x90", two = one + "\xE2\x95\x90";
    struct Case {
        std::size_t room;
        std::string file;
        std::uint16_t error;
    };
    const Case cases[] = {
        {0, "", message::kOutOfPaper},  {1, "a", message::kOutOfPaper}, {2, ab, message::kOutOfPaper},
        {3, ab, message::kOutOfPaper},  {4, ab, message::kOutOfPaper},  {5, one, message::kOutOfPaper},
        {6, one, message::kOutOfPaper}, {8, two, message::kOutOfPaper}, {10, two, message::kOutOfPaper},
        {11, two + "\xE2\x95\x90", 0},  {99, two + "\xE2\x95\x90", 0},
    };
    for (const Case& c : cases) {
        std::string contents;
        WholeCharacterPrinter printer(std::make_unique<FillingFile>(contents, c.room));
        EXPECT_EQ(printer.write(line), c.error) << c.room;
        EXPECT_EQ(contents, c.file) << c.room;
    }
}

TEST(WholeCharacterPrinter, TheTornTailOfACut) {
    const std::string text = "a\xC3\xB1\xE2\x95\x90\xF0\x9F\x98\x80";  // a, ñ, ═, an emoji: 1, 2, 3, 4 bytes
    const std::size_t torn[] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3, 0};
    for (std::size_t at = 0; at <= text.size(); ++at) EXPECT_EQ(tornTail(text, at), torn[at]) << at;
}

TEST(WholeCharacterPrinter, AFileThatCouldNotBeOpenedIsUnavailable) {
    WholeCharacterPrinter printer(nullptr);
    EXPECT_FALSE(printer.opened());
    EXPECT_EQ(printer.write("x"), message::kDeviceUnavailable);
}

TEST(WholeCharacterPrinter, WritesTheTextAsUtf8WithItsControls) {
    std::string contents;
    WholeCharacterPrinter printer(std::make_unique<FillingFile>(contents, 100));
    EXPECT_EQ(printer.write("una l\xA1nea\r\n"), 0);
    EXPECT_EQ(contents, "una l\xC3\xADnea\r\n");
}

}  // namespace
}  // namespace brumeda::host
