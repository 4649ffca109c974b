// The transport against a raw TCP peer on 127.0.0.1: the rules of sending,
// concurrent senders, and a peer that does not take what is sent.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/integration/transport_fixture.h"

using namespace transport_test;

// --- sending ---------------------------------------------------------------------

TEST_F(TransportTest, SendRules) {
    EXPECT_EQ(NSMGAPI_SendPacketData(session, 85, nullptr, 0), 0);  // not connected
    EXPECT_EQ(NSMGAPI_SendInitPacketData(session), 0);
    Peer peer;
    ConnectTo(peer, 1000);
    const Bytes payload = Pattern(1000, 4);
    struct Case {
        const char* what;
        std::function<int()> send;
        int result;
        std::uint8_t route;
        std::uint16_t type;
        Bytes sent;
    } cases[] = {
        {"command", [&] { return NSMGAPI_SendPacketData(session, 80, payload.data(), 84); }, 1,
         wire::kRouteCommand, 80, Bytes(payload.begin(), payload.begin() + 84)},
        {"command without payload",
         [&] { return NSMGAPI_SendPacketData(session, 8, nullptr, 0); },
         1,
         wire::kRouteCommand,
         8,
         {}},
        {"stream at the cap",
         [&] { return NSMGAPI_SendTypeStreamData(session, 99, payload.data(), 1000); }, 1,
         wire::kRouteStream, 99, payload},
        {"null payload with a length",
         [&] { return NSMGAPI_SendPacketData(session, 80, nullptr, 84); },
         0,
         0,
         0,
         {}},
        {"stream over the cap",
         [&] { return NSMGAPI_SendTypeStreamData(session, 99, payload.data(), 1001); },
         0,
         0,
         0,
         {}},
        {"null session",
         [&] { return NSMGAPI_SendPacketData(nullptr, 8, nullptr, 0); },
         0,
         0,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.send(), c.result);
        if (c.result == 1) {
            Peer::Received f;
            ASSERT_TRUE(peer.ReadFrame(&f));
            EXPECT_EQ(f.header.route, c.route);
            EXPECT_EQ(f.header.type, c.type);
            EXPECT_EQ(f.payload, c.sent);
        }
    }
    // Refused sends put nothing on the wire: the next frame follows directly.
    ASSERT_EQ(NSMGAPI_SendPacketData(session, 84, nullptr, 0), 1);
    Peer::Received f;
    ASSERT_TRUE(peer.ReadFrame(&f));
    EXPECT_EQ(f.header.type, 84);
}

