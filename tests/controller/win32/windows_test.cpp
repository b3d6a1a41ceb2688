// What only Windows does: the child inherits only its own pipe ends, a sent file is not shared,
// the application is the very file tested even when its path holds spaces, the system's own
// cmd.exe runs, and a write that waits in vain is cancelled.

#include "Exchange.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <windows.h>

using namespace exchange;
using namespace expected;
namespace fs = std::filesystem;

namespace {

// The ends meant for one controller's child are inheritable in this process while it lives; a
// second controller's child must get none of them: it holds no pipe but its standard ones.
TEST(Windows, AChildInheritsNoPipeButItsOwn) {
    Session first(helper("copy_input"), "");
    ASSERT_EQ(first.startCode, 0) << first->getLastError();
    Session second(helper("handle_probe"), "");
    ASSERT_EQ(second.startCode, 0) << second->getLastError();
    EXPECT_TRUE(test_support::readUntilContains(*second, "\n"));
    EXPECT_EQ(captured().text, "other pipes: none\n");
}

TEST(Windows, AFileHeldOpenByAnotherProgramGivesMinus11AndIsNotSharedWhileSent) {
    TempDir folder;
    const std::string file = folder.write("held", numberedBytes(1 << 20));
    Session child(helper("ignore_input"), "");
    child.killOnEnd = true; // bytes left in its pipe keep it from seeing the end
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const HANDLE other = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(child->sendFile(file), -11);
    EXPECT_EQ(child->getLastError(), notOpened(file, locked));
    ::CloseHandle(other);

    // The child never reads: the progress function is called while the write waits.
    DWORD openedMeanwhile = ERROR_SUCCESS;
    child->setProgress([&](std::uint64_t, std::uint64_t) {
        const HANDLE again = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        openedMeanwhile = again == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (again != INVALID_HANDLE_VALUE) {
            ::CloseHandle(again);
        }
        return false;
    });
    EXPECT_EQ(child->sendFile(file), -15);
    EXPECT_EQ(openedMeanwhile, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const HANDLE after = ::CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(after, INVALID_HANDLE_VALUE) << "the file stayed locked after the transfer";
    ::CloseHandle(after);
}

// Without the file as the application name, Windows would try "...\a.exe" for the unquoted
// line "...\a b\c.exe one".
TEST(Windows, RunsExactlyTheFileNamedWhenItsPathHoldsASpace) {
    TempDir folder;
    const fs::path program = fs::path(folder.path()) / "a b" / "c.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(helper("command_line"), program);
    fs::copy_file(helper("args"), fs::path(folder.path()) / "a.exe");

    Session child(program.string(), "one");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    // The child's line quotes the path, so that it splits back into the path whole.
    const std::string printed =
        "\"" + program.string() + "\" one\n<" + program.string() + ">\n<one>\n";
    EXPECT_TRUE(test_support::readUntilContains(*child, "<one>\n"));
    EXPECT_EQ(captured().text, printed);
}

// Wine's cmd.exe does not echo what it reads, so only its own answer is looked for.
TEST(Windows, TheSystemsCommandInterpreterRuns) {
    Session child("C:\\Windows\\System32\\cmd.exe", "/c echo hello from cmd");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    EXPECT_TRUE(test_support::readUntilContains(*child, "hello from cmd"));
}

TEST(Windows, AFileThatIsNoProgramGivesMinus1WithItsCause) {
    TempDir folder;
    pipeCtrl ctrl(folder.write("notes.exe", "just some text\r\n"), "", collect);
    EXPECT_EQ(ctrl.start(), -1);
    EXPECT_EQ(ctrl.getLastError(), "Bład tworzenia procesu. Plik nie jest programem.");
}

// The writer thread's WriteFile waits for a child that never reads; giving up cancels it, so
// that neither the -14 nor the stop that follows waits for it.
TEST(Windows, AWriteThatWaitsInVainIsCancelled) {
    TempDir folder;
    const std::string file = folder.write("big", numberedBytes(1 << 20));
    Session child(helper("ignore_input"), "", collect, SessionTiming{.writeTimeout = 300ms});
    child.killOnEnd = true; // bytes left in its pipe keep it from seeing the end
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), -14);
    EXPECT_LT(Clock::now() - begin, 3s);
    EXPECT_TRUE(child->getLastError().starts_with(writeFailed)) << child->getLastError();
    EXPECT_NE(child->getLastError().find(" z 1 048 576 bajtów."), std::string::npos);
    EXPECT_EQ(child->sendLine("still full"), -14);

