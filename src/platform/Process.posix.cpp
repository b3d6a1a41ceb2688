#include "Process.h"

#include "CommandLine.posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The pids of children whose owner has given them up and that have not been reaped yet.
std::mutex orphanMutex;
std::vector<pid_t> orphanPids;
// Reaped orphans not yet told, under orphanMutex.
std::vector<EndedOrphan> endedOrphans;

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

ChildEnd endOf(const siginfo_t& reaped) {
    if (reaped.si_code == CLD_EXITED) {
        return {ChildEnd::Way::exitCode, reaped.si_status};
    }
    return {ChildEnd::Way::signal, reaped.si_status};
}

// Keeps the latest maxEndedOrphans ends: nobody may ask for them.
void keepEnded(std::vector<EndedOrphan>& ended, EndedOrphan orphan) {
    if (ended.size() == maxEndedOrphans) {
        ended.erase(ended.begin());
    }
    ended.push_back(orphan);
}

// A descriptor that stays valid while the child's 0, 1 and 2 are set up: a source below 3
// could be overwritten by an earlier dup2, and dup2(fd, fd) would keep its close-on-exec flag.
class SpawnSource {
  public:
    explicit SpawnSource(Handle handle)
        : copy(handle >= 0 && handle < 3 ? ::fcntl(handle, F_DUPFD_CLOEXEC, 3) : noHandle),
          fd(copy.isOpen() ? copy.native() : handle) {}

    Handle descriptor() const { return fd; }

  private:
    OwnedHandle copy;
    Handle fd;
};

class SpawnSetup {
  public:
    SpawnSetup(Handle input, Handle output) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // These calls return their error instead of setting errno: the first one is kept.
        for (const int result :
             {posix_spawn_file_actions_adddup2(&actions, input, 0),
              posix_spawn_file_actions_adddup2(&actions, output, 1),
              posix_spawn_file_actions_adddup2(&actions, output, 2),
              posix_spawn_file_actions_addclosefrom_np(&actions, 3), setAttributes()}) {
            if (error == 0) {
                error = result;
            }
        }
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int error = 0; // 0, or why the setup failed
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

  private:
    int setAttributes() {
        sigset_t all = everySignal();
        sigset_t none;
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        sigemptyset(&none);
        // A session of its own leaves the child without a controlling terminal: it cannot ask
        // for a password behind the pipe's back.
        const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID;
        for (const int result : {posix_spawnattr_setsigdefault(&attributes, &all),
                                 posix_spawnattr_setsigmask(&attributes, &none),
                                 posix_spawnattr_setflags(&attributes, flags)}) {
            if (result != 0) {
                return result;
            }
        }
        return 0;
    }

    // Every signal, the C library's own among them. glibc keeps two real-time signals for
    // itself; sigfillset and sigaddset leave them out, and posix_spawn sets every signal that
    // the default set lacks of those two to "ignore" in the child, which its children would
    // inherit in turn.
    static sigset_t everySignal() {
        sigset_t all;
        sigfillset(&all);
#ifdef __GLIBC__
        constexpr int bitsPerWord = 8 * sizeof all.__val[0];
        for (int signal = 1; signal < _NSIG; ++signal) {
            if (sigismember(&all, signal) == 0) {
                const int bit = signal - 1;
                all.__val[bit / bitsPerWord] |= 1UL << (bit % bitsPerWord);
            }
        }
#endif
        return all;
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

SpawnFailure failureOf(int cause) {
    switch (cause) {
    case EACCES:
    case EPERM:
        return SpawnFailure::noExecutePermission;
    case ENOEXEC:
        return SpawnFailure::notAProgram;
    default:
        return SpawnFailure::other;
    }
}

SpawnedChild failed(SpawnFailure failure, int cause) {
    SpawnedChild child;
    child.failure = failure;
    child.cause = cause;
    return child;
}

// The characters that splitParameters treats as blanks, quotes or escapes.
constexpr const char* specialInWords = " \t\n'\"\\";

} // namespace

std::string commandLine(const std::string& program, const std::string& parameters) {
    const bool plain = program.find_first_of(specialInWords) == std::string::npos;
    return (plain ? program : quoteParameter(program)) + " " + parameters;
}

SpawnedChild spawnChild(const std::string& program, const std::string& line, Handle input,
                        Handle output) {
    std::optional<std::vector<std::string>> arguments = splitParameters(line);
    if (!arguments) {
        return failed(SpawnFailure::unclosedQuote, 0);
    }
    if (arguments->empty()) {
        arguments->push_back(program);
    }
    const SpawnSource inputSource(input);
    const SpawnSource outputSource(output);
    const SpawnSetup setup(inputSource.descriptor(), outputSource.descriptor());
    if (setup.error != 0) {
        return failed(SpawnFailure::other, setup.error);
    }
    std::vector<char*> argv = argumentVector(*arguments);
    pid_t pid = 0;
    // posix_spawn never forks a copy of this (possibly large, multi-threaded) process, and it
    // reports a failed exec as its result rather than as a child that exits.
    const int spawnError = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                         argv.data(), environ);
    if (spawnError != 0) {
        return failed(failureOf(spawnError), spawnError);
    }
    OwnedHandle pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.isOpen()) {
        const int cause = errno;
        // A child we could not watch would outlive every check: it does not stay.
        ::kill(pid, SIGKILL);
        disown({}, {}, static_cast<std::uint32_t>(pid));
        return failed(SpawnFailure::other, cause);
    }
    SpawnedChild child;
    child.process = std::move(pidfd);
    child.processId = child.threadId = static_cast<std::uint32_t>(pid);
    return child;
}

