#include "OutputReader.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes taken from the output pipe at once while a write waits.
constexpr std::size_t pendingReadSize = std::size_t{64} << 10;

// How long the output pipe of a child that has ended may stay silent before its output counts as
// over. What the child wrote last is in the pipe by then, but a read may find it only a moment
// later: on Windows a thread of the read end takes it from the pipe first.
constexpr std::chrono::milliseconds lastOutputSilence{100};

// What stop hears once the child has ended: the rest of what the child wrote, whole, and after
// it the output of processes that the child left behind, for `allowance` from the child's end.
class AfterTheChild {
  public:
    using Clock = std::chrono::steady_clock;

    // `restEnds`: the count of bytes handed over by the time the child's rest is.
    AfterTheChild(std::uint64_t restEnds, Clock::duration allowance)
        : restEnds(restEnds), deadline(Clock::now() + allowance) {}

    // True once `handed` bytes go beyond the child's rest and the allowance is over.
    bool overdue(std::uint64_t handed) const {
        return handed > restEnds && Clock::now() > deadline;
    }

  private:
    std::uint64_t restEnds;
    Clock::time_point deadline;
};

} // namespace

// How far one collectLast has come.
struct OutputReader::Collection {
    std::uint64_t handed = 0;
    Clock::duration quiet{}; // how long the running child has said nothing
    std::optional<AfterTheChild> afterChild;
};

OutputReader::OutputReader(CaptureFunc capture, const ControllerLimits& limits)
    : capture(capture), limits(limits) {}

platform::Status OutputReader::createPipe() {
    return platform::PipeEnd::create(hOutRead, hOutWrite);
}

platform::Status OutputReader::makeOurEndPrivate() {
    return hOutRead.makePrivate();
}

void OutputReader::release() {
    static_cast<void>(hOutWrite.close());
    static_cast<void>(hOutRead.close());
    kept.clear();
}

void OutputReader::beginRun() {
    ended = false;
    flows = false;
    kept.clear();
}

void OutputReader::handOverWhatIsThere(bool evenNothing) {
    char chunk[chunkSize + 1];
    if (const std::size_t size = take(chunk); size > 0 || evenNothing) {
        handOver(chunk, size);
    }
}

bool OutputReader::takesMore() const {
    return !ended && (capture != nullptr || kept.size() < limits.keptOutput);
}

// Moves what the output pipe holds to the end of the kept output. Once that is full, its oldest
// chunks go to the capture function first, to make room: an echo of any size then never blocks
// on its output. Without a capture function nothing is taken past the cap.
void OutputReader::keep() {
    const auto room = [this] {
        return kept.size() < limits.keptOutput ? limits.keptOutput - kept.size() : 0;
    };
    const std::size_t wanted = std::min(pendingReadSize, limits.keptOutput);
    if (capture != nullptr) {
        while (room() < wanted && passOnOldest()) {
        }
    }
    const std::size_t size = std::min(room(), pendingReadSize);
    if (size == 0) {
        flows = false;
        return;
    }
    const std::span<char> space = kept.room(size);
    const platform::IoResult result = hOutRead.read(space);
    kept.commit(result.bytes);
    flows = result.bytes > 0;
    noteEnd(result);
}

// The end of the output, or a read that failed: nothing more will come.
void OutputReader::noteEnd(const platform::IoResult& read) {
    if (read.bytes == 0 && !read.wouldBlock) {
        ended = true;
    }
}

// Hands the oldest chunk of kept output to the capture function; false when none is kept.
bool OutputReader::passOnOldest() {
    char chunk[chunkSize + 1];
    const std::size_t size = kept.take(chunk, chunkSize);
    if (size == 0) {
        return false;
    }
    handOver(chunk, size);
    return true;
}

// Fills `buffer` with at most chunkSize bytes: kept output first, then what the pipe holds.
std::size_t OutputReader::take(char* buffer) {
    const std::size_t fromKept = kept.take(buffer, chunkSize);
    if (fromKept == chunkSize || ended) {
        return fromKept;
    }
    const platform::IoResult fresh = hOutRead.read({buffer + fromKept, chunkSize - fromKept});
    noteEnd(fresh);
    return fromKept + fresh.bytes;
}

