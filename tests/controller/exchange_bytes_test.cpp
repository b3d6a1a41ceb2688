// What reaches the child's input, byte for byte, from sendLine and sendFile.

#include "Exchange.h"

#include <gtest/gtest.h>

using namespace exchange;

namespace {

struct SentCase {
    const char* name;
    bool isFile; // send `content` as a file, otherwise as a line
    std::string content;
    std::string atChild;
};

// Every byte value, NUL and 0xFF among them, twice over.
std::string everyByteTwice() {
    std::string all;
    for (int value = 0; value < 512; ++value) {
        all += static_cast<char>(value % 256);
    }
    return all;
}

const SentCase sentCases[] = {
    {"EmptyLineIsOneLineFeed", false, "", "\n"},
    {"LineGetsLineFeedOnly", false, "dir", "dir\n"},
    {"LineKeepsItsCarriageReturn", false, "a\rb", "a\rb\n"},
    // Far more than the pipe holds: the first write is short and the rest must follow.
    {"LineLongerThanThePipe", false, numberedBytes(300000), numberedBytes(300000) + "\n"},
    {"FileWithCrLfAndNoFinalLineFeed", true, "one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree"},
    {"EmptyFileSendsNothing", true, "", ""},
    {"FileOneByteShortOfAPiece", true, numberedBytes(4095), numberedBytes(4095)},
    {"FileOfOnePiece", true, numberedBytes(4096), numberedBytes(4096)},
    {"FileOneByteOverAPiece", true, numberedBytes(4097), numberedBytes(4097)},
    {"FileOfThreePiecesAndFiveBytes", true, numberedBytes(3 * 4096 + 5),
     numberedBytes(3 * 4096 + 5)},
    {"FileWithEveryByteValue", true, everyByteTwice(), everyByteTwice()},
};

// A failing row shows its name, not a dump of its bytes.
void PrintTo(const SentCase& row, std::ostream* out) {
    *out << row.name;
}

class SentBytes : public testing::TestWithParam<SentCase> {};

TEST_P(SentBytes, ReachTheChildUnchanged) {
    const SentCase& sent = GetParam();
    TempDir folder;
    const std::string record = folder.file("received");
    const std::string input = folder.write("input", sent.content);

    Session child(helper("record_input"), record);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const int result = sent.isFile ? child->sendFile(input) : child->sendLine(sent.content);
    EXPECT_EQ(result, 0) << child->getLastError();
    if (sent.isFile) {
        EXPECT_FALSE(heldForTransfer(input));
    }
    child.end();

    EXPECT_EQ(fileContent(record), sent.atChild);
}

INSTANTIATE_TEST_SUITE_P(Exchange, SentBytes, testing::ValuesIn(sentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several sends go out one after the other, in the order of the calls.
TEST(SentBytesInOrder, LinesAndFilesKeepTheirOrder) {
    TempDir folder;
    const std::string record = folder.file("received");
    const std::string middle = folder.write("middle", numberedBytes(5000));

    Session child(helper("record_input"), record);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    EXPECT_EQ(child->sendLine("first"), 0);
    EXPECT_EQ(child->sendFile(middle), 0);
    EXPECT_EQ(child->sendLine("last"), 0);
    child.end();

    EXPECT_EQ(fileContent(record), "first\n" + numberedBytes(5000) + "last\n");
}

} // namespace
