#include "outside/qremotesocket/session.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "outside/qremotesocket/connect_failure.h"
#include "outside/qremotesocket/qremotesocket.h"
#include "outside/qremotesocket/wire_format.h"

namespace qrs {

namespace {

using Clock = std::chrono::steady_clock;

// Socket reads land in this staging area; a payload still missing at least
// kDirectReadMin bytes is read straight into its receive buffer instead.
constexpr std::size_t kStagingSize = 64 * 1024;
constexpr std::size_t kDirectReadMin = 8 * 1024;
// A connect time-out beyond a day is a mistake in the record, not a wish.
constexpr int kMaxWaitSeconds = 24 * 60 * 60;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

}  // namespace

// --- Connection ----------------------------------------------------------------

Connection::~Connection() {
    ::close(fd);
}

void Connection::Shutdown() {
    ::shutdown(fd, SHUT_RDWR);
}

// --- Session: window-thread side --------------------------------------------------

Session* Session::Create(HWND window) {
    std::shared_ptr<ReceivePool> pool = ReceivePool::Create();
    if (!pool) {
        return nullptr;
    }
    try {
        std::unique_ptr<Session> s(new Session(window, std::move(pool)));
        s->m_thread = std::thread(&Session::Run, s.get());
        return s.release();
    } catch (...) {  // no memory or no thread: no session
        return nullptr;
    }
}

Session::Session(HWND window, std::shared_ptr<ReceivePool> pool)
    : m_window(window), m_pool(std::move(pool)), m_staging(kStagingSize) {}

Session::~Session() {
    Disconnect();
    m_stop.store(true);
    m_pool->Wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

int Session::Connect(const _tagConnectSocketInfo& info) {
    if (std::memchr(info.host, '\0', sizeof info.host) == nullptr || info.host[0] == '\0') {
        return 0;
    }
    if (info.port < 1 || info.port > 65535 || info.bufferSize == 0) {
        return 0;
    }
    ConnectRequest req;
    req.host = info.host;
    req.port = std::to_string(info.port);
    const int seconds =
        info.waitLimit > 0 ? std::min(info.waitLimit, kMaxWaitSeconds) : kDefaultWaitSeconds;
    req.waitMs = seconds * 1000;
    req.bufferSize = info.bufferSize;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (m_open) {
            return 0;
        }
        // Whatever is still queued from an earlier connection is stale now.
        req.generation = m_pool->Advance();
        m_open = true;
        m_pending = std::move(req);
    }
    m_pool->Wake();
    return 1;
}

void Session::Disconnect() {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_pool->Advance();
        m_open = false;
        m_pending.reset();
        conn = std::move(m_conn);
        m_sendCap = 0;
    }
    // The I/O thread sees the change when it wakes: it hands the socket what
    // is still queued (a logout, say) without waiting and closes it.
    conn.reset();
    m_pool->Wake();
}

int Session::SendFrame(std::uint8_t route, std::uint16_t type, const std::uint8_t* payload,
                       std::uint32_t length) {
    if (payload == nullptr && length > 0) {
        return 0;
    }
    std::shared_ptr<Connection> conn;
    std::uint32_t cap = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        conn = m_conn;
        cap = m_sendCap;
    }
    if (!conn || length > cap || wire::kHeaderSize + std::size_t{length} > kSendQueueBytes) {
        return 0;
    }
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(conn->sendLock);
        if (conn->overflowed) {
            return 0;
        }
        queued = conn->queue.Push(wire::Header{route, type, length}, payload);
        // A full queue means the peer has not taken a megabyte of our frames:
        // it is not reading. The I/O thread ends the connection (1446).
        conn->overflowed = !queued;
    }
    m_pool->Wake();
    return queued ? 1 : 0;
}

// --- Session: I/O thread ---------------------------------------------------------

bool Session::Current(std::uint64_t generation) const {
    return m_pool->Generation() == generation && !m_stop.load();
}

void Session::Run() {
    for (;;) {
        std::optional<ConnectRequest> req;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            if (m_stop.load()) {
                return;
            }
            req.swap(m_pending);
        }
        if (req) {
            RunConnection(*req);
            continue;
        }
        pollfd p{m_pool->WakeFd(), POLLIN, 0};
        ::poll(&p, 1, -1);
        m_pool->DrainWake();
    }
}

