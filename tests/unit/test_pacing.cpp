// The display pacing on scripted sequences.

#include <gtest/gtest.h>

#include "media/pacing.h"

namespace {
struct Step {
    const char* what;
    PacingState before;
    PacingInput in;  // elapsed, frame interval, rate, queued frames, pictures, with sound
    PacingState after;
};
}  // namespace

TEST(Pacing, Rules) {
    // 30 frames per second: interval 33 ms; half a second is 15 pictures.
    const Step steps[] = {
        {"quick picture: no lead saved up, nothing skipped",
         {0, 0, 0},
         {5, 33, 30, 1, 1},
         {0, 0, 1}},
        {"nothing waiting: the count of pictures behind starts again",
         {0, 0, 9},
         {5, 33, 30, 0, 0},
         {0, 0, 0}},
        {"behind by less than an interval: lag kept", {0, 0, 0}, {50, 33, 30, 2, 0}, {17, 0, 1}},
        {"behind by an interval: skip one, keep the rest",
         {17, 0, 1},
         {50, 33, 30, 2, 0},
         {1, 1, 2}},
        {"a quick picture pays back lag, never below 0", {20, 0, 0}, {3, 33, 30, 0, 0}, {0, 0, 0}},
        {"10 frames queued: all but the newest of the 11 waiting skipped, lag forgotten",
         {5, 0, 3},
         {5, 33, 30, 10, 1},
         {0, 10, 0}},
        {"a backlog after a stall: straight to the newest",
         {0, 0, 0},
         {70, 33, 30, 25, 2},
         {0, 26, 0}},
        {"half a second of pictures each with a newer one waiting: to the newest",
         {3, 0, 14},
         {4, 33, 30, 1, 1},
         {0, 1, 0}},
        {"pictures waiting behind one in step with the sound wait for it: not behind",
         {0, 0, 14},
         {4, 33, 30, 1, 3, true},
         {0, 0, 0}},
        {"in step with the sound, a backlog of 10 frames still goes back to live",
         {0, 0, 0},
         {4, 33, 30, 10, 3, true},
         {0, 12, 0}},
        {"a picture without an interval is never a reason to skip",
         {0, 0, 0},
         {0, 0, 30, 0, 0},
         {0, 0, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        PacingState state = s.before;
        Pace(&state, s.in);
        EXPECT_EQ(state.lagMs, s.after.lagMs);
        EXPECT_EQ(state.skipCount, s.after.skipCount);
        EXPECT_EQ(state.behindPictures, s.after.behindPictures);
    }
}

// A live stream at 25 frames per second that stops for 500 ms and then
// delivers the held frames at once; after it, a standing backlog of one (a
// frame arrives every 40 ms while the one before it still waits). Both end
// within a second.
TEST(Pacing, BackToLiveWithinASecondOfAStall) {
    PacingState state;
    const auto step = [&](std::uint32_t frames, std::uint32_t pictures) {
        Pace(&state, {3, 40, 25, frames, pictures});
        return state.skipCount;
    };
    EXPECT_EQ(step(11, 1), 11u);  // the 12 held frames: only the newest drawn

    state = {};
    int pictures = 0;
    do {
        step(1, 0);
        ++pictures;
    } while (state.behindPictures != 0 && pictures < 50);
    EXPECT_EQ(pictures, 12);         // half a second of pictures ends it
    EXPECT_EQ(state.skipCount, 0u);  // the one waiting is the newest: drawn at once
    EXPECT_EQ(state.lagMs, 0);
}

TEST(Pacing, LowFrameRatesNeverDivideByZero) {
    for (std::uint32_t rate : {0u, 1u, 2u, 3u}) {
        PacingState state;
        Pace(&state, {900, 500, rate, 40, 0});
        EXPECT_GE(state.skipCount, 1u) << rate;
    }
}

TEST(Pacing, APictureWaitsForTheLastPaintAtMostOneInterval) {
    struct Case {
        const char* what;
        bool unpainted;
        std::uint32_t waitedMs, intervalMs, waitMs;
    };
    const Case cases[] = {
        {"the last picture is painted: show now", false, 0, 33, 0},
        {"not yet painted: ask again in a millisecond", true, 0, 33, 1},
        {"still not painted just under an interval", true, 32, 33, 1},
        {"an interval without a paint: the window is behind, show the newest", true, 33, 33, 0},
        {"a picture without an interval does not wait", true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PaintWaitMs(c.unpainted, c.waitedMs, c.intervalMs), c.waitMs);
    }
}
