/*
 * Adds up thread CPU time and call counts per stage in process-wide atomic counters. A StageScope
 * reads the thread's CPU clock when made and, when destroyed, adds its elapsed time minus the time
 * of scopes nested inside it on the same thread. Scopes count only while enabled. Relaxed access
 * means a Read during activity can pair time and calls from different moments.
 */
#include "platform/stage_costs.h"

#include <time.h>

#include <atomic>

namespace stage_costs {

namespace {

constexpr int kStages = static_cast<int>(Stage::kCount);

std::atomic<bool> g_enabled{false};
// Indexed by stage; static storage starts them at zero.
std::atomic<std::int64_t> g_cpuNs[kStages];
std::atomic<std::uint64_t> g_calls[kStages];

// Time of scopes that ran inside the one now open on this thread.
thread_local std::int64_t t_nestedNs = 0;

}  // namespace

const char* Name(Stage stage) {
    switch (stage) {
        case Stage::kDecode:
            return "decode";
        case Stage::kConvert:
            return "convert";
        case Stage::kScale:
            return "scale";
        case Stage::kText:
            return "text";
        case Stage::kPaint:
            return "paint";
        case Stage::kCount:
            break;
    }
    return "?";
}

void SetEnabled(bool on) {
    g_enabled.store(on, std::memory_order_relaxed);
}

bool Enabled() {
    return g_enabled.load(std::memory_order_relaxed);
}

Cost Read(Stage stage) {
    const int i = static_cast<int>(stage);
    if (i < 0 || i >= kStages)
        return {};
    return {g_cpuNs[i].load(std::memory_order_relaxed), g_calls[i].load(std::memory_order_relaxed)};
}

void Reset() {
    for (int i = 0; i < kStages; ++i) {
        g_cpuNs[i].store(0, std::memory_order_relaxed);
        g_calls[i].store(0, std::memory_order_relaxed);
    }
}

std::int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

StageScope::StageScope(Stage stage) : m_stage(stage) {
    if (!Enabled())
        return;
    // Saves the enclosing scope's nested total and starts a fresh one for this scope.
    m_outerNested = t_nestedNs;
    t_nestedNs = 0;
    m_start = ThreadCpuNs();
}

StageScope::~StageScope() {
    if (m_start < 0)
        return;
    const std::int64_t elapsed = ThreadCpuNs() - m_start;
    const int i = static_cast<int>(m_stage);
    g_cpuNs[i].fetch_add(elapsed - t_nestedNs, std::memory_order_relaxed);
    g_calls[i].fetch_add(1, std::memory_order_relaxed);
    // Example: an outer scope of 10 ms holds an inner one of 4 ms. The inner adds 4 and leaves 4
    // here, so the outer adds 10 - 4 = 6.
    t_nestedNs = m_outerNested + elapsed;
}

}  // namespace stage_costs
