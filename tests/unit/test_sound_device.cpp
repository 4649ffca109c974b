// The sound devices, heard and spoken through files: the audio system's disk
// driver writes what the device plays to one file and captures from another.
// It keeps real time (50 ms per 200-byte period), so every test plays or
// records only a second or so.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/sounddevice/sound_device.h"
#include "outside/sounddevice/sound_math.h"
#include "platform/window.h"
#include "tests/test_support.h"

using testing_support::MakeTempDir;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSilence = 128;
constexpr std::uint32_t kLoopBytes = 2000;
constexpr std::uint32_t kBlockBytes = 200;
constexpr int kBlocks = 10;
constexpr UINT kMicMessage = WM_USER + 700;

// Sound that never equals silence and has no period a misplaced block could hide in.
Bytes Sound(std::size_t n) {
    Bytes b(n);
    std::uint32_t x = 12345;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
        if (v == kSilence) {
            v = kSilence + 1;
        }
    }
    return b;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    ~ScopedEnv() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = MakeTempDir("sound");
        m_played = dir + "/played.raw";
        m_spoken = dir + "/spoken.raw";
        m_env.Set("SDL_AUDIODRIVER", "disk");
        m_env.Set("SDL_DISKAUDIOFILE", m_played);
        m_env.Set("SDL_DISKAUDIOFILEIN", m_spoken);
    }

    // A 2,000-byte loop of the default device; the device itself is gone by
    // the time it is returned, which a buffer must survive.
    std::unique_ptr<SoundBuffer> MakeLoop(std::uint32_t flags = kSoundBufferNotify |
                                                                kSoundBufferVolume) {
        std::unique_ptr<SoundDevice> device;
        EXPECT_EQ(SoundDevice::Create(&device), kSoundOk);
        std::unique_ptr<SoundBuffer> buffer;
        if (device) {
            EXPECT_EQ(device->CreateBuffer({flags, kLoopBytes, WaveFormat{}}, &buffer), kSoundOk);
        }
        return buffer;
    }

    // What the device played once it is closed: the silence it wrote while
    // stopped, before Play, cut off.
    Bytes Played() const {
        Bytes b = ReadFile(m_played);
        b.erase(b.begin(), std::find_if(b.begin(), b.end(), [](auto v) { return v != kSilence; }));
        return b;
    }

    ScopedEnv m_env;
    std::string m_played;
    std::string m_spoken;
};

// Writes data at offset, through the regions of one lock.
void Write(SoundBuffer& buffer, std::uint32_t offset, const std::uint8_t* data, std::uint32_t n) {
    SoundRegions r;
    ASSERT_EQ(buffer.Lock(offset, n, &r), kSoundOk);
    std::copy_n(data, r.firstBytes, r.first);
    std::copy_n(data + r.firstBytes, r.secondBytes, r.second);
    ASSERT_EQ(buffer.Unlock(r), kSoundOk);
}

TEST_F(SoundDeviceTest, LoopPlaysRefilledBlocksInOrderAcrossWraps) {
    const Bytes sound = Sound(40 * kBlockBytes);
    auto buffer = MakeLoop();
    ASSERT_TRUE(buffer);

    // Registered backwards: the device must still keep them apart by offset.
    AutoResetEvent entered[kBlocks];
    std::vector<SoundNotifyPosition> positions;
    for (int k = kBlocks - 1; k >= 0; --k) {
        positions.push_back({static_cast<std::uint32_t>(k) * kBlockBytes + 66, &entered[k]});
    }
    ASSERT_EQ(buffer->SetNotificationPositions(kBlocks, positions.data()), kSoundOk);

    // The first pass, written through a lock that wraps: from the middle round to it.
    Bytes rotated(sound.begin() + kLoopBytes / 2, sound.begin() + kLoopBytes);
    rotated.insert(rotated.end(), sound.begin(), sound.begin() + kLoopBytes / 2);
    Write(*buffer, kLoopBytes / 2, rotated.data(), kLoopBytes);

    // Entering block s of the stream, the block before it has just been played:
    // refill it with the block it plays next, nine blocks (450 ms) ahead, so a
    // test thread that wakes late still keeps up.
    ASSERT_EQ(buffer->Play(), kSoundOk);
    constexpr int kStreamBlocks = 25;
    for (int s = 0; s < kStreamBlocks; ++s) {
        const int k = s % kBlocks;
        ASSERT_TRUE(entered[k].Wait(2000)) << "block " << s;
        if (s > 0) {
            const std::uint32_t refill = static_cast<std::uint32_t>((k + kBlocks - 1) % kBlocks);
            Write(*buffer, refill * kBlockBytes, &sound[(s + kBlocks - 1) * kBlockBytes],
                  kBlockBytes);
        }
    }
    ASSERT_EQ(buffer->Stop(), kSoundOk);
    std::uint32_t position = kLoopBytes;
    ASSERT_EQ(buffer->GetCurrentPosition(&position), kSoundOk);
    EXPECT_EQ(position % kBlockBytes, 0u);
    buffer.reset();

    const Bytes played = Played();
    ASSERT_GE(played.size(), kStreamBlocks * kBlockBytes);
    EXPECT_TRUE(
        std::equal(sound.begin(), sound.begin() + kStreamBlocks * kBlockBytes, played.begin()));
}

