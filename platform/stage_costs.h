#pragma once
// Where a shown picture's CPU time goes: per stage, the thread CPU time spent
// in it and how often it ran, summed over the process. Off unless a measuring
// program (the pipeline benchmark) switches it on; when off, a StageScope is
// one relaxed load.
//
// Stages are exclusive: a scope inside another (the scaling inside the paint)
// is taken out of the outer one, so the stages add up to the time spent in
// any of them. Counting is lock-free and allocates nothing; any thread may
// time, read or reset.
//
// Lives in a tiny library of its own (QvStageCosts) so that the decoder
// library and the display library share one set of counters without either
// pulling in the other's dependencies.

#include <cstdint>

namespace stage_costs {

enum class Stage : int {
    kDecode,   // the codec turning a unit into a picture
    kConvert,  // colour conversion (YUV to the display's pixel format)
    kScale,    // copying a converted picture into the window (scaled if need be)
    kText,     // titles and clock over the picture
    kPaint,    // the rest of the surface's paint
    kCount
};

const char* Name(Stage stage);

void SetEnabled(bool on);
bool Enabled();

struct Cost {
    std::int64_t cpuNs = 0;
    std::uint64_t calls = 0;
};
Cost Read(Stage stage);
void Reset();

// This thread's CPU time so far, in nanoseconds.
std::int64_t ThreadCpuNs();

// Times the enclosing block against a stage when counting is on.
class StageScope {
public:
    explicit StageScope(Stage stage);
    ~StageScope();
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;

private:
    Stage m_stage;
    std::int64_t m_start = -1;  // -1: not timing
    std::int64_t m_outerNested = 0;
};

}  // namespace stage_costs
