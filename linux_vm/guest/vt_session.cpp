// vt-session [--user UID] [--under-shell] [--no-controlling] TTY STATUS PROGRAM ARGS...: runs PROGRAM in a
// new session with TTY as its controlling terminal (with --no-controlling, none) and standard streams, as
// UID when given, itself the session leader or, with --under-shell, a shell's child. Writes the child's pid
// to STATUS.pid at start and "exit N" or "signal N" to STATUS at its end. A helper of the test guest.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int arg = 1;
    long uid = -1;
    bool underShell = false;
    bool controlling = true;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--user") == 0 && arg + 1 < argc)
            uid = std::strtol(argv[++arg], nullptr, 10);
        else if (std::strcmp(argv[arg], "--under-shell") == 0)
            underShell = true;
        else if (std::strcmp(argv[arg], "--no-controlling") == 0)
            controlling = false;
        else
            break;
    }
    if (argc - arg < 3) {
        std::fprintf(
            stderr,
            "usage: vt-session [--user UID] [--under-shell] [--no-controlling] TTY STATUS PROGRAM...\n");
        return 2;
    }
    const char* tty = argv[arg];
    const std::string status = argv[arg + 1];
    char** program = argv + arg + 2;
    std::remove(status.c_str());
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::setsid();
        // A session leader's first terminal becomes its own, unless it says not to.
        const int fd = ::open(tty, controlling ? O_RDWR : O_RDWR | O_NOCTTY);
        if (fd < 0) _exit(126);
        if (controlling) ::ioctl(fd, TIOCSCTTY, 0);
        for (int stream = 0; stream < 3; ++stream) ::dup2(fd, stream);
        if (fd > 2) ::close(fd);
        if (uid >= 0 && (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0))
            _exit(126);
        if (underShell) {
            std::vector<char*> args = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                                       const_cast<char*>("\"$@\"; exit $?"), const_cast<char*>("sh")};
            for (char** p = program; *p; ++p) args.push_back(*p);
            args.push_back(nullptr);
            ::execv(args[0], args.data());
        } else {
            ::execv(program[0], program);
        }
        _exit(127);
    }
    if (FILE* pid = std::fopen((status + ".pid").c_str(), "w")) {
        std::fprintf(pid, "%d\n", static_cast<int>(child));
        std::fclose(pid);
    }
    int result = 0;
    while (::waitpid(child, &result, 0) < 0) {
    }
    const std::string partial = status + ".partial";
    if (FILE* out = std::fopen(partial.c_str(), "w")) {
        if (WIFSIGNALED(result))
            std::fprintf(out, "signal %d\n", WTERMSIG(result));
        else
            std::fprintf(out, "exit %d\n", WEXITSTATUS(result));
        std::fclose(out);
        std::rename(partial.c_str(), status.c_str());
    }
    return 0;
}