TEST(SoundNotifications, SetInTheOrderThePlayPositionPassesThem) {
    // The ten block notifications of a 2,000-byte loop, and four bunched ones.
    std::vector<SoundNotifyPosition> blocks;
    for (std::uint32_t k = 0; k < 10; ++k) {
        blocks.push_back({k * 200 + 66, nullptr});
    }
    const std::vector<SoundNotifyPosition> bunched = {
        {0, nullptr}, {100, nullptr}, {1960, nullptr}, {1990, nullptr}};
    struct Case {
        const std::vector<SoundNotifyPosition>* positions;
        std::uint32_t from, bytes;
        std::vector<std::uint32_t> passed;
    };
    const Case cases[] = {
        {&blocks, 0, 200, {66}},
        {&blocks, 1800, 200, {1866}},
        {&blocks, 1900, 200, {66}},  // wraps
        {&blocks, 66, 200, {66}},    // an offset is passed as the position reaches it
        {&blocks, 67, 200, {266}},   // and not before
        {&blocks, 1000, 2000, {1066, 1266, 1466, 1666, 1866, 66, 266, 466, 666, 866}},
        {&blocks, 1000, 5000, {1066, 1266, 1466, 1666, 1866, 66, 266, 466, 666, 866}},
        {&bunched, 1950, 400, {1960, 1990, 0, 100}},
        {&bunched, 1995, 5, {}},
        {&bunched, 150, 1000, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> passed;
        sounddevice::ForEachPassed(
            *c.positions, c.from, c.bytes, 2000,
            [&](const SoundNotifyPosition& p) { passed.push_back(p.offset); });
        EXPECT_EQ(passed, c.passed) << c.from << "+" << c.bytes;
    }
    std::vector<std::uint32_t> none;
    sounddevice::ForEachPassed({}, 0, 2000, 2000,
                               [&](const SoundNotifyPosition& p) { none.push_back(p.offset); });
    EXPECT_TRUE(none.empty());
}

TEST_F(SoundDeviceTest, SilentVolumePlaysSilence) {
    auto buffer = MakeLoop();
    ASSERT_TRUE(buffer);
    const Bytes sound = Sound(kLoopBytes);
    Write(*buffer, 0, sound.data(), kLoopBytes);
    ASSERT_EQ(buffer->SetVolume(kSoundVolumeSilent), kSoundOk);
    std::int32_t volume = 0;
    ASSERT_EQ(buffer->GetVolume(&volume), kSoundOk);
    EXPECT_EQ(volume, kSoundVolumeSilent);

    AutoResetEvent passedEnd;
    const SoundNotifyPosition last{kLoopBytes - 1, &passedEnd};
    ASSERT_EQ(buffer->SetNotificationPositions(1, &last), kSoundOk);
    ASSERT_EQ(buffer->Play(), kSoundOk);
    ASSERT_TRUE(passedEnd.Wait(2000));
    buffer.reset();

    const Bytes file = ReadFile(m_played);
    EXPECT_GE(file.size(), kLoopBytes);
    EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](auto v) { return v == kSilence; }));
}

TEST(SoundVolume, ScalesSamplesAroundSilence) {
    struct Case {
        std::int32_t volume;
        std::uint8_t sample;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0, 255, 255},     {0, 0, 0},          {0, 128, 128},     // full: untouched
        {-600, 228, 178},  {-600, 28, 78},                        // -6 dB: about half
        {-2000, 228, 138}, {-2000, 28, 118},                      // -20 dB: a tenth
        {-9999, 255, 128}, {-10000, 255, 128}, {-10000, 0, 128},  // silence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sounddevice::ScaleSample(c.sample, sounddevice::GainQ16(c.volume)), c.expected)
            << c.volume << " on " << int(c.sample);
    }
}

