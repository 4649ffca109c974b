// What the view's own buttons do, and the live-view commands: remote keys and
// PTZ, paced by the received stream.

#include <QCoreApplication>

#include "client/velnor_client_view.h"
#include "protocol/client_messages.h"

using namespace packets;

namespace {

// What a pending hold of a PTZ pad button sends: the PTZ code in PTZ mode,
// else the remote key, if the button has one (group 0 = none).
struct PtzAction {
    // Bar button id of a PTZ pad button; FlushPtz looks the held id up here.
    int id;
    std::int32_t ptzCode;
    std::uint8_t keyGroup;
    std::uint8_t keyCode;
};
// Ids run from 20020 to 20072 in steps of 4. A row with group 0 and code 0 has no remote key, so
// holding that button outside PTZ mode sends nothing.
constexpr PtzAction kPtzActions[] = {
    {20020, 13, 0, 0}, {20024, 12, 0, 0}, {20036, 11, 0, 0}, {20040, 10, 0, 0},
    {20044, 0, 0, 38}, {20048, 1, 5, 6},  {20052, 2, 0, 39}, {20056, 3, 5, 7},
    {20060, 4, 0, 40}, {20064, 5, 5, 8},  {20068, 6, 0, 37}, {20072, 7, 5, 5},
};
constexpr std::int32_t kPtzReleaseCode = 22;

// A linear search that returns null for an id not in the table, which FlushPtz then ignores.
const PtzAction* FindPtzAction(int id) {
    for (const PtzAction& a : kPtzActions) {
        if (a.id == id) {
            return &a;
        }
    }
    return nullptr;
}

bool HasRemoteKey(const PtzAction& a) {
    return a.keyGroup != 0 || a.keyCode != 0;
}

}  // namespace

void VelnorClientView::OnBarCommand(int id) {
    switch (id) {
        case kBtnConnect:
            OnConnectButton();
            break;
        case kBtnDisconnect:
            m_session.Stop();
            break;
        case kBtnExit:
            SendMessage(m_hCtrlWnd, UM_CLOSE_REQUEST, 0, 0);
            break;
        case kBtnKeyPanel:
            ToggleKeyPanel(ButtonChecked(kBtnKeyPanel));
            break;
        case kBtnSetup:
            ReadStreamSettings();
            break;
        case kBtnPtzChannelDown:
        // The channel stays within 1 .. 16. Down at 1 or Up at 16 passes the unchanged value on,
        // and StepPtzChannel does not send it again when it equals the last one sent.
        case kBtnPtzChannelUp: {
            int v = PtzChannel();
            if (id == kBtnPtzChannelDown && v > 1) {
                v -= 1;
            } else if (id == kBtnPtzChannelUp && v < 16) {
                v += 1;
            }
            StepPtzChannel(v);
            break;
        }
        case kBtnTalk:
            OnTalkButton();
            break;
        case kBtnSearch:
            if (LoggedIn()) {
                Send(EncodeRecordRange());
                // Only the request goes out here. OnRecordRange opens the search dialog when a
                // valid range arrives while this flag is set.
                m_searchPending = true;
            }
            break;
        case kBtnPtzMode:
            EnterLeavePtzMode();
            break;
        default:
            // PTZ pad: every auto-repeat tick renews the hold.
            if (IsPtzPadButton(id)) {
                HoldPtz(id);
            }
            break;
    }
}

void VelnorClientView::SendRemoteKey(std::uint8_t group, std::uint8_t code) {
    if (LoggedIn()) {
        Send(EncodeRemoteKey(group, code));
    }
}

void VelnorClientView::EnterLeavePtzMode() {
    if (m_ptzMode) {
        m_ptzMode = false;
        SendKey(kKeyLeaveMode);
    } else {
        m_ptzMode = true;
        SendKey(kKeyPtzMode);
        // Entering PTZ mode also tells the recorder the current PTZ channel.
        SendRemoteKey(kKeyGroupChannel, static_cast<std::uint8_t>(PtzChannel()));
    }
    SetButtonChecked(kBtnPtzMode, m_ptzMode);
}

void VelnorClientView::StepPtzChannel(int n) {
    // A channel is sent only in PTZ mode and only when it differs from the last one sent; the
    // shown channel is updated either way.
    if (m_ptzMode && n != s_lastPtzChannel) {
        SendRemoteKey(kKeyGroupChannel, static_cast<std::uint8_t>(n));
        s_lastPtzChannel = static_cast<std::uint16_t>(n);
    }
    SetPtzChannel(n);
}

// HoldPtz and ReleasePtz only record the request; nothing is sent until FlushPtz runs.
void VelnorClientView::HoldPtz(int id) {
    if (IsPtzPadButton(id)) {
        m_heldPtzButton = id;
    }
}

void VelnorClientView::ReleasePtz(int id) {
    if (IsPtzPadButton(id)) {
        m_heldPtzButton = -1;
    }
}

void VelnorClientView::FlushPtz() {
    // m_heldPtzButton is 0 when nothing is pending, -1 when a release is pending, and otherwise
    // the held pad button's id. It is cleared before sending, so one hold sends once, until an
    // auto-repeat tick renews it.
    if (m_heldPtzButton == 0) {
        return;
    }
    const int held = m_heldPtzButton;
    m_heldPtzButton = 0;
    if (held == -1) {
        if (m_ptzMode && LoggedIn()) {
            // The channel goes out zero-based: PTZ channel 1 is sent as 0. A release outside PTZ
            // mode sends nothing.
            Send(EncodePtz(PtzChannel() - 1, kPtzReleaseCode));
        }
        return;
    }
    const PtzAction* a = FindPtzAction(held);
    if (a == nullptr) {
        return;
    }
    if (m_ptzMode) {
        if (LoggedIn()) {
            Send(EncodePtz(PtzChannel() - 1, a->ptzCode));
        }
    } else if (HasRemoteKey(*a)) {
        SendRemoteKey(a->keyGroup, a->keyCode);
    }
}
