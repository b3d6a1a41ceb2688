// Hostile names and parameters at the two entry points that take text from the user, start and
// sendFile: each gives its exact code and message, and nothing crashes, hangs or leaks.
#include "ExpectedMessages.h"
#include "Pipe_ctrls.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "platform/CommandLine.posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::TempDir;
using namespace expected;
namespace fs = std::filesystem;

constexpr std::size_t KiB = 1024;

const std::string argsHelper = test_support::helper("args");

std::string output;
void capture(const char* chunk) {
    output += chunk;
}

// What one row ends with; compared in the test's own process, also when the row ran in a
// forked process with fewer rights.
struct Outcome {
    int code = 0;
    std::string message;
    std::string output;
    bool childCreated = false;
    bool descriptorsKept = true; // no descriptor outlived the controller
    bool childReaped = true;
};

// Reads what the child writes until `expected` bytes have come and then nothing more for a
// while, deletes the controller and waits for the child to end.
void finish(pipeCtrl* controller, std::size_t expected, Outcome& outcome) {
    const auto pid = static_cast<pid_t>(controller->processId());
    outcome.childCreated = pid != 0;
    if (outcome.childCreated) {
        const auto deadline = Clock::now() + 30s;
        auto quietSince = Clock::now();
        while (Clock::now() < deadline &&
               (output.size() < expected || Clock::now() - quietSince < 100ms)) {
            const std::size_t before = output.size();
            controller->readOutput();
            if (output.size() != before) {
                quietSince = Clock::now();
            } else {
                std::this_thread::sleep_for(2ms);
            }
        }
    }
    outcome.output = output;
    delete controller;
    if (outcome.childCreated) {
        outcome.childReaped = test_support::reaped(pid, 10s);
    }
}

// Runs `body` as the unprivileged user nobody when the tests run as root, so that permissions
// count; otherwise in this process, which has no rights to spare.
Outcome asUnprivileged(const std::function<Outcome()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    int result[2];
    if (::pipe(result) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        constexpr uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(3);
        }
        const Outcome outcome = body();
        std::string record =
            std::to_string(outcome.code) + '\n' + std::to_string(outcome.message.size()) + '\n' +
            outcome.message + std::to_string(outcome.output.size()) + '\n' + outcome.output +
            (outcome.childCreated ? '1' : '0') + (outcome.descriptorsKept ? '1' : '0') +
            (outcome.childReaped ? '1' : '0');
        const bool sent =
            ::write(result[1], record.data(), record.size()) == static_cast<ssize_t>(record.size());
        ::_exit(sent ? 0 : 4);
    }
    ::close(result[1]);
    std::string record;
    char buffer[4096];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) {
        record.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(result[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    Outcome outcome;
    std::istringstream in(record);
    std::size_t size = 0;
    in >> outcome.code >> size;
    in.ignore(1);
    outcome.message.resize(size);
    in.read(outcome.message.data(), static_cast<std::streamsize>(size));
    in >> size;
    in.ignore(1);
    outcome.output.resize(size);
    in.read(outcome.output.data(), static_cast<std::streamsize>(size));
    char flags[3] = {};
    in.read(flags, 3);
    outcome.childCreated = flags[0] == '1';
    outcome.descriptorsKept = flags[1] == '1';
    outcome.childReaped = flags[2] == '1';
    return outcome;
}

// Runs each row inside its own scratch directory, which is then the current directory, so that
// relative names resolve there.
class InScratchDir {
  public:
    InScratchDir() : previous(fs::current_path()) { fs::current_path(dir.path()); }
    ~InScratchDir() { fs::current_path(previous); }
    InScratchDir(const InScratchDir&) = delete;
    InScratchDir& operator=(const InScratchDir&) = delete;

    const TempDir& scratch() const { return dir; }
    std::string path() const { return dir.path(); }

  private:
    TempDir dir;
    fs::path previous;
};

// A copy of the argument-printing helper at `path`, with the permissions `mode`.
std::string programAt(const std::string& path, fs::perms mode = fs::perms::owner_all |
                                                                fs::perms::group_exec |
                                                                fs::perms::others_exec) {
    fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".")
                                                                : fs::path(path).parent_path());
    fs::copy_file(argsHelper, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, mode);
    return path;
}

// A path of exactly `length` bytes under `dir`, through as many folders of 200 bytes as it
// takes; the folders are created.
std::string pathOfLength(const std::string& dir, std::size_t length) {
    std::string path = dir;
    while (length - path.size() > 256) {
        path += "/" + std::string(200, 'd');
        fs::create_directory(path);
    }
    return path + "/" + std::string(length - path.size() - 1, 'f');
}

// ---------------------------------------------------------------------------------------------
// start

