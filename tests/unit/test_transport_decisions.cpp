// The transport's plain parts: which reason a failed connection attempt
// reports, and the queue of frames waiting to be written.

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "outside/qremotesocket/connect_failure.h"
#include "outside/qremotesocket/send_queue.h"
#include "outside/qremotesocket/wire_format.h"

TEST(ConnectFailure, FromTheSystemsErrors) {
    struct Case {
        const char* what;
        bool resolving;
        int code;
        QRS_ConnectFailure want;
    } cases[] = {
        {"unknown name", true, EAI_NONAME, QRS_CONNECT_HOST_NOT_FOUND},
        {"name without address", true, EAI_NODATA, QRS_CONNECT_HOST_NOT_FOUND},
        {"no name server answered", true, EAI_AGAIN, QRS_CONNECT_HOST_NOT_FOUND},
        {"name server failed", true, EAI_FAIL, QRS_CONNECT_HOST_NOT_FOUND},
        {"resolver out of memory", true, EAI_MEMORY, QRS_CONNECT_OTHER},
        {"resolver system error", true, EAI_SYSTEM, QRS_CONNECT_OTHER},
        {"refused", false, ECONNREFUSED, QRS_CONNECT_REFUSED},
        {"handshake timed out", false, ETIMEDOUT, QRS_CONNECT_TIMED_OUT},
        {"no route to host", false, EHOSTUNREACH, QRS_CONNECT_TIMED_OUT},
        {"network unreachable", false, ENETUNREACH, QRS_CONNECT_TIMED_OUT},
        {"network down", false, ENETDOWN, QRS_CONNECT_TIMED_OUT},
        {"address family not here", false, EAFNOSUPPORT, QRS_CONNECT_OTHER},
        {"no local address", false, EADDRNOTAVAIL, QRS_CONNECT_OTHER},
        {"reset during handshake", false, ECONNRESET, QRS_CONNECT_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.resolving ? qrs::FailureFromResolve(c.code) : qrs::FailureFromConnect(c.code),
                  c.want);
    }
}

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Drain(qrs::SendQueue& q, std::size_t n) {
    iovec spans[2];
    const int count = q.Queued(spans);
    Bytes out;
    for (int i = 0; i < count; ++i) {
        const auto* p = static_cast<const std::uint8_t*>(spans[i].iov_base);
        out.insert(out.end(), p, p + spans[i].iov_len);
    }
    out.resize(std::min(n, out.size()));
    return out;
}

Bytes FrameBytes(std::uint16_t type, const Bytes& payload) {
    Bytes f(wire::kHeaderSize);
    wire::EncodeHeader(f.data(), wire::Header{wire::kRouteCommand, type,
                                              static_cast<std::uint32_t>(payload.size())});
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

}  // namespace

// Frames go in whole or not at all, come out in order across the ring's end,
// and each is counted done when its last byte is consumed.
TEST(SendQueue, WholeFramesInOrderAcrossTheEnd) {
    qrs::SendQueue q(100);
    const Bytes a(30, 0xAA);  // 46 bytes with the header
    const Bytes b(40, 0xBB);  // 56
    const Bytes c(78, 0xCC);  // 94
    ASSERT_TRUE(q.Push(wire::Header{wire::kRouteCommand, 1, 30}, a.data()));
    EXPECT_FALSE(q.Push(wire::Header{wire::kRouteCommand, 2, 40}, b.data()));  // 102 > 100
    EXPECT_EQ(q.Size(), 46u);

    EXPECT_EQ(q.Consume(40), 0);
    ASSERT_TRUE(q.Push(wire::Header{wire::kRouteCommand, 2, 40}, b.data()));  // wraps
    iovec spans[2];
    EXPECT_EQ(q.Queued(spans), 2);
    const Bytes fa = FrameBytes(1, a);
    Bytes want(fa.end() - 6, fa.end());
    const Bytes fb = FrameBytes(2, b);
    want.insert(want.end(), fb.begin(), fb.end());
    EXPECT_EQ(Drain(q, 1000), want);

    EXPECT_EQ(q.Consume(6), 1);                                               // the rest of a
    EXPECT_EQ(q.Consume(50), 0);                                              // most of b
    ASSERT_TRUE(q.Push(wire::Header{wire::kRouteCommand, 3, 78}, c.data()));  // exactly fills
    EXPECT_EQ(q.Size(), 100u);
    EXPECT_EQ(q.Consume(1000), 2);  // the end of b and all of c; no more than is queued
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_EQ(q.Queued(spans), 0);
}
