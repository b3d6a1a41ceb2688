#pragma once

// Releasing a handle that the controller owns: once released it is none, so that nothing
// releases it again, a number that the system may meanwhile have given to another handle.

#include "platform/Handle.h"
#include "platform/Pipe.h"

inline void release(platform::Handle& handle) {
    if (handle != platform::noHandle) {
        static_cast<void>(platform::closeHandle(handle));
        handle = platform::noHandle;
    }
}

// A pipe end that is not open is left as it is.
inline void release(platform::PipeEnd& end) {
    if (end.isOpen()) {
        static_cast<void>(end.close());
    }
}

// Releases `handle` on every way out of a scope, exceptions included.
struct ReleasedAtEnd {
    platform::Handle& handle;
    ~ReleasedAtEnd() { release(handle); }
};
