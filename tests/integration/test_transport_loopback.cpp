// The transport against a raw TCP peer on 127.0.0.1: connecting, the init
// frame, the end of a connection, and the calls without a session. Receiving
// is in test_transport_receive.cpp, sending in test_transport_send.cpp.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>

#include "tests/integration/transport_fixture.h"

using namespace transport_test;

// --- connecting ----------------------------------------------------------------

TEST_F(TransportTest, ConnectsAndSendsTheExactInitFrame) {
    Peer peer;
    ConnectTo(peer);
    ASSERT_EQ(NSMGAPI_SendInitPacketData(session), 1);
    Bytes got;
    ASSERT_TRUE(peer.Read(32, &got));
    const Bytes expected = {
        0x51, 0x56, 0x01, 0x03, 0x00, 0x00, 0x01, 0x00,  // "QV", version 1, control, type 1
        0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // length 16
        'Q',  'V',  'E',  'L',  'N',  'O',  'R',  0x00,  // tag
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // protocol version 1, 0
    };
    EXPECT_EQ(got, expected);
}

TEST_F(TransportTest, ConnectByNameResolves) {
    Peer peer;
    const auto info = Info("localhost", peer.port());
    ASSERT_EQ(NSMGAPI_Connect(session, &info), 1);
    ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CONNECTED) == 1; }));
    // "localhost" may name ::1 first; the peer listens on IPv4 only, so the
    // transport must have tried the next address.
    EXPECT_EQ(window->Last(UM_NET_CONNECTED)->w, 1u);
}

TEST_F(TransportTest, ClosedPortFailsAndTheSessionCanTryAgain) {
    const int closed = testing_support::FreeLoopbackPort();
    const auto info = Info("127.0.0.1", closed);
    ASSERT_EQ(NSMGAPI_Connect(session, &info), 1);
    ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CONNECTED) == 1; }));
    EXPECT_EQ(window->Last(UM_NET_CONNECTED)->w, 0u);
    EXPECT_EQ(window->Last(UM_NET_CONNECTED)->l, QRS_CONNECT_REFUSED);
    EXPECT_EQ(NSMGAPI_SendPacketData(session, 85, nullptr, 0), 0);

    // A failed attempt leaves nothing open: no Disconnect is needed before the next.
    Peer peer;
    ConnectTo(peer);
    EXPECT_EQ(window->Last(UM_NET_CONNECTED)->l, 0);
    EXPECT_EQ(window->Count(UM_NET_CLOSED), 0);
}

TEST_F(TransportTest, NameThatDoesNotResolveFailsAsHostNotFound) {
    // An empty label is no DNS name: the resolver refuses it without asking
    // any server, so the test stays off the network.
    const auto info = Info("no-such-host..invalid", 80);
    ASSERT_EQ(NSMGAPI_Connect(session, &info), 1);
    ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CONNECTED) == 1; }));
    EXPECT_EQ(window->Last(UM_NET_CONNECTED)->w, 0u);
    EXPECT_EQ(window->Last(UM_NET_CONNECTED)->l, QRS_CONNECT_HOST_NOT_FOUND);
}

