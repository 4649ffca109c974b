/*
 * Brings the recorder up and down. Start checks the streaming configuration when video is wanted,
 * then has StartListening open the socket, wake-up pipe and optional files, reset the shared state
 * and launch the service thread. It then builds the recordings and finally starts streaming,
 * undoing everything with Stop if that last step fails. Stop shuts streaming first, signals and
 * joins the service thread, then closes clients and files under m_mutex. It finally marks the
 * recorder idle, so Stop can run more than once, and the destructor relies on it.
 */
#include "recorder/recorder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "recorder/recorder_client.h"

// Starting and stopping: the listening socket, the service thread's wake-up
// pipe, the packet log and talk record, the recordings, and the streaming the
// configuration asks for.

namespace recorder {

namespace {

// Keeps the existing status flags and adds O_NONBLOCK; returns false if either fcntl fails.
bool SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

Recorder::Recorder() = default;

Recorder::~Recorder() {
    Stop();
}

// Returns false at the first step that fails, filling *error when error is non-null.
bool Recorder::Start(const RecorderConfig& config, std::string* error) {
    if (config.streamVideo) {
        if (std::string why = StreamSource::CheckConfig(config); !why.empty()) {
            if (error) {
                *error = why;
            }
            return false;
        }
    }
    // StartListening releases its own resources on failure, so no Stop is needed here.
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
        // A window of recordedDays whole days ending now; 30 days reaches 2,592,000 seconds back.
        // Widening to int64 before the multiply keeps the product in 64 bits.
        m_recordings = Recordings(now - std::int64_t{config.recordedDays} * 86400, now,
                                  config.channels, config.recordingSeed);
    }
    // Stop undoes the listening and joins the thread that is already running.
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
    // Checked under the lock, so two concurrent Starts cannot both pass.
    if (m_running) {
        return fail("the recorder is already running");
    }
    if (config.port < 0 || config.port > 65535) {
        return fail("port out of range: " + std::to_string(config.port));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose one; getsockname below reads back the real port.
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
        // The message, including strerror(errno), is built before close runs, since close could
        // change errno.
        std::string why = "cannot listen on " + config.listenAddress + ":" +
                          std::to_string(config.port) + ": " + std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    // After bind, this gives the port actually bound, which is needed when config.port was 0.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    int pipeFds[2];
    // Both ends are non-blocking and close-on-exec; this pipe is how the service thread is woken.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::string why = std::string("pipe: ") + std::strerror(errno);
        ::close(fd);
        return fail(why);
    }

    std::FILE* log = nullptr;
    if (!config.packetLogPath.empty()) {
        // The "e" mode flag opens the file close-on-exec in glibc, like the socket and the pipe.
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
            // Each failure path closes everything opened before it, so nothing leaks when a later
            // open fails.
            if (log != nullptr) {
                std::fclose(log);
            }
            return fail(why);
        }
    }

    // All state is set, with the lock still held, before the service thread is created.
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

// StopStreaming runs before the running check, so it is called even when the recorder is not
// running.
void Recorder::Stop() {
    StopStreaming();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            return;
        }
        // m_stopping is set under the lock, while the wake-up and the join happen without it held.
        m_stopping = true;
    }
    Wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clients are closed only after the service thread has exited.
    for (auto& entry : m_clients) {
        CloseLocked(*entry.second);
    }
    m_clients.clear();
    ::close(m_listenFd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    // Reset to -1 so these fields no longer name descriptors that have been closed.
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
    // Wakes anything waiting on m_changed so it can see that the recorder has stopped.
    m_changed.notify_all();
}

}  // namespace recorder
