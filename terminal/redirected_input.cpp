/*
 * Hands out bytes from a 512-byte block and, once that is used up, polls the input together with
 * the wake pipe before reading the next block.
 */
#include "terminal/redirected_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace brumeda::terminal {

bool RedirectedInput::next(std::uint8_t& byte, const std::function<void()>& beforeWait,
                           const std::function<void()>& onWake) {
    if (position_ == length_) {
        if (ended_) return false;
        if (beforeWait) beforeWait();
        waitForInput(onWake);
        ssize_t count;
        do {
            count = ::read(fd_, buffer_, sizeof buffer_);
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            ended_ = true;
            return false;
        }
        // Reached only after a successful read: at the end position_ still equals length_, so
        // later calls come back to the ended_ check.
        position_ = 0;
        length_ = static_cast<std::size_t>(count);
    }
    byte = buffer_[position_++];
    return true;
}

void RedirectedInput::waitForInput(const std::function<void()>& onWake) {
    for (;;) {
        pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_.readEnd(), POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;  // the read says what is wrong
        if (ready[1].revents & POLLIN) {
            // Emptied first, or the next poll would return at once for the same wake-up.
            wake_.drain([](unsigned char) {});
            if (onWake) onWake();
        }
        if (ready[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) return;
    }
}

}  // namespace brumeda::terminal
