#pragma once

// Releasing a handle that the controller owns: once released it is none, so that nothing
// releases it again, a number that the system may meanwhile have given to another handle.

#include "platform/Handle.h"

inline void release(platform::Handle& handle) {
    if (handle != platform::noHandle) {
        platform::closeHandle(handle);
        handle = platform::noHandle;
    }
}

// Releases `handle` on every way out of a scope, exceptions included.
struct ReleasedAtEnd {
    platform::Handle& handle;
    ~ReleasedAtEnd() { release(handle); }
};