struct StartRow {
    const char* name;
    // Makes the program in the current (scratch) directory and gives its path as to be typed.
    std::function<std::string(const std::string& dir)> program;
    std::string parameters;
    int code;
    // The message for the program as given; nothing for success.
    std::function<std::string(const std::string& program)> message;
    std::string childOutput;
    bool unprivileged = false;
};

std::string noMessage(const std::string&) {
    return "";
}

std::function<std::string(const std::string&)> just(const std::string& message) {
    return [message](const std::string&) { return message; };
}

// A folder that the user nobody may not search, holding a file `name` made by `make`.
std::string behindAClosedFolder(const std::string& dir, const std::string& name,
                                const std::function<void(const std::string&)>& make) {
    const std::string folder = dir + "/closed";
    fs::create_directory(folder);
    make(folder + "/" + name);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return folder + "/" + name;
}

std::string tooLongForExec() {
    // Words of 1000 bytes beyond the whole room the system gives arguments and environment.
    const std::size_t limit = static_cast<std::size_t>(::sysconf(_SC_ARG_MAX));
    std::string parameters;
    while (parameters.size() <= limit) {
        parameters += std::string(1000, 'w') + ' ';
    }
    return parameters;
}

const StartRow startRows[] = {
    {"RelativePath", [](const std::string&) { return programAt("sub/prog"); }, "ran", 0, noMessage,
     "<ran>\n"},
    {"BareNameInTheCurrentDirectory", [](const std::string&) { return programAt("prog"); }, "ran",
     0, noMessage, "<ran>\n"},
    {"SpacesInThePath",
     [](const std::string& dir) { return programAt(dir + "/dir with spaces/prog  name "); }, "ran",
     0, noMessage, "<ran>\n"},
    {"QuotesInThePath", [](const std::string& dir) { return programAt(dir + "/it's \"quoted\""); },
     "ran", 0, noMessage, "<ran>\n"},
    {"NewlineInThePath", [](const std::string& dir) { return programAt(dir + "/new\nline"); },
     "ran", 0, noMessage, "<ran>\n"},
    {"LeadingDashInThePath", [](const std::string&) { return programAt("-n"); }, "ran", 0,
     noMessage, "<ran>\n"},
    {"NonUtf8BytesInThePath",
     [](const std::string& dir) { return programAt(dir + "/\xff\xfe\xc3\x28"); }, "ran", 0,
     noMessage, "<ran>\n"},
    {"PathOf4095Bytes", [](const std::string& dir) { return programAt(pathOfLength(dir, 4095)); },
     "ran", 0, noMessage, "<ran>\n"},
    {"PathOf4096BytesIsTooLong", [](const std::string& dir) { return pathOfLength(dir, 4096); },
     "ran", pipe_errors::executableNotFound,
     [](const std::string& path) { return executableNotFound + notFound(path); }, ""},
    {"SymlinkLoop",
     [](const std::string&) {
         fs::create_symlink("loop-b", "loop-a");
         fs::create_symlink("loop-a", "loop-b");
         return std::string("loop-a");
     },
     "", pipe_errors::processNotCreated, just(processNotCreated + symlinkLoop), ""},
    {"Device", [](const std::string&) { return std::string("/dev/zero"); }, "",
     pipe_errors::processNotCreated, just(processNotCreated + device), ""},
    {"BehindAFolderWithoutSearchPermission",
     [](const std::string& dir) {
         return behindAClosedFolder(dir, "prog", [](const std::string& path) { programAt(path); });
     },
     "ran", pipe_errors::processNotCreated, just(processNotCreated + noPermission), "", true},
    // The system refuses to run a program that someone is writing.
    {"ProgramOpenForWriting",
     [](const std::string& dir) {
         const std::string path = programAt(dir + "/busy");
         // Held open until the test's process ends.
         static const int writing = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         EXPECT_GE(writing, 0);
         return path;
     },
     "ran", pipe_errors::processNotCreated, just(processNotCreated + programBusy), ""},
    {"SymlinkToAProgramIsFollowed",
     [](const std::string& dir) {
         fs::create_symlink(programAt("real"), "link");
         return dir + "/link";
     },
     "ran", 0, noMessage, "<ran>\n"},
    {"ProgramWithoutReadPermissionStillRuns",
     [](const std::string& dir) {
         return programAt(dir + "/exec-only",
                          fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
     },
     "ran", 0, noMessage, "<ran>\n", true},
    {"FileWithoutAnyPermission",
     [](const std::string& dir) { return programAt(dir + "/no-rights", fs::perms::none); }, "ran",
     pipe_errors::processNotCreated, just(processNotCreated + " Brak prawa do wykonania pliku."),
     "", true},
    {"ParametersWithLeadingDashes", [](const std::string&) { return argsHelper; }, "-n --help - --",
     0, noMessage, "<-n>\n<--help>\n<->\n<-->\n"},
    {"ParametersWithQuotesAndSpaces", [](const std::string&) { return argsHelper; },
     R"('a  b' "c \" d" e\ f "it's" '"')", 0, noMessage, "<a  b>\n<c \" d>\n<e f>\n<it's>\n<\">\n"},
    {"ParametersWithNewlines", [](const std::string&) { return argsHelper; },
     "\"line\nbreak\" plain\nnext", 0, noMessage, "<line\nbreak>\n<plain>\n<next>\n"},
    {"ParametersWithNonUtf8Bytes", [](const std::string&) { return argsHelper; },
     "\xff\xfe \xc3\x28", 0, noMessage, "<\xff\xfe>\n<\xc3\x28>\n"},
    {"ParameterOf4KiB", [](const std::string&) { return argsHelper; }, std::string(4 * KiB, 'p'), 0,
     noMessage, "<" + std::string(4 * KiB, 'p') + ">\n"},
    {"ParametersBeyondTheArgumentLimit", [](const std::string&) { return argsHelper; },
     tooLongForExec(), pipe_errors::processNotCreated, just(processNotCreated + argumentsTooLong),
     ""},
};

