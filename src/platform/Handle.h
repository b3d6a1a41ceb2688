#pragma once

// A handle names a pipe end, a file, a process or a thread to the operating system: a file
// descriptor on POSIX, a HANDLE on Windows.

#include <string>
#include <utility>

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

// The only owner of a handle of a process, a thread, a job, an event or a file, which it releases
// when it goes. Move-only: whoever holds it is the one who releases it, so that no handle is
// released twice or never. Pipe ends have an owner of their own, PipeEnd.
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(Handle handle) : handle(handle) {}
    ~OwnedHandle() {
        if (isOpen()) {
            static_cast<void>(closeHandle(handle));
        }
    }
    OwnedHandle(OwnedHandle&& other) noexcept : handle(std::exchange(other.handle, noHandle)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            OwnedHandle old(std::exchange(handle, std::exchange(other.handle, noHandle)));
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    // Releases the handle now. Fails, as closeHandle does, for an owner that holds none.
    Status close() { return closeHandle(std::exchange(handle, noHandle)); }

    // The handle, for the system's calls; noHandle when there is none. It stays owned.
    Handle native() const { return handle; }
    bool isOpen() const { return handle != noHandle; }

  private:
    Handle handle = noHandle;
};

} // namespace platform
