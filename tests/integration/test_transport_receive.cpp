// The transport against a raw TCP peer on 127.0.0.1: receiving every route,
// and the life of the receive buffers (stale messages, a window that goes
// away, a session destroyed with messages still queued).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/integration/transport_fixture.h"

using namespace transport_test;

// --- receiving ---------------------------------------------------------------------

TEST_F(TransportTest, EveryRouteArrivesWithItsHeaderAndData) {
    Peer peer;
    ConnectTo(peer);
    Bytes withReserved = FrameBytes(wire::kRouteCommand, 8, Pattern(32, 1));
    withReserved[4] = 0x5A;  // reserved bytes travel to the window as received
    withReserved[15] = 0xA5;
    const Bytes big = Pattern(300 * 1024, 2);
    // All ten frames leave in one write, so the transport has to find the frame borders itself;
    // control code 9 and the init frame post nothing, which leaves nine messages counting the
    // connected one.
    ASSERT_TRUE(peer.Send(Join({
        FrameBytes(wire::kRouteCommand, 85, {0x01, 0x00, 0x01, 0x00}),
        FrameBytes(wire::kRouteCommand, 87, {}),
        withReserved,
        FrameBytes(wire::kRouteStream, 83, Pattern(5000, 3)),
        FrameBytes(wire::kRouteControl, wire::kControlTalkOpen, {}),
        FrameBytes(wire::kRouteControl, 9, {1, 2, 3}),  // unknown control code: ignored
        FrameBytes(wire::kRouteControl, wire::kControlInit, Pattern(16, 0)),  // not for the client
        FrameBytes(wire::kRouteStream, 134, big),
        FrameBytes(wire::kRouteStream, 99, {}),
        FrameBytes(wire::kRouteControl, wire::kControlTalkClose, {}),
    })));
    // Talk close is the last frame sent, so once it is posted every earlier frame has been
    // handled.
    ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_TALK_CLOSE) == 1; }));

    std::vector<UINT> order;
    for (const Seen& s : window->seen) {
        order.push_back(s.msg);
    }
    EXPECT_EQ(order, (std::vector<UINT>{UM_NET_CONNECTED, UM_NET_PACKET, UM_NET_PACKET,
                                        UM_NET_PACKET, UM_NET_STREAM, UM_NET_TALK_OPEN,
                                        UM_NET_STREAM, UM_NET_STREAM, UM_NET_TALK_CLOSE}));
    // Commands and streams both appear here, in the order they were sent: three commands, then 83,
    // 134 and 99.
    const auto packets = window->Packets();
    ASSERT_EQ(packets.size(), 6u);
    struct Expect {
        std::uint16_t type;
        Bytes data;
    } expected[] = {
        {85, {0x01, 0x00, 0x01, 0x00}}, {87, {}},   {8, Pattern(32, 1)},
        {83, Pattern(5000, 3)},         {134, big}, {99, {}},
    };
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        // Type and length are read back from the 16-byte header copy the window received; the
        // length matches the payload size, 0 for types 87 and 99.
        EXPECT_EQ(wire::ReadU16(packets[i].header.data() + kNetHeaderTypeOffset), expected[i].type);
        EXPECT_EQ(wire::ReadU32(packets[i].header.data() + kNetHeaderLengthOffset),
                  expected[i].data.size());
        EXPECT_FALSE(packets[i].nullPayload);  // also for an empty payload
        EXPECT_EQ(packets[i].data, expected[i].data);
    }
    // The 0x5A and 0xA5 written into the reserved bytes at offsets 4 and 15 must come through
    // unchanged.
    EXPECT_EQ(packets[2].header, Bytes(withReserved.begin(), withReserved.begin() + 16));
    const Seen* open = window->Last(UM_NET_TALK_OPEN);
    // Talk open carries no parameters: both w and l are zero.
    EXPECT_EQ(open->w, 0u);
    EXPECT_EQ(open->l, 0);
    EXPECT_EQ(window->Count(UM_NET_CLOSED), 0);
}