void Session::RunConnection(const ConnectRequest& req) {
    const std::uint64_t gen = req.generation;
    QRS_ConnectFailure why = QRS_CONNECT_OTHER;
    const int fd = OpenSocket(req, &why);
    std::shared_ptr<Connection> conn;
    if (fd >= 0) {
        try {
            conn = std::make_shared<Connection>(fd, kSendQueueBytes);
        } catch (const std::bad_alloc&) {
            ::close(fd);
        }
    }
    if (!conn) {
        if (EndConnection(gen)) {
            PostEvent(gen, UM_NET_CONNECTED, 0, why);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (!Current(gen)) {
            return;  // the client gave up meanwhile; the socket closes here
        }
        m_conn = conn;
        m_sendCap = req.bufferSize;
    }
    // The connection is published before 1445 goes out, so the client can send
    // its init frame as soon as it hears of it.
    if (!PostEvent(gen, UM_NET_CONNECTED, 1)) {
        return;
    }
    if (ReadLoop(*conn, gen, req.bufferSize) == ReadEnd::kEndedByClient) {
        // What the client queued before it let go (its logout) goes out as far
        // as the socket takes it now; the socket closes with the last holder.
        WriteQueued(*conn, nullptr);
    } else {
        conn->Shutdown();
        const bool current = EndConnection(gen);
        conn.reset();
        if (current) {
            PostEvent(gen, UM_NET_CLOSED, 0);
        }
    }
}

int Session::OpenSocket(const ConnectRequest& req, QRS_ConnectFailure* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (const int gai = ::getaddrinfo(req.host.c_str(), req.port.c_str(), &hints, &list);
        gai != 0) {
        *why = FailureFromResolve(gai);
        return -1;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(req.waitMs);
    int result = -1;
    bool giveUp = false;
    for (addrinfo* ai = list; ai != nullptr && result < 0 && !giveUp; ai = ai->ai_next) {
        if (!Current(req.generation)) {
            break;
        }
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                ai->ai_protocol);
        if (fd < 0) {
            *why = QRS_CONNECT_OTHER;
            continue;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketSendBytes, sizeof kSocketSendBytes);
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            result = fd;
            break;
        }
        if (errno != EINPROGRESS) {
            *why = FailureFromConnect(errno);
            ::close(fd);
            continue;
        }
        // Wait for the handshake, the deadline, or the client's change of mind.
        for (;;) {
            const int waitMs = MillisecondsLeft(deadline);
            if (waitMs == 0) {
                *why = QRS_CONNECT_TIMED_OUT;
                giveUp = true;
                break;
            }
            pollfd fds[2] = {{fd, POLLOUT, 0}, {m_pool->WakeFd(), POLLIN, 0}};
            if (::poll(fds, 2, waitMs) < 0 && errno != EINTR) {
                *why = QRS_CONNECT_OTHER;
                giveUp = true;
                break;
            }
            if (fds[1].revents != 0) {
                m_pool->DrainWake();
                if (!Current(req.generation)) {
                    giveUp = true;
                    break;
                }
            }
            if (fds[0].revents != 0) {
                int error = 0;
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
                    error = errno;
                }
                if (error == 0) {
                    result = fd;
                } else {
                    *why = FailureFromConnect(error);
                }
                break;
            }
        }
        if (result != fd) {
            ::close(fd);
        }
    }
    ::freeaddrinfo(list);
    if (result >= 0) {
        // Command packets are small and answered one by one; do not hold them back.
        const int one = 1;
        ::setsockopt(result, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return result;
}

Session::ReadEnd Session::ReadLoop(Connection& conn, std::uint64_t gen, std::uint32_t cap) {
    FrameReader reader(cap);
    ReceiveBuffer* filling = nullptr;  // lent to the frame being read
    std::size_t pos = 0;               // m_staging[pos, len) is not parsed yet
    std::size_t len = 0;
    ReadEnd end = ReadEnd::kLost;
    std::optional<Clock::time_point> writeDue;

    for (;;) {
        if (!Current(gen)) {
            end = ReadEnd::kEndedByClient;
            break;
        }
        const WriteState writing = WriteQueued(conn, &writeDue);
        if (writing == WriteState::kLost) {
            break;
        }
        // Parse what has arrived, as far as free buffers allow.
        bool starved = false;
        bool failed = false;
        for (;;) {
            if (reader.NeedsBuffer()) {
                filling = m_pool->Take(gen);
                if (filling == nullptr) {
                    starved = true;
                    break;
                }
                if (!m_pool->Reserve(filling, reader.payloadLength(), cap)) {
                    failed = true;
                    break;
                }
                if (reader.SetPayloadBuffer(filling->data()) == FrameReader::Result::kFrame) {
                    Deliver(filling, reader);
                    filling = nullptr;
                }
                continue;
            }
            if (pos == len) {
                break;
            }
            std::size_t used = 0;
            const FrameReader::Result r = reader.Feed(m_staging.data() + pos, len - pos, &used);
            pos += used;
            if (r == FrameReader::Result::kError) {
                failed = true;
                break;
            }
            if (r == FrameReader::Result::kFrame) {
                Deliver(filling, reader);
                filling = nullptr;
            }
        }
        if (failed) {
            break;
        }

        // Sleep until there is something to read, room to write, a buffer
        // came back, a frame was queued, the client changed its mind, or the
        // oldest queued frame's time is up. While starved the socket is not
        // read: its receive window fills up and TCP holds the recorder back.
        const short want = static_cast<short>((starved ? 0 : POLLIN) |
                                              (writing == WriteState::kPending ? POLLOUT : 0));
        pollfd fds[2] = {{m_pool->WakeFd(), POLLIN, 0}, {want != 0 ? conn.fd : -1, want, 0}};
        const int timeoutMs = writeDue ? MillisecondsLeft(*writeDue) : -1;
        if (::poll(fds, 2, timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            m_pool->DrainWake();
        }
        if (starved || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;  // writing happens at the top of the loop
        }

        ssize_t n = 0;
        if (reader.PayloadRemaining() >= kDirectReadMin) {
            n = ::recv(conn.fd, reader.PayloadCursor(), reader.PayloadRemaining(), 0);
            if (n > 0 &&
                reader.CommitPayload(static_cast<std::size_t>(n)) == FrameReader::Result::kFrame) {
                Deliver(filling, reader);
                filling = nullptr;
            }
        } else {
            n = ::recv(conn.fd, m_staging.data(), m_staging.size(), 0);
            if (n > 0) {
                pos = 0;
                len = static_cast<std::size_t>(n);
            }
        }
        if (n > 0) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        break;  // closed by the recorder, reset, or a read error
    }
    if (filling != nullptr) {
        filling->Finished();  // a frame cut short: its buffer goes back unposted
    }
    return end;
}

Session::WriteState Session::WriteQueued(Connection& conn, std::optional<Clock::time_point>* due) {
    iovec spans[2];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(conn.sendLock);
        if (conn.overflowed) {
            return WriteState::kLost;
        }
        count = conn.queue.Queued(spans);
    }
    if (count == 0) {
        if (due != nullptr) {
            due->reset();
        }
        return WriteState::kIdle;
    }
    // Senders only add behind the queued bytes, so these stay put unlocked.
    msghdr msg{};
    msg.msg_iov = spans;
    msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(count);
    const ssize_t n = ::sendmsg(conn.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return WriteState::kLost;
    }
    const Clock::time_point now = Clock::now();
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(conn.sendLock);
        const int framesDone = n > 0 ? conn.queue.Consume(static_cast<std::size_t>(n)) : 0;
        empty = conn.queue.Size() == 0;
        if (due != nullptr && framesDone > 0) {
            due->reset();  // the next frame's time starts now
        }
    }
    if (due == nullptr) {
        return empty ? WriteState::kIdle : WriteState::kPending;
    }
    if (empty) {
        due->reset();
        return WriteState::kIdle;
    }
    if (!*due) {
        *due = now + std::chrono::milliseconds(kSendWaitMs);
    } else if (now >= **due) {
        return WriteState::kLost;  // the peer has not taken a frame in time: it is not reading
    }
    return WriteState::kPending;
}

