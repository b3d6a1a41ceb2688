#pragma once

// A handle is an operating-system descriptor of a pipe end, a file or a process.

namespace platform {

using Handle = int;

// "No handle": never a valid descriptor, not even 0.
inline constexpr Handle noHandle = -1;

// Releases the handle. False for noHandle or a handle that is not open.
bool closeHandle(Handle handle);

} // namespace platform