    const auto stopped = Clock::now();
    EXPECT_EQ(child->stop(), 0);
    EXPECT_LT(Clock::now() - stopped, 2s);
}

// The window waits for this event instead of looking at the pipe on a timer: it must be set for
// every answer that comes.
TEST(Windows, TheOutputHandleIsSignalledWhenOutputComes) {
    Session child(helper("copy_input"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const HANDLE arrivals = child->outputHandle();
    ASSERT_NE(arrivals, platform::noHandle);
    for (const std::string line : {"first", "second"}) {
        // Whatever came before has been read, and the event told of it.
        while (::WaitForSingleObject(arrivals, 100) == WAIT_OBJECT_0) {
            child->readAvailable();
        }
        captured() = {};
        ASSERT_EQ(child->sendLine(line), 0) << child->getLastError();
        ASSERT_EQ(::WaitForSingleObject(arrivals, 10000), WAIT_OBJECT_0) << line;
        EXPECT_TRUE(test_support::readUntilContains(*child, line + "\n"));
    }
}

// Names that the ANSI code page cannot hold (Cyrillic on a Polish system, Polish letters on a
// Western one) reach the system whole: the controller takes them as UTF-8.
struct NameCase {
    const char* name;
    const char* folder;
    const char* file;
};

void PrintTo(const NameCase& row, std::ostream* out) {
    *out << row.name;
}

const NameCase nameCases[] = {
    {"Cyrillic", "тест", "plik.bat"},
    {"Polish", "zażółć", "gęślą jaźń.txt"},
    {"Both", "Łódź тест", "ęą.txt"},
};

class Names : public testing::TestWithParam<NameCase> {
  protected:
    // The folder `row.folder` in `base`, made, and the UTF-8 path of `file` in it.
    static std::string makeFolder(const TempDir& base, const NameCase& row, const char* file) {
        const fs::path folder = fs::path(base.path()) / fs::path(utf8(row.folder));
        fs::create_directories(folder);
        return base.path() + "\\" + row.folder + "\\" + file;
    }
    static std::u8string utf8(const char* text) { return {reinterpret_cast<const char8_t*>(text)}; }
    static fs::path pathOf(const std::string& text) { return fs::path(utf8(text.c_str())); }
};

TEST_P(Names, AFileWithTheNameIsSentWhole) {
    const NameCase& row = GetParam();
    TempDir base;
    const std::string file = makeFolder(base, row, row.file);
    std::ofstream(pathOf(file), std::ios::binary) << "zawartość\r\n";
    Session child(helper("copy_input"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    EXPECT_EQ(child->sendFile(file), 0) << child->getLastError();
    EXPECT_TRUE(test_support::readUntilContains(*child, "zawartość\r\n"));
    EXPECT_EQ(child->sendFile(file + ".missing"), -10);
    EXPECT_EQ(child->getLastError(), fileMissing(file + ".missing"));
}

TEST_P(Names, AProgramWithTheNameRuns) {
    const NameCase& row = GetParam();
    TempDir base;
    const std::string program = makeFolder(base, row, "łódź.exe");
    fs::copy_file(helper("args"), pathOf(program));
    Session child(program, "one");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    EXPECT_TRUE(test_support::readUntilContains(*child, "<one>\n"));
    EXPECT_EQ(captured().text, "<one>\n");
}

INSTANTIATE_TEST_SUITE_P(Windows, Names, testing::ValuesIn(nameCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
