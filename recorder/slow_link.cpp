/*
 * Counts, per client, the stream time queued but not yet taken, and chooses per picture whether to
 * send or drop. Queued and PictureQueued grow the queue, Written counts bytes given to the socket,
 * and QueuedMs retires the pictures the client has received.
 */
#include "recorder/slow_link.h"

#include <algorithm>

namespace recorder {

void StreamBacklog::Queued(std::size_t bytes) {
    m_queued += bytes;
}

void StreamBacklog::PictureQueued(std::uint32_t timeStampMs) {
    m_pictures.emplace_back(m_queued, timeStampMs);
}

void StreamBacklog::Written(std::size_t bytes) {
    m_written += bytes;
}

std::uint32_t StreamBacklog::QueuedMs(std::uint32_t timeStampMs, std::size_t inSocket) {
    // Bytes the client has taken: written minus those still in the socket, never below zero.
    const std::uint64_t received = m_written - std::min<std::uint64_t>(inSocket, m_written);
    // Example: pictures ending at bytes 1000 (stamp 0) and 3000 (stamp 40), 3000 written, 1500 in
    // the socket: only the first retires, and QueuedMs(80) is 40.
    while (!m_pictures.empty() && m_pictures.front().first <= received) {
        const std::uint32_t stamp = m_pictures.front().second;
        if (timeStampMs >= stamp) {
            m_worstLateMs = std::max(m_worstLateMs, timeStampMs - stamp);
        }
        m_pictures.pop_front();
    }
    if (m_pictures.empty()) {
        return 0;
    }
    // Stamps only go forward; one from before the oldest (a clock set back)
    // counts as nothing queued rather than as a wrapped-around age.
    const std::uint32_t oldest = m_pictures.front().second;
    return timeStampMs >= oldest ? timeStampMs - oldest : 0;
}

PictureChoice ChoosePicture(bool dropping, bool key, std::uint32_t queuedMs,
                            std::uint32_t limitMs) {
    // Over the limit: drop and start dropping, not yet asking for a key frame.
    if (queuedMs > limitMs) {
        return {false, true, false};
    }
    if (dropping && (!key || queuedMs > 0)) {
        return {false, true, queuedMs == 0};
    }
    return {true, false, false};
}

}  // namespace recorder
