#include "recorder/recorder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "outside/qremotesocket/wire_format.h"
#include "recorder/slow_link.h"

namespace recorder {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

bool SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::optional<Clock::time_point> DeadlineAfter(Clock::time_point from, double seconds) {
    if (seconds <= 0) {
        return std::nullopt;
    }
    return from +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Bytes the socket holds that the peer has not acknowledged yet.
std::size_t UnacknowledgedBytes(int fd) {
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool IsValidInit(const std::vector<std::uint8_t>& payload) {
    return payload.size() == wire::kInitPayloadSize &&
           std::memcmp(payload.data(), wire::kInitTag, sizeof wire::kInitTag) == 0 &&
           wire::ReadU32(payload.data() + 8) == wire::kProtocolVersion;
}

}  // namespace

struct Recorder::Client {
    int id = 0;
    int fd = -1;
    bool closed = false;
    bool initDone = false;
    bool loggedIn = false;
    bool silent = false;
    std::optional<Clock::time_point> silentAt;
    std::optional<Clock::time_point> dropAt;
    std::vector<std::uint8_t> in;   // received bytes not yet framed
    std::vector<std::uint8_t> out;  // framed bytes not yet sent, from outPos
    std::size_t outPos = 0;
    bool needKey = true;  // video: wait for a key frame before the next frame
    std::uint64_t framesSent = 0;
    // A slow link (slow_link.h): what is queued and not yet received, whether
    // pictures are being dropped, and how many were (in this run, in all).
    StreamBacklog backlog;
    bool dropping = false;
    std::uint64_t droppedRun = 0;
    std::uint64_t dropped = 0;
    // Settings answers held back until `at` (RecorderConfig::settingsAnswerDelaySeconds).
    struct DueAnswer {
        Clock::time_point at;
        std::uint16_t type = 0;
        std::vector<std::uint8_t> payload;
    };
    std::vector<DueAnswer> dueAnswers;
};

Recorder::Recorder() = default;

Recorder::~Recorder() {
    Stop();
}

bool Recorder::Start(const RecorderConfig& config, std::string* error) {
    if (config.streamVideo) {
        if (std::string why = StreamSource::CheckConfig(config); !why.empty()) {
            if (error) {
                *error = why;
            }
            return false;
        }
    }
    if (!StartListening(config, error)) {
        return false;
    }
    {
        // The recordings end at the clock's second of starting.
        const std::int64_t now = std::chrono::floor<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count() +
                                 config.clockOffsetSeconds;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recordings = Recordings(now - std::int64_t{config.recordedDays} * 86400, now,
                                  config.channels, config.recordingSeed);
    }
    if (config.streamVideo && !StartStreaming(error)) {
        Stop();
        return false;
    }
    return true;
}

bool Recorder::StartListening(const RecorderConfig& config, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) {
        return fail("the recorder is already running");
    }
    if (config.port < 0 || config.port > 65535) {
        return fail("port out of range: " + std::to_string(config.port));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(config.port));
    if (::inet_pton(AF_INET, config.listenAddress.c_str(), &addr.sin_addr) != 1) {
        return fail("not an IPv4 address: " + config.listenAddress);
    }

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        !SetNonBlocking(fd)) {
        std::string why = "cannot listen on " + config.listenAddress + ":" +
                          std::to_string(config.port) + ": " + std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::string why = std::string("pipe: ") + std::strerror(errno);
        ::close(fd);
        return fail(why);
    }

    std::FILE* log = nullptr;
    if (!config.packetLogPath.empty()) {
        log = std::fopen(config.packetLogPath.c_str(), "we");
        if (log == nullptr) {
            std::string why =
                "cannot open packet log " + config.packetLogPath + ": " + std::strerror(errno);
            ::close(fd);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            return fail(why);
        }
    }

    std::FILE* talk = nullptr;
    if (!config.talkRecordPath.empty()) {
        talk = std::fopen(config.talkRecordPath.c_str(), "we");
        if (talk == nullptr) {
            std::string why =
                "cannot open talk record " + config.talkRecordPath + ": " + std::strerror(errno);
            ::close(fd);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            if (log != nullptr) {
                std::fclose(log);
            }
            return fail(why);
        }
    }

