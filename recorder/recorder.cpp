/*
 * Runs one service thread that polls a wake-up pipe, the listening socket and every client socket.
 * A single mutex guards the client map, the received-packet records and the configuration that
 * other threads read or change. Other threads queue bytes under that lock; QueueLocked tries to
 * send at once and writes to the wake pipe when bytes remain, so the next poll asks for POLLOUT
 * and takes up new deadlines. A client must send a valid init before anything else and log in
 * before most commands are answered. CloseLocked only marks a client closed; Run erases it at the
 * end of its round.
 */
#include "recorder/recorder.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "outside/qremotesocket/wire_format.h"
#include "recorder/recorder_client.h"

// The connection server: the service thread's poll loop, accepting, framing,
// each client's output queue, the login conversation and the routing of
// every other packet to the file of the feature that answers it (recorder.h).

namespace recorder {

namespace {

// At most this much is read per readiness; a larger burst keeps the socket readable and is taken
// on later poll rounds.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// The payload must have exactly the init size, start with the tag and carry the protocol version
// at byte offset 8.
bool IsValidInit(const std::vector<std::uint8_t>& payload) {
    return payload.size() == wire::kInitPayloadSize &&
           std::memcmp(payload.data(), wire::kInitTag, sizeof wire::kInitTag) == 0 &&
           wire::ReadU32(payload.data() + 8) == wire::kProtocolVersion;
}

}  // namespace

// Zero or negative seconds give no deadline, so a configured 0 turns the silence or drop timer
// off.
std::optional<Clock::time_point> DeadlineAfter(Clock::time_point from, double seconds) {
    if (seconds <= 0) {
        return std::nullopt;
    }
    return from +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int Recorder::Port() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port;
}

// Clients already closed but not yet erased by the service thread are not counted.
int Recorder::ClientCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& entry : m_clients) {
        n += entry.second->closed ? 0 : 1;
    }
    return n;
}

// m_changed is notified on accept, on every received frame and on close; the predicate is checked
// before waiting, so a count already reached returns true at once, and false means the time-out
// passed first.
bool Recorder::WaitForClientCount(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const auto& entry : m_clients) {
            n += entry.second->closed ? 0 : 1;
        }
        return n == count;
    });
}

// Returns how many clients took the packet; BroadcastLocked decides which clients are skipped.
int Recorder::SendCommand(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return BroadcastLocked(wire::kRouteCommand, type, payload);
}

int Recorder::SendStream(std::uint16_t type, const std::vector<std::uint8_t>& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return BroadcastLocked(wire::kRouteStream, type, data);
}

// Also cancels pending silence deadlines; a silenced client stays connected, but QueueLocked
// discards everything addressed to it from now on.
void Recorder::GoSilent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_clients) {
        entry.second->silent = true;
        entry.second->silentAt.reset();
    }
}

void Recorder::DropClients() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_clients) {
            CloseLocked(*entry.second);
        }
    }
    // The service thread forgets the closed clients on its next round.
    Wake();
}

// Oldest first; with keepReceived at 0 this stays empty while ReceivedCount still counts.
std::vector<ReceivedPacket> Recorder::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_received.begin(), m_received.end()};
}

std::size_t Recorder::ReceivedCount(std::uint16_t type, std::uint8_t route) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_receivedCounts.find({route, type});
    return it == m_receivedCounts.end() ? 0 : it->second;
}

// Counts are cumulative from the start and never reset, so count n means the nth packet of that
// route and type overall, not the nth since this call.
bool Recorder::WaitForPacket(std::uint16_t type, int timeoutMs, std::size_t count,
                             std::uint8_t route) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = m_receivedCounts.find({route, type});
        return it != m_receivedCounts.end() && it->second >= count;
    });
}

void Recorder::Wake() {
    std::uint8_t b = 1;
    // A full pipe already holds a wake-up; nothing is lost when this fails.
    [[maybe_unused]] ssize_t n = ::write(m_wakeWrite, &b, 1);
}