TEST_F(SoundDeviceTest, LockGivesOneOrTwoRegionsAndUnlockTakesOnlyThose) {
    auto buffer = MakeLoop();
    ASSERT_TRUE(buffer);
    SoundRegions whole;
    ASSERT_EQ(buffer->Lock(0, kLoopBytes, &whole), kSoundOk);
    std::uint8_t* base = whole.first;

    struct Case {
        std::uint32_t offset, bytes;
        std::int32_t result;
        std::uint32_t firstBytes, secondBytes;
    };
    const Case cases[] = {
        {0, kLoopBytes, kSoundOk, kLoopBytes, 0},
        {400, 200, kSoundOk, 200, 0},
        {1900, 200, kSoundOk, 100, 100},
        {1999, kLoopBytes, kSoundOk, 1, 1999},
        {0, 0, kSoundInvalidParam, 0, 0},
        {kLoopBytes, 1, kSoundInvalidParam, 0, 0},
        {0, kLoopBytes + 1, kSoundInvalidParam, 0, 0},
    };
    for (const Case& c : cases) {
        SoundRegions r;
        ASSERT_EQ(buffer->Lock(c.offset, c.bytes, &r), c.result) << c.offset << "+" << c.bytes;
        if (c.result != kSoundOk) {
            continue;
        }
        EXPECT_EQ(r.first, base + c.offset);
        EXPECT_EQ(r.firstBytes, c.firstBytes);
        EXPECT_EQ(r.second, c.secondBytes ? base : nullptr);
        EXPECT_EQ(r.secondBytes, c.secondBytes);
        EXPECT_EQ(buffer->Unlock(r), kSoundOk);
    }

    std::uint8_t elsewhere[16];
    const SoundRegions foreign[] = {
        {elsewhere, 16, nullptr, 0},
        {base + 1990, 20, nullptr, 0},     // past the end
        {base + 1900, 100, base + 4, 10},  // second not from the start
        {base, kLoopBytes, base, 1},       // more than the loop
    };
    for (const SoundRegions& r : foreign) {
        EXPECT_EQ(buffer->Unlock(r), kSoundInvalidParam);
    }
}

TEST_F(SoundDeviceTest, EachCreationStepRefusesWhatItCannotTake) {
    std::unique_ptr<SoundDevice> device;
    ASSERT_EQ(SoundDevice::Create(&device), kSoundOk);

    MessageWindow owner;
    EXPECT_EQ(device->SetOwnerWindow(owner.hwnd()), kSoundOk);
    EXPECT_EQ(device->SetOwnerWindow(kNoWindow), kSoundOk);
    EXPECT_EQ(device->SetOwnerWindow(owner.hwnd() + 1000000), kSoundInvalidParam);

    WaveFormat sixteenBit;
    sixteenBit.bitsPerSample = 16;
    sixteenBit.blockAlign = 2;
    sixteenBit.avgBytesPerSec = 8000;
    WaveFormat stereo;
    stereo.channels = 2;
    WaveFormat faster;
    faster.samplesPerSec = faster.avgBytesPerSec = 8000;
    EXPECT_EQ(device->SetOutputFormat(WaveFormat{}), kSoundOk);
    for (const WaveFormat& f : {sixteenBit, stereo, faster}) {
        EXPECT_EQ(device->SetOutputFormat(f), kSoundBadFormat);
        std::unique_ptr<SoundBuffer> b;
        EXPECT_EQ(device->CreateBuffer({kSoundBufferNotify, kLoopBytes, f}, &b), kSoundBadFormat);
    }

    std::unique_ptr<SoundBuffer> b;
    EXPECT_EQ(device->CreateBuffer({0, 0, WaveFormat{}}, &b), kSoundInvalidParam);
    EXPECT_EQ(device->CreateBuffer({0, kSoundBufferMaxBytes + 1, WaveFormat{}}, &b),
              kSoundInvalidParam);
    EXPECT_EQ(device->CreateBuffer({0x80, kLoopBytes, WaveFormat{}}, &b), kSoundInvalidParam);

    // Without the controls asked for, there are none.
    ASSERT_EQ(device->CreateBuffer({0, kLoopBytes, WaveFormat{}}, &b), kSoundOk);
    AutoResetEvent e;
    const SoundNotifyPosition at0{0, &e};
    std::int32_t volume;
    EXPECT_EQ(b->SetNotificationPositions(1, &at0), kSoundUnsupported);
    EXPECT_EQ(b->SetVolume(-100), kSoundUnsupported);
    EXPECT_EQ(b->GetVolume(&volume), kSoundUnsupported);
    b.reset();

    // With them, values out of range are refused.
    ASSERT_EQ(device->CreateBuffer(
                  {kSoundBufferNotify | kSoundBufferVolume, kLoopBytes, WaveFormat{}}, &b),
              kSoundOk);
    const SoundNotifyPosition past{kLoopBytes, &e};
    const SoundNotifyPosition noEvent{0, nullptr};
    EXPECT_EQ(b->SetNotificationPositions(1, &past), kSoundInvalidParam);
    EXPECT_EQ(b->SetNotificationPositions(1, &noEvent), kSoundInvalidParam);
    EXPECT_EQ(b->SetVolume(1), kSoundInvalidParam);
    EXPECT_EQ(b->SetVolume(kSoundVolumeSilent - 1), kSoundInvalidParam);
    EXPECT_EQ(b->SetCurrentPosition(kLoopBytes), kSoundInvalidParam);
}

