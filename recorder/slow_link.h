#pragma once
// How the recorder serves a client whose link is slower than the stream: it
// never lets more than about a second of pictures pile up for it, as a
// recorder's live stream does. Past that it drops pictures up to the next key
// frame, so that the client sees a jump instead of an ever longer delay.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace recorder {

// The stream time a client has been sent and has not yet received: the
// pictures between what its end of the line has taken and what the recorder
// has queued for it, in the recorder's own queue or in the socket.
class StreamBacklog {
public:
    // `bytes` more were queued for the client.
    void Queued(std::size_t bytes);
    // The bytes queued so far end a picture of this time stamp.
    void PictureQueued(std::uint32_t timeStampMs);
    // `bytes` of the queue went to the socket.
    void Written(std::size_t bytes);
    // From the oldest picture the client has not received to a picture of
    // `timeStampMs`; `inSocket` bytes that went to the socket are not yet
    // acknowledged by the client. 0 when it has received every picture.
    std::uint32_t QueuedMs(std::uint32_t timeStampMs, std::size_t inSocket);
    // The longest a picture seen received by QueuedMs had been on its way:
    // how late the client got it, in stream time.
    std::uint32_t WorstLateMs() const { return m_worstLateMs; }

private:
    std::uint32_t m_worstLateMs = 0;
    std::uint64_t m_queued = 0;
    std::uint64_t m_written = 0;
    std::deque<std::pair<std::uint64_t, std::uint32_t>> m_pictures;  // end in the queue, stamp
};

struct PictureChoice {
    bool send = true;
    bool dropping = false;  // the client's state for the next picture
    bool wantKey = false;   // drained while dropping: make the next picture a key frame
};

// A picture for a client that is (or is not yet) dropping: past `limitMs` of
// stream queued it drops pictures, and goes on dropping until it has received
// every picture sent and a key frame comes; once drained it asks for that key
// frame rather than wait out the stream's key frame interval. Resuming only
// on a drained link keeps the key frame, the largest picture, from queueing
// behind a second of others.
PictureChoice ChoosePicture(bool dropping, bool key, std::uint32_t queuedMs, std::uint32_t limitMs);

}  // namespace recorder
