#pragma once

// A handle names a pipe end, a file, a process or a thread to the operating system: a file
// descriptor on POSIX, a HANDLE on Windows.

#include <string>

namespace platform {

#ifdef _WIN32
using Handle = void*;
// "No handle". Windows' own INVALID_HANDLE_VALUE never leaves the platform layer.
inline constexpr Handle noHandle = nullptr;
#else
using Handle = int;
// "No handle": never a valid descriptor, not even 0.
inline constexpr Handle noHandle = -1;
#endif

// Why a service failed: the system's own number for the cause (errno on POSIX, GetLastError()
// on Windows), 0 when it did not fail.
struct [[nodiscard]] Status {
    int cause = 0;
    explicit operator bool() const { return cause == 0; }
};

// The system's description of a cause, in UTF-8, without a full stop or line end at its end. On
// POSIX the causes that a user meets are told in Polish, as the messages are.
std::string systemText(int cause);

// Releases the handle. Fails for noHandle and for a handle that is not open.
Status closeHandle(Handle handle);

} // namespace platform