// Each round rebuilds the poll set under the lock: fds[0] is the wake pipe, fds[1] the listening
// socket and fds[i + 2] the client ids[i]. The time-out is the nearest silence, drop or due-answer
// deadline of any client, or -1 for none. poll runs without the lock so that other threads can
// queue meanwhile.
void Recorder::Run() {
    std::vector<pollfd> fds;
    std::vector<int> ids;  // client id of fds[i + 2]
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                return;
            }
            fds.clear();
            ids.clear();
            fds.push_back({m_wakeRead, POLLIN, 0});
            fds.push_back({m_listenFd, POLLIN, 0});
            const auto now = Clock::now();
            for (auto& [id, c] : m_clients) {
                short events = POLLIN;
                if (c->outPos < c->out.size()) {
                    events |= POLLOUT;
                }
                fds.push_back({c->fd, events, 0});
                ids.push_back(id);
                std::optional<Clock::time_point> answerAt;
                // Only the front entry is consulted here and at the end of the round, so due
                // answers are taken to be in time order.
                if (!c->dueAnswers.empty()) {
                    answerAt = c->dueAnswers.front().at;
                }
                for (const auto& at : {c->silentAt, c->dropAt, answerAt}) {
                    if (!at) {
                        continue;
                    }
                    // Rounded up: a deadline 0.3 ms away gives 1 ms rather than 0, so poll does
                    // not return just before the deadline and spin.
                    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*at - now).count();
                    ms = ms < 0 ? 0 : ms;
                    if (timeoutMs < 0 || ms < timeoutMs) {
                        timeoutMs = static_cast<int>(ms);
                    }
                }
            }
        }

        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        // EINTR just starts another round; any other poll failure ends the service thread.
        if (ready < 0 && errno != EINTR) {
            return;
        }

        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            return;
        }
        // Draining stops poll from returning at once on stale wake bytes; the loop ends only when
        // read returns 0 or fails, so the read end must not block.
        if (fds[0].revents != 0) {
            std::uint8_t drain[64];
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents != 0) {
            AcceptLocked();
        }
        // Clients are looked up again by id because the map may have changed while poll ran
        // unlocked; clients accepted in this round are not in ids and wait for the next.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto it = m_clients.find(ids[i]);
            const short revents = fds[i + 2].revents;
            if (it == m_clients.end() || it->second->closed || revents == 0) {
                continue;
            }
            Client& c = *it->second;
            // Hang-up and error go to ReadLocked too, where recv returns 0 or fails and the client
            // is closed.
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                ReadLocked(c);
            }
            if (!c.closed && (revents & POLLOUT)) {
                WriteLocked(c);
            }
        }
        const auto now = Clock::now();
        // Dropping is checked before silencing, and due answers are queued only for clients still
        // open; this loop is the only place entries leave the map.
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            Client& c = *it->second;
            if (!c.closed && c.dropAt && now >= *c.dropAt) {
                CloseLocked(c);
            }
            if (!c.closed && c.silentAt && now >= *c.silentAt) {
                c.silent = true;
                c.silentAt.reset();
            }
            // Answers due by now are queued in list order; QueueLocked discards them for a client
            // that has gone silent meanwhile.
            while (!c.closed && !c.dueAnswers.empty() && now >= c.dueAnswers.front().at) {
                QueueLocked(c, wire::kRouteCommand, c.dueAnswers.front().type,
                            c.dueAnswers.front().payload);
                c.dueAnswers.erase(c.dueAnswers.begin());
            }
            it = c.closed ? m_clients.erase(it) : std::next(it);
        }
    }
}

// Accepts until accept4 fails, since one readiness can stand for several pending connections. Once
// kMaxClients open clients exist, new connections are closed at once; closed entries not yet
// erased do not count.
void Recorder::AcceptLocked() {
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;  // EAGAIN, or a connection that died before we took it
        }
        int open = 0;
        for (const auto& entry : m_clients) {
            open += entry.second->closed ? 0 : 1;
        }
        if (open >= kMaxClients) {
            ::close(fd);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (m_config.socketSendBuffer > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_config.socketSendBuffer,
                         sizeof m_config.socketSendBuffer);
        }
        auto c = std::make_unique<Client>();
        c->id = m_nextClientId++;
        c->fd = fd;
        m_clients.emplace(c->id, std::move(c));
        m_changed.notify_all();
    }
}

void Recorder::ReadLocked(Client& c) {
    std::uint8_t chunk[kReadChunk];
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    // 0 is an orderly close by the peer; would-block and interruption leave the client open with
    // nothing read.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        CloseLocked(c);
        return;
    }
    if (n < 0) {
        return;
    }
    c.in.insert(c.in.end(), chunk, chunk + n);

    // Every complete frame in the buffer; the header is judged as soon as its
    // 16 bytes are in, so a bad or oversized frame is refused before its
    // payload is buffered.
    std::size_t pos = 0;
    while (!c.closed && c.in.size() - pos >= wire::kHeaderSize) {
        wire::Header h;
        if (!wire::DecodeHeader(c.in.data() + pos, &h) || h.length > kMaxPayload) {
            CloseLocked(c);
            return;
        }
        // An incomplete payload stays buffered from pos on until later reads complete it.
        if (c.in.size() - pos - wire::kHeaderSize < h.length) {
            break;
        }
        const auto* body = c.in.data() + pos + wire::kHeaderSize;
        std::vector<std::uint8_t> payload(body, body + h.length);
        pos += wire::kHeaderSize + h.length;
        // Handling may close the client, e.g. on a bad init; the closed check then ends the loop.
        HandleFrameLocked(c, h.route, h.type, std::move(payload));
    }
    if (!c.closed) {
        // Consumed frames are cut off once, after the loop; CloseLocked has already emptied a
        // closed client's buffer, so erasing pos bytes there would run past its end.
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
    }
}

