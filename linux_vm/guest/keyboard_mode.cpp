// keyboard-mode TTY [raw|xlate|mediumraw|unicode|off]: prints the keyboard mode of a virtual console
// (KDGKBMODE), after setting it (KDSKBMODE) when a mode is named. A helper of the test guest.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

struct Mode {
    const char* name;
    int value;
};
constexpr Mode kModes[] = {
    {"raw", K_RAW}, {"xlate", K_XLATE}, {"mediumraw", K_MEDIUMRAW}, {"unicode", K_UNICODE}, {"off", K_OFF}};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: keyboard-mode TTY [raw|xlate|mediumraw|unicode|off]\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    if (argc == 3) {
        for (const Mode& mode : kModes)
            if (std::strcmp(mode.name, argv[2]) == 0 && ::ioctl(fd, KDSKBMODE, mode.value) != 0) {
                std::perror("KDSKBMODE");
                return 1;
            }
    }
    int value = -1;
    if (::ioctl(fd, KDGKBMODE, &value) != 0) {
        std::perror("KDGKBMODE");
        return 1;
    }
    for (const Mode& mode : kModes)
        if (mode.value == value) std::printf("%s\n", mode.name);
    return 0;
}
