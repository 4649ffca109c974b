#pragma once
// KeyPanelOwner: what the key and playback panels need of the client view,
// kept small so the panels can be driven by a fake owner.

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <string>

#include "media/stream_buffers.h"
#include "platform/wintypes.h"
#include "protocol/recorder_values.h"

class SkinPanel;

class KeyPanelOwner {
public:
    // Sends the REMOTE KEY pair; the owner drops it while not logged in.
    virtual void SendRemoteKey(std::uint8_t group, std::uint8_t code) = 0;
    // m_channelCount.
    virtual int ChannelCount() = 0;
    // A copy of the last status header of the stream (m_currentStatus).
    virtual FrameStatusHeader CurrentStatus() = 0;
    // Byte 4 of the login reply.
    virtual int RecorderKind() = 0;
    // m_displayEnabled != 0, and its inversion.
    virtual bool DisplayEnabled() = 0;
    virtual void ToggleDisplay() = 0;
    // The close key: uncheck and redraw the view's key-panel toggle.
    virtual void KeyPanelClosed() = 0;
    // The panel's window is being destroyed: forget the pointer to it.
    virtual void PanelDestroyed(const SkinPanel* /*panel*/) {}
    // The view's window: the target of UM_PLAY_PANEL and the panels' anchor.
    virtual HWND ViewWindow() = 0;
    // The tooltip of the panel's button `id`; empty: none.
    virtual std::u16string ButtonToolTip(UINT /*id*/) { return {}; }
    // The view's scaling, which a docked panel follows: where the view's
    // window shows a rectangle of its skin, and the skin point under a point
    // of that window. The identity at the design size.
    virtual QRect SkinToView(const QRect& skin) { return skin; }
    virtual QPoint ViewToSkin(QPoint view) { return view; }

protected:
    ~KeyPanelOwner() = default;
};