// Sends until the queue is empty or the socket would block, telling backlog each byte count
// actually sent. The sent prefix is cut only once it exceeds half the buffer: e.g. 6000 of 10000
// bytes sent moves the remaining 4000 to the front, while 4000 sent leaves the buffer as it is.
void Recorder::WriteLocked(Client& c) {
    while (c.outPos < c.out.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                break;
            }
            CloseLocked(c);
            return;
        }
        c.outPos += static_cast<std::size_t>(n);
        c.backlog.Written(static_cast<std::size_t>(n));
    }
    if (c.outPos == c.out.size()) {
        c.out.clear();
        c.outPos = 0;
    } else if (c.outPos > c.out.size() / 2) {
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outPos));
        c.outPos = 0;
    }
}

// Every frame is logged and counted before any check, so Received and the counts include frames
// from clients that are then closed. The first frame must be a valid control-route init, answered
// with the hello. Stream audio from a logged-in client goes to the talk handler, frames on other
// routes stop there, and among the commands only login and logout are handled before a successful
// login.
void Recorder::HandleFrameLocked(Client& c, std::uint8_t route, std::uint16_t type,
                                 std::vector<std::uint8_t> payload) {
    if (m_log != nullptr) {
        std::string line = FormatPacketLogLine(c.id, route, type, payload.data(), payload.size());
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), m_log);
        std::fflush(m_log);
    }
    ++m_receivedCounts[{route, type}];
    if (m_config.keepReceived > 0) {
        // At the limit the oldest packet is dropped before the new one is added.
        if (m_received.size() >= m_config.keepReceived) {
            m_received.pop_front();
        }
        m_received.push_back(ReceivedPacket{c.id, route, type, payload});
    }
    m_changed.notify_all();

    if (!c.initDone) {
        if (route != wire::kRouteControl || type != wire::kControlInit || !IsValidInit(payload)) {
            CloseLocked(c);  // not one of our clients
            return;
        }
        c.initDone = true;
        QueueLocked(c, wire::kRouteCommand, PT_HELLO, EncodeU32(m_config.helloValue));
        return;
    }
    if (route == wire::kRouteStream && type == PT_AUDIO && c.loggedIn) {
        ReceiveTalkLocked(payload);
    }
    if (route != wire::kRouteCommand) {
        return;  // microphone audio and stray control frames: recorded only
    }

    switch (type) {
        case PT_LOGIN: {
            LoginReplyFields reply;
            // A forced result replaces the credential check, so any user name and password get it.
            if (m_config.forcedLoginResult) {
                reply.result = *m_config.forcedLoginResult;
            } else {
                const LoginCredentials cred = DecodeLoginRequest(payload.data(), payload.size());
                reply.result = kLoginBadCredentials;
                for (const auto& [user, password] : m_config.users) {
                    if (user == cred.user && password == cred.password) {
                        reply.result = kLoginOk;
                        break;
                    }
                }
            }
            reply.kind = m_config.kind;
            reply.videoSystem = m_config.videoSystem;
            reply.features = m_config.features;
            reply.channels = m_config.channels;
            reply.sessionId = m_config.sessionId;
            reply.rights = m_config.rights;
            // The silence and drop timers start from a successful login; a failed login leaves the
            // connection open for another try.
            c.loggedIn = reply.result == kLoginOk;
            if (c.loggedIn) {
                const auto now = Clock::now();
                c.silentAt = DeadlineAfter(now, m_config.silentAfterSeconds);
                c.dropAt = DeadlineAfter(now, m_config.dropAfterSeconds);
            }
            QueueLocked(c, wire::kRouteCommand, PT_LOGIN, EncodeLoginReply(reply));
            // The login reply is queued before BeginVideoLocked runs; video starts here only when
            // streaming is already on.
            if (c.loggedIn && m_streaming) {
                BeginVideoLocked(c);
            }
            if (c.loggedIn && (c.silentAt || c.dropAt)) {
                Wake();  // the service thread takes the new deadline into its poll time-out
            }
            break;
        }
        case PT_SESSION:
            if (c.loggedIn) {
                QueueLocked(c, wire::kRouteCommand, PT_SESSION, EncodeSessionReply());
            }
            break;
        case PT_TIME_ZONE:
            if (c.loggedIn) {
                QueueLocked(c, wire::kRouteCommand, PT_TIME_ZONE,
                            EncodeTimeZone(m_config.timeZone));
            }
            break;
        // Logout keeps the connection and cancels both timers; a later login starts them again.
        case PT_LOGOUT:
            c.loggedIn = false;
            c.silentAt.reset();
            c.dropAt.reset();
            break;
        case PT_TALK_REQUEST:
        case PT_TALK_REPLY:
            if (c.loggedIn) {
                HandleTalkLocked(c, type);
            }
            break;
        case PT_REMOTE_KEY:
        case PT_PTZ:
            if (c.loggedIn) {
                HandleKeyLocked(type, payload);
            }
            break;
        case PT_RECORD_RANGE:
        case PT_EVENT_SEARCH:
        case PT_PLAY_AT:
            if (c.loggedIn) {
                HandleRecordingsLocked(c, type, payload);
            }
            break;
        case PT_STREAM_SETTINGS:
        case PT_STREAM_SETTINGS_SET:
        case PT_AUDIO_SETTINGS:
            if (c.loggedIn) {
                HandleSettingsLocked(c, type, payload);
            }
            break;
        default:
            break;  // PT_TIME_ZONE_ACK and the rest: recorded only
    }
}

