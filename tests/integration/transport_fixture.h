#pragma once
// The fixture of the transport tests against a raw TCP peer on 127.0.0.1: the
// peer, a window that records what the transport posts to it, and a session
// made for that window.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "outside/qremotesocket/qremotesocket.h"
#include "outside/qremotesocket/transport_stats.h"
#include "outside/qremotesocket/wire_format.h"
#include "platform/window.h"
#include "protocol/client_messages.h"
#include "tests/integration/raw_client.h"
#include "tests/test_support.h"

namespace transport_test {

using raw_client::Bytes;
using raw_client::FrameBytes;
using testing_support::PumpFor;
using testing_support::PumpUntil;

inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 8));
    }
    return b;
}

inline Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Waits without running the event loop, so posted messages stay queued.
inline bool WaitQuietly(const std::function<bool()>& pred, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The recorder's end of the line: a listening socket on 127.0.0.1 and the one
// connection it accepted last.
class Peer {
public:
    Peer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Peer() {
        CloseConnection();
        ::close(m_listen);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return m_port; }

    // A small receive window for connections accepted from now on: the other
    // side's writes then go through in pieces.
    void ShrinkReceiveWindow(int bytes) {
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }

    bool Accept(int timeoutMs = 5000) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) {
            return false;
        }
        CloseConnection();
        m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return m_fd >= 0;
    }

    bool Send(const Bytes& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Exactly n bytes, or false on close, error or time-out.
    bool Read(std::size_t n, Bytes* out, int timeoutMs = 5000) {
        out->resize(n);
        std::size_t got = 0;
        while (got < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1) {
                return false;
            }
            const ssize_t r = ::recv(m_fd, out->data() + got, n - got, 0);
            if (r <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    struct Received {
        wire::Header header;
        Bytes payload;
    };
    bool ReadFrame(Received* f, int timeoutMs = 5000) {
        Bytes h;
        if (!Read(wire::kHeaderSize, &h, timeoutMs) || !wire::DecodeHeader(h.data(), &f->header)) {
            return false;
        }
        return Read(f->header.length, &f->payload, timeoutMs);
    }

    // True once the other side has closed (end of stream or reset).
    bool SeesClose(int timeoutMs = 5000) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) {
            return false;
        }
        char c;
        return ::recv(m_fd, &c, 1, 0) <= 0;
    }

    // Reads and drops whatever comes until the other side has closed.
    bool DrainUntilClose(int timeoutMs = 5000) {
        std::vector<char> sink(64 * 1024);
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1) {
                return false;
            }
            if (::recv(m_fd, sink.data(), sink.size(), 0) <= 0) {
                return true;
            }
        }
    }

    void CloseConnection() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    // Close with a reset instead of an orderly end.
    void ResetConnection() {
        linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        CloseConnection();
    }

private:
    int m_listen = -1;
    int m_fd = -1;
    int m_port = 0;
};

// What the window saw, copied while the message was being handled (the
// buffers are the transport's and valid only then).
struct Seen {
    UINT msg = 0;
    WPARAM w = 0;
    LPARAM l = 0;
    Bytes header;
    Bytes data;
    bool nullPayload = false;
};

class RecordingWindow : public MessageWindow {
public:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        Seen s{msg, w, l, {}, {}, false};
        if (msg == UM_NET_PACKET || msg == UM_NET_STREAM) {
            const auto* h = reinterpret_cast<const std::uint8_t*>(w);
            s.header.assign(h, h + kNetHeaderSize);
            const std::uint32_t length = wire::ReadU32(h + kNetHeaderLengthOffset);
            const std::uint8_t* data = nullptr;
            std::uint32_t dataLength = length;
            if (msg == UM_NET_PACKET) {
                data = reinterpret_cast<const std::uint8_t*>(l);
            } else {
                const auto* desc = reinterpret_cast<const std::uint8_t*>(l);
                std::memcpy(&data, desc + kStreamDescDataOffset, sizeof data);
                std::memcpy(&dataLength, desc + kStreamDescLengthOffset, sizeof dataLength);
                EXPECT_EQ(dataLength, length);
            }
            s.nullPayload = data == nullptr;
            if (data != nullptr) {
                s.data.assign(data, data + dataLength);
            }
        }
        seen.push_back(std::move(s));
        if (onMessage) {
            onMessage(seen.back());
        }
        return 0;
    }

    int Count(UINT msg) const {
        int n = 0;
        for (const Seen& s : seen) {
            n += s.msg == msg ? 1 : 0;
        }
        return n;
    }
    const Seen* Last(UINT msg) const {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
            if (it->msg == msg) {
                return &*it;
            }
        }
        return nullptr;
    }
    std::vector<Seen> Packets() const {
        std::vector<Seen> out;
        for (const Seen& s : seen) {
            if (s.msg == UM_NET_PACKET || s.msg == UM_NET_STREAM) {
                out.push_back(s);
            }
        }
        return out;
    }

    std::vector<Seen> seen;
    std::function<void(const Seen&)> onMessage;
};

inline _tagConnectSocketInfo Info(const char* host, int port, std::uint32_t bufferSize = 1u << 20,
                                  int waitLimit = 5) {
    _tagConnectSocketInfo info{};
    std::strncpy(info.host, host, sizeof info.host - 1);
    info.kind = 2;
    info.port = port;
    info.waitLimit = waitLimit;
    info.option = 1;
    info.bufferSize = bufferSize;
    return info;
}

inline std::uint32_t InFlight(NSMG_SESSION s) {
    QRS_PoolStats st{};
    QRS_GetPoolStats(s, &st);
    return st.buffersInFlight;
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_poolsBefore = QRS_PoolsAlive();
        window = std::make_unique<RecordingWindow>();
        session = NSMGAPI_Create(window->hwnd());
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override {
        if (session != nullptr) {
            NSMGAPI_Destroy(session);
        }
        // Whatever is still queued is dropped when the window goes; after that
        // every buffer is home and every pool gone.
        PumpFor(20);
        window.reset();
        EXPECT_TRUE(WaitQuietly([&] { return QRS_PoolsAlive() == m_poolsBefore; }));
    }

    // Connect to the peer and accept there; the 1445 of this connection is handled.
    void ConnectTo(Peer& peer, std::uint32_t bufferSize = 1u << 20) {
        const int before = window->Count(UM_NET_CONNECTED);
        const auto info = Info("127.0.0.1", peer.port(), bufferSize);
        ASSERT_EQ(NSMGAPI_Connect(session, &info), 1);
        ASSERT_TRUE(PumpUntil([&] { return window->Count(UM_NET_CONNECTED) > before; }));
        ASSERT_EQ(window->Last(UM_NET_CONNECTED)->w, 1u);
        ASSERT_TRUE(peer.Accept());
    }

    std::unique_ptr<RecordingWindow> window;
    NSMG_SESSION session = nullptr;

private:
    std::uint32_t m_poolsBefore = 0;
};

}  // namespace transport_test