Reaping reapIfEnded(Handle process) {
    siginfo_t info{};
    if (reapWithoutWaiting(byPidfd, static_cast<id_t>(process), info) != 0) {
        // ECHILD: somebody else has reaped it already.
        return errno == ECHILD ? Reaping{ChildEnd{}, {}} : Reaping{std::nullopt, {errno}};
    }
    if (info.si_pid == 0) {
        return {};
    }
    return {endOf(info), {}};
}

// A POSIX child's group is named by its process id alone, and its process id is all that its
// reaping needs: the process handle goes now.
void disown(OwnedHandle, OwnedHandle, std::uint32_t processId) {
    const std::lock_guard lock(orphanMutex);
    orphanPids.push_back(static_cast<pid_t>(processId));
}

bool reapOrphans() {
    const std::lock_guard lock(orphanMutex);
    std::erase_if(orphanPids, [](pid_t pid) {
        siginfo_t info{};
        const int result = reapWithoutWaiting(P_PID, static_cast<id_t>(pid), info);
        std::optional<ChildEnd> end;
        if (result == 0 && info.si_pid == pid) {
            end = endOf(info);
        } else if (result != 0 && errno == ECHILD) {
            // Somebody else has reaped it already.
            end = ChildEnd{};
        }
        if (end) {
            keepEnded(endedOrphans, {static_cast<std::uint32_t>(pid), *end});
        }
        return end.has_value();
    });
    return !orphanPids.empty();
}

std::vector<EndedOrphan> takeEndedOrphans() {
    const std::lock_guard lock(orphanMutex);
    return std::exchange(endedOrphans, {});
}

namespace {

// Whether the process of the /proc entry `pid` is in `group` and has not ended. Its stat line
// reads "PID (NAME) STATE PARENT GROUP ...", where NAME may hold spaces and parentheses.
bool isLiveMember(const char* pid, pid_t group) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const OwnedHandle file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) {
        return false;
    }
    char line[512];
    const ssize_t size = ::read(file.native(), line, sizeof line - 1);
    line[std::max<ssize_t>(size, 0)] = '\0';
    const char* nameEnd = std::strrchr(line, ')');
    char state = 0;
    int parent = 0;
    int memberOf = 0;
    return nameEnd != nullptr &&
           std::sscanf(nameEnd + 1, " %c %d %d", &state, &parent, &memberOf) == 3 &&
           memberOf == group && state != 'Z' && state != 'X';
}

// Whether the group that `leader` led is still the child's. While the leader is our child, ended
// or not, nobody else can have its number. Once we have reaped it, its group keeps the number
// only while members are left, and a process that has the number now is another program's, as
// is the group it may lead.
bool stillTheChildsGroup(pid_t leader) {
    siginfo_t info{};
    if (::waitid(P_PID, leader, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        return true;
    }
    return ::kill(leader, 0) != 0 && errno == ESRCH;
}

// True while the child `leader`, not reaped yet, has not ended either.
bool leaderRuns(pid_t leader) {
    siginfo_t info{};
    return ::waitid(P_PID, leader, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Whether a process of `group` is alive: an ended one that its parent has not reaped yet still
// takes signals, but it runs no more and may stay for a while when that parent is slow to reap.
// Where /proc cannot tell, every member counts.
bool liveMemberOf(pid_t group) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return true;
    }
    bool live = false;
    const dirent* entry = nullptr;
    while (!live && (entry = ::readdir(proc)) != nullptr) {
        live = entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
               isLiveMember(entry->d_name, group);
    }
    ::closedir(proc);
    return live;
}

} // namespace

Status signalGroup(Handle, std::uint32_t processId, GroupSignal signal) {
    int number = SIGINT;
    switch (signal) {
    case GroupSignal::interrupt:
        break;
    case GroupSignal::terminate:
        number = SIGTERM;
        break;
    case GroupSignal::kill:
        number = SIGKILL;
        break;
    }
    // The group's number is its leader's: the child's own process id.
    const auto group = static_cast<pid_t>(processId);
    if (!stillTheChildsGroup(group)) {
        return {ESRCH};
    }
    if (::kill(-group, number) != 0) {
        return {errno};
    }
    return {};
}

bool groupRemains(Handle, std::uint32_t processId) {
    const auto group = static_cast<pid_t>(processId);
    if (leaderRuns(group)) {
        return true;
    }
    if (!stillTheChildsGroup(group)) {
        return false;
    }
    // EPERM: a member that has changed its user is still there.
    if (::kill(-group, 0) != 0 && errno != EPERM) {
        return false;
    }
    return liveMemberOf(group);
}

bool waitForEnd(Handle process, std::chrono::milliseconds timeout) {
    // A process descriptor becomes readable once its process has ended.
    pollfd ended{process, POLLIN, 0};
    return ::poll(&ended, 1, static_cast<int>(timeout.count())) > 0;
}

std::string signalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::string();
}

} // namespace platform