void Session::Deliver(ReceiveBuffer* b, const FrameReader& reader) {
    std::memcpy(b->header, reader.RawHeader(), wire::kHeaderSize);
    const wire::Header& h = reader.header();
    std::uint8_t* payload = b->data();
    switch (h.route) {
        case wire::kRouteCommand:
            PostMessage(m_window, UM_NET_PACKET, reinterpret_cast<WPARAM>(b->header),
                        reinterpret_cast<LPARAM>(payload), b);
            return;
        case wire::kRouteStream: {
            std::memset(b->descriptor, 0, sizeof b->descriptor);
            const std::uint32_t length = h.length;
            std::memcpy(b->descriptor + kStreamDescDataOffset, &payload, sizeof payload);
            std::memcpy(b->descriptor + kStreamDescLengthOffset, &length, sizeof length);
            PostMessage(m_window, UM_NET_STREAM, reinterpret_cast<WPARAM>(b->header),
                        reinterpret_cast<LPARAM>(b->descriptor), b);
            return;
        }
        case wire::kRouteControl:
            if (h.type == wire::kControlTalkOpen) {
                PostMessage(m_window, UM_NET_TALK_OPEN, 0, 0, b);
                return;
            }
            if (h.type == wire::kControlTalkClose) {
                PostMessage(m_window, UM_NET_TALK_CLOSE, 0, 0, b);
                return;
            }
            break;  // other control codes mean nothing to the client
        default:
            break;
    }
    b->Finished();
}

bool Session::PostEvent(std::uint64_t generation, UINT msg, WPARAM wParam, LPARAM lParam) {
    for (;;) {
        if (!Current(generation)) {
            return false;
        }
        ReceiveBuffer* b = m_pool->Take(generation);
        if (b != nullptr) {
            PostMessage(m_window, msg, wParam, lParam, b);
            return true;
        }
        pollfd p{m_pool->WakeFd(), POLLIN, 0};
        ::poll(&p, 1, -1);
        m_pool->DrainWake();
    }
}

bool Session::EndConnection(std::uint64_t generation) {
    std::shared_ptr<Connection> old;
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!Current(generation)) {
        return false;
    }
    m_open = false;
    old = std::move(m_conn);
    m_sendCap = 0;
    return true;
}

}  // namespace qrs
