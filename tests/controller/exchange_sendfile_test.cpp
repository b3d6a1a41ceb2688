// sendFile's refusals of a name: nothing is sent and no handle is kept.

#include "Exchange.h"

#include <functional>
#include <gtest/gtest.h>

using namespace exchange;
using namespace expected;

namespace {

struct Refusal {
    const char* name;
    // Makes the thing to send in `folder`, returns the name to give sendFile.
    std::function<std::string(const TempDir& folder)> prepare;
    int code;
    // The message, given the name that sendFile was asked to send.
    std::function<std::string(const std::string& name)> message;
};

const Refusal refusals[] = {
    {"EmptyName", [](const TempDir&) { return std::string(); }, -12,
     [](const std::string&) { return noFileChosen; }},
    // The name is quoted as given: neither the ./ nor the apostrophes are touched.
    {"MissingPath", [](const TempDir& folder) { return folder.file(".") + "/brak 'pliku'.txt"; },
     -10, fileMissing},
    // A folder is there, and is said to be what it is.
    {"Directory", [](const TempDir& folder) { return folder.path(); }, -11,
     [](const std::string& name) { return notOpened(name, folder); }},
};

// A failing row shows its name, not a dump of its bytes.
void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class SendFileRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(SendFileRefusal, SendsNothingAndKeepsNoHandle) {
    const Refusal& refusal = GetParam();
    TempDir folder;
    const std::string record = folder.file("received");
    const std::string name = refusal.prepare(folder);

    Session child(helper("record_input"), record);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    EXPECT_EQ(child->sendFile(name), refusal.code);
    EXPECT_EQ(child->getLastError(), refusal.message(name));
    EXPECT_FALSE(heldForTransfer(name));
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif
    child.end();

    EXPECT_EQ(fileContent(record), "");
}

INSTANTIATE_TEST_SUITE_P(Exchange, SendFileRefusal, testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
