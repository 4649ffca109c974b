// The simulator on a slow link: how much stream a client has queued and not
// received, and which pictures it then gets.

#include <gtest/gtest.h>

#include "recorder/slow_link.h"

using recorder::ChoosePicture;
using recorder::PictureChoice;
using recorder::StreamBacklog;

TEST(RecorderSlowLink, PicturesGoUntilASecondIsQueuedThenNoneUntilDrainedAndAKeyFrame) {
    struct Case {
        const char* what;
        bool dropping;
        bool key;
        std::uint32_t queuedMs;
        bool send;
        bool droppingAfter;
        bool wantKey;
    } cases[] = {
        {"within the limit", false, false, 1000, true, false, false},
        {"past the limit", false, false, 1001, false, true, false},
        {"a key frame past the limit", false, true, 1500, false, true, false},
        {"dropping, still past the limit", true, false, 1100, false, true, false},
        {"dropping, drained, no key frame", true, false, 0, false, true, true},
        {"dropping, key frame, not yet drained", true, true, 400, false, true, false},
        {"dropping, drained, key frame", true, true, 0, true, false, false},
        {"dropping, key frame still past the limit", true, true, 1200, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureChoice got = ChoosePicture(c.dropping, c.key, c.queuedMs, 1000);
        EXPECT_EQ(got.send, c.send);
        EXPECT_EQ(got.dropping, c.droppingAfter);
        EXPECT_EQ(got.wantKey, c.wantKey);
    }
}

// The age counts from the oldest picture the client has not received, what
// the socket still holds unacknowledged included.
TEST(RecorderSlowLink, BacklogCountsFromTheOldestPictureNotReceived) {
    StreamBacklog b;
    EXPECT_EQ(b.QueuedMs(100, 0), 0u);  // nothing queued
    for (std::uint32_t stamp : {0u, 40u, 80u}) {
        b.Queued(1000);  // each picture 1000 bytes
        b.PictureQueued(stamp);
    }
    b.Queued(50);                         // sound after the last picture
    EXPECT_EQ(b.QueuedMs(120, 0), 120u);  // nothing written yet
    b.Written(2500);  // in the socket: the first two pictures and half the third
    EXPECT_EQ(b.QueuedMs(120, 2500), 120u);  // none acknowledged
    EXPECT_EQ(b.QueuedMs(120, 1501), 120u);  // one byte of the first still out
    EXPECT_EQ(b.QueuedMs(120, 1500), 80u);   // the first received, exactly
    EXPECT_EQ(b.QueuedMs(120, 0), 40u);      // the third is still partly queued
    EXPECT_EQ(b.WorstLateMs(), 120u);        // the first picture, seen received at 120
    b.Written(550);
    EXPECT_EQ(b.QueuedMs(120, 0), 0u);  // all received
    EXPECT_EQ(b.QueuedMs(5, 0), 0u);
}
