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
    m_input->Start();
    return true;
}

void WaveCapture::Start() {
    if (m_input) {
        m_input->Start();
    }
}

void WaveCapture::Stop() {
    if (m_input) {
        m_input->Stop();
    }
}
