// An auto-reset event owned for the process's life: what wakes the arrival side out of its wait on the
// console input (a request from the script side, a change the display posts, a stop).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace brumeda::windows {

class WakeEvent {
public:
    WakeEvent() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~WakeEvent() {
        if (handle_) CloseHandle(handle_);
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void signal() { SetEvent(handle_); }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace brumeda::windows
