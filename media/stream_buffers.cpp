/*
 * Implements the byte rings of framed records and the three-slot picture queue. Each ring keeps a
 * read offset, a write offset and a byte count under its mutex. Push writes the header and then
 * the payload, and Pop reads them back in the same order, so each record stays contiguous in
 * sequence even when it wraps. The picture queue hands one slot at a time to the writer
 * (BeginWrite, then FinishWrite) and one to the display (TakeOldest, then ReleaseTaken). Reset
 * rebuilds the indices around those two without disturbing them.
 */
#include "media/stream_buffers.h"

#include <algorithm>
#include <cstring>

#include "platform/lent_pictures.h"

namespace {
// The mask works only because kCapacity is a power of two: an offset of 0x3FFF0 advanced by 0x20
// becomes 0x10.
constexpr std::uint32_t kMask = StreamRing::kCapacity - 1;
std::unique_ptr<std::uint8_t[]> Zeroed(std::size_t n) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n]());
}
}  // namespace

StreamRing::StreamRing() : m_storage(Zeroed(kCapacity)) {}

void StreamRing::WriteWrapped(const std::uint8_t* src, std::uint32_t n) {
    // The first copy runs up to the end of the storage and the second copy takes the rest from the
    // start. With the write offset at 262,130 and n = 36, that is 14 bytes, then 22. When n fits
    // before the end, the second copy is empty.
    const std::uint32_t first = std::min(n, kCapacity - m_writeOffset);
    std::memcpy(m_storage.get() + m_writeOffset, src, first);
    std::memcpy(m_storage.get(), src + first, n - first);
    m_writeOffset = (m_writeOffset + n) & kMask;
}

void StreamRing::ReadWrapped(std::uint8_t* dst, std::uint32_t n) {
    const std::uint32_t first = std::min(n, kCapacity - m_readOffset);
    std::memcpy(dst, m_storage.get() + m_readOffset, first);
    std::memcpy(dst + first, m_storage.get(), n - first);
    m_readOffset = (m_readOffset + n) & kMask;
}

void StreamRing::SkipWrapped(std::uint32_t n) {
    m_readOffset = (m_readOffset + n) & kMask;
}

bool StreamRing::Push(StreamRecordHeader header, const std::uint8_t* payload,
                      std::uint32_t length) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The sum is done in 64 bits so that a huge length cannot wrap around and pass the check. A
    // record that exactly fills the ring is accepted; the offsets are then equal, and m_usedBytes
    // tells a full ring from an empty one.
    if (static_cast<std::uint64_t>(m_usedBytes) + length + StreamRecordHeader::kSize > kCapacity) {
        return false;
    }
    header.setLength(length);
    WriteWrapped(header.bytes.data(), StreamRecordHeader::kSize);
    if (length != 0) {
        WriteWrapped(payload, length);
    }
    m_usedBytes += length + static_cast<std::uint32_t>(StreamRecordHeader::kSize);
    m_recordCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool StreamRing::Pop(StreamRecordHeader* header, std::uint8_t* payload,
                     std::uint32_t payloadCapacity) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_usedBytes == 0) {
        return false;
    }
    ReadWrapped(header->bytes.data(), StreamRecordHeader::kSize);
    const std::uint32_t length = header->length();
    const bool fits = length <= payloadCapacity;
    if (fits) {
        ReadWrapped(payload, length);
    } else {
        // An oversized payload is still stepped over, so the next Pop starts on a header rather
        // than in the middle of a payload.
        SkipWrapped(length);
    }
    m_usedBytes -= length + static_cast<std::uint32_t>(StreamRecordHeader::kSize);
    m_recordCount.fetch_sub(1, std::memory_order_relaxed);
    return fits;
}

void StreamRing::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_readOffset = 0;
    m_writeOffset = 0;
    m_usedBytes = 0;
    m_recordCount.store(0, std::memory_order_relaxed);
}

std::uint32_t StreamRing::UsedBytes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_usedBytes;
}

DecodedFrameQueue::DecodedFrameQueue() {
    for (DecodedFrameSlot& s : m_frames) {
        s.pixels = Zeroed(kMaxPictureBytes);
    }
}

DecodedFrameQueue::~DecodedFrameQueue() {
    // A picture still lent for a slot must not outlive it: its address may
    // name another buffer next.
    for (DecodedFrameSlot& s : m_frames) {
        lent_pictures::Withdraw(s.pixels.get());
    }
}

DecodedFrameSlot* DecodedFrameQueue::BeginWrite() {
    std::lock_guard<std::mutex> l(m_lock);
    // Only one slot can be in filling at a time. A count of 3 means every slot holds a queued
    // picture.
    if (m_writing || Count() >= kSlots) {
        return nullptr;
    }
    m_writing = true;
    m_writeVoided = false;
    return &m_frames[m_writeIndex];
}

bool DecodedFrameQueue::FinishWrite(bool filled) {
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_writing) {
        return false;
    }
    m_writing = false;
    // The write index does not advance here, so the next BeginWrite hands out the same slot again.
    if (!filled || m_writeVoided) {
        return false;
    }
    m_writeIndex = (m_writeIndex + 1) % kSlots;
    m_count.fetch_add(1, std::memory_order_relaxed);
    return true;
}

const DecodedFrameSlot* DecodedFrameQueue::PeekOldestLocked() const {
    return Count() > 0 ? &m_frames[m_readIndex] : nullptr;
}

DecodedFrameSlot* DecodedFrameQueue::TakeOldest() {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_taken || Count() == 0) {
        return nullptr;
    }
    m_taken = true;
    return &m_frames[m_readIndex];
}

void DecodedFrameQueue::ReleaseTaken() {
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_taken) {
        return;
    }
    m_taken = false;
    m_readIndex = (m_readIndex + 1) % kSlots;
    m_count.fetch_sub(1, std::memory_order_relaxed);
}

void DecodedFrameQueue::Reset() {
    std::lock_guard<std::mutex> l(m_lock);
    // A taken slot is still being read: it stays the one queued picture, and
    // the decoder writes after it.
    m_writeIndex = m_taken ? (m_readIndex + 1) % kSlots : m_readIndex;
    m_count.store(m_taken ? 1 : 0, std::memory_order_relaxed);
    // A slot being filled is not queued, so the display cannot take it; the
    // picture going into it is of the stream before, and is dropped.
    m_writeVoided = m_writing;
}

StreamBuffers::StreamBuffers()
    : videoPayload(Zeroed(kVideoPayloadBytes)),
      audioOutPayload(Zeroed(kAudioOutPayloadBytes)),
      audioInSend(Zeroed(kAudioInSendBytes)) {}
