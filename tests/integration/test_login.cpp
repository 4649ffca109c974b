// The client view against the simulated recorder: connect, hello, login,
// refusals, disconnection and the watchdog's reconnection.

#include "protocol/packets.h"
#include "tests/integration/silent_peer.h"
#include "tests/integration/view_fixture.h"

using namespace packets;
using testing_support::PumpFor;
using testing_support::PumpUntil;

// Logs in against a recorder set up with a non-default session id and time-zone rules, then checks
// the client's status lines, the order and bytes of what it sent, and the values the view took
// from the recorder.
TEST_F(ViewFixture, LoginConversation) {
    recorder::RecorderConfig config;
    config.sessionId = 0x1234;
    config.timeZone.offsetMinutes = 540;
    config.timeZone.dstOn = 1;
    config.timeZone.startMonth = 3;
    config.timeZone.endMonth = 10;
    StartRecorder(config);
    MakeView();
    LogIn();
    ASSERT_TRUE(WaitPacket(PT_TIME_ZONE_ACK));

    const auto lines = m_view->StatusLines();
    const std::vector<std::u16string> expected = {u"PLEASE WAIT...", u"CONNECTION SUCCESS",
                                                  u"16 CH DVR", u"LOGIN SUCCESS"};
    // Only the first four lines are compared, so lines the view adds after the login do not fail
    // the test.
    EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.begin() + 4), expected);

    // What the client said, in order: init, login, session, time-zone request, ack.
    std::vector<std::uint16_t> order;
    // Only route 1 packets are compared, so the transport's init frame is not part of this order.
    for (const auto& p : m_recorder.Received()) {
        if (p.route == 1)
            order.push_back(p.type);
    }
    EXPECT_EQ(order,
              (std::vector<std::uint16_t>{PT_LOGIN, PT_SESSION, PT_TIME_ZONE, PT_TIME_ZONE_ACK}));
    const auto login = Packets(PT_LOGIN).at(0).payload;
    // The login payload is 272 bytes, with the user as a zero-terminated string at offset 0 and
    // the password at offset 128.
    ASSERT_EQ(login.size(), 272u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login.data())), "admin");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login.data() + 128)), "1234");
    const auto session = Packets(PT_SESSION).at(0).payload;
    ASSERT_EQ(session.size(), 32u);
    // The session id is read little-endian from the first two bytes: 0x34 | 0x12 << 8 gives
    // 0x1234.
    EXPECT_EQ(session[0] | (session[1] << 8), 0x1234);
    EXPECT_TRUE(Packets(PT_TIME_ZONE).at(0).payload.empty());

    EXPECT_EQ(Probe(m_view).sessionId(), 0x1234u);
    EXPECT_EQ(Probe(m_view).channelCount(), 16);
    EXPECT_EQ(Probe(m_view).time().rules().offsetMinutes, 540);
    EXPECT_EQ(Probe(m_view).time().rules().endMonth, 10);
    EXPECT_TRUE(Probe(m_view).linkWatch());
    EXPECT_FALSE(m_view->ButtonEnabled(kBtnConnect));
    EXPECT_TRUE(m_view->ButtonEnabled(kBtnDisconnect));
}

// Each case runs on its own recorder and view. The fixture is torn down by hand at the end of
// every pass, and m_view is cleared so the next pass starts with no view from the last one.
TEST_F(ViewFixture, RefusedLoginsShowTheirTextAndDisconnect) {
    const std::pair<std::int32_t, std::u16string> cases[] = {
        {2, u"INCORRECT USER PASSWORD"},
        {3, u"UNKNOWN ERROR"},
        {4, u"CONNECTION DENIED DUE TO FULL OF USERS"},
        {5, u"CONNECTION REJECTED"},
        {6, u"REJECTED BY ADMIN"},
        {0, u"LOGIN FAILURE"},
        {77, u"LOGIN FAILURE"},
    };
    // Results 0 and 77 both give LOGIN FAILURE, so the generic text covers values outside 2 to 6
    // in this table.
    for (const auto& [result, text] : cases) {
        SCOPED_TRACE(result);
        recorder::RecorderConfig config;
        config.forcedLoginResult = result;
        StartRecorder(config);
        MakeView();
        m_view->OnBarCommand(kBtnConnect);
        ASSERT_TRUE(WaitStatus(u"DISCONNECTED"));
        const auto lines = m_view->StatusLines();
        ASSERT_GE(lines.size(), 2u);
        // The refusal text must be the line just before the last one, which is the DISCONNECTED
        // the wait above found.
        EXPECT_EQ(lines[lines.size() - 2], text);
        EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
        EXPECT_TRUE(m_view->ButtonEnabled(kBtnConnect));
        EXPECT_FALSE(m_view->ButtonEnabled(kBtnSearch));
        EXPECT_FALSE(Probe(m_view).linkWatch());
        TearDown();
        m_view = nullptr;
    }
}

