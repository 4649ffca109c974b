#pragma once
// WaveCapture: the microphone, for two-way audio. The default capture device
// records 8-bit mono PCM at 4 kHz into 25 buffers of 800 bytes (200 ms each);
// each full buffer is posted to the owner window as one message (wParam =
// bytes, lParam = data) and is filled again only once that message has been
// handled. Window thread only.

#include <cstdint>
#include <memory>

#include "outside/sounddevice/sound_device.h"
#include "platform/wintypes.h"

class WaveCapture {
public:
    static constexpr std::uint32_t kBufferCount = 25;
    static constexpr std::uint32_t kBufferBytes = 800;

    // Opens the device for `window`, whose `message` receives the buffers, and
    // starts capturing. True when it is (or already was) open; false, without
    // a word, when there is no device to open.
    bool Open(HWND window, UINT message);
    bool IsOpen() const { return m_input != nullptr; }
    bool Capturing() const { return m_capturing; }
    // The device stays open with its buffers while stopped; Start resumes.
    void Start();
    void Stop();
    // Buffers still on their way to the window are not delivered.
    void Close() {
        m_input.reset();
        m_capturing = false;
    }

private:
    std::unique_ptr<WaveInput> m_input;
    bool m_capturing = false;
};
