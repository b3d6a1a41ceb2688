#include "Process.h"

#include "WideText.win32.h"

#include <mutex>
#include <utility>
#include <vector>
#include <windows.h>

namespace platform {

namespace {

// The children whose owner has given them up and that still ran then, with their jobs.
struct Orphan {
    OwnedHandle process;
    OwnedHandle job;
    DWORD processId;
};
std::mutex orphanMutex;
std::vector<Orphan> orphans;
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

namespace {

// The exit code of the processes of a job that signalGroup ends, told apart from one that a
// process chose itself: a code with the customer bit of NTSTATUS set, which no system status
// has.
constexpr DWORD terminatedCode = 0xE0504354;

// Puts the suspended child into a job of its own before its first instruction, so that every
// process it starts belongs to the job too. Without JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE: closing
// the job leaves them running, as a stop does. The child goes on once it is in the job; one that
// cannot be put there is ended.
SpawnedChild adopt(const PROCESS_INFORMATION& info) {
    SpawnedChild child;
    child.process = OwnedHandle(info.hProcess);
    child.thread = OwnedHandle(info.hThread);
    child.group = OwnedHandle(::CreateJobObjectW(nullptr, nullptr));
    DWORD cause = ::GetLastError();
    if (child.group.isOpen() &&
        ::AssignProcessToJobObject(child.group.native(), info.hProcess) != 0 &&
        ::ResumeThread(info.hThread) != static_cast<DWORD>(-1)) {
        child.processId = info.dwProcessId;
        child.threadId = info.dwThreadId;
        return child;
    }
    cause = child.group.isOpen() ? ::GetLastError() : cause;
    ::TerminateProcess(info.hProcess, terminatedCode);
    return failed(cause);
}

} // namespace

SpawnedChild spawnChild(const std::string& program, const std::string& line, Handle input,
                        Handle output) {
    const InheritedHandles inherited(input, output);
    if (inherited.attributes() == nullptr) {
        return failed(inherited.failure());
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = inherited.attributes();
    std::wstring writableLine = wideFromUtf8(line);
    PROCESS_INFORMATION info{};
    // The application name is the very file that was tested: with none, Windows would take the
    // program from the line, and "C:\Program Files\x.exe" could start "C:\Program.exe".
    if (::CreateProcessW(wideFromUtf8(program).c_str(), writableLine.data(), nullptr, nullptr, TRUE,
                         EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                         &startup.StartupInfo, &info) == 0) {
        return failed(::GetLastError());
    }
    return adopt(info);
}

Reaping reapIfEnded(Handle process) {
    switch (::WaitForSingleObject(process, 0)) {
    case WAIT_TIMEOUT:
        return {};
    case WAIT_OBJECT_0: {
        DWORD code = 0;
        if (::GetExitCodeProcess(process, &code) != 0) {
            const auto way =
                code == terminatedCode ? ChildEnd::Way::terminated : ChildEnd::Way::exitCode;
            return {ChildEnd{way, static_cast<int>(code)}, {}};
        }
        return {ChildEnd{}, {static_cast<int>(::GetLastError())}};
    }
    default:
        // Taken as ended, as before: a handle that cannot be waited for tells nothing more.
        return {ChildEnd{}, {static_cast<int>(::GetLastError())}};
    }
}

// Windows keeps no zombies: the process handle is all that stays of an ended child, and
// closing it is the reaping. The job goes with it: what the child left running is then no
// longer its own, as a POSIX group is not once its leader is reaped.
void disown(OwnedHandle process, OwnedHandle group, std::uint32_t processId) {
    if (!process.isOpen()) {
        return;
    }
    const std::lock_guard lock(orphanMutex);
    orphans.push_back({std::move(process), std::move(group), processId});
}

bool reapOrphans() {
    const std::lock_guard lock(orphanMutex);
    // An orphan that goes from the list takes its handles with it.
    std::erase_if(orphans, [](const Orphan& orphan) {
        const Reaping reaped = reapIfEnded(orphan.process.native());
        if (!reaped.end) {
            return false;
        }
        // Keeps the latest maxEndedOrphans ends: nobody may ask for them.
        if (endedOrphans.size() == maxEndedOrphans) {
            endedOrphans.erase(endedOrphans.begin());
        }
        endedOrphans.push_back({orphan.processId, *reaped.end});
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

// The processes of the job, the child first while it is among them: any of them may hold the
// console that the job's processes share. Empty when the job cannot be asked.
std::vector<DWORD> processesOf(HANDLE job, DWORD child) {
    constexpr DWORD most = 256;
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[most - 1];
    } ids{};
    ids.list.NumberOfAssignedProcesses = most;
    if (::QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) ==
        0) {
        return {};
    }
    std::vector<DWORD> found{child};
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < most; ++i) {
        const auto id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
        if (id != child) {
            found.push_back(id);
        }
    }
    return found;
}

// The event goes to the console that the job's processes have, and with it to each of them, as
// Ctrl+C typed there would: cmd and the program it runs alike, and also once the child itself
// has ended. A window program has no console of its own, so it can borrow theirs for the
// moment; one that has a console (the tests) cannot, and sharing it would interrupt the program
// too.
Status interruptConsole(HANDLE job, std::uint32_t processId) {
    DWORD cause = ERROR_INVALID_HANDLE;
    for (const DWORD id : processesOf(job, processId)) {
        if (::AttachConsole(id) == 0) {
            cause = ::GetLastError();
            continue;
        }
        static const bool ignoring = ::SetConsoleCtrlHandler(ignoreInterrupt, TRUE) != 0;
        Status status;
        if (!ignoring || ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
            status.cause = static_cast<int>(::GetLastError());
        }
        ::FreeConsole();
        return status;
    }
    return {static_cast<int>(cause)};
}

} // namespace

// The child's job: its own, or the orphan list's once it has been given up. An orphan's handle
// keeps its process id from being reused meanwhile, so the id still names that child. noHandle
// when neither holds it.
HANDLE jobOf(Handle group, std::uint32_t processId) {
    if (group != noHandle) {
        return group;
    }
    const std::lock_guard lock(orphanMutex);
    for (const Orphan& orphan : orphans) {
        if (orphan.processId == processId) {
            return orphan.job.native();
        }
    }
    return noHandle;
}

Status signalGroup(Handle child, std::uint32_t processId, GroupSignal signal) {
    const HANDLE group = jobOf(child, processId);
    if (group == noHandle) {
        return {ERROR_INVALID_HANDLE};
    }
    if (signal == GroupSignal::interrupt) {
        return interruptConsole(group, processId);
    }
    if (::TerminateJobObject(group, terminatedCode) == 0) {
        return {static_cast<int>(::GetLastError())};
    }
    return {};
}

bool groupRemains(Handle child, std::uint32_t processId) {
    const HANDLE group = jobOf(child, processId);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return group != noHandle &&
           ::QueryInformationJobObject(group, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr) != 0 &&
           accounting.ActiveProcesses > 0;
}

bool waitForEnd(Handle process, std::chrono::milliseconds timeout) {
    return ::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

std::string signalName(int) {
    return {};
}

} // namespace platform
