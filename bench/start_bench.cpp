// What a start costs: start of /bin/true, then the controller's deletion and the wait for the
// child, against two pipes, posix_spawn with the child's ends as its 0, 1 and 2, and waitpid.
// The same again with this process holding 1 GiB of touched memory, which a start that copied
// the process would pay for. Run with --benchmark_enable_random_interleaving.

#include "BenchSupport.h"
#include "Pipe_ctrls.h"

#include <sys/mman.h>

namespace {

void ignoreOutput(const char*) {}

// Memory of the given size, every page touched, for as long as it lives.
class TouchedMemory {
  public:
    explicit TouchedMemory(std::size_t size) : size(size) {
        if (size == 0) {
            return;
        }
        memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED) {
            memory = nullptr;
            return;
        }
        // Written, not only mapped, so that every page is a private page of its own.
        auto* bytes = static_cast<volatile char*>(memory);
        for (std::size_t at = 0; at < size; at += 4096) {
            bytes[at] = 1;
        }
    }
    ~TouchedMemory() {
        if (memory != nullptr) {
            ::munmap(memory, size);
        }
    }
    TouchedMemory(const TouchedMemory&) = delete;
    TouchedMemory& operator=(const TouchedMemory&) = delete;

    bool held() const { return size == 0 || memory != nullptr; }

  private:
    std::size_t size;
    void* memory = nullptr;
};

void BM_StartOurs(benchmark::State& state) {
    const TouchedMemory memory(static_cast<std::size_t>(state.range(0)) << 20);
    if (!memory.held()) {
        state.SkipWithError("the memory could not be had");
        return;
    }
    bench::Stopwatch watch;
    for (auto _ : state) {
        watch.start();
        auto ctrl = std::make_unique<pipeCtrl>("/bin/true", "", ignoreOutput);
        const int result = ctrl->start();
        const auto pid = static_cast<pid_t>(ctrl->processId());
        ctrl.reset();
        if (pid != 0) {
            bench::waitFor(pid);
        }
        watch.stop(state);
        if (result != 0) {
            state.SkipWithError("/bin/true did not start");
            break;
        }
    }
}

void BM_StartLimit(benchmark::State& state) {
    const TouchedMemory memory(static_cast<std::size_t>(state.range(0)) << 20);
    if (!memory.held()) {
        state.SkipWithError("the memory could not be had");
        return;
    }
    bench::Stopwatch watch;
    for (auto _ : state) {
        watch.start();
        bench::BarePipes pipes;
        const pid_t pid =
            pipes.create() ? bench::spawnBare({"/bin/true"}, pipes.in[0], pipes.out[1]) : 0;
        if (pid != 0) {
            bench::waitFor(pid);
        }
        pipes.closeAll();
        watch.stop(state);
        if (pid == 0) {
            state.SkipWithError("/bin/true did not start");
            break;
        }
    }
}

} // namespace

// The argument is the memory held, in MiB.
BENCHMARK(BM_StartOurs)->Name("start/ours")->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartLimit)
    ->Name("start/limit")
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartOurs)
    ->Name("start_1GiB/ours")
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartLimit)
    ->Name("start_1GiB/limit")
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
