// console-palette TTY [RRGGBB x 16]: prints the consoles' 16 colours (GIO_CMAP, the palette setvtrgb
// sets) as RRGGBB words in the order of SGR's colour numbers, after setting them (PIO_CMAP) when given.
// A helper of the test guest.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 18) {
        std::fprintf(stderr, "usage: console-palette TTY [RRGGBB x 16]\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_NOCTTY);
    unsigned char palette[48];
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    if (argc == 18) {
        for (int i = 0; i < 16; ++i) {
            const unsigned long rgb = std::strtoul(argv[2 + i], nullptr, 16);
            palette[3 * i] = static_cast<unsigned char>(rgb >> 16);
            palette[3 * i + 1] = static_cast<unsigned char>(rgb >> 8);
            palette[3 * i + 2] = static_cast<unsigned char>(rgb);
        }
        if (::ioctl(fd, PIO_CMAP, palette) != 0) {
            std::perror("PIO_CMAP");
            return 1;
        }
    }
    if (::ioctl(fd, GIO_CMAP, palette) != 0) {
        std::perror("GIO_CMAP");
        return 1;
    }
    for (int i = 0; i < 16; ++i)
        std::printf("%02x%02x%02x%s", palette[3 * i], palette[3 * i + 1], palette[3 * i + 2],
                    i == 15 ? "\n" : " ");
    return 0;
}