    m_config = config;
    m_listenFd = fd;
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_port = ntohs(addr.sin_port);
    m_log = log;
    m_talkRecord = talk;
    m_talkBytes = 0;
    m_talkStarted = false;
    m_nextClientId = 1;
    m_clients.clear();
    m_received.clear();
    m_receivedCounts.clear();
    m_stopping = false;
    m_source.Reset(config);
    m_settings = config.settings;
    m_videoFramesSent = 0;
    m_videoFramesSkipped = 0;
    m_videoFramesDropped = 0;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Recorder::Stop() {
    StopStreaming();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            return;
        }
        m_stopping = true;
    }
    Wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_clients) {
        CloseLocked(*entry.second);
    }
    m_clients.clear();
    ::close(m_listenFd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_listenFd = m_wakeRead = m_wakeWrite = -1;
    if (m_log != nullptr) {
        std::fclose(m_log);
        m_log = nullptr;
    }
    if (m_talkRecord != nullptr) {
        std::fclose(m_talkRecord);
        m_talkRecord = nullptr;
    }
    m_port = 0;
    m_running = false;
    m_stopping = false;
    m_changed.notify_all();
}

int Recorder::Port() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port;
}

int Recorder::ClientCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& entry : m_clients) {
        n += entry.second->closed ? 0 : 1;
    }
    return n;
}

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

int Recorder::SendCommand(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return BroadcastLocked(wire::kRouteCommand, type, payload);
}

int Recorder::SendStream(std::uint16_t type, const std::vector<std::uint8_t>& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return BroadcastLocked(wire::kRouteStream, type, data);
}

int Recorder::StartTalk() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_talkStarted = true;
    return BroadcastLocked(wire::kRouteControl, wire::kControlTalkOpen, {});
}

int Recorder::AskTalkEnd() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return BroadcastLocked(wire::kRouteCommand, PT_TALK_STATE, EncodeU32(2));
}

int Recorder::StopTalk() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_talkStarted = false;
    return BroadcastLocked(wire::kRouteCommand, PT_TALK_STOP, {});
}

std::uint64_t Recorder::TalkBytesReceived() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_talkBytes;
}

int Recorder::SendTalkOpen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return BroadcastLocked(wire::kRouteControl, wire::kControlTalkOpen, {});
}

int Recorder::SendTalkClose() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return BroadcastLocked(wire::kRouteControl, wire::kControlTalkClose, {});
}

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

std::vector<ReceivedPacket> Recorder::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_received.begin(), m_received.end()};
}

std::size_t Recorder::ReceivedCount(std::uint16_t type, std::uint8_t route) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_receivedCounts.find({route, type});
    return it == m_receivedCounts.end() ? 0 : it->second;
}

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
                if (!c->dueAnswers.empty()) {
                    answerAt = c->dueAnswers.front().at;
                }
                for (const auto& at : {c->silentAt, c->dropAt, answerAt}) {
                    if (!at) {
                        continue;
                    }
                    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*at - now).count();
                    ms = ms < 0 ? 0 : ms;
                    if (timeoutMs < 0 || ms < timeoutMs) {
                        timeoutMs = static_cast<int>(ms);
                    }
                }
            }
        }

        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            return;
        }

        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            return;
        }
        if (fds[0].revents != 0) {
            std::uint8_t drain[64];
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents != 0) {
            AcceptLocked();
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto it = m_clients.find(ids[i]);
            const short revents = fds[i + 2].revents;
            if (it == m_clients.end() || it->second->closed || revents == 0) {
                continue;
            }
            Client& c = *it->second;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                ReadLocked(c);
            }
            if (!c.closed && (revents & POLLOUT)) {
                WriteLocked(c);
            }
        }
        const auto now = Clock::now();
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            Client& c = *it->second;
            if (!c.closed && c.dropAt && now >= *c.dropAt) {
                CloseLocked(c);
            }
            if (!c.closed && c.silentAt && now >= *c.silentAt) {
                c.silent = true;
                c.silentAt.reset();
            }
            while (!c.closed && !c.dueAnswers.empty() && now >= c.dueAnswers.front().at) {
                QueueLocked(c, wire::kRouteCommand, c.dueAnswers.front().type,
                            c.dueAnswers.front().payload);
                c.dueAnswers.erase(c.dueAnswers.begin());
            }
            it = c.closed ? m_clients.erase(it) : std::next(it);
        }
    }
}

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
        if (c.in.size() - pos - wire::kHeaderSize < h.length) {
            break;
        }
        const auto* body = c.in.data() + pos + wire::kHeaderSize;
        std::vector<std::uint8_t> payload(body, body + h.length);
        pos += wire::kHeaderSize + h.length;
        HandleFrameLocked(c, h.route, h.type, std::move(payload));
    }
    if (!c.closed) {
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
    }
}

