/*
 * Links the connection server to its stream source for live video. StartStreaming starts the
 * source, then sets m_streaming and begins video for clients already logged in. The screen setters
 * and fault injections pass straight to the source. The source calls Watching to learn whether
 * anyone takes video and hands its frames to Deliver. Under the server mutex, Deliver decides for
 * each client whether a frame is queued, skipped while that client waits for a key frame, or
 * dropped on a slow link, and returns true when a key frame is wanted. SendFlush and
 * BeginVideoLocked mark clients as needing a key frame and ask the source for one.
 */
#include "recorder/recorder.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdio>

#include "outside/qremotesocket/wire_format.h"
#include "recorder/recorder_client.h"

// Live video: streaming on and off, the screen the stream shows, flushes and
// injected faults, and which frame goes to which client (key frames, slow
// links).

namespace recorder {

namespace {

// Bytes the socket holds that the peer has not acknowledged yet.
std::size_t UnacknowledgedBytes(int fd) {
    // SIOCOUTQ gives the bytes in the send queue that the peer has not acknowledged. A failed call
    // or a non-positive count yields 0, so a socket that cannot be queried adds nothing to the
    // backlog.
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

// The mutex is released around m_source.Start because the source's thread calls Watching and
// Deliver, which take the same mutex.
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

// The source is stopped outside the mutex, since its thread takes that mutex in Watching and
// Deliver. Clients keep their connections and their needKey state.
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
        // Every client is marked, including those not logged in or closed. BeginVideoLocked sets
        // needKey again at login anyway.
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
    // With 0 channels no titles are sent, but the client still waits for a key frame.
    if (m_config.channels > 0) {
        QueueLocked(c, wire::kRouteStream, PT_CAMERA_TITLES,
                    EncodeCameraTitles(m_config.channels, m_config.cameraTitles));
    }
    c.needKey = true;
    // The forced key frame is the next frame for every client, not only this one.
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
    // Stream time still queued is worked out from the stamps this client has been sent and what
    // its socket has not had acknowledged.
    const std::uint32_t queuedMs = c.backlog.QueuedMs(f.timeStampMs, UnacknowledgedBytes(c.fd));
    const PictureChoice choice =
        ChoosePicture(c.dropping, f.key, queuedMs, m_config.videoBacklogMs);
    char line[160];
    line[0] = '\0';
    // A notice is produced only when dropping starts or stops, not for each picture. The "in all"
    // figure is m_videoFramesDropped, summed over every client.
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
    // Each refused picture counts both in the current run and in the client's total.
    c.droppedRun += choice.send ? 0 : 1;
    c.dropped += choice.send ? 0 : 1;
    // onNotice runs with the server mutex held. It must not call Recorder methods that lock it,
    // because std::mutex is not recursive.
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
            // A client that closes, goes silent or logs out gets none of the remaining frames in
            // this batch.
            if (c.closed || c.silent || !c.loggedIn) {
                break;
            }
            if (c.needKey && !f.key) {
                wantKey = true;  // a client that starts gets a key frame made for it
                ++m_videoFramesSkipped;
                continue;
            }
            // Frames marked ignoreBacklog, such as a burst, skip the slow-link check and go out
            // even past videoBacklogMs.
            if (!f.ignoreBacklog && !SlowLinkLetsThroughLocked(c, f, &wantKey)) {
                ++m_videoFramesSkipped;
                ++m_videoFramesDropped;
                continue;
            }
            // The command header is queued before its stream block, so the client sees each
            // PT_VIDEO header followed by its data.
            QueueLocked(c, wire::kRouteCommand, PT_VIDEO, f.header);
            QueueLocked(c, wire::kRouteStream, PT_VIDEO, f.block);
            // QueueLocked can close the client, for example when its output passes
            // kMaxPendingOutput. A closed client is left uncounted and gets no more frames.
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