TEST_F(ViewFixture, WrongPasswordIsRefused) {
    StartRecorder();
    MakeView(u"admin", u"wrong");
    m_view->OnBarCommand(kBtnConnect);
    ASSERT_TRUE(WaitStatus(u"INCORRECT USER PASSWORD"));
}

TEST_F(ViewFixture, SessionIdZeroSendsNoSession) {
    recorder::RecorderConfig config;
    config.sessionId = 0;
    config.channels = 12;
    StartRecorder(config);
    MakeView();
    LogIn();
    EXPECT_TRUE(HasStatus(u"12 CH DVR"));
    EXPECT_EQ(Probe(m_view).channelCount(), 12);
    // Give a stray packet time to show up.
    m_recorder.SendCommand(PT_HELLO + 0, {});  // an empty hello is ignored
    PumpFor(100);
    // With a session id of 0 the client sends no PT_SESSION, and without it no time-zone request
    // follows either.
    EXPECT_TRUE(Packets(PT_SESSION).empty());
    EXPECT_TRUE(Packets(PT_TIME_ZONE).empty());
}

TEST_F(ViewFixture, SessionAndTimeZoneRules) {
    StartRecorder();
    MakeView();
    LogIn();
    ASSERT_TRUE(WaitPacket(PT_TIME_ZONE_ACK));

    // PT_SESSION 0 asks for nothing; 1 asks for the time zone again.
    m_recorder.SendCommand(PT_SESSION, {0, 0, 0, 0});
    m_recorder.SendCommand(PT_SESSION, {1, 0, 0});  // too short: ignored
    m_recorder.SendCommand(PT_SESSION, {1, 0, 0, 0});
    // This is the second PT_TIME_ZONE: the first was sent during the login, and of the three
    // PT_SESSION packets only the four-byte one with value 1 asks again.
    ASSERT_TRUE(WaitPacket(PT_TIME_ZONE, 2));
    ASSERT_TRUE(WaitPacket(PT_TIME_ZONE_ACK, 2));
    PumpFor(50);
    EXPECT_EQ(Packets(PT_TIME_ZONE).size(), 2u);

    // Validity 0: no acknowledgement, nothing changes.
    std::vector<std::uint8_t> tz(24, 0);
    tz[16] = 60;
    // Byte 16 carries an offset of 60 but byte 0 is 0, so no ack may follow and the offset must
    // not become 60.
    m_recorder.SendCommand(PT_TIME_ZONE, tz);
    // Daylight saving across the new year (a southern-hemisphere recorder):
    // taken whole.
    std::vector<std::uint8_t> reversed(24, 0);
    reversed[0] = 1;
    reversed[8] = 10;  // start month
    reversed[11] = 3;  // end month before it
    reversed[14] = 1;
    reversed[16] = 120;
    m_recorder.SendCommand(PT_TIME_ZONE, reversed);
    // Three acks in all: one from the login, one after the repeated request, one for the reversed
    // rules; the zero-validity packet added none.
    ASSERT_TRUE(WaitPacket(PT_TIME_ZONE_ACK, 3));
    PumpFor(50);
    EXPECT_EQ(Packets(PT_TIME_ZONE_ACK).size(), 3u);
    // Byte 16 gives the offset of 120, byte 14 turns daylight saving on, and bytes 8 and 11 keep
    // start month 10 and end month 3 even though the end comes first.
    EXPECT_EQ(Probe(m_view).time().rules().offsetMinutes, 120);
    EXPECT_EQ(Probe(m_view).time().rules().dstEnabled, 1u);
    EXPECT_EQ(Probe(m_view).time().rules().startMonth, 10);
    EXPECT_EQ(Probe(m_view).time().rules().endMonth, 3);
}

