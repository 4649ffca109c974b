// The view's sound: the recorder's sound played by the sound player once
// two-way audio has been established, the microphone captured for it, and the
// negotiation's steps (two_way_audio.h) carried out.

#include <cstdio>

#include "client/velnor_client_view.h"
#include "platform/message_box.h"
#include "protocol/client_messages.h"

void VelnorClientView::RunMessageBox(const char* text) {
    // The literal text, untranslated, with an OK button.
    ShowMessageBox(nullptr, QString(), QString::fromLatin1(text), MessageBoxIcon::None);
}

void VelnorClientView::SoundDebugLine(const char* text) {
    // Each text goes to standard error on a line of its own.
    std::fprintf(stderr, "%s\n", text);
}

void VelnorClientView::SetSoundPlayObserver(SoundPlayer::PlayObserver observer) {
    m_soundPlayer.SetPlayObserver(std::move(observer));
}

void VelnorClientView::CreateSound() {
    // The player is set up before it is bound to the view's window handle.
    m_soundPlayer.Setup();
    m_soundPlayer.Initialise(hwnd());  // a player without output still queues
}

void VelnorClientView::DestroySound() {
    // The player is released first and the capture device closed after it; m_captureOpened is left
    // unchanged.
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
        // Captured microphone data reach the view's window as UM_MIC_DATA messages.
        m_capture.Open(hwnd(), UM_MIC_DATA);
        m_captureOpened = true;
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

// --- two-way audio ---------------------------------------------------------------

void VelnorClientView::Talk(talk::Event event, std::uint32_t value) {
    // talk::Decide turns the event, its value, the current audio state and the login state into
    // one step. This method only carries the step out, in a fixed order: status, packets, stored
    // state, capture, player, talk button and waiting dialog.
    const talk::Step step = talk::Decide(event, value, m_audioState, LoggedIn());
    if (step.status != nullptr) {
        WriteStatus(step.status);
    }
    // The first sendCount entries of sends go out in array order.
    for (int i = 0; i < step.sendCount; ++i) {
        switch (step.sends[static_cast<std::size_t>(i)]) {
            case talk::Send::Request:
                Send(packets::EncodeTalkRequest());
                break;
            case talk::Send::Reply:
                // Reply and Stop carry the session id; On and Off are the same talk-state packet
                // with values 1 and 2.
                Send(packets::EncodeTalkReply(m_session.SessionId()));
                break;
            case talk::Send::Stop:
                Send(packets::EncodeTalkStop(m_session.SessionId()));
                break;
            case talk::Send::On:
                Send(packets::EncodeTalkState(1));
                break;
            case talk::Send::Off:
                Send(packets::EncodeTalkState(2));
                break;
            case talk::Send::End:
                Send(packets::EncodeTalkEnd());
                break;
        }
    }
    // The new state is stored only after the packets have been sent; a step without a state keeps
    // the current one for the next Decide.
    if (step.state) {
        m_audioState = *step.state;
    }
    if (step.capture == talk::Capture::Start) {
        OpenCapture();
    } else if (step.capture == talk::Capture::Stop) {
        StopCapture();
    }
    switch (step.player) {
        case talk::Player::Keep:
            break;
        case talk::Player::Stop:
            StopTalkPlayback();
            break;
        // Unlike Stop, Silence also clears auto-start on the player.
        case talk::Player::Silence:
            StopTalkPlayback();
            m_soundPlayer.ClearAutoStart();
            break;
        case talk::Player::AutoStart:
            SetPlayerAutoStart();
            break;
    }
    if (step.releaseButton) {
        SetButtonChecked(kBtnTalk, false);
    }
    if (step.dialog == talk::Dialog::Show) {
        ShowWaitingDialog();
    } else if (step.dialog == talk::Dialog::Close) {
        CloseWaitingDialog();
    }
}

void VelnorClientView::OnTalkButton() {
    // The talk button's checked state, read after the click, decides between a press and a
    // release.
    Talk(ButtonChecked(kBtnTalk) ? talk::Event::ButtonPressed : talk::Event::ButtonReleased);
}

void VelnorClientView::OnTalkReply(const std::uint8_t* p, std::uint32_t len) {
    std::uint32_t result = 0;
    // A reply that ParseU32 rejects is dropped, and Decide never sees it.
    if (packets::ParseU32(p, len, &result)) {
        Talk(talk::Event::Reply, result);
    }
}

void VelnorClientView::OnTalkState(const std::uint8_t* p, std::uint32_t len) {
    std::uint32_t state = 0;
    if (packets::ParseU32(p, len, &state)) {
        Talk(talk::Event::RecorderState, state);
    }
}

void VelnorClientView::OnTalkStop() {
    // The event has no value, so Talk uses the default value from its declaration.
    Talk(talk::Event::RecorderStop);
}
