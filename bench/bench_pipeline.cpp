// qvelnor-bench pipeline [--views N] [--seconds S] [--fps F] [--replay FILE]
//                        [--stall-ms MS] [--rounds R] [--shared-recorder]
//
// The whole road of a video frame: simulated recorders, one a view (one for
// all with --shared-recorder), replay a pre-encoded file (nothing composed or
// encoded, so the figures are the clients'); N client processes (the display
// library serves one surface per process) receive, queue, decode, pace and
// show it. Per frame it measures the time from the recorder's send to the
// picture's first paint, against the decode time of that frame; it counts
// frames sent and painted (a picture handed to the display but replaced
// before a paint is lost), CPU time per painted picture and how it splits
// over the stages (platform/stage_costs.h), and allocations on the decode and
// display threads after the first picture.
//
// --views N: one run of N views. --stall-ms MS: one view (or N) stopped for
// MS halfway through; recover_ms. Neither: rounds of one view beside
// ffplay when it is installed (cpu_ratio) and beside the plain reference
// player of bench_reference.cpp (cpu_ratio_plain; cpu_ratio without ffplay),
// then the view counts 1, 2, 4, 8, 16, 24, 32 upward until one
// loses a picture or its p99 beyond decode reaches a frame interval:
// max_views.
//
// The client processes are this program again, in the mode pipeline-client
// (bench_pipeline_client.cpp).
// Each writes kPainting once it has painted a picture; the measured time
// begins a second after all have, when the parent writes to their standard
// input, and ends when it closes it, which asks for their report on standard
// output. Times are compared on the monotonic clock, which all processes
// share. Beside each run, StallWatch notes the machine's own stops.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_modes.h"
#include "bench/percentile.h"
#include "bench/pipeline_report.h"
#include "bench/stall_watch.h"
#include "platform/stage_costs.h"
#include "recorder/recorder.h"

extern char** environ;

namespace {

using bench::kMachineStallNs;
using bench::kPainting;
using bench::kStages;
using bench::NowNs;
using bench::Percentile;
using bench::StallWatch;
using stage_costs::Stage;

struct Child {
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
};

bool Spawn(const char* path, std::vector<std::string> args, Child* c) {
    // Close-on-exec: a later child must not inherit this child's pipes, or
    // closing its standard input here would never reach it (and reading its
    // report would wait for ever).
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&c->pid, path, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    c->stdinFd = in[1];
    c->stdoutFd = out[0];
    return rc == 0;
}

std::string ReadAll(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return s;
}

// Closes the child's standard input (its signal to report), reads its report
// and reaps it.
std::string Finish(Child& c) {
    close(c.stdinFd);
    const std::string out = ReadAll(c.stdoutFd);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return out;
}

struct Options {
    int views = 0;  // 0: the whole comparison and search
    double seconds = 10;
    int fps = 30;
    int width = 720, height = 480;
    std::string replay;  // the stream every view gets
    int stallMs = 0;
    int rounds = 3;               // of the side-by-side comparison
    bool sharedRecorder = false;  // all views watch one recorder
};

struct Shown {
    std::int64_t shownNs;
    double latencyMs;
};

struct RunResult {
    int views = 0;
    std::uint64_t sent = 0, shown = 0;
    long long lost = 0;
    double medianMs = 0, p99Ms = 0, decodeMedianMs = 0, beyondDecodeP99Ms = 0;
    double cpuMsPerPicture = 0;
    double stageMsPerPicture[kStages] = {};
    double allocDecode = 0, allocDisplay = 0;
    double recoverMs = -1;  // stall runs: -1 when latency never came back
    // The machine's own stops in the measured time (StallWatch), and the p99
    // beyond decode of the frames sent away from them.
    std::vector<StallWatch::Stall> machineStalls;
    bool stallWatchRealTime = false;
    double beyondDecodeP99AwayMs = 0;
    std::uint64_t framesAway = 0;