void Recorder::WriteLocked(Client& c) {
    while (c.outPos < c.out.size()) {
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
        // Microphone sound, kept as it came.
        m_talkBytes += payload.size();
        if (m_talkRecord != nullptr) {
            std::fwrite(payload.data(), 1, payload.size(), m_talkRecord);
            std::fflush(m_talkRecord);
        }
    }
    if (route != wire::kRouteCommand) {
        return;  // microphone audio and stray control frames: recorded only
    }

    switch (type) {
        case PT_LOGIN: {
            LoginReplyFields reply;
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
            c.loggedIn = reply.result == kLoginOk;
            if (c.loggedIn) {
                const auto now = Clock::now();
                c.silentAt = DeadlineAfter(now, m_config.silentAfterSeconds);
                c.dropAt = DeadlineAfter(now, m_config.dropAfterSeconds);
            }
            QueueLocked(c, wire::kRouteCommand, PT_LOGIN, EncodeLoginReply(reply));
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
        case PT_LOGOUT:
            c.loggedIn = false;
            c.silentAt.reset();
            c.dropAt.reset();
            break;
        case PT_TALK_REQUEST:
            if (c.loggedIn) {
                QueueLocked(c, wire::kRouteCommand, PT_TALK_REPLY, EncodeU32(m_config.talkAnswer));
            }
            break;
        case PT_TALK_REPLY:
            if (c.loggedIn && m_talkStarted) {
                QueueLocked(c, wire::kRouteCommand, PT_TALK_STATE, EncodeU32(1));
            }
            break;
        case PT_REMOTE_KEY:
            if (c.loggedIn && payload.size() >= 6) {
                m_source.ApplyRemoteKey(payload[4], payload[5]);
            }
            break;
        case PT_PTZ:
            if (c.loggedIn && payload.size() >= 8) {
                m_source.ShowPtzCommand(static_cast<int>(wire::ReadU32(payload.data())),
                                        static_cast<int>(wire::ReadU32(payload.data() + 4)));
            }
            break;
        case PT_RECORD_RANGE:
        case PT_EVENT_SEARCH:
        case PT_PLAY_AT:
            if (c.loggedIn) {
                RecordingAnswer answer = m_recordings.Answer(type, payload);
                for (const AnswerFrame& f : answer.frames) {
                    QueueLocked(c, f.route, f.type, f.payload);
                }
                if (answer.playFrom) {
                    m_source.PlayFrom(*answer.playFrom);
                }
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

// Reads are answered (late or never, as configured); writes change the
// settings at once. A stream write re-encodes the stream and flushes every
// client, as a recorder restarting its stream does.
void Recorder::HandleSettingsLocked(Client& c, std::uint16_t type,
                                    const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> answer;
    if (type == PT_STREAM_SETTINGS) {
        answer = EncodeStreamSettings(m_settings.stream);
    } else if (type == PT_STREAM_SETTINGS_SET) {
        const auto s = DecodeStreamSettings(payload.data(), payload.size());
        if (!s) {
            return;
        }
        m_settings.stream = *s;
        m_source.SetEncoding(FrameRateOf(s->frameRate, m_config.videoSystem),
                             QuantiserOf(s->quality));
        SendFlushLocked();
        return;
    } else {
        const auto request = DecodeAudioSettingsRequest(payload.data(), payload.size());
        if (!request) {
            return;
        }
        if (request->write) {
            m_settings.audio = request->settings;
            m_source.SetSoundChannel(m_settings.audio.channel);
            QueueLocked(c, wire::kRouteCommand, PT_AUDIO_SETTINGS,
                        EncodeAudioSettings(m_settings.audio, true));
            return;
        }
        answer = EncodeAudioSettings(m_settings.audio, false);
    }
    if (m_config.settingsNeverAnswer) {
        return;
    }
    if (m_config.settingsAnswerDelaySeconds <= 0) {
        QueueLocked(c, wire::kRouteCommand, type, answer);
        return;
    }
    const auto at = DeadlineAfter(Clock::now(), m_config.settingsAnswerDelaySeconds);
    c.dueAnswers.push_back({*at, type, std::move(answer)});
    Wake();  // the service thread takes the new deadline into its poll time-out
}

RecorderSettings Recorder::Settings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

const Recordings& Recorder::Recorded() const {
    return m_recordings;
}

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

// ---------------------------------------------------------------- live video

bool Recorder::StartStreaming(std::string* error) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            if (error) {
                *error = "the recorder is not running";
            }
            return false;
        }
        if (m_streaming) {
            return true;
        }
    }
    // Until m_streaming is set nobody is watching, so the source's first
    // frames wait for the titles queued below.
    if (!m_source.Start(this, error)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streaming = true;
    for (auto& entry : m_clients) {
        Client& c = *entry.second;
        if (!c.closed && c.loggedIn) {
            BeginVideoLocked(c);
        }
    }
    return true;
}

void Recorder::StopStreaming() {
    m_source.Stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streaming = false;
}

bool Recorder::Streaming() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streaming;
}

void Recorder::SetScreenMode(std::uint8_t mode) {
    m_source.SetScreenMode(mode);
}

void Recorder::SetDivision(std::uint8_t layout, std::uint8_t first) {
    m_source.SetDivision(layout, first);
}

void Recorder::SetPip(std::uint8_t mainChannel, std::uint8_t subChannel) {
    m_source.SetPip(mainChannel, subChannel);
}

void Recorder::SetPlaybackState(std::uint8_t state) {
    m_source.SetPlaybackState(state);
}

void Recorder::SetKeyLock(bool on) {
    m_source.SetKeyLock(on);
}

void Recorder::SetChannelEvents(int channel, std::uint32_t bits) {
    m_source.SetChannelEvents(channel, bits);
}

void Recorder::SetChannelOverlay(int channel, const std::string& text) {
    m_source.SetChannelOverlay(channel, text);
}

ScreenState Recorder::CurrentScreen() const {
    return m_source.CurrentScreen();
}

int Recorder::SendFlush() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SendFlushLocked();
}

