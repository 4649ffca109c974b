// The recorder session on its own, against the simulator over loopback: a
// small owner records what the session tells it, as a control other than the
// client view would see it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/client_messages.h"
#include "recorder/recorder.h"
#include "session/recorder_session.h"
#include "tests/integration/silent_peer.h"
#include "tests/scripted_clock.h"
#include "tests/test_support.h"

using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// Keeps every line and event; reconnects when told to, as a user of the
// session does with the target it last used.
class RecordingOwner : public SessionOwner {
public:
    // Lookup hands back the word it is given, so the lines the tests compare against are exactly
    // the words the session passes in.
    std::u16string Lookup(std::u16string_view word) const override { return std::u16string(word); }
    void ShowSessionLine(const std::u16string& line) override { lines.push_back(line); }
    // A Reconnect event makes the owner call Connect again with the last target it holds; until
    // SetUp fills `session`, a Reconnect is only recorded.
    void OnSessionEvent(SessionEvent event) override {
        events.push_back(event);
        if (event == SessionEvent::Reconnect && session != nullptr) {
            session->Connect(target);
        }
    }
    // Only the packet type is kept, since the tests count types and never read payloads.
    void OnSessionPacket(std::uint16_t type, const std::uint8_t*, std::uint32_t) override {
        packets.push_back(type);
    }
    void OnSessionStream(std::uint16_t type, const std::uint8_t*, std::uint32_t) override {
        streams.push_back(type);
    }

    // Counts exact matches, so a test can check that a line appeared once even when later lines
    // follow it.
    int Count(const std::u16string& line) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    int Count(SessionEvent event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    // Set by SetUp to the fixture's session; the Reconnect handling depends on it.
    RecorderSession* session = nullptr;
    // Starts with port 0 in SetUp; StartRecorder writes the recorder's real port into it.
    SessionTarget target;
    std::vector<std::u16string> lines;
    std::vector<SessionEvent> events;
    std::vector<std::uint16_t> packets;
    std::vector<std::uint16_t> streams;
};

// Each test owns one recorder simulator, one session driven by a scripted clock, and the recording
// owner that sees everything the session reports.
class SessionTest : public ::testing::Test {
protected:
    // The port is forced to 0 and then copied back from Port() after the start, so the target
    // follows whatever port the started recorder reports; a test that starts several recorders in
    // turn gets each one's port.
    void StartRecorder(recorder::RecorderConfig config = {}) {
        config.port = 0;
        std::string error;
        ASSERT_TRUE(m_recorder.Start(config, &error)) << error;
        m_owner.target.port = m_recorder.Port();
    }
    // The scripted clock and a jitter source returning 0.0 keep time under the tests' control:
    // link-watch checks see only the milliseconds a test advances, and the reconnect pauses in the
    // retry test come out as whole seconds.
    void SetUp() override {
        m_owner.session = &m_session;
        m_owner.target = {u"127.0.0.1", 0, u"admin", u"1234"};
        m_session.SetClock(&m_clock);
        m_session.SetJitterSource([] { return 0.0; });
        m_session.Open();
    }
    // The session is closed before the recorder stops.
    void TearDown() override {
        m_session.Close();
        m_recorder.Stop();
    }
    // Waits until the line has been shown at least `count` times, so a second login can be told
    // apart from the first.
    bool WaitLine(const std::u16string& line, int count = 1, int timeoutMs = 5000) {
        return PumpUntil([&] { return m_owner.Count(line) >= count; }, timeoutMs);
    }
    // Connects and waits for the login conversation to settle: the time
    // rules the session announcement brings are the last packet of it.
    void LogIn() {
        // The acknowledgement count is read before connecting, so the wait at the end needs one
        // more acknowledgement than the recorder had already received.
        const std::size_t acks = m_recorder.ReceivedCount(packets::PT_TIME_ZONE_ACK);
        ASSERT_TRUE(m_session.Connect(m_owner.target));
        ASSERT_TRUE(WaitLine(u"LOGIN SUCCESS"));
        ASSERT_TRUE(m_session.LoggedIn());
        ASSERT_TRUE(
            PumpUntil([&] { return m_recorder.ReceivedCount(packets::PT_TIME_ZONE_ACK) > acks; }));
    }

    ScriptedClock m_clock;
    recorder::Recorder m_recorder;
    RecordingOwner m_owner;
    // Declared after m_owner, so the owner is constructed before the session that is given it.
    RecorderSession m_session{m_owner};
};

}  // namespace