TEST_F(TransportTest, FramesTrickledInOddPiecesArriveWhole) {
    Peer peer;
    ConnectTo(peer);
    std::vector<Bytes> frames;
    for (int i = 0; i < 20; ++i) {
        // Every third frame is a stream; payloads grow by five bytes a frame, so frame 0 has an
        // empty payload.
        frames.push_back(FrameBytes(i % 3 == 0 ? wire::kRouteStream : wire::kRouteCommand,
                                    static_cast<std::uint16_t>(100 + i), Pattern(i * 5, i)));
    }
    const Bytes all = Join(frames);
    std::thread sender([&] {
        std::size_t pos = 0;
        std::size_t piece = 1;
        while (pos < all.size()) {
            const std::size_t n = std::min(piece, all.size() - pos);
            peer.Send(Bytes(all.begin() + pos, all.begin() + pos + n));
            pos += n;
            // Piece sizes cycle 1, 2, …, 7, 1; with the 300 µs pause, headers and payloads are
            // split across many reads at shifting offsets.
            piece = piece % 7 + 1;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    const bool done = PumpUntil([&] { return window->Packets().size() == frames.size(); });
    // Joined before the assertion, because a still-joinable std::thread would call std::terminate
    // when the test returns early.
    sender.join();
    ASSERT_TRUE(done);
    const auto packets = window->Packets();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(wire::ReadU16(packets[i].header.data() + kNetHeaderTypeOffset), 100 + i);
        EXPECT_EQ(packets[i].data, Pattern(i * 5, i));
    }
}

TEST_F(TransportTest, SlowWindowHoldsTheReaderBackButLosesNothing) {
    Peer peer;
    ConnectTo(peer);
    constexpr int kFrames = 300;
    std::thread sender([&] {
        for (int i = 0; i < kFrames; ++i) {
            peer.Send(FrameBytes(wire::kRouteStream, 83, Pattern(2000 + i, i)));
        }
    });
    // Nobody handles messages: the pool runs dry and the reader stops there.
    ASSERT_TRUE(WaitQuietly([&] { return InFlight(session) == 64; }));
    // The pause gives the reader time to overshoot; the pool still holding 64 buffers, all lent,
    // shows it did not grow to keep reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QRS_PoolStats st{};
    QRS_GetPoolStats(session, &st);
    EXPECT_EQ(st.buffersInFlight, 64u);
    EXPECT_EQ(st.buffers, 64u);

    // Pumping hands buffers back, so the reader resumes and the remaining frames arrive in order.
    ASSERT_TRUE(PumpUntil([&] { return window->Packets().size() == kFrames; }));
    sender.join();
    const auto packets = window->Packets();
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(packets[i].data, Pattern(2000 + i, i)) << "frame " << i;
    }
    // Buffers grew to the largest frame, never past the cap.
    QRS_GetPoolStats(session, &st);
    EXPECT_LE(st.largestBuffer, 1u << 20);
    // The largest payload is 2000 + 299 = 2299 bytes, so at least one buffer grew that far.
    EXPECT_GE(st.largestBuffer, 2000u + kFrames - 1);
    EXPECT_TRUE(PumpUntil([&] { return InFlight(session) == 0; }));
}

// --- buffer lifetimes ----------------------------------------------------------------

TEST_F(TransportTest, WindowDestroyedWithMessagesQueuedGivesEveryBufferBack) {
    // The count spans all sessions, so only the change from this baseline belongs to this test.
    const std::uint32_t lentBefore = QRS_BuffersInFlightAll();
    Peer peer;
    ConnectTo(peer);
    std::thread sender([&] {
        for (int i = 0; i < 200; ++i) {
            peer.Send(FrameBytes(wire::kRouteStream, 83, Pattern(10000, i)));
        }
    });
    ASSERT_TRUE(WaitQuietly([&] { return InFlight(session) == 64; }));
    // Destroying the window drops the 64 queued messages, which must return their buffers.
    window.reset();  // drops the 64 queued messages
    // The reader goes on: with no window, each message is dropped as it is posted.
    sender.join();
    EXPECT_TRUE(WaitQuietly([&] { return QRS_BuffersInFlightAll() == lentBefore; }));
    EXPECT_EQ(InFlight(session), 0u);
    // The connection itself carries on.
    EXPECT_EQ(NSMGAPI_SendPacketData(session, 8, nullptr, 0), 1);
    // TearDown expects a window, so a fresh one replaces the destroyed one.
    window = std::make_unique<RecordingWindow>();  // for TearDown
}

TEST_F(TransportTest, PoolOutlivesADestroyedSessionUntilItsMessagesAreGone) {
    // Taken after the fixture created the session, so this count already includes its pool.
    const std::uint32_t poolsBefore = QRS_PoolsAlive();
    const std::uint32_t lentBefore = QRS_BuffersInFlightAll();
    Peer peer;
    ConnectTo(peer);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(peer.Send(FrameBytes(wire::kRouteStream, 83, Pattern(3000, i))));
    }
    ASSERT_TRUE(WaitQuietly([&] { return InFlight(session) == 5; }));
    NSMGAPI_Destroy(session);
    // Cleared so that TearDown does not destroy the session a second time.
    session = nullptr;
    EXPECT_TRUE(peer.SeesClose());
    // The pool is still counted because the five queued messages keep it alive.
    EXPECT_EQ(QRS_PoolsAlive(), poolsBefore);  // still held by the queued messages
    EXPECT_EQ(QRS_BuffersInFlightAll(), lentBefore + 5);
    PumpFor(50);
    // They belonged to a connection that ended: dropped, and the pool is freed.
    EXPECT_EQ(window->Packets().size(), 0u);
    EXPECT_EQ(QRS_BuffersInFlightAll(), lentBefore);
    // Once the last message is dropped, the session's pool goes too, one fewer than at the start.
    EXPECT_EQ(QRS_PoolsAlive(), poolsBefore - 1);
}