    bool Holds(int fps) const { return lost == 0 && shown > 0 && beyondDecodeP99Ms < 1000.0 / fps; }
};

// Time from the end of the stall until the first of 30 pictures in a row
// (one second at 30 fps) whose latencies are all within one frame interval
// of the median before the stall; -1 if that never happens.
double RecoverMs(std::vector<Shown> frames, std::int64_t stallStartNs, std::int64_t stallEndNs,
                 int fps) {
    constexpr std::size_t kSteady = 30;
    std::sort(frames.begin(), frames.end(),
              [](const Shown& a, const Shown& b) { return a.shownNs < b.shownNs; });
    std::vector<double> before;
    for (const Shown& f : frames) {
        if (f.shownNs < stallStartNs)
            before.push_back(f.latencyMs);
    }
    const double bound = Percentile(before, 0.5) + 1000.0 / fps;
    std::size_t run = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].shownNs < stallEndNs)
            continue;
        run = frames[i].latencyMs <= bound ? run + 1 : 0;
        if (run == kSteady) {
            return (frames[i + 1 - kSteady].shownNs - stallEndNs) / 1e6;
        }
    }
    return -1;
}

// Waits until each client has written kPainting (and nothing else yet), for
// at most a minute; false if one has not by then or has ended.
bool AllPainting(const std::vector<Child>& children) {
    const std::size_t size = std::strlen(kPainting);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (const Child& c : children) {
        std::string said;
        while (said.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd pfd{c.stdoutFd, POLLIN, 0};
            if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) != 1)
                return false;
            char buf[16];
            const ssize_t n = ::read(c.stdoutFd, buf, size - said.size());
            if (n <= 0)
                return false;
            said.append(buf, static_cast<std::size_t>(n));
        }
        if (said != kPainting)
            return false;
    }
    return true;
}

// Frames sent from kBeforeStallNs before a machine stall (in flight when it
// began) to kAfterStallNs after it (while the backlog it left is worked off)
// are not "away" from it.
constexpr std::int64_t kBeforeStallNs = 50000000;
constexpr std::int64_t kAfterStallNs = 250000000;

// A recorder and when it sent each frame (time stamp -> monotonic ns).
struct Site {
    recorder::Recorder recorder;
    std::map<std::uint32_t, std::int64_t> sentAt;  // under the run's lock
};

