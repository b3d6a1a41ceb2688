#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The pids of children whose owner has given them up and that have not been reaped yet.
std::mutex orphanMutex;
std::vector<pid_t> orphanPids;

// The pidfd kind of waitid (Linux 5.4); older C library headers do not name it.
constexpr idtype_t byPidfd = static_cast<idtype_t>(3);

// One waitid that reaps an ended child without waiting; retried on interruption.
int reapWithoutWaiting(idtype_t kind, id_t id, siginfo_t& info) {
    int result;
    do {
        info = {};
        result = ::waitid(kind, id, &info, WEXITED | WNOHANG);
    } while (result != 0 && errno == EINTR);
    return result;
}

// A descriptor that stays valid while the child's 0, 1 and 2 are set up: a source below 3
// could be overwritten by an earlier dup2, and dup2(fd, fd) would keep its close-on-exec flag.
class SpawnSource {
  public:
    explicit SpawnSource(Handle handle)
        : copy(handle >= 0 && handle < 3 ? ::fcntl(handle, F_DUPFD_CLOEXEC, 3) : noHandle),
          fd(copy != noHandle ? copy : handle) {}
    ~SpawnSource() {
        if (copy != noHandle) {
            closeHandle(copy);
        }
    }
    SpawnSource(const SpawnSource&) = delete;
    SpawnSource& operator=(const SpawnSource&) = delete;

    Handle descriptor() const { return fd; }

  private:
    Handle copy;
    Handle fd;
};

class SpawnSetup {
  public:
    SpawnSetup(Handle input, Handle output) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        ok = posix_spawn_file_actions_adddup2(&actions, input, 0) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, output, 1) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, output, 2) == 0 &&
             posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 && setAttributes();
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok = false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

  private:
    bool setAttributes() {
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        sigemptyset(&none);
        // A session of its own leaves the child without a controlling terminal: it cannot ask
        // for a password behind the pipe's back.
        const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID;
        return posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setflags(&attributes, flags) == 0;
    }
};

std::vector<char*> argumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

SpawnedChild spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                        Handle input, Handle output) {
    const SpawnSource inputSource(input);
    const SpawnSource outputSource(output);
    const SpawnSetup setup(inputSource.descriptor(), outputSource.descriptor());
    if (!setup.ok) {
        return {};
    }
    std::vector<char*> argv = argumentVector(arguments);
    pid_t pid = 0;
    // posix_spawn never forks a copy of this (possibly large, multi-threaded) process, and it
    // reports a failed exec as its result rather than as a child that exits.
    if (::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(),
                      environ) != 0) {
        return {};
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // A child we could not watch would outlive every check: it does not stay.
        ::kill(pid, SIGKILL);
        disown(noHandle, pid);
        return {};
    }
    return {pidfd, pid};
}

std::optional<ChildEnd> reapIfEnded(Handle process) {
    siginfo_t info{};
    if (reapWithoutWaiting(byPidfd, static_cast<id_t>(process), info) != 0) {
        // ECHILD: somebody else has reaped it already.
        return errno == ECHILD ? std::optional<ChildEnd>(ChildEnd{}) : std::nullopt;
    }
    if (info.si_pid == 0) {
        return std::nullopt;
    }
    if (info.si_code == CLD_EXITED) {
        return ChildEnd{ChildEnd::Way::exitCode, info.si_status};
    }
    return ChildEnd{ChildEnd::Way::signal, info.si_status};
}

void disown(Handle process, int pid) {
    {
        const std::lock_guard lock(orphanMutex);
        orphanPids.push_back(pid);
    }
    closeHandle(process);
}

bool reapOrphans() {
    const std::lock_guard lock(orphanMutex);
    std::erase_if(orphanPids, [](pid_t pid) {
        siginfo_t info{};
        const int result = reapWithoutWaiting(P_PID, static_cast<id_t>(pid), info);
        // ECHILD: somebody else has reaped it already.
        return (result == 0 && info.si_pid == pid) || (result != 0 && errno == ECHILD);
    });
    return !orphanPids.empty();
}

std::string signalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::string();
}

void ignoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform
