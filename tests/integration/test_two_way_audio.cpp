// Two-way audio end to end: the client view against the simulated recorder,
// with the audio system's disk driver playing into a file and capturing from
// another, both in the test's own folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/tones.h"
#include "tests/integration/view_fixture.h"

using testing_support::MakeTempDir;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using tones::LoudestChannel;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Sets the disk driver's files for one test and puts the run's own back.
class TwoWayAudioTest : public ViewFixture {
protected:
    void SetUp() override {
        const std::string dir = MakeTempDir("talk");
        m_played = dir + "/played.raw";
        m_spoken = dir + "/spoken.raw";
        m_talkRecord = dir + "/talk.raw";
        m_oldPlayed = std::getenv("SDL_DISKAUDIOFILE");
        m_oldSpoken = std::getenv("SDL_DISKAUDIOFILEIN");
        setenv("SDL_DISKAUDIOFILE", m_played.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", m_spoken.c_str(), 1);
    }
    void TearDown() override {
        ViewFixture::TearDown();
        setenv("SDL_DISKAUDIOFILE", m_oldPlayed.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", m_oldSpoken.c_str(), 1);
    }

    void StartStreaming(std::uint32_t talkAnswer, std::uint8_t fullScreenChannel) {
        recorder::RecorderConfig config;
        config.streamVideo = true;
        config.streamSound = true;
        config.videoWidth = 176;
        config.videoHeight = 120;
        config.fps = 10;
        config.initialLayout = 1;
        config.talkAnswer = talkAnswer;
        config.talkRecordPath = m_talkRecord;
        StartRecorder(config);
        if (fullScreenChannel != 0) {
            m_recorder.SetDivision(1, fullScreenChannel);
        }
    }

    void PressTalk() {
        m_view->SetButtonChecked(kBtnTalk, true);
        m_view->OnBarCommand(kBtnTalk);
    }

    std::string m_played;
    std::string m_spoken;
    std::string m_talkRecord;
    std::string m_oldPlayed;
    std::string m_oldSpoken;
};

TEST_F(TwoWayAudioTest, GrantedTalkPlaysTheShownChannelAndCarriesTheMicrophone) {
    // Five distinct 800-byte records of "microphone" sound.
    Bytes mic(5 * 800);
    for (std::size_t i = 0; i < mic.size(); ++i) {
        mic[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / 800 * 31) % 250);
    }
    WriteFile(m_spoken, mic);
    StartStreaming(1, 2);
    MakeView();
    LogIn();

    // Sound arrives from the start, but nothing plays before talk is granted.
    PumpFor(800);
    Bytes before = ReadFile(m_played);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](auto v) { return v == 128; }));

    PressTalk();
    ASSERT_TRUE(WaitStatus(u"TWOWAY AUDIO CONNECTION SUCCESS"));
    EXPECT_EQ(m_view->GetAudioState(), AudioState::Active);
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.TalkBytesReceived() >= mic.size(); }, 5000));
    PumpFor(1500);

    // The microphone reached the recorder byte for byte, in whole records
    // (after the file, the driver captures silence).
    const Bytes heardByRecorder = ReadFile(m_talkRecord);
    ASSERT_GE(heardByRecorder.size(), mic.size());
    EXPECT_EQ(heardByRecorder.size() % 800, 0u);
    EXPECT_TRUE(std::equal(mic.begin(), mic.end(), heardByRecorder.begin()));

    m_view->DestroyWindow();  // closes the output, so the file is complete
    m_view = nullptr;
    PumpFor(5);
    Bytes played = ReadFile(m_played);
    played.erase(played.begin(),
                 std::find_if(played.begin(), played.end(), [](auto v) { return v != 128; }));
    ASSERT_GE(played.size(), 4000u) << "at least a second of sound";
    EXPECT_EQ(LoudestChannel(played), 2);
}

TEST_F(TwoWayAudioTest, ASecondTalkRestartsTheMicrophone) {
    WriteFile(m_spoken, {});  // silence
    StartStreaming(1, 0);
    MakeView();
    LogIn();
    PressTalk();
    ASSERT_TRUE(WaitStatus(u"TWOWAY AUDIO CONNECTION SUCCESS"));
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.TalkBytesReceived() >= 800; }, 5000));

    // Released: the end of talk goes out and the microphone stops.
    m_view->SetButtonChecked(kBtnTalk, false);
    m_view->OnBarCommand(kBtnTalk);
    ASSERT_TRUE(WaitPacket(packets::PT_TALK_END));
    EXPECT_EQ(m_view->GetAudioState(), AudioState::Idle);
    PumpFor(300);
    const std::uint64_t afterStop = m_recorder.TalkBytesReceived();
    PumpFor(600);
    EXPECT_EQ(m_recorder.TalkBytesReceived(), afterStop);

    // Granted again: the same device starts again.
    PressTalk();
    ASSERT_TRUE(WaitStatus(u"TWOWAY AUDIO CONNECTION SUCCESS", 2));
    EXPECT_TRUE(
        PumpUntil([&] { return m_recorder.TalkBytesReceived() >= afterStop + 1600; }, 5000));
}

