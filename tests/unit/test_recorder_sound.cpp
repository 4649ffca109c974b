// The simulated recorder's sound: which channel is heard, the chunks and their
// stamps, skew and drops, and the clicks on the clock's seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recorder/key_table.h"
#include "recorder/sound_source.h"

using namespace recorder;

namespace {

std::uint32_t StampOf(const SoundChunk& c) {
    return static_cast<std::uint32_t>(c.header[8] | c.header[9] << 8 | c.header[10] << 16 |
                                      c.header[11] << 24);
}

TEST(RecorderSound, TheChannelHeardFollowsTheScreenAndTheSettings) {
    struct Case {
        std::uint8_t mode, layout, param;
        int chosen;  // the audio settings' channel
        int channel;
    };
    const Case cases[] = {
        {0, 1, 5, 2, 5},                           // full screen: that channel, whatever was chosen
        {0, 4, 4, 0, 0},                           // a split: the chosen channel, 1 by default
        {0, 4, 4, 2, 2},                           // ... not the first channel shown
        {0, 16, 0, 3, 3}, {kModePip, 1, 3, 1, 3},  // picture in picture: the main channel
    };
    for (const Case& c : cases) {
        ScreenState s;
        s.screenMode = c.mode;
        s.layout = c.layout;
        s.layoutParam = c.param;
        EXPECT_EQ(SoundChannel(s, c.chosen), c.channel)
            << int(c.mode) << " " << int(c.layout) << " chosen " << c.chosen;
    }
}

TEST(RecorderSound, ChunksFollowTheVideoClock) {
    struct Case {
        const char* what;
        SoundTrackSettings settings;
        std::vector<std::uint32_t> nowMs;  // successive video stamps
        std::vector<std::uint32_t> stamps;
    };
    const Case cases[] = {
        // 50 ms chunks, each once its last sample is past: with a frame
        // every 33 ms, some frames bring one and others none.
        {"sent once its last sample is past", {}, {0, 33, 66, 99, 133, 166}, {0, 50, 100}},
        {"skewed ahead", {1500, 0}, {50, 100}, {1500, 1550}},
        {"skewed behind: nothing before 0", {-120, 0}, {100, 150, 200}, {30}},
        {"every third left out", {0, 3}, {100, 200, 300}, {0, 50, 150, 200}},
        // A stall shorter than the gap is made up; a longer one is not.
        {"a short stall", {}, {50, 550}, {0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 500}},
        {"a gap nobody watched", {}, {50, 5000}, {0, 4950}},
    };
    for (const Case& c : cases) {
        SoundTrack track;
        track.Reset(c.settings, 0);
        std::vector<std::uint32_t> stamps;
        ScreenState screen;
        for (std::uint32_t now : c.nowMs) {
            for (const SoundChunk& chunk : track.Due(now, screen, 0)) {
                EXPECT_EQ(chunk.header.size(), 16u);
                EXPECT_EQ(chunk.data.size(), kSoundChunkBytes);
                stamps.push_back(StampOf(chunk));
            }
        }
        EXPECT_EQ(stamps, c.stamps) << c.what;
    }
}

TEST(RecorderSound, ClicksMarkTheClocksSeconds) {
    // The clock is 250 ms into a second at stream time 0: clicks at 750 ms,
    // 1,750 ms, ... of stream time, 10 ms each; the tone stays within its range.
    std::vector<std::uint8_t> s(4000 * 2);
    ComposeSound(0, 0, 1'000'250, s.data(), s.size());
    auto loud = [](std::uint8_t v) { return v > 128 + 61 || v < 128 - 61; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t ms = i / 4;
        const bool click = (ms >= 750 && ms < 760) || (ms >= 1750 && ms < 1760);
        EXPECT_EQ(loud(s[i]), click) << "sample " << i;
    }
    // A chunk composed on its own continues the same wave.
    std::vector<std::uint8_t> later(800);
    ComposeSound(0, 200, 1'000'250, later.data(), later.size());
    EXPECT_TRUE(std::equal(later.begin(), later.end(), s.begin() + 800));
}

}  // namespace
