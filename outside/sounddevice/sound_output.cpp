// The default output device and its looping buffers. SDL calls the buffer's
// Fill on its own device thread once per period; Fill copies the next stretch
// of the loop out, moves the play position and sets the notifications passed.

#include <algorithm>
#include <atomic>
#include <vector>

#include "outside/sounddevice/audio_system.h"
#include "outside/sounddevice/sound_math.h"
#include "platform/messages.h"

namespace sounddevice {
namespace {

class LoopBuffer final : public SoundBuffer {
public:
    LoopBuffer(std::uint32_t flags, std::uint32_t bytes)
        : m_flags(flags), m_loop(bytes, kSilence) {}

    ~LoopBuffer() override {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);  // joins the device thread
        }
        StopAudio();
    }

    bool Open() {
        m_device = OpenDevice(false, &LoopBuffer::OnDevice, this);
        return m_device != 0;
    }

    std::int32_t Lock(std::uint32_t offset, std::uint32_t bytes, SoundRegions* out) override {
        const auto size = static_cast<std::uint32_t>(m_loop.size());
        if (out == nullptr || offset >= size || bytes == 0 || bytes > size) {
            return kSoundInvalidParam;
        }
        const std::uint32_t firstBytes = std::min(bytes, size - offset);
        out->first = m_loop.data() + offset;
        out->firstBytes = firstBytes;
        out->second = bytes > firstBytes ? m_loop.data() : nullptr;
        out->secondBytes = bytes - firstBytes;
        return kSoundOk;
    }

    std::int32_t Unlock(const SoundRegions& r) override {
        // Only regions Lock can give: the first inside the loop, the second
        // from its start.
        const auto size = static_cast<std::uint32_t>(m_loop.size());
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(r.first) -
                                  reinterpret_cast<std::uintptr_t>(m_loop.data());
        const bool valid =
            r.first != nullptr && at < size && r.firstBytes > 0 && r.firstBytes <= size - at &&
            (r.second == nullptr
                 ? r.secondBytes == 0
                 : r.second == m_loop.data() && r.secondBytes <= size - r.firstBytes);
        if (!valid) {
            return kSoundInvalidParam;
        }
        m_unlocks.fetch_add(1, std::memory_order_release);
        return kSoundOk;
    }

    std::int32_t Play() override {
        SDL_PauseAudioDevice(m_device, 0);
        return kSoundOk;
    }

    std::int32_t Stop() override {
        // Returns only once a Fill in progress has ended.
        SDL_PauseAudioDevice(m_device, 1);
        return kSoundOk;
    }

    std::int32_t GetCurrentPosition(std::uint32_t* playPosition) override {
        if (playPosition == nullptr) {
            return kSoundInvalidParam;
        }
        *playPosition = m_playPosition.load(std::memory_order_acquire);
        return kSoundOk;
    }

    std::int32_t SetCurrentPosition(std::uint32_t playPosition) override {
        if (playPosition >= m_loop.size()) {
            return kSoundInvalidParam;
        }
        // Under the device lock, so that a Fill in progress cannot overwrite it.
        SDL_LockAudioDevice(m_device);
        m_playPosition.store(playPosition, std::memory_order_release);
        SDL_UnlockAudioDevice(m_device);
        return kSoundOk;
    }

    std::int32_t GetVolume(std::int32_t* volume) override {
        if ((m_flags & kSoundBufferVolume) == 0) {
            return kSoundUnsupported;
        }
        if (volume == nullptr) {
            return kSoundInvalidParam;
        }
        *volume = m_volume.load(std::memory_order_relaxed);
        return kSoundOk;
    }

    std::int32_t SetVolume(std::int32_t volume) override {
        if ((m_flags & kSoundBufferVolume) == 0) {
            return kSoundUnsupported;
        }
        if (volume < kSoundVolumeSilent || volume > kSoundVolumeFull) {
            return kSoundInvalidParam;
        }
        m_volume.store(volume, std::memory_order_relaxed);
        m_gainQ16.store(GainQ16(volume), std::memory_order_relaxed);
        return kSoundOk;
    }

