// Never reads its input and never writes; ends when nobody holds its input's write end any more
// (on Windows only once the pipe is empty as well: a look at it cannot tell the end before).
#ifdef _WIN32
#include <windows.h>

int main() {
    // Looking at the pipe reads nothing from it; it fails once the pipe has lost its writer.
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD waiting = 0;
    while (::PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr) != 0) {
        ::Sleep(10);
    }
    return 0;
}
#else
#include <poll.h>

int main() {
    // With no events asked for, poll still reports the hang-up, and nothing is read.
    pollfd input{0, 0, 0};
    while (::poll(&input, 1, -1) < 0 || (input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
    }
    return 0;
}
#endif
