/*
 * Opens, starts and stops the capture device held in m_input. m_capturing records whether the last
 * Start succeeded, and Stop clears it even when there is no device.
 */
#include "media/wave_capture.h"

bool WaveCapture::Open(HWND window, UINT message) {
    if (m_input) {
        return true;
    }
    WaveInputDesc desc;  // 8-bit mono 4 kHz PCM
    desc.window = window;
    desc.message = message;
    desc.bufferCount = kBufferCount;
    desc.bufferBytes = kBufferBytes;
    if (WaveInput::Open(desc, &m_input) != kSoundOk) {
        m_input.reset();
        return false;
    }
    // A failed start still leaves the device open and returns true.
    m_capturing = m_input->Start() == kSoundOk;
    return true;
}

void WaveCapture::Start() {
    if (m_input) {
        m_capturing = m_input->Start() == kSoundOk;
    }
}

void WaveCapture::Stop() {
    if (m_input) {
        m_input->Stop();
    }
    m_capturing = false;
}