int Recorder::SendFlushLocked() {
    const int sent = BroadcastLocked(wire::kRouteCommand, PT_STREAM_SETTINGS_SET, {});
    // A frame encoded before the flush must not reach a client after it.
    for (auto& entry : m_clients) {
        entry.second->needKey = true;
    }
    m_source.ForceKeyFrame();
    return sent;
}

void Recorder::InjectNoStartCode() {
    m_source.InjectNoStartCode();
}

void Recorder::InjectShortPayload() {
    m_source.InjectShortPayload();
}

void Recorder::InjectOversizedPicture() {
    m_source.InjectOversizedPicture();
}

void Recorder::InjectZeroFrameRate() {
    m_source.InjectZeroFrameRate();
}

void Recorder::InjectBurst(int count) {
    m_source.InjectBurst(count);
}

std::uint64_t Recorder::VideoFramesSent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videoFramesSent;
}

std::uint64_t Recorder::VideoFramesSkipped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videoFramesSkipped;
}

std::uint64_t Recorder::VideoFramesDropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videoFramesDropped;
}

std::uint64_t Recorder::VideoFramesSentTo(int clientId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find(clientId);
    return it == m_clients.end() || it->second->closed ? 0 : it->second->framesSent;
}

void Recorder::BeginVideoLocked(Client& c) {
    if (m_config.channels > 0) {
        QueueLocked(c, wire::kRouteStream, PT_CAMERA_TITLES,
                    EncodeCameraTitles(m_config.channels, m_config.cameraTitles));
    }
    c.needKey = true;
    m_source.ForceKeyFrame();  // so that it can start at once
}

