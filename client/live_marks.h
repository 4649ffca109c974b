#pragma once
// When the client owns up to a stale picture: the frozen-picture mark and the
// behind-live measure. Plain decisions over the session's monotonic clock; the
// view carries them out.

#include <cstdint>

#include "session/link_recovery.h"

namespace recovery {

constexpr std::uint64_t kFrozenAfterMs = 2000;  // logged in, no picture drawn for longer

// Whether the picture has stood still too long: logged in, and no picture
// drawn (or the login, when none yet) for more than kFrozenAfterMs.
bool PictureFrozen(LinkPhase phase, std::uint64_t nowMs, std::uint64_t lastPictureMs);

constexpr std::int64_t kBehindLiveMs = 2000;  // said when the picture falls further behind
constexpr std::int64_t kBackToLiveMs = 1000;  // cleared when it is back under this

// Per connection, on the display worker: the smallest (local time - recorder
// stamp) seen is the best the link has done; a picture's lag is how much
// later than that it is shown.
struct LiveLagState {
    bool measuring = false;
    std::int32_t bestOffsetMs = 0;
    bool behind = false;
    std::uint32_t markSeconds = 0;  // the clock mark now shown; 0 = none
};
struct LiveLagStep {
    bool becameBehind = false;  // say once, with the figure
    bool backToLive = false;    // the episode is over
    bool markChanged = false;   // show markSeconds on the clock
    std::uint32_t markSeconds = 0;
};
// One drawn picture: local monotonic ms and the recorder's stamp (both may
// wrap), and whether the recorder shows live pictures. Outside live mode the
// stamps are not the present's, so nothing is measured and the episode ends.
LiveLagStep MeasureLiveLag(LiveLagState* state, std::uint32_t nowMs, std::uint32_t stampMs,
                           bool live);

}  // namespace recovery
