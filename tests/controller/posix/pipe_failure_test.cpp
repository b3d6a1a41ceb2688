// A start that cannot make its pipes says which pipe failed and why: a program that has used up
// its descriptors.

#include "ExpectedMessages.h"
#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The highest of the `count` lowest descriptors that are free now.
int freeDescriptorAfter(int count) {
    std::vector<int> taken;
    for (int i = 0; i < count; ++i) {
        taken.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    const int last = taken.back();
    for (const int fd : taken) {
        ::close(fd);
    }
    return last;
}

struct PipeFailure {
    const char* name;
    int descriptorsLeft; // free descriptors below the limit
    int code;
    std::string message;
};

class StartWithoutDescriptors : public testing::TestWithParam<PipeFailure> {};

TEST_P(StartWithoutDescriptors, NamesThePipeAndTheCause) {
    const PipeFailure& c = GetParam();
    pipeCtrl ctrl(test_support::helper("copy_input"), "", test_support::collect);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit lowered{static_cast<rlim_t>(c.descriptorsLeft == 0
                                                 ? freeDescriptorAfter(1)
                                                 : freeDescriptorAfter(c.descriptorsLeft) + 1),
                         limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int started = ctrl.start();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(started, c.code);
    EXPECT_EQ(ctrl.getLastError(), c.message + expected::tooManyOpenFiles);
    EXPECT_EQ(ctrl.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartWithoutDescriptors,
    testing::Values(PipeFailure{"OutputPipe", 0, -6, "Błąd tworzenia pipe-u dla wyjścia."},
                    PipeFailure{"InputPipe", 2, -7, "Błąd tworzenia pipe-u dla wejścia."}),
    [](const testing::TestParamInfo<PipeFailure>& info) { return info.param.name; });

} // namespace
