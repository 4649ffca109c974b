#include "recorder/recorder.h"

#include "recorder/recorder_client.h"

// What the recorder has recorded, and its answers to the search and
// playback packets (recordings.h).

namespace recorder {

void Recorder::HandleRecordingsLocked(Client& c, std::uint16_t type,
                                      const std::vector<std::uint8_t>& payload) {
    RecordingAnswer answer = m_recordings.Answer(type, payload);
    for (const AnswerFrame& f : answer.frames) {
        QueueLocked(c, f.route, f.type, f.payload);
    }
    if (answer.playFrom) {
        m_source.PlayFrom(*answer.playFrom);
    }
}

const Recordings& Recorder::Recorded() const {
    return m_recordings;
}

}  // namespace recorder
