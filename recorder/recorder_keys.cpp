#include "recorder/recorder.h"

#include "outside/qremotesocket/wire_format.h"
#include "recorder/recorder_client.h"

// The remote keys and PTZ commands of a client: they change the screen from
// the next frame on (key_table.h).

namespace recorder {

void Recorder::HandleKeyLocked(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    if (type == PT_REMOTE_KEY) {
        if (payload.size() >= 6) {
            m_source.ApplyRemoteKey(payload[4], payload[5]);
        }
    } else if (payload.size() >= 8) {
        m_source.ShowPtzCommand(static_cast<int>(wire::ReadU32(payload.data())),
                                static_cast<int>(wire::ReadU32(payload.data() + 4)));
    }
}

}  // namespace recorder
