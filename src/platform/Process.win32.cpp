#include "Process.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>
#include <windows.h>

namespace platform {

namespace {

// The process handles of children whose owner has given them up and that still ran then.
std::mutex orphanMutex;
std::vector<HANDLE> orphans;
// Reaped orphans not yet told, under orphanMutex.
std::vector<EndedOrphan> endedOrphans;

SpawnFailure failureOf(DWORD cause) {
    switch (cause) {
    case ERROR_ACCESS_DENIED:
        return SpawnFailure::noExecutePermission;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        return SpawnFailure::notAProgram;
    default:
        return SpawnFailure::other;
    }
}

SpawnedChild failed(DWORD cause) {
    SpawnedChild child;
    child.failure = failureOf(cause);
    child.cause = static_cast<int>(cause);
    return child;
}

// The list of the handles that a child inherits, and nothing else of ours: without it the
// child would inherit every inheritable handle, such as the ends meant for another controller's
// child that is being started meanwhile.
class InheritedHandles {
  public:
    InheritedHandles(HANDLE input, HANDLE output) {
        handles[0] = input;
        handles[1] = output;
        const DWORD count = input == output ? 1 : 2;
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        memory.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory.data());
        if (::InitializeProcThreadAttributeList(list, 1, 0, &size) == 0) {
            cause = ::GetLastError();
            list = nullptr;
            return;
        }
        if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                        count * sizeof(HANDLE), nullptr, nullptr) == 0) {
            cause = ::GetLastError();
            ::DeleteProcThreadAttributeList(list);
            list = nullptr;
        }
    }
    ~InheritedHandles() {
        if (list != nullptr) {
            ::DeleteProcThreadAttributeList(list);
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    // nullptr when the list could not be made, for the reason `failure` tells.
    LPPROC_THREAD_ATTRIBUTE_LIST attributes() const { return list; }
    DWORD failure() const { return cause; }

  private:
    HANDLE handles[2];
    std::vector<char> memory;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    DWORD cause = 0;
};

} // namespace

std::string commandLine(const std::string& program, const std::string& parameters) {
    // Windows splits the line itself: an unquoted path with a space would end at the space.
    const bool plain = program.find_first_of(" \t") == std::string::npos;
    return (plain ? program : '"' + program + '"') + " " + parameters;
}

SpawnedChild spawnChild(const std::string& program, const std::string& line, Handle input,
                        Handle output) {
    const InheritedHandles inherited(input, output);
    if (inherited.attributes() == nullptr) {
        return failed(inherited.failure());
    }
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = inherited.attributes();
    std::vector<char> writableLine(line.begin(), line.end());
    writableLine.push_back('\0');
    PROCESS_INFORMATION info{};
    // The application name is the very file that was tested: with none, Windows would take the
    // program from the line, and "C:\Program Files\x.exe" could start "C:\Program.exe".
    if (::CreateProcessA(program.c_str(), writableLine.data(), nullptr, nullptr, TRUE,
                         EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                         &info) == 0) {
        return failed(::GetLastError());
    }
    SpawnedChild child;
    child.process = info.hProcess;
    child.thread = info.hThread;
    child.processId = info.dwProcessId;
    child.threadId = info.dwThreadId;
    return child;
}

Reaping reapIfEnded(Handle process) {
    switch (::WaitForSingleObject(process, 0)) {
    case WAIT_TIMEOUT:
        return {};
    case WAIT_OBJECT_0: {
        DWORD code = 0;
        if (::GetExitCodeProcess(process, &code) != 0) {
            return {ChildEnd{ChildEnd::Way::exitCode, static_cast<int>(code)}, {}};
        }
        return {ChildEnd{}, {static_cast<int>(::GetLastError())}};
    }
    default:
        // Taken as ended, as before: a handle that cannot be waited for tells nothing more.
        return {ChildEnd{}, {static_cast<int>(::GetLastError())}};
    }
}

// Windows keeps no zombies: the process handle is all that stays of an ended child, and
// closing it is the reaping.
void disown(Handle process, std::uint32_t) {
    if (process == noHandle) {
        return;
    }
    const std::lock_guard lock(orphanMutex);
    orphans.push_back(process);
}

bool reapOrphans() {
    const std::lock_guard lock(orphanMutex);
    std::erase_if(orphans, [](HANDLE process) {
        const Reaping reaped = reapIfEnded(process);
        if (!reaped.end) {
            return false;
        }
        // Keeps the latest maxEndedOrphans ends: nobody may ask for them.
        if (endedOrphans.size() == maxEndedOrphans) {
            endedOrphans.erase(endedOrphans.begin());
        }
        endedOrphans.push_back({static_cast<std::uint32_t>(::GetProcessId(process)), *reaped.end});
        ::CloseHandle(process);
        return true;
    });
    return !orphans.empty();
}

std::vector<EndedOrphan> takeEndedOrphans() {
    const std::lock_guard lock(orphanMutex);
    return std::exchange(endedOrphans, {});
}

namespace {

// Keeps the program alive through an interrupt that it sends to a console it has borrowed: the
// event reaches every process of the console, ours too, whose default answer is to end.
BOOL WINAPI ignoreInterrupt(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

// The event goes to the console that the child has. A window program has no console of its own,
// so it can borrow the child's for the moment; one that has a console (the tests) cannot, and
// sharing it would interrupt the program too.
Status interruptConsole(std::uint32_t processId) {
    if (::AttachConsole(processId) == 0) {
        return {static_cast<int>(::GetLastError())};
    }
    static const bool ignoring = ::SetConsoleCtrlHandler(ignoreInterrupt, TRUE) != 0;
    Status status;
    if (!ignoring || ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
        status.cause = static_cast<int>(::GetLastError());
    }
    ::FreeConsole();
    return status;
}

} // namespace

// The handle of the child `processId`: its own, or the orphan list's once it has been given up.
// An orphan's handle keeps its process id from being reused meanwhile, so the id still names
// that child. noHandle when neither holds it.
HANDLE handleOf(Handle process, std::uint32_t processId) {
    if (process != noHandle) {
        return process;
    }
    const std::lock_guard lock(orphanMutex);
    const auto found = std::find_if(orphans.begin(), orphans.end(), [processId](HANDLE orphan) {
        return ::GetProcessId(orphan) == processId;
    });
    return found != orphans.end() ? *found : noHandle;
}

Status signalGroup(Handle process, std::uint32_t processId, GroupSignal signal) {
    if (signal == GroupSignal::interrupt) {
        return interruptConsole(processId);
    }
    const HANDLE child = handleOf(process, processId);
    if (child == noHandle) {
        return {ERROR_INVALID_HANDLE};
    }
    // The exit code that a POSIX shell reports for a child ended by SIGKILL.
    if (::TerminateProcess(child, 137) == 0) {
        return {static_cast<int>(::GetLastError())};
    }
    return {};
}

bool groupRemains(Handle process, std::uint32_t processId) {
    const HANDLE child = handleOf(process, processId);
    return child != noHandle && ::WaitForSingleObject(child, 0) == WAIT_TIMEOUT;
}

bool waitForEnd(Handle process, std::chrono::milliseconds timeout) {
    return ::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

std::string signalName(int) {
    return {};
}

} // namespace platform
