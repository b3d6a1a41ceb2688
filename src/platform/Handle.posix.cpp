#include "Handle.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

bool closeHandle(Handle handle) {
    if (handle < 0) {
        return false;
    }
    // Linux releases the descriptor even when close reports EINTR; retrying could close a
    // descriptor that another thread has opened meanwhile.
    return ::close(handle) == 0 || errno == EINTR;
}

} // namespace platform