    std::int32_t SetNotificationPositions(std::uint32_t count,
                                          const SoundNotifyPosition* positions) override {
        if ((m_flags & kSoundBufferNotify) == 0) {
            return kSoundUnsupported;
        }
        if (count > 0 && positions == nullptr) {
            return kSoundInvalidParam;
        }
        std::vector<SoundNotifyPosition> sorted(positions, positions + count);
        for (const SoundNotifyPosition& p : sorted) {
            if (p.offset >= m_loop.size() || p.event == nullptr) {
                return kSoundInvalidParam;
            }
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.offset < b.offset; });
        // Swapped under the device lock; the old table is freed after it.
        SDL_LockAudioDevice(m_device);
        m_notify.swap(sorted);
        SDL_UnlockAudioDevice(m_device);
        return kSoundOk;
    }

private:
    static void SDLCALL OnDevice(void* self, Uint8* out, int bytes) {
        static_cast<LoopBuffer*>(self)->Fill(out, static_cast<std::uint32_t>(bytes));
    }

    // Device thread, under SDL's device lock. Allocates nothing.
    void Fill(std::uint8_t* out, std::uint32_t bytes) {
        m_unlocks.load(std::memory_order_acquire);  // see the bytes written before each Unlock
        const auto size = static_cast<std::uint32_t>(m_loop.size());
        const std::uint32_t from = m_playPosition.load(std::memory_order_relaxed);
        const std::int32_t gain = m_gainQ16.load(std::memory_order_relaxed);
        std::uint32_t pos = from;
        for (std::uint32_t i = 0; i < bytes; ++i) {
            out[i] = ScaleSample(m_loop[pos], gain);
            if (++pos == size) {
                pos = 0;
            }
        }
        m_playPosition.store(pos, std::memory_order_release);
        ForEachPassed(m_notify, from, bytes, size, [](const auto& p) { p.event->Set(); });
    }

    const std::uint32_t m_flags;
    // Written by the caller between Lock and Unlock, read by Fill.
    std::vector<std::uint8_t> m_loop;
    SDL_AudioDeviceID m_device = 0;
    // Release on each Unlock, acquire in Fill: hands the written bytes over.
    std::atomic<std::uint32_t> m_unlocks{0};
    // Written by Fill and, under the device lock, by SetCurrentPosition.
    std::atomic<std::uint32_t> m_playPosition{0};
    std::atomic<std::int32_t> m_volume{kSoundVolumeFull};
    std::atomic<std::int32_t> m_gainQ16{1 << 16};
    // Sorted by offset. Read by Fill; replaced under the device lock.
    std::vector<SoundNotifyPosition> m_notify;
};

class OutputDevice final : public SoundDevice {
public:
    ~OutputDevice() override { StopAudio(); }

    std::int32_t SetOwnerWindow(HWND window) override {
        // Sound here is not tied to a window's focus; the owner only has to exist.
        return window == kNoWindow || IsWindow(window) ? kSoundOk : kSoundInvalidParam;
    }

    std::int32_t SetOutputFormat(const WaveFormat& format) override {
        return IsDeviceFormat(format) ? kSoundOk : kSoundBadFormat;
    }

    std::int32_t CreateBuffer(const SoundBufferDesc& desc,
                              std::unique_ptr<SoundBuffer>* out) override {
        if (out == nullptr || (desc.flags & ~(kSoundBufferNotify | kSoundBufferVolume)) != 0 ||
            desc.bytes == 0 || desc.bytes > kSoundBufferMaxBytes) {
            return kSoundInvalidParam;
        }
        if (!IsDeviceFormat(desc.format)) {
            return kSoundBadFormat;
        }
        // Each buffer holds the audio system itself, so it may outlive the device.
        if (StartAudio(false) != kSoundOk) {
            return kSoundNoDevice;
        }
        auto buffer = std::make_unique<LoopBuffer>(desc.flags, desc.bytes);
        if (!buffer->Open()) {
            return kSoundNoDevice;
        }
        *out = std::move(buffer);
        return kSoundOk;
    }
};

}  // namespace
}  // namespace sounddevice

std::int32_t SoundDevice::Create(std::unique_ptr<SoundDevice>* out) {
    if (out == nullptr) {
        return kSoundInvalidParam;
    }
    if (const std::int32_t rc = sounddevice::StartAudio(false); rc != kSoundOk) {
        return rc;
    }
    *out = std::make_unique<sounddevice::OutputDevice>();
    return kSoundOk;
}
