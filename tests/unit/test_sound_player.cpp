// The sound player: its queue and sync rule as tables, and the player itself
// on the audio system's disk driver (a file of the test's own).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/sound_player.h"
#include "tests/test_support.h"

using namespace sound;
using testing_support::MakeTempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// n bytes, every block of 200 filled with its own value (never silence).
Bytes Blocks(std::uint32_t count, std::uint8_t first = 1) {
    Bytes b;
    for (std::uint32_t i = 0; i < count; ++i) {
        b.insert(b.end(), kBlockBytes, static_cast<std::uint8_t>(first + i == 128 ? 0 : first + i));
    }
    return b;
}

std::vector<std::uint32_t> Stamps(SoundQueue& q) {
    std::vector<std::uint32_t> out;
    while (!q.Empty()) {
        out.push_back(q.FrontTimeStamp());
        q.Pop();
    }
    return out;
}

TEST(SoundQueue, ChunksAreSplitIntoStampedBlocks) {
    struct Case {
        const char* name;
        std::uint32_t stamp;
        std::uint32_t length;
        bool accepted;
        std::vector<std::uint32_t> stamps;
    };
    const Case cases[] = {
        {"one block", 7, 200, true, {7}},
        {"600 bytes at 1000", 1000, 600, true, {1000, 1050, 1100}},
        {"250 bytes", 1000, 250, false, {}},
        {"no bytes", 1000, 0, false, {}},
        {"empty stamp", kNoTimeStamp, 200, false, {}},
        {"stamps wrap", 0xFFFFFFF0u, 400, true, {0xFFFFFFF0u, 0x22}},
    };
    for (const Case& c : cases) {
        SoundQueue q;
        const Bytes data = Blocks(c.length / kBlockBytes + 1);
        EXPECT_EQ(q.Push(c.stamp, data.data(), c.length), c.accepted) << c.name;
        EXPECT_EQ(Stamps(q), c.stamps) << c.name;
    }
    SoundQueue q;
    EXPECT_FALSE(q.Push(0, nullptr, 200));
    EXPECT_TRUE(q.Empty());
}

TEST(SoundQueue, AFullQueueKeepsWhatFitAndRefusesMore) {
    SoundQueue q;
    const Bytes big = Blocks(SoundQueue::kSlotCount);
    // 597 blocks, then a chunk of 4 of which two fit: the queue holds 599.
    ASSERT_TRUE(q.Push(0, big.data(), 597 * kBlockBytes));
    EXPECT_FALSE(q.Push(100000, big.data(), 4 * kBlockBytes));
    EXPECT_EQ(q.Count(), 599u);
    EXPECT_FALSE(q.Push(200000, big.data(), kBlockBytes));
    EXPECT_EQ(q.Count(), 599u);

    const std::vector<std::uint32_t> stamps = Stamps(q);
    EXPECT_EQ(stamps.front(), 0u);
    EXPECT_EQ(stamps[596], 596u * kMsPerBlock);
    EXPECT_EQ(stamps[597], 100000u);
    EXPECT_EQ(stamps[598], 100050u);
}

TEST(SoundQueue, BlocksComeOutWithTheirBytes) {
    SoundQueue q;
    const Bytes data = Blocks(3, 10);
    ASSERT_TRUE(q.Push(0, data.data(), 600));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(q.Front(), nullptr);
        EXPECT_TRUE(
            std::all_of(q.Front(), q.Front() + kBlockBytes, [&](auto v) { return v == 10 + i; }));
        q.Pop();
    }
    EXPECT_EQ(q.Front(), nullptr);
    EXPECT_EQ(q.FrontTimeStamp(), kNoTimeStamp);
}

