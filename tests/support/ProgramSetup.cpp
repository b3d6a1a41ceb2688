// Every test program sets itself up as the program's main does, before any test runs: a write
// to a child that has gone then fails instead of ending the test program.
#include "platform/Program.h"

namespace {

const bool programSetUp = (platform::ignoreBrokenPipes(), true);

} // namespace
