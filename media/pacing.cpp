#include "media/pacing.h"

#include <algorithm>

std::uint32_t Pace(PacingState* state, const PacingInput& in) {
    constexpr std::uint32_t kBacklog = 10;
    state->lagMs +=
        static_cast<std::int32_t>(in.elapsedMs) - static_cast<std::int32_t>(in.frameIntervalMs);
    const std::uint32_t rate = std::max<std::uint32_t>(in.frameRate, 3);
    const std::uint32_t waiting = in.queuedFrames + in.queuedPictures;
    state->behindPictures = waiting > 0 ? state->behindPictures + 1 : 0;

    if (in.queuedFrames >= kBacklog || state->behindPictures >= rate / 2) {
        // Back to live: skipping, not sleeping less, is what ends the delay.
        state->skipCount = waiting - 1;
        state->lagMs = 0;
        state->behindPictures = 0;
        return 0;
    }
    if (state->lagMs < 0) {
        const std::int64_t ahead =
            std::min<std::int64_t>(-static_cast<std::int64_t>(state->lagMs), in.streamIntervalMs);
        const std::int64_t sleepMs = std::max<std::int64_t>(ahead - in.queuedPictures, 0);
        state->lagMs = 0;
        return static_cast<std::uint32_t>(sleepMs);
    }
    if (state->lagMs >= static_cast<std::int32_t>(in.frameIntervalMs)) {
        state->lagMs -= static_cast<std::int32_t>(in.frameIntervalMs);
        state->skipCount = 1;
    }
    return 0;
}