// N client processes watch the replayed stream for the given time; with
// stallMs, each client is stopped (SIGSTOP) for that long halfway through,
// as a viewer whose machine or network stalls, and recovery is measured.
//
// Each view watches a recorder of its own, as views of different sites do:
// the recorders start a fraction of a frame interval apart, and each one's
// key frames fall where its client's login put them. With sharedRecorder all
// views watch one recorder, and every frame, key frames included, reaches
// them all at once.
bool RunViews(const Options& o, int views, RunResult* r) {
    std::mutex sentLock;
    const int siteCount = o.sharedRecorder ? 1 : views;
    std::vector<std::unique_ptr<Site>> sites;
    for (int i = 0; i < siteCount; ++i) {
        auto site = std::make_unique<Site>();
        recorder::RecorderConfig config;
        config.port = 0;
        config.streamVideo = true;
        config.replayPath = o.replay;
        config.fps = o.fps;
        config.onVideoSending = [&sentLock, at = &site->sentAt](std::uint32_t ts) {
            const std::int64_t now = NowNs();
            std::lock_guard<std::mutex> lock(sentLock);
            at->emplace(ts, now);
        };
        std::string error;
        if (!site->recorder.Start(config, &error)) {
            std::fprintf(stderr, "pipeline: %s\n", error.c_str());
            return false;
        }
        sites.push_back(std::move(site));
        std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / o.fps / siteCount));
    }
    const auto siteOf = [&](std::size_t view) -> Site& {
        return *sites[o.sharedRecorder ? 0 : view];
    };
    std::vector<Child> children(static_cast<std::size_t>(views));
    const auto abandon = [&](const char* why) {
        std::fprintf(stderr, "pipeline: %s\n", why);
        for (Child& c : children) {
            if (c.pid > 0) {
                kill(c.pid, SIGKILL);
                Finish(c);
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::string port = std::to_string(siteOf(i).recorder.Port());
        if (!Spawn("/proc/self/exe", {"qvelnor-bench", "pipeline-client", "--port", port},
                   &children[i])) {
            return abandon("cannot start a client process");
        }
    }
    // Measure once every client is painting and the machine has settled: a
    // client's start (Qt, the skin, the fonts) takes tens of milliseconds of
    // CPU, and many starting at once hold up the ones already watching.
    if (!AllPainting(children))
        return abandon("a client never painted a picture");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::int64_t measureFromNs = NowNs();
    StallWatch machine(kMachineStallNs);
    for (Child& c : children) {
        if (::write(c.stdinFd, "m", 1) != 1)
            return abandon("a client ended early");
    }
    std::int64_t stallStartNs = 0, stallEndNs = 0;
    if (o.stallMs > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds / 2));
        stallStartNs = NowNs();
        for (Child& c : children)
            kill(c.pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(o.stallMs));
        for (Child& c : children)
            kill(c.pid, SIGCONT);
        stallEndNs = NowNs();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds / 2));
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    }
    const std::int64_t measureToNs = NowNs();
    r->machineStalls = machine.Stop();
    r->stallWatchRealTime = machine.RealTime();
    const auto awayFromStalls = [&](std::int64_t sentNs) {
        for (const StallWatch::Stall& st : r->machineStalls) {
            if (sentNs >= st.fromNs - kBeforeStallNs && sentNs < st.toNs + kAfterStallNs)
                return false;
        }
        return true;
    };
    for (auto& site : sites)
        site->recorder.StopStreaming();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the last frames drain

    // The frames measured: those sent in the measured time. Every client
    // should paint each of its recorder's; one the recorder held back from a
    // client (a link too slow for it) is lost too.
    std::map<const Site*, std::set<std::uint32_t>> measured;
    {
        std::lock_guard<std::mutex> lock(sentLock);
        for (const auto& site : sites) {
            for (const auto& [ts, ns] : site->sentAt) {
                if (ns >= measureFromNs && ns < measureToNs)
                    measured[site.get()].insert(ts);
            }
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i)
        r->sent += measured[&siteOf(i)].size();
    r->views = views;

    std::uint64_t allocDecode = 0, allocDisplay = 0, painted = 0, paintedMeasured = 0;
    double cpuMs = 0;
    std::int64_t stageNs[kStages] = {};
    std::vector<double> latency, decode, added, addedAway;
    std::vector<Shown> firstClient;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Site& site = siteOf(i);
        const std::set<std::uint32_t>& frames = measured[&site];
        const std::string out = Finish(children[i]);
        const char* p = out.c_str();
        while (*p != '\0') {
            unsigned ts = 0;
            long long shownNs = 0, decodeNs = 0, ns = 0;
            double cpu = 0;
            unsigned long long decodeAllocs = 0, displayAllocs = 0;
            char name[16] = {};
            if (std::sscanf(p, "frame %u %lld %lld", &ts, &shownNs, &decodeNs) == 3) {
                ++painted;
                paintedMeasured += shownNs >= measureFromNs ? 1 : 0;
                std::lock_guard<std::mutex> lock(sentLock);
                auto it = site.sentAt.find(ts);
                if (frames.count(ts) != 0 && it != site.sentAt.end()) {
                    ++r->shown;
                    const double l = (shownNs - it->second) / 1e6;
                    latency.push_back(l);
                    decode.push_back(decodeNs / 1e6);
                    added.push_back(l - decodeNs / 1e6);
                    if (awayFromStalls(it->second))
                        addedAway.push_back(added.back());
                    if (i == 0)
                        firstClient.push_back({shownNs, l});
                }
            } else if (std::sscanf(p, "cpu_ms %lf", &cpu) == 1) {
                cpuMs += cpu;
            } else if (std::sscanf(p, "stage %15s %lld", name, &ns) == 2) {
                for (int s = 0; s < kStages; ++s) {
                    if (std::strcmp(name, stage_costs::Name(static_cast<Stage>(s))) == 0)
                        stageNs[s] += ns;
                }
            } else if (std::sscanf(p, "allocations %llu %llu", &decodeAllocs, &displayAllocs) ==
                       2) {
                allocDecode += decodeAllocs;
                allocDisplay += displayAllocs;
            }
            p = std::strchr(p, '\n');
            if (p == nullptr)
                break;
            ++p;
        }
    }
    for (auto& site : sites)
        site->recorder.Stop();

    // CPU and stages count from the start of the measured time, allocations
    // from each client's first picture.
    const auto per = [](double total, std::uint64_t pictures) {
        return pictures > 0 ? total / static_cast<double>(pictures) : 0;
    };
    r->lost = static_cast<long long>(r->sent) - static_cast<long long>(r->shown);
    r->medianMs = Percentile(latency, 0.5);
    r->p99Ms = Percentile(latency, 0.99);
    r->decodeMedianMs = Percentile(decode, 0.5);
    r->beyondDecodeP99Ms = Percentile(added, 0.99);
    r->beyondDecodeP99AwayMs = Percentile(addedAway, 0.99);
    r->framesAway = addedAway.size();
    r->cpuMsPerPicture = per(cpuMs, paintedMeasured);
    for (int s = 0; s < kStages; ++s)
        r->stageMsPerPicture[s] = per(stageNs[s] / 1e6, paintedMeasured);
    r->allocDecode = per(static_cast<double>(allocDecode), painted);
    r->allocDisplay = per(static_cast<double>(allocDisplay), painted);
    if (o.stallMs > 0)
        r->recoverMs = RecoverMs(firstClient, stallStartNs, stallEndNs, o.fps);
    return true;
}