TEST_F(ViewFixture, ConnectingToAClosedPortFails) {
    StartRecorder();
    MakeView();
    // The port field is pointed at a loopback port that nothing listens on, so the connection is
    // refused.
    m_view->SetEditText(IDC_PORT, ToU16(std::to_string(testing_support::FreeLoopbackPort())));
    m_view->OnBarCommand(kBtnConnect);
    ASSERT_TRUE(WaitStatus(u"CONNECTION FAILURE"));
    // Beside the design's line, what happened in plain words.
    EXPECT_TRUE(WaitStatus(u"CONNECTION REFUSED"));
    EXPECT_TRUE(m_view->ButtonEnabled(kBtnConnect));
    EXPECT_FALSE(m_view->ButtonEnabled(kBtnDisconnect));
    EXPECT_EQ(Probe(m_view).connectState().load(),
              ConnectState::Attempting);  // left as it was; only 1 counts
}

TEST_F(ViewFixture, EmptyAddressOrUserStartsNothing) {
    StartRecorder();
    // The empty first argument leaves a required field blank; the absence of PLEASE WAIT... shows
    // that no attempt started at all.
    MakeView(u"");
    m_view->OnBarCommand(kBtnConnect);
    EXPECT_TRUE(HasStatus(u"PLEASE INPUT IP AND USER ID"));
    EXPECT_FALSE(HasStatus(u"PLEASE WAIT..."));
    EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
}

TEST_F(ViewFixture, RecorderDropShowsDisconnected) {
    recorder::RecorderConfig config;
    config.dropAfterSeconds = 0.2;
    StartRecorder(config);
    MakeView();
    LogIn();
    // The recorder closes the link 0.2 s after start, and the client must report it exactly once.
    ASSERT_TRUE(WaitStatus(u"DISCONNECTED"));
    EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
    EXPECT_TRUE(m_view->ButtonEnabled(kBtnConnect));
    EXPECT_EQ(CountStatus(u"DISCONNECTED"), 1);
    EXPECT_TRUE(HasStatus(u"RECONNECTING IN 1 S"));  // a lost login is retried
}

TEST_F(ViewFixture, ADisconnectDuringTheReconnectPauseCancelsIt) {
    StartRecorder();
    MakeView();
    LogIn();
    // A call to OnLinkIdle starts the reconnect pause; the Disconnect that follows comes while
    // that pause still runs.
    m_view->Session().OnLinkIdle();
    EXPECT_TRUE(HasStatus(u"RECONNECTED"));
    m_view->Session().Disconnect();  // as key mode's digit 3 would, with the bar's button disabled
    // 1500 ms is longer than the pause; a single PLEASE WAIT... means only the first login's
    // attempt ever ran.
    PumpFor(1500);
    EXPECT_EQ(CountStatus(u"PLEASE WAIT..."), 1);
    EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
}

TEST_F(ViewFixture, DisconnectBeforeTheLoginSendsNoLogout) {
    SilentPeer peer;
    ASSERT_NE(peer.Port(), 0);
    StartRecorder();
    MakeView();
    // The silent peer accepts the connection but never replies, so CONNECTION SUCCESS comes from
    // the socket alone and no login reply can ever arrive.
    m_view->SetEditText(IDC_PORT, ToU16(std::to_string(peer.Port())));
    m_view->OnBarCommand(kBtnConnect);
    ASSERT_TRUE(WaitStatus(u"CONNECTION SUCCESS"));
    m_view->OnBarCommand(kBtnDisconnect);
    EXPECT_TRUE(HasStatus(u"DISCONNECTED"));
    ASSERT_TRUE(peer.WaitAllClosed(5000));  // the client closed its end
    // Only the transport's init frame (route 3, code 1); no logout (route 1, type 84).
    EXPECT_EQ(peer.Frames(), (std::vector<std::uint16_t>{0x0301}));
}

