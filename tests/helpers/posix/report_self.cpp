// Reports how it was started, one fact per line: its open descriptors, SIGPIPE's disposition,
// whether any signal is blocked, whether it has a controlling terminal and leads a session.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

static std::string openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return "unknown";
    }
    std::string list;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::stoi(name) != dirfd(dir)) {
            list += (list.empty() ? "" : " ") + name;
        }
    }
    closedir(dir);
    return list;
}

int main() {
    struct sigaction pipeAction {};
    sigaction(SIGPIPE, nullptr, &pipeAction);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    bool anyBlocked = false;
    for (int sig = 1; sig < NSIG; ++sig) {
        anyBlocked = anyBlocked || sigismember(&blocked, sig) == 1;
    }
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);

    std::printf("fds: %s\n", openDescriptors().c_str());
    std::printf("sigpipe: %s\n", pipeAction.sa_handler == SIG_DFL ? "default" : "changed");
    std::printf("blocked: %s\n", anyBlocked ? "some" : "none");
    std::printf("tty: %s\n", tty >= 0 ? "yes" : "none");
    std::printf("session leader: %s\n", getsid(0) == getpid() ? "yes" : "no");
    return 0;
}