void PrintRun(const Options& o, const RunResult& r) {
    std::printf("views %d  seconds %.1f  fps %d  replay %s\n", r.views, o.seconds, o.fps,
                o.replay.c_str());
    std::printf("sent %llu  shown %llu  lost %lld\n", static_cast<unsigned long long>(r.sent),
                static_cast<unsigned long long>(r.shown), r.lost);
    std::printf("median_ms %.2f  p99_ms %.2f  decode_median_ms %.2f\n", r.medianMs, r.p99Ms,
                r.decodeMedianMs);
    std::printf("beyond_decode_p99_ms %.2f  (frame interval %.1f)\n", r.beyondDecodeP99Ms,
                1000.0 / o.fps);
    bench::PrintMachineStalls(r.machineStalls, r.stallWatchRealTime);
    std::printf(
        "beyond_decode_p99_ms_away_from_stalls %.2f  (%llu of %llu frames, sent over "
        "%.0f ms before and %.0f ms after any)\n",
        r.beyondDecodeP99AwayMs, static_cast<unsigned long long>(r.framesAway),
        static_cast<unsigned long long>(r.shown), kBeforeStallNs / 1e6, kAfterStallNs / 1e6);
    std::printf("cpu_ms_per_picture %.3f\n", r.cpuMsPerPicture);
    double staged = 0;
    for (int s = 0; s < kStages; ++s) {
        std::printf("  stage %-8s %.3f ms\n", stage_costs::Name(static_cast<Stage>(s)),
                    r.stageMsPerPicture[s]);
        staged += r.stageMsPerPicture[s];
    }
    std::printf("  stage %-8s %.3f ms  (receive, queues, event loop, window system)\n", "rest",
                r.cpuMsPerPicture - staged);
    std::printf("allocations_per_picture decode %.3f display %.3f\n", r.allocDecode,
                r.allocDisplay);
    if (o.stallMs > 0) {
        if (r.recoverMs >= 0)
            std::printf("recover_ms %.0f  (after a %d ms stall)\n", r.recoverMs, o.stallMs);
        else
            std::printf("recover_ms never  (after a %d ms stall)\n", o.stallMs);
    }
}

// The reference viewer's CPU milliseconds per picture, running beside one
// client view: ffplay when it is on the PATH, else the plain libavcodec +
// libswscale + SDL2 player of pipeline-reference.
struct Reference {
    bool ffplay = false;
    double cpuMsPerPicture = 0;
};

bool HaveFfplay() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
        const std::string file = dirs.substr(from, colon - from) + "/ffplay";
        if (access(file.c_str(), X_OK) == 0)
            return true;
        from = colon + 1;
    }
    return false;
}

// CPU milliseconds of a running process, from /proc.
double ProcessCpuMs(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');  // after the command name
    unsigned long long utime = 0, stime = 0;
    if (p == nullptr || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                                    &utime, &stime) != 2) {
        return 0;
    }
    return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool StartReference(const Options& o, bool ffplay, Child* c) {
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    if (ffplay) {
        setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") != nullptr ? "x11" : "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 0);  // its software output
        return Spawn("ffplay",
                     {"ffplay", "-v", "quiet", "-nostats", "-an", "-loop", "0", "-f", "h264",
                      "-framerate", std::to_string(o.fps), "-x", std::to_string(o.width), "-y",
                      std::to_string(o.height), "-i", o.replay},
                     c);
    }
    return Spawn("/proc/self/exe",
                 {"qvelnor-bench", "pipeline-reference", "--file", o.replay, "--fps",
                  std::to_string(o.fps), "--size", size},
                 c);
}