TEST_F(ViewFixture, DisconnectButtonLogsOut) {
    StartRecorder();
    MakeView();
    LogIn();
    m_view->OnBarCommand(kBtnDisconnect);
    EXPECT_TRUE(HasStatus(u"DISCONNECTED"));
    ASSERT_TRUE(WaitPacket(PT_LOGOUT));
    // The recorder counting no clients shows that the client closed its socket after the logout.
    ASSERT_TRUE(m_recorder.WaitForClientCount(0, 3000));
    // Nothing of the ended connection reaches the view afterwards.
    PumpFor(100);
    EXPECT_EQ(CountStatus(u"DISCONNECTED"), 1);
}

TEST_F(ViewFixture, SilentLinkReconnectsAfterTwentySeconds) {
    recorder::RecorderConfig config;
    config.silentAfterSeconds = 0.05;
    StartRecorder(config);
    MakeView();
    LogIn();
    // From here on the recorder sends nothing, and m_clock, not real time, decides how long the
    // link has been quiet.
    PumpFor(150);  // the recorder has fallen silent

    // Exactly 20000 ms of silence is not yet enough; the reconnect needs 20001, which the step of
    // 1 below gives.
    m_clock.Advance(20000);
    m_view->Session().OnLinkWatch();
    PumpFor(20);
    EXPECT_FALSE(HasStatus(u"RECONNECTED"));
    m_clock.Advance(1);
    m_view->Session().OnLinkWatch();
    m_view->Session().OnLinkWatch();  // one reconnect per silence
    ASSERT_TRUE(WaitStatus(u"RECONNECTED"));
    // The pause before connecting again is a timer: the window thread goes
    // on handling messages meanwhile, and has not connected yet.
    PumpFor(200);
    // One PLEASE WAIT... after 200 ms means the new attempt waits for its timer, and the window
    // thread is not blocked meanwhile.
    EXPECT_EQ(CountStatus(u"PLEASE WAIT..."), 1);
    ASSERT_TRUE(WaitStatus(u"LOGIN SUCCESS", 2, 8000));
    EXPECT_EQ(CountStatus(u"RECONNECTED"), 1);
    // Two logins and one logout: the silent session was logged out before the new one logged in.
    EXPECT_EQ(Packets(PT_LOGIN).size(), 2u);
    EXPECT_EQ(Packets(PT_LOGOUT).size(), 1u);

    // A packet before the limit starts the count again.
    m_clock.Advance(19999);
    m_recorder.SendCommand(PT_VIDEO, std::vector<std::uint8_t>(32, 0));
    // The video packet sets the last-packet time to the fake clock's now, so after 10 more ms the
    // silence is only 10 ms.
    ASSERT_TRUE(PumpUntil([&] { return Probe(m_view).lastPacketMs() == m_clock.NowMs(); }));
    m_clock.Advance(10);
    m_view->Session().OnLinkWatch();
    PumpFor(20);
    EXPECT_EQ(CountStatus(u"RECONNECTED"), 1);
}

TEST_F(ViewFixture, SilenceOutsideALoginDoesNotCount) {
    StartRecorder();
    MakeView();
    // 30000 ms of silence is past the limit, but with no login the watch must not reconnect.
    m_clock.Advance(30000);
    m_view->Session().OnLinkWatch();
    PumpFor(20);
    EXPECT_FALSE(HasStatus(u"RECONNECTED"));
}

