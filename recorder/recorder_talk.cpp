#include "recorder/recorder.h"

#include <cstdio>

#include "outside/qremotesocket/wire_format.h"
#include "recorder/recorder_client.h"

// Sound both ways: the live and playback sound of the stream source to the
// clients, and talk, a client's microphone sound, opened and ended by either
// side.

namespace recorder {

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

void Recorder::HandleTalkLocked(Client& c, std::uint16_t type) {
    if (type == PT_TALK_REQUEST) {
        QueueLocked(c, wire::kRouteCommand, PT_TALK_REPLY, EncodeU32(m_config.talkAnswer));
    } else if (m_talkStarted) {
        QueueLocked(c, wire::kRouteCommand, PT_TALK_STATE, EncodeU32(1));
    }
}

void Recorder::ReceiveTalkLocked(const std::vector<std::uint8_t>& payload) {
    // Microphone sound, kept as it came.
    m_talkBytes += payload.size();
    if (m_talkRecord != nullptr) {
        std::fwrite(payload.data(), 1, payload.size(), m_talkRecord);
        std::fflush(m_talkRecord);
    }
}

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