TEST_F(TransportTest, ConnectRefusesBadRecordsAndASecondAttempt) {
    struct Case {
        const char* what;
        std::function<void(_tagConnectSocketInfo&)> spoil;
    } cases[] = {
        {"empty host", [](auto& i) { i.host[0] = '\0'; }},
        {"host without NUL", [](auto& i) { std::memset(i.host, 'a', sizeof i.host); }},
        {"port 0", [](auto& i) { i.port = 0; }},
        {"port -1", [](auto& i) { i.port = -1; }},
        {"port 65536", [](auto& i) { i.port = 65536; }},
        {"buffer size 0", [](auto& i) { i.bufferSize = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto info = Info("127.0.0.1", 5000);
        c.spoil(info);
        EXPECT_EQ(NSMGAPI_Connect(session, &info), 0);
    }
    EXPECT_EQ(NSMGAPI_Connect(session, nullptr), 0);
    const auto good = Info("127.0.0.1", 5000);
    EXPECT_EQ(NSMGAPI_Connect(nullptr, &good), 0);
    PumpFor(50);
    EXPECT_TRUE(window->seen.empty());  // nothing was started, nothing is reported

    // While an attempt is open, nothing else starts.
    Peer peer;
    const auto first = Info("127.0.0.1", peer.port());
    EXPECT_EQ(NSMGAPI_Connect(session, &first), 1);
    const auto second = Info("127.0.0.1", peer.port());
    EXPECT_EQ(NSMGAPI_Connect(session, &second), 0);
    NSMGAPI_Disconnect(session);
    ConnectTo(peer);
    EXPECT_EQ(NSMGAPI_Connect(session, &second), 0);  // connected: still refused
}

TEST_F(TransportTest, AttemptThatNeverCompletesTimesOutOrIsCancelled) {
    // A listener with a full accept queue lets new handshakes hang.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int port = ntohs(a.sin_port);

    // A cancelled attempt reports nothing, and the session is free at once.
    auto info = Info("127.0.0.1", port, 1u << 20, 30);
    ASSERT_EQ(NSMGAPI_Connect(session, &info), 1);
    PumpFor(100);
    const bool hanging = window->Count(UM_NET_CONNECTED) == 0;
    NSMGAPI_Disconnect(session);
    Peer peer;
    ConnectTo(peer);
    EXPECT_EQ(window->Count(UM_NET_CONNECTED), 1);
    NSMGAPI_Disconnect(session);

    // With one second allowed, the attempt fails by itself.
    if (hanging) {
        info.waitLimit = 1;
        ASSERT_EQ(NSMGAPI_Connect(session, &info), 1);
        ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CONNECTED) == 2; }, 10000));
        EXPECT_EQ(window->Last(UM_NET_CONNECTED)->w, 0u);
        EXPECT_EQ(window->Last(UM_NET_CONNECTED)->l, QRS_CONNECT_TIMED_OUT);
    } else {
        ADD_FAILURE() << "this system completed the handshake; the time-out was not exercised";
    }
    for (int f : fillers) {
        ::close(f);
    }
    ::close(listener);
}

// --- the end of a connection ---------------------------------------------------------------

TEST_F(TransportTest, PeerClosingGivesExactlyOneClosed) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        Peer peer;
        ConnectTo(peer);
        ASSERT_TRUE(peer.Send(FrameBytes(wire::kRouteCommand, 85, {1, 0, 0, 0})));
        ASSERT_TRUE(PumpUntil([&] { return window->Last(UM_NET_PACKET) != nullptr; }));
        reset ? peer.ResetConnection() : peer.CloseConnection();
        ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CLOSED) == 1; }));
        PumpFor(100);
        EXPECT_EQ(window->Count(UM_NET_CLOSED), 1);
        EXPECT_EQ(NSMGAPI_SendPacketData(session, 84, nullptr, 0), 0);
        // What the client does on 1446; then the next round.
        NSMGAPI_Disconnect(session);
        window->seen.clear();
    }
}

TEST_F(TransportTest, FramesThatBreakTheRulesEndTheConnection) {
    constexpr std::uint32_t kCap = 4096;
    Bytes badMagic = FrameBytes(wire::kRouteCommand, 85, {});
    badMagic[0] = 'G';
    Bytes badRoute = FrameBytes(wire::kRouteCommand, 85, {});
    badRoute[3] = 7;
    Bytes oversized(wire::kHeaderSize);
    wire::EncodeHeader(oversized.data(), wire::Header{wire::kRouteStream, 83, kCap + 1});
    Bytes huge(wire::kHeaderSize);
    wire::EncodeHeader(huge.data(), wire::Header{wire::kRouteStream, 83, 0x7FFFFFFF});
    struct Case {
        const char* what;
        Bytes bad;
    } cases[] = {{"bad magic", badMagic},
                 {"bad route", badRoute},
                 {"one byte over the cap", oversized},
                 {"2 GiB announced", huge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        ConnectTo(peer, kCap);
        // A good frame first: it is still delivered, before the end.
        ASSERT_TRUE(peer.Send(Join({FrameBytes(wire::kRouteCommand, 85, {7, 0, 0, 0}), c.bad})));
        ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CLOSED) == 1; }));
        ASSERT_EQ(window->seen.size(), 3u);
        EXPECT_EQ(window->seen[1].msg, UM_NET_PACKET);
        EXPECT_EQ(window->seen[1].data, (Bytes{7, 0, 0, 0}));
        EXPECT_EQ(window->seen[2].msg, UM_NET_CLOSED);
        EXPECT_TRUE(peer.SeesClose());
        QRS_PoolStats st{};
        QRS_GetPoolStats(session, &st);
        EXPECT_LE(st.largestBuffer, kCap);  // nothing of the announced size was allocated
        EXPECT_LE(st.bytesHeld, 64u * kCap);
        PumpFor(50);
        EXPECT_EQ(window->Count(UM_NET_CLOSED), 1);
        NSMGAPI_Disconnect(session);
        window->seen.clear();
    }
}

