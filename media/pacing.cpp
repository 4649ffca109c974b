#include "media/pacing.h"

#include <algorithm>

void Pace(PacingState* state, const PacingInput& in) {
    constexpr std::uint32_t kBacklog = 10;
    const std::uint32_t rate = std::max<std::uint32_t>(in.frameRate, 3);
    const std::uint32_t waiting = in.queuedFrames + in.queuedPictures;
    state->behindPictures = waiting > 0 && !in.inStepWithSound ? state->behindPictures + 1 : 0;

    if (in.queuedFrames >= kBacklog || state->behindPictures >= rate / 2) {
        // Back to live: skipping, not drawing faster, is what ends the delay.
        state->skipCount = waiting - 1;
        state->lagMs = 0;
        state->behindPictures = 0;
        return;
    }
    // Time left over on a quick picture is not saved up for a slow one: the
    // next picture is shown when it arrives, not earlier.
    state->lagMs = std::max<std::int32_t>(state->lagMs + static_cast<std::int32_t>(in.elapsedMs) -
                                              static_cast<std::int32_t>(in.frameIntervalMs),
                                          0);
    if (in.frameIntervalMs > 0 && state->lagMs >= static_cast<std::int32_t>(in.frameIntervalMs)) {
        state->lagMs -= static_cast<std::int32_t>(in.frameIntervalMs);
        state->skipCount = 1;
    }
}

std::uint32_t PaintWaitMs(bool lastUnpainted, std::uint32_t waitedMs,
                          std::uint32_t frameIntervalMs) {
    constexpr std::uint32_t kAskAgainMs = 1;
    return lastUnpainted && waitedMs < frameIntervalMs ? kAskAgainMs : 0;
}