// Calls the capture function with the `size` bytes at `chunk`, its NUL bytes left out; `chunk`
// has room for one byte more, the terminator.
void OutputReader::handOver(char* chunk, std::size_t size) {
    // Counted before the call, so that the capture function knows where its chunk ends.
    handed += size;
    char* end = chunk + size;
    // Output seldom holds a NUL byte: one quick search tells, and only from there is it moved.
    if (auto* nul = static_cast<char*>(std::memchr(chunk, '\0', size))) {
        end = std::remove(nul, end, '\0');
    }
    *end = '\0';
    capture(chunk);
}

// Hands over the kept output, then what the pipe holds and what the child writes, until the
// output pipe ends, or the child has ended and the pipe has then been silent for
// lastOutputSilence. What the child wrote before it ended is in the pipe by then, and goes whole;
// a process that it started and that holds the pipe open in silence does not keep stop waiting,
// and one that goes on writing is heard for the read delay after the child's end, no longer. The
// child's silence is the time spent waiting for it, and nothing else: the capture and progress
// functions may take what they need. With a progress function the wait lasts as long as it
// allows; without one, until the child has been silent for the read delay. What was kept before
// goes whole; the cap bounds what comes after.
OutputReader::LastWords OutputReader::collectLast(ProgressTeller& progress, ChildProcess& child) {
    char chunk[chunkSize + 1];
    const std::uint64_t limit = kept.size() + limits.keptOutput;
    Collection collection;
    progress.begin();
    while (collection.handed < limit) {
        if (!progress.allows(collection.handed, 0)) {
            return LastWords::cut;
        }
        if (handOverNext(chunk, collection)) {
            if (collection.afterChild && collection.afterChild->overdue(collection.handed)) {
                return LastWords::leftovers;
            }
            continue;
        }
        if (ended || !waitForMore(progress, child, collection)) {
            return LastWords::whole;
        }
    }
    return LastWords::cut;
}

// Hands over the next chunk, if there is one; true when there was.
bool OutputReader::handOverNext(char* chunk, Collection& collection) {
    const std::size_t size = take(chunk);
    if (size == 0) {
        return false;
    }
    collection.handed += size;
    collection.quiet = {};
    handOver(chunk, size);
    return true;
}

// Waits for more output after the pipe was found empty; false once the output counts as over.
bool OutputReader::waitForMore(ProgressTeller& progress, ChildProcess& child,
                               Collection& collection) {
    if (!collection.afterChild && child.hasEnded()) {
        collection.afterChild.emplace(
            collection.handed + hOutRead.unreadBytes().value_or(0),
            std::max<Clock::duration>(limits.readDelay, lastOutputSilence));
    }
    if (collection.afterChild) {
        return platform::waitForIo(nullptr, &hOutRead, lastOutputSilence).readable;
    }
    return waitForRunningChild(progress, collection.quiet);
}

// Waits for output of the child that still runs; false once it has been quiet for the read delay
// without a progress function, which otherwise decides alone how long it may take.
bool OutputReader::waitForRunningChild(const ProgressTeller& progress, Clock::duration& quiet) {
    std::chrono::milliseconds wait = ProgressTeller::interval;
    if (!progress.isSet()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.readDelay - quiet);
        if (left.count() <= 0) {
            return false;
        }
        wait = std::min(wait, left);
    }
    const Clock::time_point waitFrom = Clock::now();
    platform::waitForIo(nullptr, &hOutRead, wait);
    quiet += Clock::now() - waitFrom;
    return true;
}

OutputReader::Untaken OutputReader::untaken() const {
    const std::optional<std::size_t> inPipe = hOutRead.unreadBytes();
    return {kept.size() + inPipe.value_or(0), inPipe.has_value()};
}

std::uint64_t OutputReader::notHandedOver() const {
    // Unknown only where the system cannot tell; what is kept is known all the same.
    return kept.size() + hOutRead.unreadBytes().value_or(0);
}