bool Recorder::Watching() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_streaming) {
        return false;
    }
    for (const auto& entry : m_clients) {
        const Client& c = *entry.second;
        if (!c.closed && c.loggedIn && !c.silent) {
            return true;
        }
    }
    return false;
}

bool Recorder::SlowLinkLetsThroughLocked(Client& c, const VideoFrame& f, bool* wantKey) {
    const std::uint32_t queuedMs = c.backlog.QueuedMs(f.timeStampMs, UnacknowledgedBytes(c.fd));
    const PictureChoice choice =
        ChoosePicture(c.dropping, f.key, queuedMs, m_config.videoBacklogMs);
    char line[160];
    line[0] = '\0';
    if (choice.dropping && !c.dropping) {
        std::snprintf(line, sizeof line,
                      "client %d: %u ms of stream queued, dropping pictures up to a key frame",
                      c.id, queuedMs);
    } else if (!choice.dropping && c.dropping) {
        std::snprintf(line, sizeof line,
                      "client %d: back at a key frame after %llu pictures dropped (%llu in all)",
                      c.id, static_cast<unsigned long long>(c.droppedRun),
                      static_cast<unsigned long long>(m_videoFramesDropped));
        c.droppedRun = 0;
    }
    c.dropping = choice.dropping;
    *wantKey = *wantKey || choice.wantKey;
    c.droppedRun += choice.send ? 0 : 1;
    c.dropped += choice.send ? 0 : 1;
    if (line[0] != '\0' && m_config.onNotice) {
        m_config.onNotice(line);
    }
    return choice.send;
}

bool Recorder::Deliver(const std::vector<VideoFrame>& frames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool wantKey = false;
    for (auto& entry : m_clients) {
        Client& c = *entry.second;
        for (const VideoFrame& f : frames) {
            if (c.closed || c.silent || !c.loggedIn) {
                break;
            }
            if (c.needKey && !f.key) {
                wantKey = true;  // a client that starts gets a key frame made for it
                ++m_videoFramesSkipped;
                continue;
            }
            if (!f.ignoreBacklog && !SlowLinkLetsThroughLocked(c, f, &wantKey)) {
                ++m_videoFramesSkipped;
                ++m_videoFramesDropped;
                continue;
            }
            QueueLocked(c, wire::kRouteCommand, PT_VIDEO, f.header);
            QueueLocked(c, wire::kRouteStream, PT_VIDEO, f.block);
            if (c.closed) {
                break;
            }
            c.backlog.PictureQueued(f.timeStampMs);
            c.needKey = false;
            ++c.framesSent;
            ++m_videoFramesSent;
        }
    }
    return wantKey;
}

}  // namespace recorder

namespace recorder {

void Recorder::DeliverSound(const SoundChunk& chunk) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_settings.audio.sound) {
        return;  // live/play sound switched off in the audio settings
    }
    for (auto& entry : m_clients) {
        Client& c = *entry.second;
        // Sound goes where the video goes; a client whose pictures are being
        // dropped on a slow link gets none either.
        if (c.closed || c.silent || !c.loggedIn || c.dropping) {
            continue;
        }
        QueueLocked(c, wire::kRouteCommand, PT_AUDIO, chunk.header);
        QueueLocked(c, wire::kRouteStream, PT_AUDIO, chunk.data);
    }
}

}  // namespace recorder
