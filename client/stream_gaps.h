#pragma once
// Pictures missing from a live stream. A recorder on a slow link drops
// pictures up to its next key frame, and the stamps of the pictures that do
// come then jump; the user is told once an episode, so that a jerky picture
// has a reason.

#include <cstdint>

namespace stream_gaps {

// A jump of more than kGapFrames frame intervals, and of kMinGapMs at least,
// is a gap; kQuietMs without one ends the episode.
constexpr std::uint32_t kGapFrames = 4;
constexpr std::uint32_t kMinGapMs = 300;
constexpr std::uint32_t kQuietMs = 10000;

struct GapState {
    bool haveStamp = false;
    std::uint32_t lastStamp = 0;
    bool gapSeen = false;
    std::uint32_t lastGapAtMs = 0;  // local time of the last gap
};

// One received picture header: its stamp, the stream's frame interval and
// local monotonic ms (both clocks may wrap). Outside live mode the stamps are
// the recording's, so they are not compared. True: tell the user now.
bool NotePicture(GapState* state, std::uint32_t stampMs, std::uint32_t frameIntervalMs,
                 std::uint32_t nowMs, bool live);

}  // namespace stream_gaps
