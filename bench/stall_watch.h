#pragma once
// The machine's own stops, watched beside a benchmark's run.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace bench {

inline std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A machine stall is a wake of StallWatch's this much late.
constexpr std::int64_t kMachineStallNs = 15000000;

// Stops of the whole machine: a virtual machine's processors are sometimes
// not run by its host for tens of milliseconds, every process stopping at
// once. A thread of real-time priority (when the system grants it; else an
// ordinary one, which also sees waits for a core) sleeps a millisecond at a
// time and notes each wake later than `threshold`.
class StallWatch {
public:
    struct Stall {
        std::int64_t fromNs, toNs;
    };

    explicit StallWatch(std::int64_t thresholdNs) : m_thresholdNs(thresholdNs) {
        m_thread = std::thread([this] { Watch(); });
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        m_realTime = pthread_setschedparam(m_thread.native_handle(), SCHED_FIFO, &param) == 0;
    }
    ~StallWatch() { Stop(); }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // The stalls seen; the watch ends.
    std::vector<Stall> Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_stalls;
    }
    bool RealTime() const { return m_realTime; }

private:
    void Watch() {
        constexpr std::int64_t kNap = 1000000;
        std::int64_t last = NowNs();
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(kNap));
            const std::int64_t now = NowNs();
            if (now - last - kNap > m_thresholdNs)
                m_stalls.push_back({last + kNap, now});
            last = now;
        }
    }

    const std::int64_t m_thresholdNs;
    std::atomic<bool> m_stop{false};
    std::vector<Stall> m_stalls;  // the watching thread's until it ends
    bool m_realTime = false;
    std::thread m_thread;
};

// The line both the pipeline and the machine benchmark print.
inline void PrintMachineStalls(const std::vector<StallWatch::Stall>& stalls, bool realTime) {
    std::int64_t longest = 0, all = 0;
    for (const StallWatch::Stall& st : stalls) {
        longest = std::max(longest, st.toNs - st.fromNs);
        all += st.toNs - st.fromNs;
    }
    std::printf("machine_stalls %zu  (over %.0f ms; longest %.0f ms, %.0f ms in all%s)\n",
                stalls.size(), kMachineStallNs / 1e6, longest / 1e6, all / 1e6,
                realTime ? "" : "; not real-time, waits for a core included");
}

}  // namespace bench
