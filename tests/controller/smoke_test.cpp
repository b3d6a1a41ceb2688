/*
 * Starts a real shell and, if that fails, reports the controller's error.
 */
#include "PipeCtrlTestAccess.h"

#include <gtest/gtest.h>

TEST(Smoke, StartsShell) {
    pipeCtrl c("/bin/sh", "-c 'echo hi'", nullptr);
    EXPECT_EQ(c.start(), 0) << c.getLastError();
}