TEST(SyncRule, BlocksAreJudgedAgainstThePicture) {
    struct Case {
        std::uint32_t block;
        std::uint32_t video;
        SyncVerdict verdict;
    };
    const Case cases[] = {
        {1000, 1000, SyncVerdict::InTime},
        {1000, 2000, SyncVerdict::InTime},  // exactly a second late still plays
        {1000, 2001, SyncVerdict::Late},
        {2000, 1000, SyncVerdict::InTime},  // exactly a second early still plays
        {2001, 1000, SyncVerdict::Early},
        {0, 0xFFFFFFFFu, SyncVerdict::Late},
        {0xFFFFFFFFu, 0, SyncVerdict::Early},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeBlock(c.block, c.video), c.verdict) << c.block << " vs " << c.video;
    }
}

// A scripted timeline: blocks stamped 0, 50, 100, ... and the picture clock
// at given refills; each step is one refill.
TEST(SyncRule, RefillsDropLateBlocksAndMuteForEarlyOnes) {
    struct Step {
        const char* what;
        std::uint32_t videoClock;
        bool play;
        std::uint32_t dropped;
        std::uint32_t front;  // the block played (or left waiting)
    };
    const Step steps[] = {
        {"no picture yet: the oldest block plays", kNoTimeStamp, true, 0, 0},
        {"in step", 60, true, 0, 50},
        {"picture 2,500 ms past the oldest block (100)", 2600, true, 30, 1600},
        {"picture far behind: muted, the block waits", 500, false, 0, 1650},
        {"still behind", 600, false, 0, 1650},
        {"picture catches up", 800, true, 0, 1650},
    };
    SoundQueue q;
    const Bytes data = Blocks(60);
    ASSERT_TRUE(q.Push(0, data.data(), static_cast<std::uint32_t>(data.size())));
    for (const Step& s : steps) {
        const RefillPlan plan = PlanRefill(q, s.videoClock);
        EXPECT_EQ(plan.play, s.play) << s.what;
        EXPECT_EQ(plan.dropped, s.dropped) << s.what;
        EXPECT_EQ(q.FrontTimeStamp(), s.front) << s.what;
        if (plan.play) {
            q.Pop();
        }
    }
}

// Between pictures the clock runs on from the last one drawn, so blocks
// refilled while the display is slow are judged too (sound 1.5 s ahead of
// pictures drawn once a second never plays early).
TEST(SyncRule, ThePictureClockRunsOnBetweenPictures) {
    struct Case {
        std::uint32_t stamp, drawnAt, now, clock;
    };
    const Case cases[] = {
        {kNoTimeStamp, 0, 500, kNoTimeStamp},
        {1000, 5000, 5000, 1000},
        {1000, 5000, 5400, 1400},
        {0xFFFFFF00u, 0xFFFFFFF0u, 0x10u, 0xFFFFFF20u},  // both clocks wrap
        {0xFFFFFFFEu, 0, 1, 0xFFFFFFFEu},                // never reads as "no picture"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunOn(c.stamp, c.drawnAt, c.now), c.clock) << c.stamp << " at " << c.now;
    }
}

