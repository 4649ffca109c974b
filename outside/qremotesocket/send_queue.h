#pragma once
// The frames a connection has yet to write: a ring of bytes with a fixed
// capacity, filled a whole frame at a time by the senders and emptied by the
// session's I/O thread as the socket takes the bytes.
//
// Not locked itself: the connection's send lock guards every call. The bytes
// that Queued() shows are not touched by Push() (it writes only into the free
// part of the ring), so the writer may hand them to the socket after letting
// the lock go, and Consume() them under the lock afterwards.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "outside/qremotesocket/wire_format.h"

namespace qrs {

class SendQueue {
public:
    explicit SendQueue(std::size_t capacity);

    // The whole frame (header and h.length payload bytes), or nothing when it
    // does not fit.
    bool Push(const wire::Header& h, const std::uint8_t* payload);
    // The queued bytes, oldest first, as one or two spans; their count (0 when empty).
    int Queued(iovec spans[2]) const;
    // `n` of the queued bytes are written. Returns how many frames that completed.
    int Consume(std::size_t n);

    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }

private:
    void CopyIn(const std::uint8_t* from, std::size_t n);
    std::size_t FrameSizeAt(std::size_t pos) const;

    const std::size_t m_capacity;
    const std::unique_ptr<std::uint8_t[]> m_ring;
    std::size_t m_head = 0;  // oldest queued byte
    std::size_t m_size = 0;
    std::size_t m_frontLeft = 0;  // bytes of the oldest frame not yet written
};

}  // namespace qrs