// One round: a client view and the reference side by side, so that the
// machine's load falls on both alike.
bool CompareRound(const Options& o, bool ffplay, double* clientMs, double* referenceMs) {
    Child reference;
    if (!StartReference(o, ffplay, &reference))
        return false;
    // ffplay reports nothing: its CPU is read from /proc over the client's
    // run, a second after its start, its pictures counted at the file's rate.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuBefore = ffplay ? ProcessCpuMs(reference.pid) : 0;
    const auto measureFrom = std::chrono::steady_clock::now();
    RunResult client;
    const bool ran = RunViews(o, 1, &client);
    const double cpuAfter = ffplay ? ProcessCpuMs(reference.pid) : 0;
    const double measuredS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - measureFrom).count();
    if (ffplay)
        kill(reference.pid, SIGTERM);
    const std::string out = Finish(reference);
    if (!ran || client.shown == 0)
        return false;
    *clientMs = client.cpuMsPerPicture;
    if (ffplay) {
        *referenceMs = (cpuAfter - cpuBefore) / (measuredS * o.fps);
        return true;
    }
    double cpu = 0;
    unsigned long long shown = 0;
    if (std::sscanf(out.c_str(), "cpu_ms %lf shown %llu", &cpu, &shown) != 2 || shown == 0)
        return false;
    *referenceMs = cpu / static_cast<double>(shown);
    return true;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 0; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--shared-recorder") {
            o->sharedRecorder = true;
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "pipeline: %s needs a value\n", k.c_str());
            return false;
        }
        const char* v = argv[++i];
        if (k == "--views")
            o->views = std::atoi(v);
        else if (k == "--seconds")
            o->seconds = std::atof(v);
        else if (k == "--fps")
            o->fps = std::atoi(v);
        else if (k == "--replay")
            o->replay = v;
        else if (k == "--stall-ms")
            o->stallMs = std::atoi(v);
        else if (k == "--rounds")
            o->rounds = std::atoi(v);
        else {
            std::fprintf(stderr, "pipeline: unknown option %s\n", k.c_str());
            return false;
        }
    }
    if (o->replay.empty()) {
        // The build's split-screen sample, beside this program's folder.
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "";
        dir = dir.substr(0, dir.rfind('/'));
        o->replay = dir + "/../bench/split-720x480.h264";
    }
    if (o->views < 0 || o->views > 64 || o->seconds <= 0 || o->fps < 1 || o->fps > 60 ||
        o->stallMs < 0 || o->rounds < 1) {
        std::fprintf(stderr, "pipeline: views 1-64, seconds > 0, fps 1-60\n");
        return false;
    }
    return true;
}

int RunParent(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return 2;
    signal(SIGPIPE, SIG_IGN);

    if (o.views > 0 || o.stallMs > 0) {
        RunResult r;
        if (!RunViews(o, std::max(o.views, 1), &r))
            return 1;
        PrintRun(o, r);
        return 0;
    }

    // The comparison: rounds of one view beside ffplay, when it is installed,
    // and beside the plain player, which a player can hardly undercut.
    const bool ffplay = HaveFfplay();
    std::printf(
        "reference: %splain libavcodec + libswscale + SDL2 software renderer "
        "(pipeline-reference)\n",
        ffplay ? "ffplay (software output), then " : "");
    std::vector<double> ffplayRatios, plainRatios;
    for (int round = 0; round < o.rounds; ++round) {
        for (const bool withFfplay : {true, false}) {
            if (withFfplay && !ffplay) {
                continue;
            }
            double client = 0, reference = 0;
            if (!CompareRound(o, withFfplay, &client, &reference) || reference <= 0) {
                std::fprintf(stderr, "pipeline: comparison round %d failed\n", round + 1);
                return 1;
            }
            std::printf("round %d: client %.3f ms  %s %.3f ms per picture  ratio %.2f\n", round + 1,
                        client, withFfplay ? "ffplay" : "plain", reference, client / reference);
            (withFfplay ? ffplayRatios : plainRatios).push_back(client / reference);
        }
    }

    // The search, upward until a count fails to hold.
    constexpr int kSteps[] = {1, 2, 4, 8, 16, 24, 32};
    int maxViews = 0;
    for (const int views : kSteps) {
        RunResult r;
        if (!RunViews(o, views, &r))
            return 1;
        std::printf("--- ");
        PrintRun(o, r);
        if (!r.Holds(o.fps))
            break;
        maxViews = views;
    }
    if (ffplay) {
        std::printf("cpu_ratio_plain %.2f\n", Percentile(plainRatios, 0.5));
    }
    std::printf("cpu_ratio %.2f\n", Percentile(ffplay ? ffplayRatios : plainRatios, 0.5));
    std::printf("max_views %d\n", maxViews);
    return 0;
}

}  // namespace

namespace bench {

int RunPipeline(int argc, char** argv) {
    return RunParent(argc, argv);
}

}  // namespace bench
