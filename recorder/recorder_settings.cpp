#include "recorder/recorder.h"

#include <utility>

#include "outside/qremotesocket/wire_format.h"
#include "recorder/recorder_client.h"

// The stream and audio settings clients read and write (settings.h).

namespace recorder {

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

}  // namespace recorder
