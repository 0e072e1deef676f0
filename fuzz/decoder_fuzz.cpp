// libFuzzer entry: the terminal input decoder (see decoder_harness.cpp for the input's layout).
#include <cstdio>
#include <cstdlib>

#include "fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string error = brumeda::fuzz::checkDecoderInput({data, size});
    if (!error.empty()) {
        std::fprintf(stderr, "decoder_fuzz: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