// Frames one packet onto the client's output queue. If the unsent bytes then exceed
// kMaxPendingOutput the client is closed.
void Recorder::QueueLocked(Client& c, std::uint8_t route, std::uint16_t type,
                           const std::vector<std::uint8_t>& payload) {
    if (c.closed || c.silent) {
        return;
    }
    std::uint8_t header[wire::kHeaderSize];
    wire::Header h;
    h.route = route;
    h.type = type;
    h.length = static_cast<std::uint32_t>(payload.size());
    wire::EncodeHeader(header, h);
    // Read before appending: when bytes were already pending, the service thread is already
    // polling for POLLOUT and sends the new ones after them, so only a queue that was idle is sent
    // at once here.
    const bool wasIdle = c.outPos == c.out.size();
    c.out.insert(c.out.end(), header, header + wire::kHeaderSize);
    c.out.insert(c.out.end(), payload.begin(), payload.end());
    c.backlog.Queued(wire::kHeaderSize + payload.size());
    if (c.out.size() - c.outPos > kMaxPendingOutput) {
        CloseLocked(c);  // the client does not read; do not buffer for ever
        return;
    }
    if (wasIdle) {
        WriteLocked(c);
        if (!c.closed && c.outPos < c.out.size()) {
            Wake();  // the rest goes when the socket can take it
        }
    }
}

// Skips closed, silent and not-logged-in clients; a client that QueueLocked closes for its backlog
// is not counted.
int Recorder::BroadcastLocked(std::uint8_t route, std::uint16_t type,
                              const std::vector<std::uint8_t>& payload) {
    int sent = 0;
    for (auto& entry : m_clients) {
        Client& c = *entry.second;
        if (c.closed || c.silent || !c.loggedIn) {
            continue;
        }
        QueueLocked(c, route, type, payload);
        sent += c.closed ? 0 : 1;
    }
    return sent;
}

// Repeated calls do nothing. Closes the socket and releases both buffers' memory but leaves the
// entry in m_clients, which Run erases. A notice with the client's picture totals goes out only if
// it was sent any pictures and a notice callback is set, and waiters on m_changed are woken so
// client counts update.
void Recorder::CloseLocked(Client& c) {
    if (c.closed) {
        return;
    }
    ::close(c.fd);
    c.fd = -1;
    c.closed = true;
    c.loggedIn = false;
    c.in.clear();
    c.in.shrink_to_fit();
    c.out.clear();
    c.out.shrink_to_fit();
    c.outPos = 0;
    if (c.framesSent > 0 && m_config.onNotice) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "client %d: gone after %llu pictures, %llu dropped, received at most "
                      "%u ms late",
                      c.id, static_cast<unsigned long long>(c.framesSent),
                      static_cast<unsigned long long>(c.dropped), c.backlog.WorstLateMs());
        m_config.onNotice(line);
    }
    m_changed.notify_all();
}

}  // namespace recorder
