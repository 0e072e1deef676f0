// A pipe that owns its two ends: both non-blocking and closed on exec, both closed with the object. Used to
// wake a thread out of poll() (a signal handler's byte, a request from the other side).
#pragma once

namespace brumeda::terminal {

class Pipe {
public:
    // A pipe that could not be made has both ends -1: writes to it do nothing, polls never see it ready.
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return read_; }
    // Why it could not be made; 0 when it was.
    int error() const { return error_; }
    int writeEnd() const { return write_; }
    // Writes one byte, dropping it when the pipe is full (a reader already has something to wake for).
    // Async-signal-safe.
    void signal(unsigned char byte = 0) const;
    // Reads whatever is waiting and hands each byte to `take`; returns whether there was any.
    template <typename Take>
    bool drain(Take take) const;

private:
    long readSome(unsigned char* bytes, unsigned long size) const;

    int read_ = -1;
    int write_ = -1;
    int error_ = 0;
};

template <typename Take>
bool Pipe::drain(Take take) const {
    unsigned char bytes[64];
    bool any = false;
    for (long count; (count = readSome(bytes, sizeof bytes)) > 0;) {
        any = true;
        for (long i = 0; i < count; ++i) take(bytes[i]);
    }
    return any;
}

}  // namespace brumeda::terminal
