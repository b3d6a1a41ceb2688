// One controller used again: a start after a stop, an input closed before any start, a start
// while a child is there. Each works or says why not, and no descriptor or zombie stays.

#include "Exchange.h"

#include <gtest/gtest.h>
#include <vector>

using namespace exchange;
using namespace expected;

namespace {

struct Step {
    enum Op { start, stop, endChild, closeInput, echo } op;
    int code = 0;
    std::string message; // the exact message of a failing step
};

struct ReuseCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const ReuseCase& row, std::ostream* out) {
    *out << row.name;
}

const std::string inputNotClosed = "Błąd zamknięcia pipe-u czytania standartowego wejścia procesu.";

Step ok(Step::Op op) {
    return {op, 0, {}};
}

Step refused(Step::Op op, int code, std::string message) {
    return {op, code, std::move(message)};
}

const ReuseCase reuseCases[] = {
    {"StartAfterStop",
     {ok(Step::start), ok(Step::echo), ok(Step::stop), ok(Step::start), ok(Step::echo),
      ok(Step::stop)}},
    {"StartAfterEndChild", {ok(Step::start), ok(Step::endChild), ok(Step::start), ok(Step::echo)}},
    {"StartAfterCloseInputAndStop",
     {ok(Step::start), ok(Step::closeInput), ok(Step::stop), ok(Step::start), ok(Step::echo)}},
    {"StartTwice",
     {ok(Step::start),
      refused(Step::start, pipe_errors::processNotCreated, processNotCreated + alreadyStarted),
      ok(Step::echo), ok(Step::stop)}},
    {"CloseInputBeforeStart",
     {refused(Step::closeInput, pipe_errors::closeInputPipe, inputNotClosed + notStarted),
      ok(Step::start), ok(Step::echo)}},
};

class Reuse : public testing::TestWithParam<ReuseCase> {};

// Does `step`; an echo sends a line of its own and waits for the child to give it back.
int perform(pipeCtrl& ctrl, const Step& step, int& echoes) {
    switch (step.op) {
    case Step::start:
        return ctrl.start();
    case Step::stop:
        return ctrl.stop();
    case Step::endChild:
        return ctrl.endChild();
    case Step::closeInput:
        return ctrl.closeInput();
    case Step::echo:
        break;
    }
    const std::string line = "echo " + std::to_string(++echoes);
    const int sent = ctrl.sendLine(line);
    EXPECT_TRUE(test_support::readUntilContains(ctrl, line + "\n")) << "no echo of " << line;
    return sent;
}

TEST_P(Reuse, EachStepWorksOrSaysWhyAndNothingStays) {
    const int descriptors = openDescriptorCount();
    std::vector<std::uint32_t> children;
    captured() = {};
    {
        // The read delay is long enough to hear the child out at a stop: the output then
        // reaches its end. The echoes read without it.
        pipeCtrl ctrl(helper("copy_input"), "", collect, withReadDelay(5s));
        int echoes = 0;
        for (const Step& step : GetParam().steps) {
            EXPECT_EQ(perform(ctrl, step, echoes), step.code) << ctrl.getLastError();
            if (step.code != 0) {
                EXPECT_EQ(ctrl.getLastError(), step.message);
            }
            if (ctrl.processId() != 0 &&
                (children.empty() || children.back() != ctrl.processId())) {
                children.push_back(ctrl.processId());
            }
        }
    }
    for (const std::uint32_t pid : children) {
        EXPECT_TRUE(test_support::reaped(static_cast<int>(pid))) << "child " << pid << " stayed";
    }
    EXPECT_TRUE(test_support::noZombiesLeft());
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Controller, Reuse, testing::ValuesIn(reuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
