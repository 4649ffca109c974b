// The default capture device. SDL hands each captured period to Take on its
// own device thread; Take fills the buffers in turn and posts each full one to
// the window, lent with a ticket that gives it back once handled.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "outside/sounddevice/audio_system.h"
#include "outside/sounddevice/sound_math.h"
#include "platform/messages.h"

namespace sounddevice {
namespace {

// The capture buffers. Shared by the input and the messages that lend them to
// the window, and freed by whichever lets go last, so that a message still
// queued when the input closes never points at freed memory.
class CapturePool {
public:
    static_assert(kWaveInputMaxBuffers <= 32, "one bit of m_free per buffer");

    class Ticket final : public MessageTicket {
    public:
        bool Deliverable() const override {
            return !m_pool->m_closed.load(std::memory_order_acquire);
        }
        void Finished() override { m_pool->Return(m_index); }

    private:
        friend class CapturePool;
        CapturePool* m_pool = nullptr;
        std::uint32_t m_index = 0;
    };

    CapturePool(std::uint32_t count, std::uint32_t bytes)
        : m_bytes(bytes),
          m_data(static_cast<std::size_t>(count) * bytes, kSilence),
          m_tickets(count),
          m_free(count == 32 ? ~0u : (1u << count) - 1u) {
        for (std::uint32_t i = 0; i < count; ++i) {
            m_tickets[i].m_pool = this;
            m_tickets[i].m_index = i;
        }
    }

    std::uint32_t bytes() const { return m_bytes; }
    std::uint8_t* data(std::uint32_t index) { return m_data.data() + index * m_bytes; }
    Ticket* ticket(std::uint32_t index) { return &m_tickets[index]; }

    // Device thread: a free buffer taken for filling, or -1 when all are lent.
    int Take() {
        const std::uint32_t free = m_free.load(std::memory_order_acquire);
        if (free == 0) {
            return -1;
        }
        const int index = std::countr_zero(free);
        m_free.fetch_and(~(1u << index), std::memory_order_relaxed);
        return index;
    }

    // A buffer taken but not lent, given back.
    void Discard(std::uint32_t index) { m_free.fetch_or(1u << index, std::memory_order_release); }

    // Before posting a buffer: the message holds the pool too.
    void Lend() { m_refs.fetch_add(1, std::memory_order_relaxed); }

    // The input lets go: queued buffers are no longer delivered.
    void Close() {
        m_closed.store(true, std::memory_order_release);
        Release();
    }

private:
    void Return(std::uint32_t index) {
        Discard(index);
        Release();
    }

    void Release() {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    const std::uint32_t m_bytes;
    std::vector<std::uint8_t> m_data;
    std::vector<Ticket> m_tickets;
    // Bit i set: buffer i may be filled. Only Take clears bits, on the device
    // thread; the window's thread sets them as it finishes with a buffer.
    std::atomic<std::uint32_t> m_free;
    std::atomic<std::uint32_t> m_refs{1};  // the input, and each buffer lent
    std::atomic<bool> m_closed{false};
};

class Input final : public WaveInput {
public:
    explicit Input(const WaveInputDesc& desc)
        : m_window(desc.window),
          m_message(desc.message),
          m_pool(new CapturePool(desc.bufferCount, desc.bufferBytes)) {}

    ~Input() override {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);  // joins the device thread
        }
        m_pool->Close();
        StopAudio();
    }

    bool Open() {
        m_device = OpenDevice(true, &Input::OnDevice, this);
        return m_device != 0;
    }

    std::int32_t Start() override {
        SDL_PauseAudioDevice(m_device, 0);
        return kSoundOk;
    }

    std::int32_t Stop() override {
        // Once paused, Take is not running and will not run: its state is ours.
        SDL_PauseAudioDevice(m_device, 1);
        if (m_current >= 0) {
            m_pool->Discard(static_cast<std::uint32_t>(m_current));
            m_current = -1;
        }
        return kSoundOk;
    }

private:
    static void SDLCALL OnDevice(void* self, Uint8* in, int bytes) {
        static_cast<Input*>(self)->Take(in, static_cast<std::uint32_t>(bytes));
    }

    // Device thread, under SDL's device lock. Allocates nothing; sound that
    // finds no free buffer is dropped.
    void Take(const std::uint8_t* in, std::uint32_t bytes) {
        while (bytes > 0) {
            if (m_current < 0) {
                m_current = m_pool->Take();
                m_filled = 0;
                if (m_current < 0) {
                    return;
                }
            }
            const auto index = static_cast<std::uint32_t>(m_current);
            std::uint8_t* buffer = m_pool->data(index);
            const std::uint32_t n = std::min(bytes, m_pool->bytes() - m_filled);
            std::memcpy(buffer + m_filled, in, n);
            m_filled += n;
            in += n;
            bytes -= n;
            if (m_filled == m_pool->bytes()) {
                m_current = -1;
                m_pool->Lend();
                // A window that is gone finishes the ticket at once, which
                // gives the buffer back.
                PostMessage(m_window, m_message, m_pool->bytes(), reinterpret_cast<LPARAM>(buffer),
                            m_pool->ticket(index));
            }
        }
    }

    const HWND m_window;
    const UINT m_message;
    CapturePool* const m_pool;
    SDL_AudioDeviceID m_device = 0;
    // The buffer being filled (-1: none) and how far; Take's own, and Stop's
    // while the device is paused.
    int m_current = -1;
    std::uint32_t m_filled = 0;
};

}  // namespace
}  // namespace sounddevice

std::int32_t WaveInput::Open(const WaveInputDesc& desc, std::unique_ptr<WaveInput>* out) {
    if (out == nullptr || !IsWindow(desc.window) || desc.bufferCount == 0 ||
        desc.bufferCount > kWaveInputMaxBuffers || desc.bufferBytes == 0 ||
        desc.bufferBytes > kWaveInputMaxBufferBytes) {
        return kSoundInvalidParam;
    }
    if (!sounddevice::IsDeviceFormat(desc.format)) {
        return kSoundBadFormat;
    }
    if (const std::int32_t rc = sounddevice::StartAudio(true); rc != kSoundOk) {
        return rc;
    }
    auto input = std::make_unique<sounddevice::Input>(desc);
    if (!input->Open()) {
        return kSoundNoDevice;
    }
    *out = std::move(input);
    return kSoundOk;
}