// While sound plays, pictures wait for it; out of step, they do not.
TEST(SyncRule, PicturesFollowTheSoundHeard) {
    struct Case {
        const char* what;
        std::uint32_t picture, sound;
        PictureStep step;
    };
    const Case cases[] = {
        {"no sound heard: shown at once", 5000, kNoTimeStamp, {0, false}},
        {"ahead of the sound: held until it is heard", 5100, 5000, {100, true}},
        {"as far ahead as a picture is held",
         5000 + kMaxPictureHoldMs,
         5000,
         {kMaxPictureHoldMs, true}},
        {"further: the sound is out of step, shown at once",
         5001 + kMaxPictureHoldMs,
         5000,
         {0, false}},
        {"the sound reached it: shown, in step", 5000, 5000, {0, true}},
        {"one interval behind the sound: still in step", 4967, 5000, {0, true}},
        {"further behind: the display is late", 4966, 5000, {0, false}},
        {"across the wrap of the stamps", 0x40u, 0xFFFFFFE0u, {0x60u, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureStep step = StepWithSound(c.picture, c.sound, 33);
        EXPECT_EQ(step.holdMs, c.step.holdMs);
        EXPECT_EQ(step.inStep, c.step.inStep);
    }
}

// Sound that waits longer than its arrival needs is trimmed, a second at a
// time; sound ahead of the pictures waits for them and is kept.
TEST(SyncRule, AQueueThatNeverRunsLowIsTrimmed) {
    constexpr std::uint32_t kClock = 10000;  // the picture clock
    struct Case {
        const char* what;
        std::vector<std::uint32_t> queued;  // at each refill of one window
        std::uint32_t frontAhead;           // of the picture clock, ms
        std::uint32_t trimmed;              // at the window's end
    };
    const std::vector<std::uint32_t> low(kQueueWindowRefills, kQueueKeepBlocks);
    const std::vector<std::uint32_t> deep(kQueueWindowRefills, 7);
    std::vector<std::uint32_t> dip = deep;
    dip[4] = 1;
    std::vector<std::uint32_t> dry = deep;
    dry[9] = 0;  // ran dry: that refill muted
    const Case cases[] = {
        {"never above what is kept: nothing", low, 50, 0},
        {"never below 7: the oldest over the kept ones go", deep, 50, 7 - kQueueKeepBlocks},
        {"in step with the pictures, at the most they are held", deep, kMaxPictureHoldMs,
         7 - kQueueKeepBlocks},
        {"once down to one block: it was all needed", dip, 50, 0},
        {"once dry: it was all needed", dry, 50, 0},
        {"ahead of the pictures: it waits for them", deep, kMaxPictureHoldMs + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueueTrim trim;
        std::uint32_t trimmed = 0;
        for (std::size_t k = 0; k < c.queued.size(); ++k) {
            const std::uint32_t n = trim.Step(c.queued[k], kClock + c.frontAhead, kClock);
            EXPECT_TRUE(n == 0 || k + 1 == c.queued.size()) << "trimmed within the window";
            trimmed += n;
        }
        EXPECT_EQ(trimmed, c.trimmed);
        // The next window is judged on its own; no picture yet counts as level.
        for (std::uint32_t k = 0; k + 1 < kQueueWindowRefills; ++k) {
            EXPECT_EQ(trim.Step(kQueueKeepBlocks + 1, 500, kNoTimeStamp), 0u);
        }
        EXPECT_EQ(trim.Step(kQueueKeepBlocks + 1, 500, kNoTimeStamp), 1u);
    }
}

TEST(SyncRule, AnEmptyQueueMutes) {
    SoundQueue q;
    EXPECT_FALSE(PlanRefill(q, kNoTimeStamp).play);
    EXPECT_FALSE(PlanRefill(q, 0).play);
    // Every block late: all dropped, and nothing left to play.
    const Bytes data = Blocks(3);
    ASSERT_TRUE(q.Push(0, data.data(), 600));
    const RefillPlan plan = PlanRefill(q, 5000);
    EXPECT_FALSE(plan.play);
    EXPECT_EQ(plan.dropped, 3u);
    EXPECT_TRUE(q.Empty());
}

// --- the player on the disk driver ------------------------------------------

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_played = MakeTempDir("player") + "/played.raw";
        if (const char* old = std::getenv("SDL_DISKAUDIOFILE")) {
            m_oldFile = old;
        }
        setenv("SDL_DISKAUDIOFILE", m_played.c_str(), 1);
    }
    void TearDown() override {
        if (!m_oldFile.empty()) {
            setenv("SDL_DISKAUDIOFILE", m_oldFile.c_str(), 1);
        }
        setenv("SDL_AUDIODRIVER", "disk", 1);
    }

    SoundPlayer MakePlayer() {
        return SoundPlayer([this](const char* t) { m_boxes.push_back(t); },
                           [this](const char* t) { m_debug.push_back(t); });
    }

    std::string m_played;
    std::string m_oldFile;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_debug;
};

TEST_F(SoundPlayerTest, NothingPlaysBeforeTwoWayAudioWasEstablished) {
    SoundPlayer player([](const char*) {}, [](const char*) {});
    player.Setup();
    ASSERT_EQ(player.Initialise(kNoWindow), 1);
    EXPECT_EQ(player.Initialise(kNoWindow), 1);  // once is enough
    const Bytes data = Blocks(4);
    EXPECT_TRUE(player.QueueAudio(1000, data.data(), 800));
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.FrontTimeStamp(), 1000u);

    // Established: what waited is dropped, and the next block queued starts
    // playing at once.
    player.SetAutoStart();
    EXPECT_EQ(player.FrontTimeStamp(), kNoTimeStamp);
    EXPECT_TRUE(player.QueueAudio(1200, data.data(), 800));
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(player.FrontTimeStamp(), 1250u);

    // A stop discards the queue; the next block queued starts playing again.
    player.StopPlaying();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.FrontTimeStamp(), kNoTimeStamp);
    EXPECT_TRUE(player.QueueAudio(5000, data.data(), 200));
    EXPECT_TRUE(player.Playing());

    // Two-way audio gone with its connection: queued sound waits unplayed
    // until it is established again.
    player.StopPlaying();
    player.ClearAutoStart();
    EXPECT_TRUE(player.QueueAudio(6000, data.data(), 200));
    EXPECT_FALSE(player.Playing());
    player.SetAutoStart();
    EXPECT_TRUE(player.QueueAudio(7000, data.data(), 200));
    EXPECT_TRUE(player.Playing());
    player.Shutdown();
    EXPECT_FALSE(player.Playing());
}

