/*
 * Creates the pipe and stores its descriptors only after both ends are configured, so signal(),
 * readSome() and the destructor need only check for a negative value.
 */
#include "terminal/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brumeda::terminal {

namespace {

bool nonBlockingCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

Pipe::Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = errno;
        return;
    }
    if (!nonBlockingCloseOnExec(fds[0]) || !nonBlockingCloseOnExec(fds[1])) {
        // Saved before the closes, which may overwrite errno.
        error_ = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    read_ = fds[0];
    write_ = fds[1];
}

Pipe::~Pipe() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
}

void Pipe::signal(unsigned char byte) const {
    if (write_ < 0) return;
    [[maybe_unused]] const ssize_t ignored = ::write(write_, &byte, 1);
}

long Pipe::readSome(unsigned char* bytes, unsigned long size) const {
    if (read_ < 0) return 0;
    // An empty pipe gives -1 and end of file gives 0, so either one ends the loop in drain().
    return ::read(read_, bytes, size);
}

}  // namespace brumeda::terminal
