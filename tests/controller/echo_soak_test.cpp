// A gigabyte through an echoing child: runs with the soak (ctest -L soak), being long on a busy
// machine.

#include "Echo.h"

namespace {

TEST(Send, AnEchoOfOneGibibyteComesBackWholeAndInOrder) {
    exchange::expectEchoWhole(1u << 30);
}

} // namespace
