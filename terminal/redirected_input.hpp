// Standard input redirected from a file or a pipe, read a block at a time and handed out a byte at a time.
// A pipe may keep the program waiting: meanwhile it wakes for what the script side must act on (a signal
// that ends the program, a resize to redraw).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "terminal/pipe.hpp"

namespace brumeda::terminal {

class RedirectedInput {
public:
    // `fd` is the input, not owned; `wake` is drained and `onWake` run each time it becomes readable while
    // the input keeps the program waiting.
    RedirectedInput(int fd, const Pipe& wake) : fd_(fd), wake_(wake) {}

    // The next byte; false at the end of the input (or a failed read), and ever after. `beforeWait` runs
    // each time a new block is to be read, as the program may wait for it.
    bool next(std::uint8_t& byte, const std::function<void()>& beforeWait,
              const std::function<void()>& onWake);

private:
    // Waits until the input is readable or at its end.
    void waitForInput(const std::function<void()>& onWake);

    int fd_;
    const Pipe& wake_;
    std::uint8_t buffer_[512]{};
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    bool ended_ = false;
};

}  // namespace brumeda::terminal
