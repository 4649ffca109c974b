#pragma once
// The containers between the window thread and the media workers: byte rings
// of framed records, and the three-slot queue of decoded pictures.
//
// Locks: one mutex per ring, one for the picture queue. The only nesting is
// the decode step, which holds the queue lock while it pops the video ring.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "outside/viewcore/viewcore.h"  // kMaxPictureBytes
#include "protocol/byte_order.h"

// 36-byte header in front of every ring record. Fields not named are zero.
struct StreamRecordHeader {
    static constexpr std::size_t kSize = 36;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint32_t keyFrame() const { return Get(12); }
    std::uint32_t timeStamp() const { return Get(16); }
    std::uint32_t length() const { return Get(24); }
    std::uint32_t frameInterval() const { return Get(32); }
    void setKeyFrame(std::uint32_t v) { Put(12, v); }
    void setTimeStamp(std::uint32_t v) { Put(16, v); }
    void setLength(std::uint32_t v) { Put(24, v); }
    void setFrameInterval(std::uint32_t v) { Put(32, v); }

private:
    std::uint32_t Get(std::size_t o) const { return ReadU32LE(bytes.data() + o); }
    void Put(std::size_t o, std::uint32_t v) { WriteU32LE(bytes.data() + o, v); }
};

// The recorder's 84-byte status block in front of every video frame.
struct FrameStatusHeader {
    static constexpr std::size_t kSize = 84;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t day() const { return bytes[0]; }
    std::uint8_t month() const { return bytes[1]; }
    std::uint16_t year() const { return ReadU16LE(bytes.data() + 2); }
    std::uint8_t second() const { return bytes[5]; }
    std::uint8_t minute() const { return bytes[6]; }
    std::uint8_t hour() const { return bytes[7]; }
    std::uint8_t screenMode() const { return bytes[8]; }
    std::uint8_t divisionLayout() const { return bytes[9]; }
    std::uint8_t divisionParam() const { return bytes[10]; }
    std::uint8_t pipOrPlayback() const { return bytes[11]; }
    std::uint8_t keyLock() const { return bytes[12]; }
    // channel: 0 to 15.
    std::uint32_t channelStatus(int channel) const {
        return ReadU32LE(bytes.data() + 20 + 4 * channel);
    }
};

// A byte ring of records (36-byte header + payload); either may wrap around
// the end of the storage at any byte.
class StreamRing {
public:
    static constexpr std::uint32_t kCapacity = 0x40000;  // 262,144 bytes

    StreamRing();
    StreamRing(const StreamRing&) = delete;
    StreamRing& operator=(const StreamRing&) = delete;

    // False, with nothing changed, when the record would make the ring hold
    // more than kCapacity bytes. The header's length field is set here.
    bool Push(StreamRecordHeader header, const std::uint8_t* payload, std::uint32_t length);
    // False when empty. A record longer than payloadCapacity is taken out of
    // the ring and dropped (false), never copied past the caller's buffer.
    bool Pop(StreamRecordHeader* header, std::uint8_t* payload, std::uint32_t payloadCapacity);
    void Clear();
    // Read without the lock (pacing); a stale value shifts one decision.
    std::uint32_t RecordCount() const { return m_recordCount.load(std::memory_order_relaxed); }
    std::uint32_t UsedBytes() const;

private:
    void WriteWrapped(const std::uint8_t* src, std::uint32_t n);
    void ReadWrapped(std::uint8_t* dst, std::uint32_t n);
    void SkipWrapped(std::uint32_t n);

    mutable std::mutex m_lock;
    std::uint32_t m_readOffset = 0;
    std::uint32_t m_writeOffset = 0;
    std::uint32_t m_usedBytes = 0;
    std::atomic<std::uint32_t> m_recordCount{0};
    std::unique_ptr<std::uint8_t[]> m_storage;
};

struct DecodedFrameSlot {
    std::uint32_t timeStamp = 0;
    std::uint32_t frameInterval = 0;
    std::uint32_t keyFrame = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;                 // negative: rows top-down
    std::unique_ptr<std::uint8_t[]> pixels;  // kMaxPictureBytes, 24-bit BGR
    FrameStatusHeader status;
};

// Three picture slots between decode and display, oldest first. The decode
// step (the one writer) decodes into a free slot without the lock and then
// queues it; the display step takes the oldest and releases it. The ...Locked
// calls need the lock that Lock() returns held; Count may be read without it
// (pacing).
class DecodedFrameQueue {
public:
    static constexpr std::uint32_t kSlots = 3;

    DecodedFrameQueue();
    ~DecodedFrameQueue();
    DecodedFrameQueue(const DecodedFrameQueue&) = delete;
    DecodedFrameQueue& operator=(const DecodedFrameQueue&) = delete;

    [[nodiscard]] std::unique_lock<std::mutex> Lock() {
        return std::unique_lock<std::mutex>(m_lock);
    }
    // The writer's side (take the lock themselves). BeginWrite gives the slot
    // to fill next, null when all are full; the writer fills it without the
    // lock, so the display goes on taking pictures meanwhile. FinishWrite
    // with filled makes it the newest picture and returns true, unless a
    // Reset came in between: what was written then belongs to the stream
    // before it, and is dropped (false), as is a slot not filled.
    DecodedFrameSlot* BeginWrite();
    bool FinishWrite(bool filled);
    // The oldest picture; null when there is none.
    const DecodedFrameSlot* PeekOldestLocked() const;
    // The display's side (take the lock themselves): the oldest picture, read
    // in place without the lock until it is released; null when there is none
    // or one is already taken. Its slot is not refilled before ReleaseTaken.
    DecodedFrameSlot* TakeOldest();
    void ReleaseTaken();
    // Empties the queue (takes the lock itself). A picture taken and not yet
    // released stays in its slot until it is.
    void Reset();
    std::uint32_t Count() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::mutex m_lock;
    std::uint32_t m_readIndex = 0;          // guarded by m_lock
    std::uint32_t m_writeIndex = 0;         // guarded by m_lock
    bool m_taken = false;                   // guarded by m_lock: the oldest is being shown
    bool m_writing = false;                 // guarded by m_lock: a slot is being filled
    bool m_writeVoided = false;             // guarded by m_lock: reset while it was
    std::atomic<std::uint32_t> m_count{0};  // written under m_lock
    DecodedFrameSlot m_frames[kSlots];
};

// Everything a view's pipeline owns, allocated once per view.
struct StreamBuffers {
    StreamBuffers();

    static constexpr std::uint32_t kVideoPayloadBytes = 1048576;
    static constexpr std::uint32_t kAudioOutPayloadBytes = 163840;
    static constexpr std::uint32_t kAudioInSendBytes = 2097152;

    StreamRing audioOut;
    StreamRing audioIn;
    StreamRing video;
    DecodedFrameQueue pictures;
    std::unique_ptr<std::uint8_t[]> videoPayload;     // kVideoPayloadBytes
    std::unique_ptr<std::uint8_t[]> audioOutPayload;  // kAudioOutPayloadBytes
    std::unique_ptr<std::uint8_t[]> audioInSend;      // kAudioInSendBytes
};