TEST_F(ViewFixture, TwoWayAudioSignalsFromTheRecorder) {
    recorder::RecorderConfig config;
    config.sessionId = 9;
    StartRecorder(config);
    MakeView();
    LogIn();

    m_recorder.SendTalkOpen();
    ASSERT_TRUE(WaitPacket(PT_TALK_REPLY));
    // The reply's first four bytes carry the session id 9, little-endian.
    EXPECT_EQ(Packets(PT_TALK_REPLY).at(0).payload, (std::vector<std::uint8_t>{9, 0, 0, 0}));
    EXPECT_EQ(Probe(m_view).audioState().load(), AudioState::Announced);

    // Talk state 1 makes the talk active; state 2 below makes the client ask to stop, and the
    // recorder's PT_TALK_STOP is answered with PT_TALK_END.
    m_recorder.SendCommand(PT_TALK_STATE, {1, 0, 0, 0});
    ASSERT_TRUE(PumpUntil([&] { return Probe(m_view).audioState() == AudioState::Active; }));

    m_recorder.SendCommand(PT_TALK_STATE, {2, 0, 0, 0});
    ASSERT_TRUE(WaitPacket(PT_TALK_STOP));
    EXPECT_EQ(Probe(m_view).audioState().load(), AudioState::StopAsked);

    m_recorder.SendCommand(PT_TALK_STOP, {});
    ASSERT_TRUE(WaitPacket(PT_TALK_END));
    EXPECT_EQ(Probe(m_view).audioState().load(), AudioState::Idle);

    m_recorder.SendTalkOpen();
    ASSERT_TRUE(PumpUntil([&] { return Probe(m_view).audioState() == AudioState::Announced; }));
    // A close from the recorder while the talk is only announced ends it as well, with a second
    // PT_TALK_END.
    m_recorder.SendTalkClose();
    ASSERT_TRUE(WaitPacket(PT_TALK_END, 2));
    EXPECT_EQ(Probe(m_view).audioState().load(), AudioState::Idle);
}

TEST_F(ViewFixture, TwoWayAudioRequestedByTheUser) {
    recorder::RecorderConfig config;
    config.sessionId = 9;
    StartRecorder(config);
    MakeView();
    LogIn();

    // The button is checked before its command so the command reads as a press that turns talk on.
    m_view->SetButtonChecked(kBtnTalk, true);
    m_view->OnBarCommand(kBtnTalk);
    // Asked before the recorder (which grants at once) can answer.
    EXPECT_EQ(Probe(m_view).audioState().load(), AudioState::Requested);
    // Pressed again while unanswered: nothing more.
    m_view->OnBarCommand(kBtnTalk);
    ASSERT_TRUE(WaitPacket(PT_TALK_REQUEST));

    m_recorder.SendCommand(PT_TALK_REPLY, {1, 0, 0, 0});
    ASSERT_TRUE(WaitStatus(u"TWOWAY AUDIO CONNECTION SUCCESS"));
    EXPECT_EQ(Probe(m_view).audioState().load(), AudioState::Active);
    ASSERT_TRUE(WaitPacket(PT_TALK_STATE));
    // The second press while unanswered sent nothing, so one request went out in all.
    EXPECT_EQ(Packets(PT_TALK_REQUEST).size(), 1u);

    // The disconnect button ends the talk after the logout: 84, 100 {2}, 98, 101.
    m_view->OnBarCommand(kBtnDisconnect);
    ASSERT_TRUE(WaitPacket(PT_TALK_END));
    std::vector<std::uint16_t> tail;
    for (const auto& p : m_recorder.Received()) {
        if (p.route == 1)
            tail.push_back(p.type);
    }
    ASSERT_GE(tail.size(), 4u);
    // Only the last four route 1 packets are compared, so the login conversation before them does
    // not matter.
    EXPECT_EQ(std::vector<std::uint16_t>(tail.end() - 4, tail.end()),
              (std::vector<std::uint16_t>{PT_LOGOUT, PT_TALK_STATE, PT_TALK_STOP, PT_TALK_END}));
    EXPECT_EQ(Probe(m_view).audioState().load(), AudioState::Idle);
    EXPECT_FALSE(m_view->ButtonChecked(kBtnTalk));
}

TEST_F(ViewFixture, RecordRangeAndMalformedPackets) {
    StartRecorder();
    MakeView();
    LogIn();
    std::vector<std::uint8_t> range(32, 0);
    range[10] = 0xD8;
    // Bytes 10 and 11 read little-endian as 0xD8 | 0x07 << 8 = 216 + 1792 = 2008; the end date is
    // left all zero.
    range[11] = 0x07;  // begin year 2008, end year 0
    m_recorder.SendCommand(PT_RECORD_RANGE, range);
    ASSERT_TRUE(WaitStatus(u"INVALID DVR TIME"));
    EXPECT_EQ(Probe(m_view).dvrTime().begin.year, 2008);
    EXPECT_EQ(Probe(m_view).dvrTime().end.year, 0);

    // Short payloads are dropped without reading past them.
    m_recorder.SendCommand(PT_LOGIN, {1, 0, 0, 0, 0, 0, 0, 16});
    m_recorder.SendCommand(PT_RECORD_RANGE, {1, 2, 3});
    m_recorder.SendCommand(PT_VIDEO, {0, 0, 0, 0, 1});
    m_recorder.SendCommand(PT_TIME_ZONE, {1, 0, 0, 0});
    m_recorder.SendCommand(PT_TALK_STATE, {});
    m_recorder.SendCommand(0, {1, 2});
    m_recorder.SendCommand(500, std::vector<std::uint8_t>(100, 0xFF));
    m_recorder.SendStream(PT_CAMERA_TITLES, std::vector<std::uint8_t>(40, 'A'));
    PumpFor(200);
    // Each status still appears once and the login holds, so none of the short or unknown packets
    // above was acted on.
    EXPECT_EQ(CountStatus(u"LOGIN SUCCESS"), 1);
    EXPECT_EQ(CountStatus(u"INVALID DVR TIME"), 1);
    EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::LoggedIn);
}

