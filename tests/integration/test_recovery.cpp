// Faults injected over loopback against the simulated recorder: the client
// must get back to a logged-in, live picture without anyone pressing a key,
// and say so when its picture stands still or runs behind. Times to recover
// are printed ("recovered in N ms") for docs/reliability.md.

#include <chrono>
#include <cstdio>
#include <mutex>

#include "tests/integration/silent_peer.h"
#include "tests/integration/view_fixture.h"

using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

using SteadyTime = std::chrono::steady_clock;

long long MsSince(SteadyTime::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::now() - t).count();
}

// Records the marks the view puts over the picture, and counts pictures.
class MarkSink : public DisplaySink {
public:
    void SetDivision(std::uint32_t, std::uint32_t) override {}
    void SetDivisionPip(std::uint32_t, std::uint32_t) override {}
    void SetMargin(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void SetTime(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) override {}
    void SetNotice(const char16_t* text) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_notice = text != nullptr ? text : u"";
    }
    void SetClockLag(std::uint32_t seconds) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_clockLag = seconds;
        m_lagsShown.push_back(seconds);
    }
    void Show(std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t) override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_shown;
    }
    std::u16string Notice() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_notice;
    }
    std::uint32_t ClockLag() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_clockLag;
    }
    int Shown() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_shown;
    }

private:
    mutable std::mutex m_lock;
    std::u16string m_notice;
    std::uint32_t m_clockLag = 0;
    std::vector<std::uint32_t> m_lagsShown;
    int m_shown = 0;
};

class Recovery : public ViewFixture {
protected:
    // The recorder goes away for `outageMs` and comes back on the same port;
    // prints the ms from its return to the client's next login.
    void Outage(int outageMs) {
        StartRecorder();
        const int port = m_recorder.Port();
        MakeView();
        LogIn();
        m_recorder.Stop();
        EXPECT_TRUE(WaitStatus(u"DISCONNECTED"));
        PumpFor(outageMs);
        recorder::RecorderConfig config;
        config.port = port;
        std::string error;
        EXPECT_TRUE(m_recorder.Start(config, &error)) << error;
        const auto back = SteadyTime::now();
        EXPECT_TRUE(WaitStatus(u"LOGIN SUCCESS", 2, 40000));
        const long long ms = MsSince(back);
        std::printf("recovered in %lld ms after a %d ms outage\n", ms, outageMs);
        EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::LoggedIn);
    }
    // The pause the view announced last, in seconds.
    int LastAnnouncedPause() const {
        const auto lines = m_view->StatusLines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            int s = 0;
            const std::string line(it->begin(), it->end());
            if (std::sscanf(line.c_str(), "RECONNECTING IN %d S", &s) == 1)
                return s;
        }
        return -1;
    }
};

}  // namespace

TEST_F(Recovery, ARecorderRestartedOnItsPortIsLoggedInAgainWithoutAClick) {
    StartRecorder();
    const int port = m_recorder.Port();
    MakeView();
    LogIn();
    const auto killed = SteadyTime::now();
    m_recorder.Stop();
    ASSERT_TRUE(WaitStatus(u"DISCONNECTED"));
    EXPECT_TRUE(HasStatus(u"RECONNECTING IN 1 S"));
    // The disconnect button stays live during the pause, to stop the retrying.
    EXPECT_TRUE(m_view->ButtonEnabled(kBtnDisconnect));
    recorder::RecorderConfig config;
    config.port = port;
    std::string error;
    ASSERT_TRUE(m_recorder.Start(config, &error)) << error;
    ASSERT_TRUE(WaitStatus(u"LOGIN SUCCESS", 2, 10000));
    std::printf("recovered in %lld ms after the recorder was killed and restarted\n",
                MsSince(killed));
    EXPECT_TRUE(HasStatus(u"RECONNECT ATTEMPT 1"));
    EXPECT_EQ(Packets(packets::PT_LOGIN).size(), 1u);  // the restarted recorder's count
}

TEST_F(Recovery, AShortOutageIsBridgedByGrowingPauses) {
    Outage(5000);
    // Pauses of 1, 2 and 4 s (less their jitter) span the outage.
    EXPECT_TRUE(HasStatus(u"RECONNECTING IN 2 S"));
    EXPECT_TRUE(HasStatus(u"RECONNECT ATTEMPT 3"));
}

// 60 s without the recorder: run by hand for docs/reliability.md, not in CI.
TEST_F(Recovery, DISABLED_AMinuteLongOutage) {
    Outage(60000);
    // 1, 2, 4, 8 and 16 s less their jitter, then the longest pause.
    EXPECT_TRUE(HasStatus(u"RECONNECT ATTEMPT 6"));
}

