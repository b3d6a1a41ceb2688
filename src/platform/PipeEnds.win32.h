#pragma once

#include "Handle.h"

// What Pipe.win32.cpp keeps for the pipe ends made neverWait, and what closeHandle must end
// with them.

namespace platform::detail {

// Forgets a pipe end made neverWait, cancelling a write of it that is still on its way and
// ending its writer thread; nothing for any other handle.
void forgetPipeEnd(Handle handle);

} // namespace platform::detail
