// Replays the fuzz targets' seed inputs and every input a fuzzer once failed on (fuzz/regressions/) through
// the same checks the fuzzers run, so the ordinary suite keeps them fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/harness.hpp"

namespace brumeda::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplay, SeedsAndSavedFailuresKeepEveryPromise) {
    struct Target {
        const char* name;
        std::string (*check)(std::span<const std::uint8_t>);
    };
    const Target targets[] = {
        {"decoder_fuzz", checkDecoderInput},
        {"console_fuzz", checkConsoleInput},
        {"stdin_fuzz", checkStandardInput},
    };
    for (const Target& target : targets) {
        std::size_t replayed = 0;
        for (const char* folder : {"corpus", "regressions"}) {
            const fs::path dir = fs::path(BRUMEDA_FUZZ_DIR) / folder / target.name;
            if (!fs::is_directory(dir)) continue;
            for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
                if (!entry.is_regular_file()) continue;
                EXPECT_EQ(target.check(readFile(entry.path())), "") << entry.path();
                ++replayed;
            }
        }
        EXPECT_GT(replayed, 0u) << "no seeds for " << target.name;
    }
}

}  // namespace
}  // namespace brumeda::fuzz
