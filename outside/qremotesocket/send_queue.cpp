/*
 * A fixed-capacity ring of whole frames: Push copies header and payload behind the queued bytes,
 * Queued shows them as at most two spans for one scatter write, and Consume drops written bytes,
 * reading each front frame's length from its stored header to count completed frames.
 */
#include "outside/qremotesocket/send_queue.h"

#include <algorithm>
#include <cstring>

namespace qrs {

SendQueue::SendQueue(std::size_t capacity)
    : m_capacity(capacity), m_ring(new std::uint8_t[capacity]) {}

bool SendQueue::Push(const wire::Header& h, const std::uint8_t* payload) {
    // Widening h.length to size_t keeps the sum from wrapping; a frame that does not fit is
    // refused whole, so the ring only ever holds complete frames.
    if (wire::kHeaderSize + std::size_t{h.length} > m_capacity - m_size) {
        return false;
    }
    std::uint8_t header[wire::kHeaderSize];
    wire::EncodeHeader(header, h);
    CopyIn(header, wire::kHeaderSize);
    CopyIn(payload, h.length);
    return true;
}

void SendQueue::CopyIn(const std::uint8_t* from, std::size_t n) {
    const std::size_t tail = (m_head + m_size) % m_capacity;
    // Copies wrap at the end: capacity 100, head 90, size 5 gives tail 95, so 12 bytes land as 5
    // at offset 95 and 7 at offset 0.
    const std::size_t first = std::min(n, m_capacity - tail);
    if (first > 0) {
        std::memcpy(m_ring.get() + tail, from, first);
    }
    if (n > first) {
        std::memcpy(m_ring.get(), from + first, n - first);
    }
    m_size += n;
}

int SendQueue::Queued(iovec spans[2]) const {
    if (m_size == 0) {
        return 0;
    }
    const std::size_t first = std::min(m_size, m_capacity - m_head);
    spans[0] = {m_ring.get() + m_head, first};
    if (first == m_size) {
        return 1;
    }
    spans[1] = {m_ring.get(), m_size - first};
    return 2;
}

std::size_t SendQueue::FrameSizeAt(std::size_t pos) const {
    std::uint8_t header[wire::kHeaderSize];
    for (std::size_t i = 0; i < wire::kHeaderSize; ++i) {
        header[i] = m_ring[(pos + i) % m_capacity];
    }
    return wire::kHeaderSize + wire::ReadU32(header + 8);
}

int SendQueue::Consume(std::size_t n) {
    n = std::min(n, m_size);
    int completed = 0;
    while (n > 0) {
        if (m_frontLeft == 0) {
            m_frontLeft = FrameSizeAt(m_head);
        }
        const std::size_t step = std::min(n, m_frontLeft);
        m_head = (m_head + step) % m_capacity;
        m_size -= step;
        m_frontLeft -= step;
        n -= step;
        completed += m_frontLeft == 0 ? 1 : 0;
    }
    return completed;
}

}  // namespace qrs
