/*
 * Flags gaps in a live stream's picture stamps and reports each episode once. A forward jump past
 * the limit counts as a gap, and it starts a new episode unless another gap came within kQuietMs.
 */
#include "client/stream_gaps.h"

#include <algorithm>

namespace stream_gaps {

bool NotePicture(GapState* state, std::uint32_t stampMs, std::uint32_t frameIntervalMs,
                 std::uint32_t nowMs, bool live) {
    if (!live) {
        state->haveStamp = false;
        return false;
    }
    const bool had = state->haveStamp;
    // Differences of wrapping counters; a stamp that goes back is no gap.
    const auto step = static_cast<std::int32_t>(stampMs - state->lastStamp);
    state->haveStamp = true;
    state->lastStamp = stampMs;
    // Example: a 40 ms interval gives 160 ms, which is raised to kMinGapMs, 300. A 100 ms interval
    // gives 400.
    const std::uint32_t limit = std::max(kGapFrames * frameIntervalMs, kMinGapMs);
    if (!had || step <= 0 || static_cast<std::uint32_t>(step) <= limit) {
        return false;
    }
    const bool newEpisode = !state->gapSeen || nowMs - state->lastGapAtMs > kQuietMs;
    state->gapSeen = true;
    state->lastGapAtMs = nowMs;
    return newEpisode;
}

}  // namespace stream_gaps
