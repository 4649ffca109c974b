// Pictures missing from a live stream: when the user is told.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/stream_gaps.h"

using stream_gaps::GapState;
using stream_gaps::NotePicture;

namespace {

// One incoming picture: its stamp, the clock when it arrives, whether the stream is live, and
// whether NotePicture should report a gap to the user.
struct Picture {
    std::uint32_t stamp;
    std::uint32_t now;
    bool live;
    bool tell;
};

void Check(const char* what, const std::vector<Picture>& pictures) {
    SCOPED_TRACE(what);
    GapState s;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const Picture& p = pictures[i];
        // One GapState is kept through the whole list, and each call uses a 33 ms frame interval.
        EXPECT_EQ(NotePicture(&s, p.stamp, 33, p.now, p.live), p.tell);
    }
}

}  // namespace

TEST(StreamGaps, ToldOnceAnEpisode) {
    Check("steady stream, small jitter", {{0, 0, true, false},
                                          {33, 33, true, false},
                                          {166, 166, true, false},  // 4 frames
                                          {199, 199, true, false}});
    // The gap at now 700 opens an episode. The jump to 1500 falls within 10 s of it and is not
    // told again.
    Check("a jump past the key frame, then more in the same episode",
          {{0, 0, true, false},
           {33, 33, true, false},
           {700, 700, true, true},
           {733, 733, true, false},
           {1500, 1500, true, false},
           {1533, 11400, true, false},   // no gap
           {2500, 11600, true, true}});  // over 10 s since the last gap: a new episode
    // A stamp going backwards, and the first picture, which has nothing before it, are never
    // counted as gaps.
    Check("stamps that go back, or the first one",
          {{5000, 0, true, false}, {10, 10, true, false}, {43, 43, true, false}});
    // The first live picture after playback has no live stamp before it, so the jump from 33 to
    // 900 is not told.
    Check("playback stamps are not compared", {{0, 0, true, false},
                                               {90000, 33, false, false},
                                               {33, 66, false, false},
                                               {900, 99, true, false},  // first live again
                                               {933, 132, true, false}});
    // Both the stamp and the clock wrap past zero. The step from 0xFFFFFFF0 to 0x10 is only 32 ms,
    // but the step from 0x10 to 0x400 is a gap and is told.
    Check("wrapping clocks", {{0xFFFFFFF0u, 0xFFFFFF00u, true, false},
                              {0x00000010u, 0xFFFFFF20u, true, false},
                              {0x00000400u, 0x00000100u, true, true}});
}
