// What the program costs the machine while it waits: CPU and wake-ups of all its threads from /proc,
// idle on a page, in the title's wait and in the farewell's timed wait; peak memory; many idle copies.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "bench/screens.hpp"

namespace brumeda::bench {

struct Usage {
    double cpuSeconds = 0;  // all threads: time on a CPU (schedstat)
    long voluntary = 0;     // context switches, all threads
    long involuntary = 0;
    int threads = 0;
};
Usage usageOf(pid_t pid);
long peakResidentKb(pid_t pid);  // VmHWM, or -1

struct Idle {
    double seconds = 0;
    double cpuPercent = 0;
    double wakeUpsPerSecond = 0;  // voluntary context switches
    long involuntary = 0;
    bool measured = false;
};

struct IdleResults {
    std::string why;  // empty when every wait was reached
    Idle title, page, farewell;
    double farewellMs = 0;  // from the farewell's appearance to the exit
    long farewellWakeUpsToExit = -1;
    double farewellCpuToExitMs = 0;
    std::vector<std::string> problems;
};
// 10 s in the title's wait; 10 s in the key loop of chapter 4, page 1; back to the menu (F2) and on to the
// farewell (F5): its timed wait until just before its end, then on to the exit.
IdleResults programIdle(const std::string& program, const std::vector<Step>& steps);

struct ScaleResults {
    int copies = 0;
    int onMenu = 0;
    double pssMiB = 0;
    double cpuPercent = 0;
    double wakeUpsPerSecond = 0;
    double seconds = 0;
    std::string why;
};
// Many copies idle on their menus at once: their summed Pss and CPU over 10 s.
ScaleResults runScale(const std::string& program, const std::vector<Step>& steps, int copies);

}  // namespace brumeda::bench
