#include "media/sound_player.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/messages.h"

namespace sound {

namespace {

std::uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

SyncVerdict JudgeBlock(std::uint32_t blockTimeStamp, std::uint32_t videoTimeStamp) {
    const std::uint32_t a = blockTimeStamp;
    const std::uint32_t b = videoTimeStamp;
    if (b > a && b - a > kSyncThresholdMs) {
        return SyncVerdict::Late;
    }
    if (a >= b && a - b > kSyncThresholdMs) {
        return SyncVerdict::Early;
    }
    return SyncVerdict::InTime;
}

SoundQueue::SoundQueue()
    : m_stamps(kSlotCount, kNoTimeStamp), m_data(std::size_t{kSlotCount} * kBlockBytes) {}

bool SoundQueue::Push(std::uint32_t timeStamp, const std::uint8_t* data, std::uint32_t length) {
    const auto full = [this](std::uint32_t write) {
        return (write + 1) % kSlotCount == m_read.load(std::memory_order_acquire);
    };
    std::uint32_t write = m_write.load(std::memory_order_relaxed);
    if (data == nullptr || full(write) || timeStamp == kNoTimeStamp || length == 0 ||
        length % kBlockBytes != 0) {
        return false;
    }
    for (std::uint32_t k = 0; length > 0; ++k) {
        m_stamps[write] = timeStamp + k * kMsPerBlock;
        std::memcpy(&m_data[std::size_t{write} * kBlockBytes], data, kBlockBytes);
        data += kBlockBytes;
        length -= kBlockBytes;
        write = (write + 1) % kSlotCount;
        m_write.store(write, std::memory_order_release);
        if (full(write)) {
            return false;
        }
    }
    return true;
}

std::uint32_t SoundQueue::Count() const {
    const std::uint32_t read = m_read.load(std::memory_order_acquire);
    const std::uint32_t write = m_write.load(std::memory_order_acquire);
    return (write + kSlotCount - read) % kSlotCount;
}

std::uint32_t SoundQueue::FrontTimeStamp() const {
    const std::uint32_t read = m_read.load(std::memory_order_relaxed);
    return read == m_write.load(std::memory_order_acquire) ? kNoTimeStamp : m_stamps[read];
}

const std::uint8_t* SoundQueue::Front() const {
    const std::uint32_t read = m_read.load(std::memory_order_relaxed);
    return read == m_write.load(std::memory_order_acquire)
               ? nullptr
               : &m_data[std::size_t{read} * kBlockBytes];
}

void SoundQueue::Pop() {
    const std::uint32_t read = m_read.load(std::memory_order_relaxed);
    if (read != m_write.load(std::memory_order_acquire)) {
        m_stamps[read] = kNoTimeStamp;
        m_read.store((read + 1) % kSlotCount, std::memory_order_release);
    }
}

void SoundQueue::Clear() {
    std::fill(m_stamps.begin(), m_stamps.end(), kNoTimeStamp);
    m_read.store(0, std::memory_order_relaxed);
    m_write.store(0, std::memory_order_release);
}

RefillPlan PlanRefill(SoundQueue& queue, std::uint32_t videoClock) {
    RefillPlan plan;
    if (videoClock == kNoTimeStamp) {
        plan.play = !queue.Empty();
        return plan;
    }
    while (!queue.Empty()) {  // an empty queue mutes: the loop goes on with old content, unheard
        switch (JudgeBlock(queue.FrontTimeStamp(), videoClock)) {
            case SyncVerdict::Late:
                queue.Pop();
                plan.dropped += 1;
                break;
            case SyncVerdict::Early:
                return plan;  // the block stays queued for its picture
            case SyncVerdict::InTime:
                plan.play = true;
                return plan;
        }
    }
    return plan;
}

std::uint32_t QueueTrim::Step(std::uint32_t queued, std::uint32_t frontStamp,
                              std::uint32_t videoClock) {
    if (queued > 0 && videoClock != kNoTimeStamp &&
        static_cast<std::int32_t>(frontStamp - videoClock) >
            static_cast<std::int32_t>(kMaxPictureHoldMs)) {
        *this = {};
        return 0;
    }
    m_lowest = std::min(m_lowest, queued);
    if (++m_refills < kQueueWindowRefills) {
        return 0;
    }
    const std::uint32_t surplus = m_lowest > kQueueKeepBlocks ? m_lowest - kQueueKeepBlocks : 0;
    *this = {};
    return surplus;
}

std::uint32_t RunOn(std::uint32_t stamp, std::uint32_t atMs, std::uint32_t nowMs) {
    if (stamp == kNoTimeStamp) {
        return kNoTimeStamp;
    }
    const std::uint32_t clock = stamp + (nowMs - atMs);
    return clock == kNoTimeStamp ? clock - 1 : clock;
}

PictureStep StepWithSound(std::uint32_t pictureStamp, std::uint32_t soundClock,
                          std::uint32_t frameIntervalMs) {
    PictureStep step;
    if (soundClock == kNoTimeStamp) {
        return step;
    }
    const auto ahead = static_cast<std::int32_t>(pictureStamp - soundClock);
    step.inStep = ahead >= -static_cast<std::int64_t>(frameIntervalMs) &&
                  ahead <= static_cast<std::int32_t>(kMaxPictureHoldMs);
    step.holdMs = step.inStep && ahead > 0 ? static_cast<std::uint32_t>(ahead) : 0;
    return step;
}

}  // namespace sound

using namespace sound;

SoundPlayer::SoundPlayer(Notice messageBox, Notice debugLine)
    : m_messageBox(std::move(messageBox)), m_debugLine(std::move(debugLine)) {}

SoundPlayer::~SoundPlayer() {
    Release();
}

void SoundPlayer::Setup() {
    m_queue = std::make_unique<SoundQueue>();
    m_autoStart = false;
}

int SoundPlayer::Initialise(HWND owner) {
    if (m_device) {
        return 1;
    }
    if (!m_queue) {
        return 0;
    }
    const auto fail = [this](const char* text) {
        if (m_messageBox) {
            m_messageBox(text);
        }
    };
    // A machine without sound output is no fault: the view stays silent with
    // one debugger line. No sound system at all is still the one failure that
    // says so: -1. The boxes are for output that is there and refuses.
    const std::int32_t created = SoundDevice::Create(&m_device);
    if (created == kSoundNoDriver || created == kSoundNoDevice) {
        m_device.reset();
        if (m_debugLine) {
            m_debugLine("No sound output: the recorder's sound is not played");
        }
        return created == kSoundNoDriver ? -1 : 0;
    }
    if (created != kSoundOk) {
        fail("Fail sound2");
        return 0;
    }
    if (m_device->SetOwnerWindow(IsWindow(owner) ? owner : kNoWindow) != kSoundOk) {
        fail("Fail sound3");
        return 0;
    }
    const WaveFormat format;  // 8-bit mono 4 kHz PCM
    if (m_device->SetOutputFormat(format) != kSoundOk) {
        fail("Fail sound4");
        fail("Fail sound5");
        return 0;
    }
    if (m_device->CreateBuffer({kSoundBufferNotify | kSoundBufferVolume, kLoopBytes, format},
                               &m_buffer) != kSoundOk) {
        fail("Fail sound6");
        return 0;
    }
    // The buffer's notifications are part of it here, so there is no separate
    // interface to fail to obtain ("Fail sound7").
    std::array<SoundNotifyPosition, kLoopBlocks> positions;
    for (std::uint32_t k = 0; k < kLoopBlocks; ++k) {
        positions[k] = {k * kBlockBytes + kNotifyOffset, &m_notifyEvents[k]};
    }
    if (m_buffer->SetNotificationPositions(kLoopBlocks, positions.data()) != kSoundOk) {
        if (m_debugLine) {
            m_debugLine("Set NotificationPosition Failed!");
        }
        Shutdown();
        fail("Fail sound8");
        return 0;
    }
    if (m_buffer->GetVolume(&m_savedVolume) != kSoundOk) {
        m_savedVolume = kSoundVolumeFull;
    }
    m_currentVolume = m_savedVolume;
    m_queue->Clear();
    m_playing = false;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return 1;
}

bool SoundPlayer::QueueAudio(std::uint32_t timeStamp, const std::uint8_t* data,
                             std::uint32_t length) {
    if (!m_queue || !m_queue->Push(timeStamp, data, length)) {
        return false;
    }
    if (m_autoStart && !m_playing) {
        StartPlaying();
    }
    return true;
}

void SoundPlayer::SetAutoStart() {
    m_autoStart = true;
    std::lock_guard<std::mutex> lock(m_refillLock);
    if (!m_playing && m_queue) {
        m_queue->Clear();
    }
}

bool SoundPlayer::StartPlaying() {
    std::lock_guard<std::mutex> lock(m_refillLock);
    if (!m_buffer || m_playing || !m_queue) {
        return false;
    }
    // The first block is held against the pictures as every refill is: late
    // ones are dropped, and an early one waits queued (nothing starts) until
    // the pictures catch up.
    const RefillPlan plan = PlanRefill(*m_queue, VideoClockNow());
    m_counters.dropped.fetch_add(plan.dropped, std::memory_order_relaxed);
    if (!plan.play) {
        return false;
    }
    m_buffer->SetCurrentPosition(0);
    m_nextBlock = 0;
    m_trim = {};
    m_slotStamps.fill(kNoTimeStamp);
    m_slotStamps[0] = m_queue->FrontTimeStamp();
    // Nothing left from an earlier turn plays should a refill come late.
    WriteBlockLocked(0, nullptr, kLoopBytes);
    WriteBlockLocked(0, m_queue->Front());
    m_queue->Pop();
    m_buffer->Play();
    m_playing = true;
    return true;
}

void SoundPlayer::StopPlaying() {
    // Once Stop returns the device sets no more events; a refill already under
    // way finishes before the lock is ours, and later wake-ups see m_playing
    // cleared.
    if (m_buffer) {
        m_buffer->Stop();
    }
    std::lock_guard<std::mutex> lock(m_refillLock);
    m_playing = false;
    m_soundHeard.store(kNoStamp, std::memory_order_relaxed);
    if (m_buffer) {
        m_buffer->SetCurrentPosition(0);
    }
    if (m_queue) {
        m_queue->Clear();
    }
}

void SoundPlayer::Shutdown() {
    if (m_buffer) {
        m_buffer->Stop();
    }
    // The thread is ended by its events and joined, never killed; the buffer
    // it refills goes only after it.
    m_running = false;
    m_notifyEvents[0].Set();
    m_notifyEvents[1].Set();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_playing = false;
    m_buffer.reset();
    m_device.reset();
    for (AutoResetEvent& e : m_notifyEvents) {
        e.Reset();
    }
}

void SoundPlayer::Release() {
    if (m_device) {
        Shutdown();
    }
    m_queue.reset();
}

std::uint32_t SoundPlayer::FrontTimeStamp() const {
    return m_queue ? m_queue->FrontTimeStamp() : kNoTimeStamp;
}

void SoundPlayer::SetVideoTimeStamp(std::uint32_t timeStamp) {
    m_videoDrawn.store((std::uint64_t{timeStamp} << 32) | NowMs(), std::memory_order_relaxed);
}

std::uint32_t SoundPlayer::SoundClock() const {
    const std::uint64_t heard = m_soundHeard.load(std::memory_order_relaxed);
    const auto stamp = static_cast<std::uint32_t>(heard >> 32);
    const auto at = static_cast<std::uint32_t>(heard);
    const std::uint32_t now = NowMs();
    if (stamp == kNoTimeStamp || now - at > kSoundClockRunOnMs) {
        return kNoTimeStamp;
    }
    return RunOn(stamp, at, now);
}

void SoundPlayer::Run() {
    std::array<AutoResetEvent*, kLoopBlocks> events;
    for (std::uint32_t k = 0; k < kLoopBlocks; ++k) {
        events[k] = &m_notifyEvents[k];
    }
    for (;;) {
        const int k = WaitAny(events.data(), static_cast<int>(kLoopBlocks), kInfinite);
        if (!m_running) {
            return;
        }
        if (k < 0 || k >= static_cast<int>(kLoopBlocks)) {
            continue;
        }
        std::lock_guard<std::mutex> lock(m_refillLock);
        if (m_playing && m_buffer) {
            CatchUpLocked();
        }
    }
}

// A notification only wakes the thread; the play position says which blocks
// the device has entered since the last wake. They are taken in play order:
// WaitAny reports the lowest index set, which is not the earliest once the
// loop wraps, and a thread that ran late finds several at once. The slot after
// the one playing is refilled first and once; the slots the device reached
// before their refill play silence, and what was queued for them is not lost.
void SoundPlayer::CatchUpLocked() {
    std::uint32_t position = 0;
    if (m_buffer->GetCurrentPosition(&position) != kSoundOk || position >= kLoopBytes) {
        return;
    }
    const std::uint32_t playing = EnteredBlock(position);
    const std::uint32_t entered = (playing + kLoopBlocks + 1 - m_nextBlock) % kLoopBlocks;
    if (entered == 0) {
        return;  // a wake-up whose block was taken with an earlier one
    }
    const std::uint32_t first = m_nextBlock;
    // The slot before each block entered has played through: silence for the
    // loop's next turn, should its refill come late.
    for (std::uint32_t n = 0; n < entered; ++n) {
        WriteBlockLocked((first + n + kLoopBlocks - 1) % kLoopBlocks * kBlockBytes, nullptr);
    }
    m_nextBlock = (playing + 1) % kLoopBlocks;
    RefillLocked(m_nextBlock);
    m_counters.missed.fetch_add(entered - 1, std::memory_order_relaxed);

    const std::uint32_t now = NowMs();
    for (std::uint32_t n = 0; n < entered; ++n) {
        const std::uint32_t block = (first + n) % kLoopBlocks;
        const std::uint32_t stamp = std::exchange(m_slotStamps[block], kNoTimeStamp);
        if (stamp == kNoTimeStamp) {
            continue;
        }
        // Taken by the device now, or a block's time earlier for each block
        // entered after it.
        const std::uint32_t takenAt = now - (entered - 1 - n) * kMsPerBlock;
        m_soundHeard.store((std::uint64_t{stamp} << 32) | takenAt, std::memory_order_relaxed);
        if (m_observer) {
            m_observer(stamp, static_cast<std::uint32_t>(
                                  m_videoDrawn.load(std::memory_order_relaxed) >> 32));
        }
    }
}

std::uint32_t SoundPlayer::EnteredBlock(std::uint32_t position) {
    return (position + kLoopBytes - kNotifyOffset) % kLoopBytes / kBlockBytes;
}

// Block `slot` of the loop gets the next block the sync rule lets play.
void SoundPlayer::RefillLocked(std::uint32_t slot) {
    const std::uint32_t clock = VideoClockNow();
    RefillPlan plan = PlanRefill(*m_queue, clock);
    std::uint32_t dropped = plan.dropped;
    if (const std::uint32_t surplus =
            m_trim.Step(m_queue->Count(), m_queue->FrontTimeStamp(), clock);
        surplus > 0) {
        for (std::uint32_t n = 0; n < surplus; ++n) {
            m_queue->Pop();
        }
        plan = PlanRefill(*m_queue, clock);
        dropped += surplus + plan.dropped;
    }
    m_counters.dropped.fetch_add(dropped, std::memory_order_relaxed);
    if (!plan.play) {
        MuteLocked();
        m_counters.muted.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    UnmuteLocked();
    m_slotStamps[slot] = m_queue->FrontTimeStamp();
    WriteBlockLocked(slot * kBlockBytes, m_queue->Front());
    m_queue->Pop();
    m_counters.played.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t SoundPlayer::VideoClockNow() const {
    const std::uint64_t drawn = m_videoDrawn.load(std::memory_order_relaxed);
    return RunOn(static_cast<std::uint32_t>(drawn >> 32), static_cast<std::uint32_t>(drawn),
                 NowMs());
}

void SoundPlayer::MuteLocked() {
    if (m_currentVolume != kSoundVolumeSilent) {
        m_buffer->SetVolume(kSoundVolumeSilent);
        m_currentVolume = kSoundVolumeSilent;
    }
}

void SoundPlayer::UnmuteLocked() {
    if (m_currentVolume != m_savedVolume) {
        m_buffer->SetVolume(m_savedVolume);
        m_currentVolume = m_savedVolume;
    }
}

void SoundPlayer::WriteBlockLocked(std::uint32_t offset, const std::uint8_t* block,
                                   std::uint32_t bytes) {
    SoundRegions r;
    if (m_buffer->Lock(offset, bytes, &r) != kSoundOk) {
        return;
    }
    const auto put = [block](std::uint8_t* to, std::uint32_t at, std::uint32_t n) {
        if (block != nullptr) {
            std::memcpy(to, block + at, n);
        } else {
            std::memset(to, kSilentSample, n);
        }
    };
    put(r.first, 0, r.firstBytes);
    if (r.second != nullptr) {
        put(r.second, r.firstBytes, r.secondBytes);
    }
    m_buffer->Unlock(r);
}