TEST_F(SessionTest, LogsInKeepsWhatTheRecorderToldAndLogsOutOnStop) {
    recorder::RecorderConfig config;
    // Each value differs from the others, so each check below can only pass if that field was read
    // from the recorder's reply.
    config.channels = 8;
    config.kind = 3;
    config.rights = 4;
    config.sessionId = 0x77;
    config.timeZone.offsetMinutes = 540;
    StartRecorder(config);
    LogIn();
    EXPECT_EQ(m_owner.lines, (std::vector<std::u16string>{u"PLEASE WAIT...", u"CONNECTION SUCCESS",
                                                          u"8 CH DVR", u"LOGIN SUCCESS"}));
    EXPECT_EQ(m_owner.events,
              (std::vector<SessionEvent>{SessionEvent::Connecting, SessionEvent::LoggedIn}));
    EXPECT_EQ(m_session.ChannelCount(), 8);
    EXPECT_EQ(m_session.Login().kind, 3);
    EXPECT_EQ(m_session.Rights(), 4u);
    EXPECT_EQ(m_session.SessionId(), 0x77u);
    // The session announcement brought the time rules, which the session
    // asked for, keeps and acknowledged itself.
    EXPECT_EQ(m_recorder.ReceivedCount(packets::PT_TIME_ZONE), 1u);
    EXPECT_EQ(m_session.TimeRules().rules().offsetMinutes, 540);

    // What the session does not answer is its owner's.
    ASSERT_TRUE(m_session.Send(packets::EncodeRecordRange()));
    ASSERT_TRUE(PumpUntil([&] {
        return std::count(m_owner.packets.begin(), m_owner.packets.end(),
                          packets::PT_RECORD_RANGE) == 1;
    }));
    EXPECT_EQ(std::count(m_owner.packets.begin(), m_owner.packets.end(), packets::PT_LOGIN), 0);

    m_owner.events.clear();
    // Stop reports Ending, Closing and Closed before it returns, because the check follows at once
    // with no pumping.
    m_session.Stop();
    EXPECT_EQ(m_owner.events,
              (std::vector<SessionEvent>{SessionEvent::Ending, SessionEvent::Closing,
                                         SessionEvent::Closed}));
    EXPECT_EQ(m_session.State(), ConnectState::Idle);
    EXPECT_TRUE(PumpUntil([&] { return m_recorder.ReceivedCount(packets::PT_LOGOUT) == 1; }));
    // 1.5 s is past the one-second pause a reconnect waits for, so a retry would have shown a
    // second PLEASE WAIT... by now.
    PumpFor(1500);
    EXPECT_FALSE(m_session.ReconnectPending());
    EXPECT_EQ(m_owner.Count(u"PLEASE WAIT..."), 1);
}

TEST_F(SessionTest, AFormThatCannotConnectSaysWhyAndStartsNothing) {
    struct Case {
        SessionTarget target;
        const char16_t* line;
    };
    // Port 0 and 65536 lie just outside the accepted range, and 50000 passes; a 20-character
    // password is one over the 19 allowed.
    const Case cases[] = {
        {{u"", 50000, u"admin", u""}, u"PLEASE INPUT IP AND USER ID"},
        {{u"127.0.0.1", 50000, u"", u""}, u"PLEASE INPUT IP AND USER ID"},
        {{u"127.0.0.1", 0, u"admin", u""}, u"INVALID PORT NUMBER"},
        {{u"127.0.0.1", 65536, u"admin", u""}, u"INVALID PORT NUMBER"},
        {{u"127.0.0.1", 50000, u"admin", std::u16string(20, u'x')},
         u"PASSWORD TOO LONG (AT MOST 19 CHARACTERS)"},
    };
    for (const Case& c : cases) {
        m_owner.lines.clear();
        // Each refused form returns false at once with exactly one line and raises no event.
        EXPECT_FALSE(m_session.Connect(c.target));
        EXPECT_EQ(m_owner.lines, std::vector<std::u16string>{c.line});
    }
    EXPECT_TRUE(m_owner.events.empty());
    EXPECT_EQ(m_session.State(), ConnectState::Idle);
}