TEST_F(Recovery, APeerThatNeverAnswersTheLoginIsRetriedNotWaitedOn) {
    SilentPeer peer;
    ASSERT_NE(peer.Port(), 0);
    StartRecorder();
    MakeView();
    m_view->Session().SetJitterSource([] { return 0.99; });
    m_view->SetEditText(IDC_PORT, ToU16(std::to_string(peer.Port())));
    m_view->OnBarCommand(kBtnConnect);
    ASSERT_TRUE(WaitStatus(u"CONNECTION SUCCESS"));

    m_clock.Advance(20000);
    m_view->Session().OnLinkWatch();
    EXPECT_FALSE(HasStatus(u"NO ANSWER FROM THE RECORDER"));
    m_clock.Advance(1);
    m_view->Session().OnLinkWatch();
    // The watchdog's own reconnect first, as for a silent link.
    EXPECT_TRUE(HasStatus(u"NO ANSWER FROM THE RECORDER"));
    EXPECT_TRUE(HasStatus(u"RECONNECTED"));
    EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
    ASSERT_TRUE(WaitStatus(u"CONNECTION SUCCESS", 2));

    // The next time out goes to the growing pauses.
    m_clock.Advance(20001);
    m_view->Session().OnLinkWatch();
    EXPECT_EQ(LastAnnouncedPause(), 1);
    ASSERT_TRUE(WaitStatus(u"CONNECTION SUCCESS", 3));
    EXPECT_TRUE(HasStatus(u"RECONNECT ATTEMPT 1"));
    EXPECT_TRUE(PumpUntil([&] { return peer.Accepted() == 3; }));

    // Disconnect ends it, pending pause or not.
    m_clock.Advance(20001);
    m_view->Session().OnLinkWatch();
    EXPECT_EQ(LastAnnouncedPause(), 2);
    m_view->OnBarCommand(kBtnDisconnect);
    EXPECT_FALSE(Probe(m_view).reconnectPending());
    PumpFor(2500);
    EXPECT_EQ(CountStatus(u"CONNECTION SUCCESS"), 3);
    EXPECT_FALSE(m_view->ButtonEnabled(kBtnDisconnect));
}

TEST_F(Recovery, AUserConnectThatFailsIsNotRetried) {
    StartRecorder();
    MakeView();
    m_view->SetEditText(IDC_PORT, ToU16(std::to_string(testing_support::FreeLoopbackPort())));
    m_view->OnBarCommand(kBtnConnect);
    ASSERT_TRUE(WaitStatus(u"CONNECTION FAILURE"));
    PumpFor(1500);
    EXPECT_EQ(CountStatus(u"PLEASE WAIT..."), 1);
    EXPECT_FALSE(Probe(m_view).reconnectPending());
}

class LiveMarks : public ViewFixture {
protected:
    void SetUp() override {
        recorder::RecorderConfig config;
        config.streamVideo = true;
        config.videoWidth = 176;
        config.videoHeight = 120;
        config.fps = 25;
        config.gop = 25;
        config.channels = 4;
        config.initialLayout = 4;
        StartRecorder(config);
        MakeView();
        m_view->SetMediaDevices(&VidcoreDecoder(), &m_sink);
    }
    bool WaitPictures(int more) {
        const int target = m_sink.Shown() + more;
        return PumpUntil([&] { return m_sink.Shown() >= target; }, 8000);
    }
    MarkSink m_sink;
};

TEST_F(LiveMarks, APictureThatStandsStillIsMarkedUntilPicturesComeBack) {
    m_recorder.StopStreaming();
    LogIn();
    m_clock.Advance(2000);
    m_view->Session().OnLinkWatch();
    EXPECT_EQ(m_sink.Notice(), u"");
    m_clock.Advance(1);
    m_view->Session().OnLinkWatch();
    EXPECT_EQ(m_sink.Notice(), u"NO VIDEO");

    std::string error;
    ASSERT_TRUE(m_recorder.StartStreaming(&error)) << error;
    ASSERT_TRUE(WaitPictures(3));
    m_view->Session().OnLinkWatch();
    EXPECT_EQ(m_sink.Notice(), u"");
    // Disconnecting takes the mark down too.
    m_clock.Advance(2001);
    m_view->Session().OnLinkWatch();
    EXPECT_EQ(m_sink.Notice(), u"NO VIDEO");
    m_view->OnBarCommand(kBtnDisconnect);
    EXPECT_EQ(m_sink.Notice(), u"");
}

TEST_F(LiveMarks, PicturesBehindLiveAreSaidOnceMarkedAndNotCalledLive) {
    LogIn();
    ASSERT_TRUE(WaitPictures(10));
    ASSERT_TRUE(HasStatus(u"LIVE MODE"));
    // The client's clock jumps 6 s while the recorder's stamps go on: every
    // picture from now on is shown 6 s later than the link's best.
    m_clock.Advance(6000);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.ClockLag() >= 4; }));
    ASSERT_EQ(CountStatus(u"VIDEO IS 5 S BEHIND LIVE") + CountStatus(u"VIDEO IS 6 S BEHIND LIVE"),
              1);
    // A mode change back to live meanwhile does not claim the pictures current.
    m_recorder.SetPip(0, 1);
    ASSERT_TRUE(WaitStatus(u"PIP MODE"));
    m_recorder.SetDivision(4, 0);
    ASSERT_TRUE(WaitStatus(u"LIVE MODE (DELAYED)"));
    // The recorder's stamps catch up with the standing clock: back to live,
    // said once, the mark gone.
    ASSERT_TRUE(PumpUntil([&] { return m_sink.ClockLag() == 0; }, 10000));
    EXPECT_EQ(m_view->StatusLines().back(), u"LIVE MODE");
    EXPECT_EQ(CountStatus(u"VIDEO IS 5 S BEHIND LIVE") + CountStatus(u"VIDEO IS 6 S BEHIND LIVE"),
              1);
}
