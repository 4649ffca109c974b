// The display pacing on scripted sequences.

#include <gtest/gtest.h>

#include <vector>

#include "media/pacing.h"

namespace {
struct Step {
    const char* what;
    PacingState before;
    PacingInput in;  // elapsed, frame interval, stream interval, rate, queued frames, pictures
    std::uint32_t sleepMs;
    PacingState after;
};
}  // namespace

TEST(Pacing, Rules) {
    // 30 frames per second: interval 33 ms; half a second is 15 pictures.
    const Step steps[] = {
        {"ahead, short ring: sleep the lead less the pictures waiting",
         {0, 0, 0},
         {5, 33, 33, 30, 1, 1},
         27,
         {0, 0, 1}},
        {"nothing waiting: the count of pictures behind starts again",
         {0, 0, 9},
         {5, 33, 33, 30, 0, 0},
         28,
         {0, 0, 0}},
        {"behind by less than an interval: lag kept",
         {0, 0, 0},
         {50, 33, 33, 30, 2, 0},
         0,
         {17, 0, 1}},
        {"behind by an interval: skip one, keep the rest",
         {17, 0, 1},
         {50, 33, 33, 30, 2, 0},
         0,
         {1, 1, 2}},
        {"10 frames queued: all but the newest of the 11 waiting skipped, lag forgotten",
         {-5, 0, 3},
         {5, 33, 33, 30, 10, 1},
         0,
         {0, 10, 0}},
        {"a backlog after a stall: straight to the newest",
         {0, 0, 0},
         {70, 33, 33, 30, 25, 2},
         0,
         {0, 26, 0}},
        {"half a second of pictures each with a newer one waiting: to the newest",
         {-3, 0, 14},
         {4, 33, 33, 30, 1, 1},
         0,
         {0, 1, 0}},
        {"nothing drawn counts as 0 ms", {0, 0, 0}, {0, 33, 33, 30, 0, 0}, 33, {0, 0, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        PacingState state = s.before;
        EXPECT_EQ(Pace(&state, s.in), s.sleepMs);
        EXPECT_EQ(state.lagMs, s.after.lagMs);
        EXPECT_EQ(state.skipCount, s.after.skipCount);
        EXPECT_EQ(state.behindPictures, s.after.behindPictures);
    }
}

// A live stream at 25 frames per second that stops for 500 ms and then
// delivers the held frames at once; after it, a standing backlog of one (a
// frame arrives every 40 ms while the one before it still waits), which
// sleeping one interval a picture never drains. Both end within a second.
TEST(Pacing, BackToLiveWithinASecondOfAStall) {
    PacingState state;
    const auto step = [&](std::uint32_t frames, std::uint32_t pictures) {
        return Pace(&state, {3, 40, 40, 25, frames, pictures});
    };
    EXPECT_EQ(step(11, 1), 0u);
    EXPECT_EQ(state.skipCount, 11u);  // the 12 held frames: only the newest drawn

    state = {};
    std::vector<std::uint32_t> sleeps;
    do {
        sleeps.push_back(step(1, 0));
    } while (sleeps.back() != 0 && sleeps.size() < 50);
    EXPECT_EQ(sleeps.size(), 12u);  // half a second of pictures, then no sleep
    EXPECT_EQ(sleeps.front(), 37u);
    EXPECT_EQ(state.skipCount, 0u);  // the one waiting is the newest: drawn at once
    EXPECT_EQ(step(0, 0), 37u);      // live again: each picture keeps its interval
}

TEST(Pacing, SleepIsBoundedByTheStreamIntervalAndNeverNegative) {
    PacingState state{-500, 0, 0};
    EXPECT_EQ(Pace(&state, {0, 33, 40, 30, 0, 0}), 40u);
    EXPECT_EQ(state.lagMs, 0);
    PacingState full{-2, 0, 0};
    EXPECT_EQ(Pace(&full, {0, 0, 33, 30, 0, 3}), 0u);  // 2 ms ahead, 3 pictures waiting
}

TEST(Pacing, LowFrameRatesNeverDivideByZero) {
    for (std::uint32_t rate : {0u, 1u, 2u, 3u}) {
        PacingState state;
        Pace(&state, {900, 500, 500, rate, 40, 0});
        EXPECT_GE(state.skipCount, 1u) << rate;
    }
}
