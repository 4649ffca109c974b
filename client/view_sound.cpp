// The view's sound: the recorder's sound played by the sound player once
// two-way audio has been established, and the microphone captured for it.

#include <cstdio>

#include "client/velnor_client_view.h"
#include "platform/message_box.h"
#include "protocol/client_messages.h"

void VelnorClientView::RunMessageBox(const char* text) {
    // The literal text, untranslated, with an OK button.
    ShowMessageBox(nullptr, QString(), QString::fromLatin1(text), MessageBoxIcon::None);
}

void VelnorClientView::SoundDebugLine(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

void VelnorClientView::SetSoundPlayObserver(SoundPlayer::PlayObserver observer) {
    m_soundPlayer.SetPlayObserver(std::move(observer));
}

void VelnorClientView::CreateSound() {
    m_soundPlayer.Setup();
    m_soundPlayer.Initialise(hwnd());  // a player without output still queues
}

void VelnorClientView::DestroySound() {
    m_soundPlayer.Release();
    m_capture.Close();
}

void VelnorClientView::QueueAudio(std::uint32_t timeStamp, const std::uint8_t* sound,
                                  std::uint32_t length) {
    m_soundPlayer.QueueAudio(timeStamp, sound, length);
}

void VelnorClientView::SetSoundVideoTimeStamp(std::uint32_t timeStamp) {
    m_soundPlayer.SetVideoTimeStamp(timeStamp);
}

// The first activation opens the device (whether or not that works, it is
// not tried again); later ones only restart it.
void VelnorClientView::OpenCapture() {
    if (m_captureOpened) {
        m_capture.Start();
    } else {
        m_capture.Open(hwnd(), UM_MIC_DATA);
    }
}

void VelnorClientView::StopCapture() {
    m_capture.Stop();
}

void VelnorClientView::StopTalkPlayback() {
    m_soundPlayer.StopPlaying();
}

void VelnorClientView::SetPlayerAutoStart() {
    m_soundPlayer.SetAutoStart();
}
