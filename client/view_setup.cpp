// The view's side of the setup sheet: its requests, the sheet's life, and the
// watch on reads the recorder leaves unanswered.

#include "client/config_files.h"
#include "client/velnor_client_view.h"
#include "setup/setup_rules.h"
#include "setup/setup_sheet.h"

using namespace packets;

void VelnorClientView::ReadStreamSettings() {
    if (!LoggedIn()) {
        return;
    }
    ShowWaitingDialog();
    Send(EncodeStreamSettingsRequest());
    WatchSetupRead();
}

void VelnorClientView::WriteStreamSettings(const StreamSettings& s) {
    if (LoggedIn()) {
        Send(EncodeStreamSettingsSet(s));
    }
}

void VelnorClientView::ReadAudioSettings() {
    if (!LoggedIn()) {
        return;
    }
    ShowWaitingDialog();
    Send(EncodeAudioSettings(setup_rules::AudioReadRecord()));
    WatchSetupRead();
}

void VelnorClientView::WriteAudioSettings(const AudioSettings& s) {
    if (LoggedIn()) {
        Send(EncodeAudioSettings(s));
    }
}

std::u16string VelnorClientView::SetupText(std::u16string_view key) {
    return config_files::Translate(m_langFile, u"SETUP", key);
}

void VelnorClientView::OpenSetupSheet(const StreamSettings& s) {
    KillTimer(kSetupReadTimer);
    if (m_setupSheet == nullptr) {
        m_setupSheet = new Setup(*this, this);
    }
    m_setupSheet->ShowStreamSettings(s);
}

void VelnorClientView::FillAudioPage(const AudioSettings& s) {
    KillTimer(kSetupReadTimer);
    if (m_setupSheet != nullptr) {
        m_setupSheet->ApplyAudioSettings(s);
    }
}

void VelnorClientView::CloseSetupSheet() {
    KillTimer(kSetupReadTimer);
    // Deleted here rather than later: the view may be on its way out, and the
    // sheet calls back into it as it goes.
    delete m_setupSheet;  // clears m_setupSheet through SetupSheetDestroyed
}

// One watch for the reads of both pages: a new read starts it again.
void VelnorClientView::WatchSetupRead() {
    SetTimer(kSetupReadTimer, kSetupReadTimeoutMs);
}

void VelnorClientView::OnSetupReadTimer() {
    if (!KillTimer(kSetupReadTimer)) {
        return;  // answered or given up in the meantime
    }
    AppendStatusLine(SetupText(u"NO ANSWER FROM THE RECORDER"));
}