TEST_F(TransportTest, TwoThreadsSendingAtOnceNeverInterleave) {
    Peer peer;
    peer.ShrinkReceiveWindow(8 * 1024);
    ConnectTo(peer);
    constexpr int kPerThread = 1000;
    std::atomic<int> failures{0};
    std::vector<Peer::Received> got;
    // Sends only queue; the senders keep a few frames in flight, so that the
    // queue's megabyte is never what ends the test.
    std::atomic<int> sent{0};
    std::atomic<int> taken{0};
    auto WaitForRoom = [&] {
        while (sent.load() - taken.load() >= 4) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++sent;
    };
    std::thread reader([&] {
        for (int i = 0; i < 2 * kPerThread; ++i) {
            Peer::Received f;
            if (!peer.ReadFrame(&f, 10000)) {
                return;
            }
            got.push_back(std::move(f));
            ++taken;
            if (i % 100 == 0) {
                // Let the socket fill up now and then, so that writes are cut short.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
    // Frames large enough that the socket takes them in pieces: then only the
    // transport's own locking keeps each frame together.
    auto CommandSize = [](int i) {
        return std::size_t{84} + static_cast<std::size_t>(i % 5) * 30000;
    };
    auto StreamSize = [](int i) {
        return std::size_t{800} + static_cast<std::size_t>(i % 4) * 50000;
    };
    std::thread commands([&] {
        for (int i = 0; i < kPerThread; ++i) {
            Bytes p = Pattern(CommandSize(i), i);
            wire::WriteU32(p.data(), static_cast<std::uint32_t>(i));
            WaitForRoom();
            failures += NSMGAPI_SendPacketData(session, 80, p.data(),
                                               static_cast<std::uint32_t>(p.size())) == 1
                            ? 0
                            : 1;
        }
    });
    std::thread microphone([&] {
        for (int i = 0; i < kPerThread; ++i) {
            Bytes p = Pattern(StreamSize(i), 5000 + i);
            wire::WriteU32(p.data(), static_cast<std::uint32_t>(i));
            WaitForRoom();
            failures += NSMGAPI_SendTypeStreamData(session, 99, p.data(),
                                                   static_cast<std::uint32_t>(p.size())) == 1
                            ? 0
                            : 1;
        }
    });
    commands.join();
    microphone.join();
    reader.join();
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(got.size(), 2u * kPerThread);
    int nextCommand = 0;
    int nextStream = 0;
    for (const auto& f : got) {
        if (f.header.route == wire::kRouteCommand) {
            ASSERT_EQ(f.header.type, 80);
            Bytes want = Pattern(CommandSize(nextCommand), nextCommand);
            wire::WriteU32(want.data(), static_cast<std::uint32_t>(nextCommand));
            ASSERT_EQ(f.payload, want) << "command " << nextCommand;
            ++nextCommand;
        } else {
            ASSERT_EQ(f.header.route, wire::kRouteStream);
            ASSERT_EQ(f.header.type, 99);
            Bytes want = Pattern(StreamSize(nextStream), 5000 + nextStream);
            wire::WriteU32(want.data(), static_cast<std::uint32_t>(nextStream));
            ASSERT_EQ(f.payload, want) << "stream " << nextStream;
            ++nextStream;
        }
    }
    EXPECT_EQ(nextCommand, kPerThread);
    EXPECT_EQ(nextStream, kPerThread);
}

// A peer that accepts and then never reads. Sends only queue, so none of
// them waits; what ends the connection is the transport's own rule.
TEST_F(TransportTest, FrameThePeerDoesNotTakeInTimeEndsTheConnection) {
    Peer peer;
    peer.ShrinkReceiveWindow(4096);
    ConnectTo(peer);
    // More than the socket buffers on both sides hold while the peer's window
    // is shut, less than the send queue.
    const Bytes big = Pattern(900 * 1024, 6);
    ASSERT_EQ(NSMGAPI_SendTypeStreamData(session, 83, big.data(), 900 * 1024), 1);
    EXPECT_EQ(NSMGAPI_SendPacketData(session, 8, nullptr, 0), 1);  // queued behind it
    PumpFor(1000);
    EXPECT_EQ(window->Count(UM_NET_CLOSED), 0);  // still within the time-out
    ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CLOSED) == 1; }, 10000));
    PumpFor(50);
    EXPECT_EQ(window->Count(UM_NET_CLOSED), 1);
    EXPECT_EQ(NSMGAPI_SendPacketData(session, 8, nullptr, 0), 0);
    EXPECT_TRUE(peer.DrainUntilClose());
}

TEST_F(TransportTest, FullSendQueueEndsTheConnection) {
    Peer peer;
    peer.ShrinkReceiveWindow(4096);
    ConnectTo(peer);
    const Bytes chunk = Pattern(64 * 1024, 7);
    int queued = 0;
    while (NSMGAPI_SendTypeStreamData(session, 83, chunk.data(), 64 * 1024) == 1) {
        ASSERT_LT(++queued, 200) << "the queue never filled";
    }
    EXPECT_GE(queued, 15);  // the queue's megabyte, less what the sockets took
    // Well before the oldest frame's time-out would end it.
    ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CLOSED) == 1; }, 4000));
    EXPECT_EQ(NSMGAPI_SendPacketData(session, 8, nullptr, 0), 0);
}

TEST_F(TransportTest, FramesQueuedBeforeDisconnectStillGoOut) {
    Peer peer;
    ConnectTo(peer);
    ASSERT_EQ(NSMGAPI_SendPacketData(session, 80, Pattern(84, 8).data(), 84), 1);
    ASSERT_EQ(NSMGAPI_SendPacketData(session, 9, nullptr, 0), 1);  // a logout, say
    NSMGAPI_Disconnect(session);
    Peer::Received f;
    ASSERT_TRUE(peer.ReadFrame(&f));
    EXPECT_EQ(f.header.type, 80);
    ASSERT_TRUE(peer.ReadFrame(&f));
    EXPECT_EQ(f.header.type, 9);
    EXPECT_TRUE(peer.SeesClose());
    PumpFor(50);
    EXPECT_EQ(window->Count(UM_NET_CLOSED), 0);
}

TEST_F(TransportTest, DisconnectAndDestroyDoNotWaitOnAStuckPeer) {
    Peer peer;
    peer.ShrinkReceiveWindow(4096);
    ConnectTo(peer);
    const Bytes big = Pattern(900 * 1024, 9);
    ASSERT_EQ(NSMGAPI_SendTypeStreamData(session, 83, big.data(), 900 * 1024), 1);
    NSMGAPI_Disconnect(session);
    EXPECT_TRUE(peer.DrainUntilClose());  // what the socket could not take is dropped
    ConnectTo(peer);
    ASSERT_EQ(NSMGAPI_SendTypeStreamData(session, 83, big.data(), 900 * 1024), 1);
    NSMGAPI_Destroy(session);
    session = nullptr;
    EXPECT_TRUE(peer.DrainUntilClose());
}