TEST_F(SessionTest, EachRefusalIsSaidClosedAndNotRetried) {
    struct Case {
        std::int32_t result;
        const char16_t* line;
    };
    // The loop starts and stops a fresh recorder for each forced result, and StartRecorder moves
    // the target to its new port.
    const Case cases[] = {
        {2, u"INCORRECT USER PASSWORD"},
        {4, u"CONNECTION DENIED DUE TO FULL OF USERS"},
        {6, u"REJECTED BY ADMIN"},
        {9, u"LOGIN FAILURE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        recorder::RecorderConfig config;
        config.forcedLoginResult = c.result;
        StartRecorder(config);
        m_owner.lines.clear();
        m_owner.events.clear();
        ASSERT_TRUE(m_session.Connect(m_owner.target));
        ASSERT_TRUE(WaitLine(u"DISCONNECTED"));
        EXPECT_EQ(m_owner.lines,
                  (std::vector<std::u16string>{u"PLEASE WAIT...", u"CONNECTION SUCCESS", c.line,
                                               u"DISCONNECTED"}));
        EXPECT_EQ(m_owner.Count(SessionEvent::Refused), 1);
        EXPECT_FALSE(m_session.ReconnectPending());
        m_recorder.Stop();
    }
}

TEST_F(SessionTest, AFailedConnectSaysWhyAndIsNotRetried) {
    // A loopback port with no listener, so the connect is refused by the system rather than by the
    // recorder.
    m_owner.target.port = testing_support::FreeLoopbackPort();
    ASSERT_TRUE(m_session.Connect(m_owner.target));
    ASSERT_TRUE(WaitLine(u"CONNECTION FAILURE"));
    EXPECT_EQ(m_owner.lines.back(), u"CONNECTION REFUSED");
    EXPECT_EQ(m_owner.events,
              (std::vector<SessionEvent>{SessionEvent::Connecting, SessionEvent::ConnectFailed}));
    EXPECT_FALSE(m_session.ReconnectPending());
}

TEST_F(SessionTest, ASilentLinkIsRestartedOnceThenRetriedWithGrowingPauses) {
    StartRecorder();
    LogIn();
    // Advancing exactly 20000 ms does not restart the link; one more millisecond does, so the
    // limit is strictly more than 20 s of silence.
    m_clock.Advance(20000);
    m_session.OnLinkWatch();
    PumpFor(50);
    EXPECT_EQ(m_owner.Count(u"RECONNECTED"), 0);
    m_clock.Advance(1);
    m_session.OnLinkWatch();
    // The silence is posted, then the session is ended and connected again
    // after its one-second pause, with a logout first.
    ASSERT_TRUE(WaitLine(u"RECONNECTED"));
    EXPECT_EQ(m_owner.Count(SessionEvent::Waiting), 1);
    ASSERT_TRUE(WaitLine(u"LOGIN SUCCESS", 2));
    EXPECT_EQ(m_recorder.ReceivedCount(packets::PT_LOGOUT), 1u);
    EXPECT_EQ(m_owner.Count(SessionEvent::Reconnect), 1);

    // The recorder goes away: the lost session is retried after 1 s, then 2 s.
    m_recorder.Stop();
    ASSERT_TRUE(WaitLine(u"RECONNECTING IN 1 S"));
    EXPECT_EQ(m_owner.Count(SessionEvent::Lost), 1);
    ASSERT_TRUE(WaitLine(u"RECONNECTING IN 2 S", 1, 5000));
    EXPECT_EQ(m_owner.Count(u"RECONNECT ATTEMPT 1"), 1);
    // A stop ends the reconnecting.
    m_session.Stop();
    EXPECT_FALSE(m_session.ReconnectPending());
    PumpFor(2500);
    EXPECT_EQ(m_owner.Count(u"RECONNECT ATTEMPT 2"), 0);
}

TEST_F(SessionTest, ALoginThatNeverComesIsEndedAfterTwentySeconds) {
    // The peer never answers, so the connection succeeds but no login reply ever arrives.
    SilentPeer peer;
    ASSERT_NE(peer.Port(), 0);
    m_owner.target.port = peer.Port();
    ASSERT_TRUE(m_session.Connect(m_owner.target));
    ASSERT_TRUE(WaitLine(u"CONNECTION SUCCESS"));
    // 20001 ms is just past the 20 s login limit, and the link watch ends the attempt without any
    // pumping, leaving a reconnect pending that Stop then cancels.
    m_clock.Advance(20001);
    m_session.OnLinkWatch();
    EXPECT_EQ(m_owner.Count(u"NO ANSWER FROM THE RECORDER"), 1);
    EXPECT_EQ(m_owner.Count(u"RECONNECTED"), 1);
    EXPECT_EQ(m_session.State(), ConnectState::Idle);
    EXPECT_TRUE(m_session.ReconnectPending());
    m_session.Stop();
}