TEST_F(SoundPlayerTest, TheBlockThatStartsTheOutputIsHeldToTheRuleToo) {
    SoundPlayer player([](const char*) {}, [](const char*) {});
    player.Setup();
    ASSERT_EQ(player.Initialise(kNoWindow), 1);
    player.SetAutoStart();
    player.SetVideoTimeStamp(10000);
    const Bytes data = Blocks(4);
    // More than a second behind the picture: dropped, nothing starts.
    EXPECT_TRUE(player.QueueAudio(8000, data.data(), 800));
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.counters().dropped.load(), 4u);
    EXPECT_EQ(player.FrontTimeStamp(), kNoTimeStamp);
    // More than a second ahead: waits queued until the pictures catch up.
    EXPECT_TRUE(player.QueueAudio(12000, data.data(), 200));
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.FrontTimeStamp(), 12000u);
    player.SetVideoTimeStamp(11500);
    EXPECT_TRUE(player.QueueAudio(12050, data.data(), 200));
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(player.FrontTimeStamp(), 12050u);
    player.Shutdown();
}

// The player thread in time, and one that runs late: held up for more than two
// blocks' time as the loop wraps, where the device's notifications come back lowest
// index first. Either way every block is heard whole and in order, and a slot
// the device reached before its refill plays silence, not old sound.
TEST_F(SoundPlayerTest, TheOutputPlaysTheQueuedBlocksInOrder) {
    constexpr std::uint32_t kCount = 16;  // 800 ms at once: less than a trim's window
    const Bytes data = Blocks(kCount, 1);
    for (const std::uint32_t lateAt : {kNoTimeStamp, 8 * kMsPerBlock}) {
        SCOPED_TRACE(lateAt);
        std::remove(m_played.c_str());
        std::mutex observedLock;
        std::vector<std::uint32_t> observed;  // stamps, as the device takes each block
        std::uint64_t missed = 0;
        {
            SoundPlayer player([](const char*) {}, [](const char*) {});
            player.SetPlayObserver([&](std::uint32_t block, std::uint32_t) {
                std::lock_guard<std::mutex> lock(observedLock);
                observed.push_back(block);
                if (block == lateAt) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(130));
                }
            });
            player.Setup();
            ASSERT_EQ(player.Initialise(kNoWindow), 1);
            player.SetAutoStart();
            ASSERT_TRUE(player.QueueAudio(0, data.data(), static_cast<std::uint32_t>(data.size())));
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            std::uint32_t soundClock = kNoTimeStamp;  // the latest heard while playing
            while (player.counters().played < kCount - 1 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (const std::uint32_t clock = player.SoundClock(); clock != kNoTimeStamp) {
                    // It goes back only by what it ran on past a block the
                    // device took late, never to sound heard before.
                    EXPECT_TRUE(soundClock == kNoTimeStamp ||
                                clock + kSoundClockRunOnMs - kMsPerBlock >= soundClock)
                        << clock << " after " << soundClock;
                    soundClock = clock;
                }
            }
            EXPECT_LE(soundClock, kCount * kMsPerBlock + kSoundClockRunOnMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            player.StopPlaying();
            EXPECT_EQ(player.SoundClock(), kNoTimeStamp);  // nothing heard after a stop
            player.Release();
            EXPECT_EQ(player.counters().played.load(), kCount - 1);  // the first one started it
            EXPECT_EQ(player.counters().dropped.load(), 0u);
            missed = player.counters().missed.load();
        }
        if (lateAt != kNoTimeStamp) {
            EXPECT_GE(missed, 1u);
        }
        // Every block is reported once, the one that started the output too.
        std::vector<std::uint32_t> stamps;
        for (std::uint32_t b = 0; b < kCount; ++b) {
            stamps.push_back(b * kMsPerBlock);
        }
        EXPECT_EQ(observed, stamps);
        // What was heard, silence left out, is what was queued.
        Bytes heard = ReadFile(m_played);
        std::erase(heard, kSilentSample);
        EXPECT_EQ(heard, data);
    }
}

