/*
 * Decides two stale-picture marks. One is whether the logged-in picture counts as frozen. The
 * other is how far each live picture runs behind the best local-minus-stamp offset seen, with a
 * 2000 ms threshold to enter the behind state and a 1000 ms threshold to leave it.
 */
#include "client/live_marks.h"

#include <algorithm>

namespace recovery {

bool PictureFrozen(LinkPhase phase, std::uint64_t nowMs, std::uint64_t lastPictureMs) {
    return phase == LinkPhase::LoggedIn && Past(nowMs, lastPictureMs, kFrozenAfterMs);
}

LiveLagStep MeasureLiveLag(LiveLagState* state, std::uint32_t nowMs, std::uint32_t stampMs,
                           bool live) {
    LiveLagStep step;
    if (!live) {
        step.backToLive = state->behind;
        step.markChanged = state->markSeconds != 0;
        *state = LiveLagState{};
        return step;
    }
    // Differences of wrapping counters: exact while the two clocks stay
    // within 24 days of each other.
    const auto offset = static_cast<std::int32_t>(nowMs - stampMs);
    if (!state->measuring || offset < state->bestOffsetMs) {
        state->measuring = true;
        state->bestOffsetMs = offset;
    }
    const std::int64_t lag = std::int64_t{offset} - state->bestOffsetMs;
    if (!state->behind && lag > kBehindLiveMs) {
        state->behind = true;
        step.becameBehind = true;
    } else if (state->behind && lag < kBackToLiveMs) {
        state->behind = false;
        step.backToLive = true;
    }
    const std::uint32_t mark =
        state->behind ? static_cast<std::uint32_t>(std::max<std::int64_t>(1, lag / 1000)) : 0;
    step.markChanged = mark != state->markSeconds;
    state->markSeconds = mark;
    step.markSeconds = mark;
    return step;
}

}  // namespace recovery
