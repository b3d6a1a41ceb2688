// Never reads its input and never writes; ends when nobody holds its input's write end any more.
#include <poll.h>

int main() {
    // With no events asked for, poll still reports the hang-up, and nothing is read.
    pollfd input{0, 0, 0};
    while (::poll(&input, 1, -1) < 0 || (input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
    }
    return 0;
}