TEST_F(ViewFixture, StreamSettingsSetRestartsTheStream) {
    StartRecorder();
    MakeView();
    LogIn();
    // The flag is forced to true first, so its drop to false can only come from the settings
    // packet.
    Probe(m_view).streamSynced() = true;
    m_recorder.SendCommand(PT_STREAM_SETTINGS_SET, {});
    ASSERT_TRUE(PumpUntil([&] { return !Probe(m_view).streamSynced(); }));
}

TEST_F(ViewFixture, VideoHeaderWithZeroRateKeepsTheLastGoodRate) {
    StartRecorder();
    MakeView();
    LogIn();
    std::vector<std::uint8_t> header(32, 0);
    header[29] = 25;
    m_recorder.SendCommand(PT_VIDEO, header);
    ASSERT_TRUE(PumpUntil([&] { return Probe(m_view).framesPerSecond() == 25u; }));
    // The interval follows from the rate: 1000 / 25 = 40 ms.
    EXPECT_EQ(Probe(m_view).frameIntervalMs(), 40u);
    header[29] = 0;
    m_recorder.SendCommand(PT_VIDEO, header);
    m_recorder.SendCommand(PT_SESSION, {0, 0, 0, 0});
    PumpFor(100);
    // A zero rate in the header is ignored, so both the rate and the interval it gives stay as
    // they were.
    EXPECT_EQ(Probe(m_view).framesPerSecond(), 25u);
    EXPECT_EQ(Probe(m_view).frameIntervalMs(), 40u);
}

TEST_F(ViewFixture, HeldPtzButtonSendsOneCommandPerStreamBlock) {
    StartRecorder();
    MakeView();
    LogIn();
    m_view->StepPtzChannel(3);
    // Key payload bytes 4 and 5 below hold these pairs: (1, 2) for the first key and (3, 3) for
    // the second.
    m_view->EnterLeavePtzMode();  // (1, 2) then (3, 3)
    ASSERT_TRUE(WaitPacket(PT_REMOTE_KEY, 2));

    // Holding the button sends one PT_PTZ on the next stream block; the second block, with no new
    // press or repeat, adds none.
    m_view->HoldPtz(20044);
    m_recorder.SendStream(PT_VIDEO, {0});
    m_recorder.SendStream(PT_VIDEO, {0});  // no new press or repeat: nothing more
    ASSERT_TRUE(WaitPacket(PT_PTZ, 1));
    m_view->ReleasePtz(20044);
    m_recorder.SendStream(PT_VIDEO, {0});
    ASSERT_TRUE(WaitPacket(PT_PTZ, 2));
    PumpFor(50);
    const auto ptz = Packets(PT_PTZ);
    ASSERT_EQ(ptz.size(), 2u);
    // The press and the release commands differ only in byte 4: 0 for the press, 22 for the
    // release.
    EXPECT_EQ(ptz[0].payload,
              (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(ptz[1].payload,
              (std::vector<std::uint8_t>{2, 0, 0, 0, 22, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0}));
    const auto keys = Packets(PT_REMOTE_KEY);
    EXPECT_EQ(keys[0].payload[4], 1);
    EXPECT_EQ(keys[0].payload[5], 2);
    EXPECT_EQ(keys[1].payload[4], 3);
    EXPECT_EQ(keys[1].payload[5], 3);
}