TEST_F(TwoWayAudioTest, AGrantToAUserWhoLetGoEndsTheTalkAtOnce) {
    WriteFile(m_spoken, {});  // silence
    StartStreaming(1, 0);
    MakeView();
    LogIn();
    // Pressed and released before the answer can be handled: it comes
    // through this thread's event loop.
    PressTalk();
    m_view->SetButtonChecked(kBtnTalk, false);
    m_view->OnBarCommand(kBtnTalk);
    EXPECT_EQ(m_view->GetAudioState(), AudioState::Withdrawn);

    // The grant is answered as a stop: 100 {2}, 98, 101.
    ASSERT_TRUE(WaitPacket(packets::PT_TALK_END));
    const auto states = Packets(packets::PT_TALK_STATE);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].payload, (std::vector<std::uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(m_recorder.ReceivedCount(packets::PT_TALK_STOP), 1u);
    EXPECT_EQ(m_view->GetAudioState(), AudioState::Idle);
    EXPECT_FALSE(HasStatus(u"TWOWAY AUDIO CONNECTION SUCCESS"));
    EXPECT_FALSE(m_view->ButtonChecked(kBtnTalk));
    PumpFor(600);
    EXPECT_FALSE(Probe(m_view).capture().Capturing());
    EXPECT_FALSE(Probe(m_view).soundPlayer().Playing());
    EXPECT_EQ(m_recorder.TalkBytesReceived(), 0u);
}

TEST_F(TwoWayAudioTest, ALostConnectionTakesTheTalkWithIt) {
    WriteFile(m_spoken, {});
    StartStreaming(1, 0);
    MakeView();
    LogIn();
    PressTalk();
    ASSERT_TRUE(WaitStatus(u"TWOWAY AUDIO CONNECTION SUCCESS"));
    ASSERT_TRUE(PumpUntil([&] { return Probe(m_view).soundPlayer().Playing(); }));
    EXPECT_TRUE(Probe(m_view).capture().Capturing());

    m_recorder.DropClients();
    ASSERT_TRUE(WaitStatus(u"DISCONNECTED"));
    EXPECT_EQ(m_view->GetAudioState(), AudioState::Idle);
    EXPECT_FALSE(m_view->ButtonChecked(kBtnTalk));
    EXPECT_FALSE(Probe(m_view).capture().Capturing());

    // Reconnected by itself: the recorder's sound comes again, but nothing
    // plays and nothing is captured until talk is granted again.
    ASSERT_TRUE(WaitStatus(u"LOGIN SUCCESS", 2, 10000));
    PumpFor(800);
    EXPECT_FALSE(Probe(m_view).soundPlayer().Playing());
    EXPECT_FALSE(Probe(m_view).capture().Capturing());
    EXPECT_EQ(m_view->GetAudioState(), AudioState::Idle);

    PressTalk();
    ASSERT_TRUE(WaitStatus(u"TWOWAY AUDIO CONNECTION SUCCESS", 2));
    EXPECT_TRUE(PumpUntil([&] { return Probe(m_view).soundPlayer().Playing(); }));
    EXPECT_TRUE(Probe(m_view).capture().Capturing());
}

TEST_F(TwoWayAudioTest, NoMicrophoneStillEstablishesTalk) {
    // The disk driver cannot capture from a file that is not there.
    setenv("SDL_DISKAUDIOFILEIN", (m_spoken + ".missing").c_str(), 1);
    StartStreaming(1, 0);
    MakeView();
    LogIn();
    PressTalk();
    ASSERT_TRUE(WaitStatus(u"TWOWAY AUDIO CONNECTION SUCCESS"));
    EXPECT_EQ(m_view->GetAudioState(), AudioState::Active);
    PumpFor(600);
    EXPECT_EQ(m_recorder.TalkBytesReceived(), 0u);
}

TEST_F(TwoWayAudioTest, TheRecordersAnswerDecidesTheTalk) {
    struct Case {
        std::uint32_t answer;
        AudioState state;
        const char16_t* status;  // null: none of the two lines
        std::size_t talkStates;  // PT_TALK_STATE packets the recorder receives
    };
    const Case cases[] = {
        {1, AudioState::Active, u"TWOWAY AUDIO CONNECTION SUCCESS", 1},
        {0, AudioState::Requested, u"TWOWAY AUDIO CONNECTION FAILURE", 0},
        {2, AudioState::Requested, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        StartStreaming(c.answer, 0);
        MakeView();
        LogIn();
        PressTalk();
        ASSERT_TRUE(WaitPacket(packets::PT_TALK_REQUEST));
        ASSERT_TRUE(PumpUntil([&] {
            return m_recorder.ReceivedCount(packets::PT_TALK_STATE) >= c.talkStates &&
                   (c.status == nullptr || HasStatus(c.status));
        }));
        PumpFor(100);
        EXPECT_EQ(m_view->GetAudioState(), c.state);
        EXPECT_EQ(m_recorder.ReceivedCount(packets::PT_TALK_STATE), c.talkStates);
        m_view->DestroyWindow();
        m_view = nullptr;
        PumpFor(5);
        m_recorder.Stop();
    }
}

TEST_F(TwoWayAudioTest, TheRecorderStartsAndEndsTalk) {
    StartStreaming(1, 0);
    MakeView();
    LogIn();
    m_recorder.StartTalk();
    ASSERT_TRUE(WaitPacket(packets::PT_TALK_REPLY));
    ASSERT_TRUE(PumpUntil([&] { return m_view->GetAudioState() == AudioState::Active; }));
    m_recorder.AskTalkEnd();
    ASSERT_TRUE(WaitPacket(packets::PT_TALK_STOP));
    EXPECT_EQ(m_view->GetAudioState(), AudioState::StopAsked);
    m_recorder.StopTalk();
    ASSERT_TRUE(WaitPacket(packets::PT_TALK_END));
    EXPECT_EQ(m_view->GetAudioState(), AudioState::Idle);
}

}  // namespace
