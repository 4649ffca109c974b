// qvelnor-bench machine [--views N] [--cost-ms C] [--seconds S] [--fps F]
//
// The latency this machine allows a load like the pipeline's, whatever the
// client: N processes, each released every frame interval (the N a fraction
// of an interval apart, as the pipeline's recorders are), each release a job
// of C ms of its own CPU time and nothing else: no network, no queue, no
// thread handing anything on. Per job, the time from its release to its end;
// a process that finds itself over a frame interval behind drops the jobs
// released since, as the client's pacing skips to the newest picture, and
// those are lost. Beside the run, StallWatch notes the machine's own stops.
//
// With C the client's CPU per picture (pipeline's cpu_ms_per_picture), the
// p99 here is what any viewer of that cost would get on this machine now:
// the pipeline's p99 beyond decode cannot be expected to be below it.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_modes.h"
#include "bench/percentile.h"
#include "bench/stall_watch.h"

namespace {

struct Options {
    int views = 32;
    double costMs = 1.4;
    double seconds = 10;
    int fps = 30;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--views")
            o->views = std::atoi(v);
        else if (k == "--cost-ms")
            o->costMs = std::atof(v);
        else if (k == "--seconds")
            o->seconds = std::atof(v);
        else if (k == "--fps")
            o->fps = std::atoi(v);
        else {
            std::fprintf(stderr, "machine: unknown option %s\n", k.c_str());
            return false;
        }
    }
    if (argc % 2 != 0 || o->views < 1 || o->views > 64 || o->costMs < 0 || o->seconds <= 0 ||
        o->fps < 1 || o->fps > 60) {
        std::fprintf(stderr, "machine: views 1-64, cost-ms >= 0, seconds > 0, fps 1-60\n");
        return false;
    }
    return true;
}

std::int64_t CpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void SleepUntil(std::int64_t ns) {
    // NowNs is the steady clock, which is CLOCK_MONOTONIC here.
    const timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// What one process reports, and what the run adds up.
struct Report {
    std::uint64_t lost = 0;
    std::vector<double> latencyMs;
};

// One process's jobs, released from `firstNs` until `endNs`.
Report RunJobs(std::int64_t firstNs, std::int64_t endNs, std::int64_t periodNs,
               std::int64_t costNs) {
    Report r;
    for (std::int64_t release = firstNs; release < endNs;) {
        SleepUntil(release);
        const std::int64_t cpuFrom = CpuNs();
        volatile std::uint32_t work = 0;
        while (CpuNs() - cpuFrom < costNs) {
            for (int i = 0; i < 256; ++i)
                work = work * 1664525u + 1013904223u;
        }
        const std::int64_t done = bench::NowNs();
        r.latencyMs.push_back(static_cast<double>(done - release) / 1e6);
        release += periodNs;
        while (release + periodNs <= done && release < endNs) {
            r.lost += 1;
            release += periodNs;
        }
    }
    return r;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Adds one process's report (its lost count, then its latencies) to `r`.
bool ReadReport(int fd, Report* r) {
    std::vector<char> bytes;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    close(fd);
    if (bytes.size() < sizeof r->lost || (bytes.size() - sizeof r->lost) % sizeof(double) != 0)
        return false;
    std::uint64_t lost = 0;
    std::memcpy(&lost, bytes.data(), sizeof lost);
    r->lost += lost;
    const std::size_t count = (bytes.size() - sizeof lost) / sizeof(double);
    const std::size_t had = r->latencyMs.size();
    r->latencyMs.resize(had + count);
    std::memcpy(r->latencyMs.data() + had, bytes.data() + sizeof lost, count * sizeof(double));
    return true;
}

}  // namespace

namespace bench {

int RunMachine(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return 2;
    const std::int64_t periodNs = 1000000000 / o.fps;
    const std::int64_t startNs = NowNs() + 500000000;  // all forked by then
    const std::int64_t endNs = startNs + static_cast<std::int64_t>(o.seconds * 1e9);
    std::vector<pid_t> pids;
    std::vector<int> reports;
    for (int i = 0; i < o.views; ++i) {
        int fds[2];
        if (pipe(fds) != 0)
            break;  // the run fails below, once the processes started are reaped
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const Report r = RunJobs(startNs + periodNs * i / o.views, endNs, periodNs,
                                     static_cast<std::int64_t>(o.costMs * 1e6));
            const bool ok =
                WriteAll(fds[1], &r.lost, sizeof r.lost) &&
                WriteAll(fds[1], r.latencyMs.data(), r.latencyMs.size() * sizeof(double));
            _exit(ok ? 0 : 1);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        pids.push_back(pid);
        reports.push_back(fds[0]);
    }
    SleepUntil(startNs);
    StallWatch watch(kMachineStallNs);
    Report all;
    bool complete = static_cast<int>(pids.size()) == o.views;
    for (int fd : reports)
        complete = ReadReport(fd, &all) && complete;
    const std::vector<StallWatch::Stall> stalls = watch.Stop();
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        complete = complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!complete || all.latencyMs.empty()) {
        std::fprintf(stderr, "machine: a process failed or ran no job\n");
        return 1;
    }
    const double p99 = Percentile(all.latencyMs, 0.99);
    const double intervalMs = 1000.0 / o.fps;
    std::printf("views %d  cost_ms %.2f  seconds %.1f  fps %d\n", o.views, o.costMs, o.seconds,
                o.fps);
    std::printf("jobs %zu  lost %llu\n", all.latencyMs.size(),
                static_cast<unsigned long long>(all.lost));
    std::printf("median_ms %.2f  p99_ms %.2f  max_ms %.1f  (frame interval %.1f)\n",
                Percentile(all.latencyMs, 0.5), p99,
                *std::max_element(all.latencyMs.begin(), all.latencyMs.end()), intervalMs);
    PrintMachineStalls(stalls, watch.RealTime());
    std::printf("holds %s\n", all.lost == 0 && p99 < intervalMs ? "yes" : "no");
    return 0;
}

}  // namespace bench
