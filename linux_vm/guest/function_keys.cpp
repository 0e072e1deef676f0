// function-keys TTY console-setup|kernel: binds F1-F12 and Shift+F1-F12 (KDSKBENT) as console-setup's
// keymaps do (Shift+F1-F8 send F13-F20) or as the kernel's built-in one does (Shift+F1-F10 send
// F11-F20). A helper of the test guest: the keymap is the only thing it changes.
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "console-setup") != 0 && std::strcmp(argv[2], "kernel") != 0)) {
        std::fprintf(stderr, "usage: function-keys TTY console-setup|kernel\n");
        return 2;
    }
    const bool consoleSetup = std::strcmp(argv[2], "console-setup") == 0;
    const int fd = ::open(argv[1], O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // The kernel's key codes of F1-F10, F11 and F12.
    const unsigned char codes[12] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};
    for (int i = 0; i < 12; ++i) {
        const int shifted = consoleSetup ? (i < 8 ? 12 + i : -1) : (i < 10 ? 10 + i : -1);
        kbentry plain{K_NORMTAB, codes[i], static_cast<unsigned short>(K(KT_FN, i))};
        kbentry shift{K_SHIFTTAB, codes[i],
                      static_cast<unsigned short>(shifted < 0 ? K_HOLE : K(KT_FN, shifted))};
        if (::ioctl(fd, KDSKBENT, &plain) != 0 || ::ioctl(fd, KDSKBENT, &shift) != 0) {
            std::perror("KDSKBENT");
            return 1;
        }
    }
    return 0;
}