class StartTable : public ::testing::TestWithParam<StartRow> {};

TEST_P(StartTable, GivesItsExactCodeAndMessage) {
    const StartRow& row = GetParam();
    const InScratchDir here;
    const std::string program = row.program(here.path());
    const auto body = [&] {
        Outcome outcome;
        output.clear();
        const int descriptorsBefore = test_support::openDescriptorCount();
        auto* controller =
            new pipeCtrl(program, row.parameters, capture, test_support::withReadDelay(0ms));
        outcome.code = controller->start();
        outcome.message = controller->getLastError();
        finish(controller, row.childOutput.size(), outcome);
        outcome.descriptorsKept = test_support::openDescriptorCount() == descriptorsBefore;
        return outcome;
    };
    const Outcome outcome = row.unprivileged ? asUnprivileged(body) : body();
    EXPECT_EQ(outcome.code, row.code);
    EXPECT_EQ(outcome.message, row.message(program));
    EXPECT_EQ(outcome.childCreated, row.code == 0);
    EXPECT_EQ(outcome.output, row.childOutput);
    EXPECT_TRUE(outcome.descriptorsKept);
    EXPECT_TRUE(outcome.childReaped);
}

INSTANTIATE_TEST_SUITE_P(Names, StartTable, ::testing::ValuesIn(startRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// sendFile

struct SendRow {
    const char* name;
    // Makes the file in the current (scratch) directory and gives its name as to be typed.
    std::function<std::string(const TempDir& dir)> file;
    int code;
    // The message for the name as given; nothing for success.
    std::function<std::string(const std::string& name)> message;
    // What the echoing child sends back: the bytes that reached it. Worked out after the send.
    std::function<std::string(const std::string& name)> echoed;
    // The child: cat, or one that changes the file while it is being sent (given its name).
    std::string child = "/bin/cat";
    bool unprivileged = false;
};

std::string nothingEchoed(const std::string&) {
    return "";
}

// A numbered file of 10 KiB under the name `name`.
std::function<std::string(const TempDir&)> numberedFileNamed(std::string name) {
    return [name](const TempDir& dir) {
        const std::string path = dir.numberedFile("x", 10 * KiB);
        fs::create_directories(fs::path(name).parent_path().empty() ? fs::path(".")
                                                                    : fs::path(name).parent_path());
        fs::rename(path, name);
        return name;
    };
}
std::string tenKiB(const std::string&) {
    return numberedBytes(10 * KiB);
}

const SendRow sendRows[] = {
    {"RelativeName", numberedFileNamed("sub/data.txt"), 0, noMessage, tenKiB},
    {"SpacesInTheName", numberedFileNamed("dir with spaces/my data .txt"), 0, noMessage, tenKiB},
    {"QuotesInTheName", numberedFileNamed("it's \"quoted\""), 0, noMessage, tenKiB},
    {"NewlineInTheName", numberedFileNamed("new\nline"), 0, noMessage, tenKiB},
    {"LeadingDashInTheName", numberedFileNamed("-rf"), 0, noMessage, tenKiB},
    {"NonUtf8BytesInTheName", numberedFileNamed("\xff\xfe\xc3\x28"), 0, noMessage, tenKiB},
    {"NameOf4095Bytes",
     [](const TempDir& dir) { return numberedFileNamed(pathOfLength(dir.path(), 4095))(dir); }, 0,
     noMessage, tenKiB},
    {"NameOf4096BytesIsTooLong", [](const TempDir& dir) { return pathOfLength(dir.path(), 4096); },
     pipe_errors::inputFileMissing, fileMissing, nothingEchoed},
    {"MissingNameWithQuotesAndNonUtf8Bytes",
     [](const TempDir&) { return std::string("it's not\n\xff here"); },
     pipe_errors::inputFileMissing, fileMissing, nothingEchoed},
    {"SymlinkLoop",
     [](const TempDir&) {
         fs::create_symlink("loop-b", "loop-a");
         fs::create_symlink("loop-a", "loop-b");
         return std::string("loop-a");
     },
     pipe_errors::inputFileNotOpened,
     [](const std::string& name) { return notOpened(name, symlinkLoop); }, nothingEchoed},
    {"BehindAFolderWithoutSearchPermission",
     [](const TempDir& dir) {
         return behindAClosedFolder(dir.path(), "data", [](const std::string& path) {
             std::ofstream(path) << "never sent\n";
         });
     },
     pipe_errors::inputFileNotOpened,
     [](const std::string& name) { return notOpened(name, noPermission); }, nothingEchoed,
     "/bin/cat", true},
    {"FileWithoutReadPermission",
     [](const TempDir& dir) {
         const std::string path = dir.numberedFile("secret", 10 * KiB);
         fs::permissions(path, fs::perms::owner_write);
         return path;
     },
     pipe_errors::inputFileNotOpened,
     [](const std::string& name) { return notOpened(name, noPermission); }, nothingEchoed,
     "/bin/cat", true},
    {"FileThatGrowsWhileSent",
     [](const TempDir& dir) { return dir.numberedFile("growing", 1024 * KiB); }, 0, noMessage,
     // The child appends 64 KiB long before the transfer reaches the end: all of it is sent.
     [](const std::string&) { return numberedBytes(1088 * KiB); },
     test_support::helper("grow_input_file")},
    {"FileTruncatedWhileSent",
     [](const TempDir& dir) { return dir.numberedFile("shrinking", 1024 * KiB); }, 0, noMessage,
     // Cut to 512 KiB long before the transfer gets there: the transfer ends at the new end.
     [](const std::string&) { return numberedBytes(512 * KiB); },
     test_support::helper("truncate_input_file")},
    // Files of the system that stat as empty and yet hold text: sent by reading to their end.
    {"ProcFileOfSizeZero", [](const TempDir&) { return std::string("/proc/version"); }, 0,
     noMessage, test_support::fileContent},
    {"ProcFileOfSizeZeroBeyondOneBuffer",
     [](const TempDir&) {
         const std::string name = "/proc/crypto";
         if (test_support::fileContent(name).size() <= 4096) {
             ADD_FAILURE() << name << " no longer holds more than one buffer";
         }
         return name;
     },
     0, noMessage, test_support::fileContent},
};

class SendFileTable : public ::testing::TestWithParam<SendRow> {};

TEST_P(SendFileTable, GivesItsExactCodeAndMessage) {
    const SendRow& row = GetParam();
    const InScratchDir here;
    const std::string name = row.file(here.scratch());
    const std::string echoed = row.echoed(name);
    const auto body = [&] {
        Outcome outcome;
        output.clear();
        const int descriptorsBefore = test_support::openDescriptorCount();
        const bool changesTheFile = row.child != "/bin/cat";
        auto* controller = new pipeCtrl(row.child, changesTheFile ? quoteParameter(name) : "",
                                        capture, test_support::withReadDelay(0ms));
        if (controller->start() != 0) {
            outcome.code = 1;
            outcome.message = controller->getLastError();
            delete controller;
            return outcome;
        }
        outcome.code = controller->sendFile(name);
        outcome.message = controller->getLastError();
        outcome.descriptorsKept = !test_support::heldForTransfer(name);
        finish(controller, echoed.size(), outcome);
        outcome.descriptorsKept =
            outcome.descriptorsKept && test_support::openDescriptorCount() == descriptorsBefore;
        return outcome;
    };
    const Outcome outcome = row.unprivileged ? asUnprivileged(body) : body();
    EXPECT_EQ(outcome.code, row.code);
    EXPECT_EQ(outcome.message, row.message(name));
    EXPECT_EQ(outcome.output.size(), echoed.size());
    EXPECT_TRUE(outcome.output == echoed) << "the child did not receive the file's bytes";
    EXPECT_TRUE(outcome.descriptorsKept);
    EXPECT_TRUE(outcome.childReaped);
}

INSTANTIATE_TEST_SUITE_P(Names, SendFileTable, ::testing::ValuesIn(sendRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