TEST_F(TransportTest, DisconnectDropsWhatIsQueuedAndPostsNothing) {
    Peer peer;
    ConnectTo(peer);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(peer.Send(FrameBytes(wire::kRouteCommand, 85, Pattern(4, i))));
    }
    ASSERT_TRUE(peer.Send(FrameBytes(wire::kRouteControl, wire::kControlTalkOpen, {})));
    ASSERT_TRUE(WaitQuietly([&] { return InFlight(session) == 11; }));
    NSMGAPI_Disconnect(session);
    EXPECT_TRUE(peer.SeesClose(2000));  // the socket ends promptly
    PumpFor(100);
    ASSERT_EQ(window->seen.size(), 1u);  // only the 1445 handled before
    EXPECT_EQ(InFlight(session), 0u);    // dropped messages gave their buffers back
    EXPECT_EQ(NSMGAPI_SendPacketData(session, 85, nullptr, 0), 0);
}

TEST_F(TransportTest, ReconnectOnTheSameSession) {
    Peer peer;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        window->seen.clear();
        ConnectTo(peer);
        ASSERT_EQ(NSMGAPI_SendInitPacketData(session), 1);
        Peer::Received f;
        ASSERT_TRUE(peer.ReadFrame(&f));
        EXPECT_EQ(f.header.route, wire::kRouteControl);
        EXPECT_EQ(f.header.type, wire::kControlInit);
        ASSERT_TRUE(peer.Send(FrameBytes(wire::kRouteCommand, 85, Pattern(4, round))));
        ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_PACKET) == 1; }));
        EXPECT_EQ(window->Last(UM_NET_PACKET)->data, Pattern(4, round));
        // Something is still on its way when the client disconnects.
        ASSERT_TRUE(peer.Send(FrameBytes(wire::kRouteCommand, 1, Pattern(32, round))));
        ASSERT_TRUE(WaitQuietly([&] { return InFlight(session) == 1; }));
        NSMGAPI_Disconnect(session);
        EXPECT_TRUE(peer.SeesClose());
    }
    PumpFor(50);
    EXPECT_EQ(window->Count(UM_NET_PACKET), 1);  // the stale packet never arrived
    EXPECT_EQ(window->Count(UM_NET_CLOSED), 0);
}

TEST(TransportCalls, NullSessionAndLibraryCalls) {
    EXPECT_EQ(NSMGAPI_Initialize(), 1);
    EXPECT_EQ(NSMGAPI_SendInitPacketData(nullptr), 0);
    EXPECT_EQ(NSMGAPI_SendTypeStreamData(nullptr, 99, nullptr, 0), 0);
    NSMGAPI_Disconnect(nullptr);
    NSMGAPI_Destroy(nullptr);
    QRS_PoolStats st{};
    EXPECT_EQ(QRS_GetPoolStats(nullptr, &st), 0);
    NSMGAPI_Uninitialize();
    // A session for a window that does not exist posts into the void, harmlessly.
    const std::uint32_t lentBefore = QRS_BuffersInFlightAll();
    NSMG_SESSION s = NSMGAPI_Create(kNoWindow);
    ASSERT_NE(s, nullptr);
    const auto info = Info("127.0.0.1", testing_support::FreeLoopbackPort());
    EXPECT_EQ(NSMGAPI_Connect(s, &info), 1);
    EXPECT_TRUE(WaitQuietly([&] { return NSMGAPI_Connect(s, &info) == 1; }));
    NSMGAPI_Destroy(s);
    EXPECT_EQ(QRS_BuffersInFlightAll(), lentBefore);
}