TEST_F(SoundPlayerTest, StopsWhilePlayingNeverLoseTheQueueToTheThread) {
    // The window thread stops and restarts while the player thread refills;
    // each stop leaves an empty queue and a stopped player.
    SoundPlayer player([](const char*) {}, [](const char*) {});
    player.Setup();
    ASSERT_EQ(player.Initialise(kNoWindow), 1);
    player.SetAutoStart();
    const Bytes data = Blocks(8);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(player.QueueAudio(static_cast<std::uint32_t>(round) * 400, data.data(), 1600));
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 30));
        player.StopPlaying();
        EXPECT_FALSE(player.Playing());
        EXPECT_EQ(player.FrontTimeStamp(), kNoTimeStamp);
    }
    player.Release();
}

TEST_F(SoundPlayerTest, ShutdownEndsTheThreadAndTheOutputCanComeBack) {
    SoundPlayer player([](const char*) {}, [](const char*) {});
    player.Setup();
    ASSERT_EQ(player.Initialise(kNoWindow), 1);
    player.SetAutoStart();
    const Bytes data = Blocks(8);
    ASSERT_TRUE(player.QueueAudio(0, data.data(), 1600));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // Ended by its events and joined while it plays: no time-out involved.
    const auto start = std::chrono::steady_clock::now();
    player.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(player.HasOutput());

    ASSERT_EQ(player.Initialise(kNoWindow), 1);
    ASSERT_TRUE(player.QueueAudio(0, data.data(), 1600));
    EXPECT_TRUE(player.Playing());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (player.counters().played == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(player.counters().played.load(), 0u);
    player.Release();
}

// A machine without sound output: no box, one debugger line, and the player
// still queues (and is ready should the view be made again with output).
TEST_F(SoundPlayerTest, NoSoundOutputIsSilentAndStillQueues) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SoundPlayer player = MakePlayer();
    player.Setup();
    EXPECT_EQ(player.Initialise(kNoWindow), -1);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_debug.size(), 1u);
    EXPECT_FALSE(player.HasOutput());
    player.SetAutoStart();
    const Bytes data = Blocks(1);
    EXPECT_TRUE(player.QueueAudio(0, data.data(), 200));
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.FrontTimeStamp(), 0u);
}

TEST_F(SoundPlayerTest, WithoutSetupThereIsNothingToInitialise) {
    SoundPlayer player = MakePlayer();
    EXPECT_EQ(player.Initialise(kNoWindow), 0);
    EXPECT_TRUE(m_boxes.empty());
    const Bytes data = Blocks(1);
    EXPECT_FALSE(player.QueueAudio(0, data.data(), 200));
}

}  // namespace
