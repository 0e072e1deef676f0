// The VGA's text memory read as the visible page: from the CRTC's start address, wrapping at the
// memory's end; the cursor where the CRTC puts it, hidden as vgacon and the BIOS hide it.
#include <gtest/gtest.h>

#include "linux_vm/cpio_archive.hpp"
#include "linux_vm/vga_text.hpp"

namespace brumeda::linux_vm {
namespace {

// Text memory whose cell n holds character n % 251 and attribute n % 256.
std::string numberedMemory() {
    std::string memory(kTextMemorySize, '\0');
    // 251 and 256 share no factor, so the character and attribute pair repeats only after 251 *
    // 256 = 64256 words; a cell read from the wrong place shows up in at least one of them.
    for (std::size_t word = 0; word < kTextMemorySize / 2; ++word) {
        memory[2 * word] = static_cast<char>(word % 251);
        memory[2 * word + 1] = static_cast<char>(word % 256);
    }
    return memory;
}

TEST(VgaText, TheVisiblePageStartsAtTheStartAddressAndWraps) {
    const std::string memory = numberedMemory();
    const std::uint32_t words = kTextMemorySize / 2;
    // Starts count words, not bytes. With the last one, words - 10, cell 9 is the memory's final
    // word, cell 10 wraps to word 0 and cell 1999 reads word 1989.
    for (const std::uint32_t start : {0u, 160u, words - 10u}) {
        const VgaText text = readVgaText(memory, start, start, 0x0D, 0x0E);
        for (const std::size_t cell : {std::size_t{0}, std::size_t{9}, std::size_t{10}, std::size_t{1999}}) {
            const std::size_t word = (start + cell) % words;
            EXPECT_EQ(text.cells[cell].character, word % 251) << "start " << start << " cell " << cell;
            EXPECT_EQ(text.cells[cell].attribute, word % 256) << "start " << start << " cell " << cell;
        }
    }
}

TEST(VgaText, TheCursorIsWhereTheCrtcPutsItOrHidden) {
    const std::string memory = numberedMemory();
    struct Case {
        const char* name;
        std::uint32_t start, cursor;
        std::uint8_t first, last;
        bool shown;
        int row, column;
    };
    // Cursor addresses are absolute: 881 with start 800 is offset 81, one row of 80 plus one cell,
    // so row 2, column 2 counting from 1. 0x2D is 0x0D with bit 5 set. Offsets 0 to 1999 are on
    // the page, so 799 before start 800 and 2000 after start 0 each miss it by one cell.
    const Case cases[] = {
        {"top left", 0, 0, 0x0D, 0x0E, true, 1, 1},
        {"row 19 column 1", 0, 18 * 80, 0x0D, 0x0E, true, 19, 1},
        {"counted from the start address", 800, 800 + 81, 0x0D, 0x0E, true, 2, 2},
        {"bit 5 of the first line hides it", 0, 0, 0x2D, 0x0E, false, 1, 1},
        {"a first line below the last hides it (vgacon)", 0, 0, 31, 30, false, 1, 1},
        {"before the page", 800, 799, 0x0D, 0x0E, false, 1, 1},
        {"after the page", 0, 2000, 0x0D, 0x0E, false, 1, 1},
    };
    for (const Case& c : cases) {
        const VgaText text = readVgaText(memory, c.start, c.cursor, c.first, c.last);
        EXPECT_EQ(text.cursorShown, c.shown) << c.name;
        // A hidden cursor's position is not compared; the 1, 1 in those cases is only filler.
        if (c.shown) {
            EXPECT_EQ(text.cursor.row * 100 + text.cursor.column, c.row * 100 + c.column) << c.name;
        }
    }
}

// The archive as the kernel reads it: each entry's header fields and name, parents before children.
TEST(CpioArchive, ParentsComeFirstAndALaterEntryReplaces) {
    CpioArchive archive;
    archive.addFile("/etc/start.d/10-speech", "one", 0755);
    archive.addFile("/etc/start.d/10-speech", "two", 0700);
    archive.addSymlink("/bin/sh", "busybox");
    const std::string bytes = archive.bytes();
    std::vector<std::string> names;
    std::size_t at = 0;
    std::string contents;
    // A header is 110 bytes: the 6-byte magic and 13 fields of 8 hex digits.
    while (at + 110 <= bytes.size()) {
        ASSERT_EQ(bytes.compare(at, 6, "070701"), 0) << "at " << at;
        // Field 1 is the mode, 6 the data size and 11 the name size, which counts the closing NUL.
        auto field = [&](int index) { return std::stoul(bytes.substr(at + 6 + 8 * index, 8), nullptr, 16); };
        const std::size_t size = field(6), nameSize = field(11);
        const std::string name = bytes.substr(at + 110, nameSize - 1);
        names.push_back(name);
        // Data starts at the next multiple of 4 after the name: for "bin" at 0, 110 + 4 = 114
        // becomes 116.
        const std::size_t data = (at + 110 + nameSize + 3) / 4 * 4;
        if (name == "etc/start.d/10-speech") {
            contents = bytes.substr(data, size);
            // A regular file's type bits, 0100000, with the second call's 0700.
            EXPECT_EQ(field(1), 0100700u);
        }
        at = (data + size + 3) / 4 * 4;
    }
    EXPECT_EQ(at, bytes.size());
    // The kernel makes no missing parents while unpacking, so "bin" and "etc", never added here,
    // must precede what they hold.
    EXPECT_EQ(names, (std::vector<std::string>{"bin", "bin/sh", "etc", "etc/start.d", "etc/start.d/10-speech",
                                               "TRAILER!!!"}));
    EXPECT_EQ(contents, "two");
}

}  // namespace
}  // namespace brumeda::linux_vm