TEST_F(SoundDeviceTest, OpeningFailsCleanlyWithoutASoundSystemOrDevice) {
    MessageWindow window;
    const WaveInputDesc mic{WaveFormat{}, window.hwnd(), kMicMessage, 25, 800};
    {
        ScopedEnv env;
        env.Set("SDL_AUDIODRIVER", "no-such-driver");
        std::unique_ptr<SoundDevice> device;
        std::unique_ptr<WaveInput> input;
        EXPECT_EQ(SoundDevice::Create(&device), kSoundNoDriver);
        EXPECT_EQ(WaveInput::Open(mic, &input), kSoundNoDriver);
        EXPECT_FALSE(device);
        EXPECT_FALSE(input);
    }
    {
        // The disk driver's devices: a file it cannot write, one that is not there.
        ScopedEnv env;
        env.Set("SDL_DISKAUDIOFILE", m_played + ".missing/out.raw");
        std::unique_ptr<SoundDevice> device;
        ASSERT_EQ(SoundDevice::Create(&device), kSoundOk);
        std::unique_ptr<SoundBuffer> buffer;
        EXPECT_EQ(device->CreateBuffer({0, kLoopBytes, WaveFormat{}}, &buffer), kSoundNoDevice);
        EXPECT_FALSE(buffer);
        std::unique_ptr<WaveInput> input;
        EXPECT_EQ(WaveInput::Open(mic, &input), kSoundNoDevice);
        EXPECT_FALSE(input);
    }
}

// Keeps a copy of every capture buffer it is given.
class MicWindow : public MessageWindow {
public:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kMicMessage) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(lParam);
            buffers.emplace_back(data, data + wParam);
        }
        return 0;
    }
    std::vector<Bytes> buffers;
};

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST_F(SoundDeviceTest, CaptureDeliversFullBuffersWithTheFileInOrder) {
    const Bytes sound = Sound(3 * 800);
    WriteFile(m_spoken, sound);
    MicWindow window;
    std::unique_ptr<WaveInput> input;
    ASSERT_EQ(WaveInput::Open({WaveFormat{}, window.hwnd(), kMicMessage, 25, 800}, &input),
              kSoundOk);
    ASSERT_EQ(input->Start(), kSoundOk);
    ASSERT_TRUE(PumpUntil([&] { return window.buffers.size() >= 3; }, 3000));
    ASSERT_EQ(input->Stop(), kSoundOk);

    Bytes heard;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(window.buffers[i].size(), 800u);
        heard.insert(heard.end(), window.buffers[i].begin(), window.buffers[i].end());
    }
    EXPECT_EQ(heard, sound);
}

TEST_F(SoundDeviceTest, CaptureBuffersStayWithTheWindowUntilHandled) {
    const Bytes sound = Sound(10 * 800);
    WriteFile(m_spoken, sound);
    MicWindow window;
    std::unique_ptr<WaveInput> input;
    ASSERT_EQ(WaveInput::Open({WaveFormat{}, window.hwnd(), kMicMessage, 2, 800}, &input),
              kSoundOk);
    ASSERT_EQ(input->Start(), kSoundOk);

    // Both buffers fill in 400 ms and then wait for the window; what is
    // captured meanwhile must not overwrite them.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(PumpUntil([&] { return window.buffers.size() >= 2; }, 2000));
    EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + 800, window.buffers[0].begin()));
    EXPECT_TRUE(std::equal(sound.begin() + 800, sound.begin() + 1600, window.buffers[1].begin()));

    // Handed back, they fill again; closed with them still queued, they are
    // never delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t before = window.buffers.size();
    input.reset();
    PumpFor(100);
    EXPECT_EQ(window.buffers.size(), before);
}

}  // namespace
