/*
 * Gives tests direct access to VelnorClientView's own fields and, through SessionProbe, to the
 * state of its session. Every accessor returns a reference, so a test can set up state before
 * calling view code and read the outcome afterwards. ShowOnePicture and search forward to the
 * view's private methods. Probe builds the same wrapper from any pointer-like handle.
 */
#pragma once
// The tests' window into the client view's private state; the view names
// ViewProbe its friend. Reads and writes go straight to the fields.

#include "client/velnor_client_view.h"
#include "tests/session_probe.h"

class ViewProbe {
public:
    // Holds a reference, not a copy, so the probe must not outlive the view.
    explicit ViewProbe(VelnorClientView& view) : m_v(view) {}

    // Because of auto&, each SessionProbe accessor must return an lvalue, so writes through these
    // change state rather than a temporary.
    auto& connectState() { return session().connectState(); }
    auto& audioState() { return m_v.m_audioState; }
    auto& channelCount() { return session().channelCount(); }
    auto& sessionId() { return session().sessionId(); }
    auto& loginReply() { return session().loginReply(); }
    auto& rights() { return session().rights(); }
    auto& videoSystemSeen() { return session().videoSystem(); }
    auto& hCtrlWnd() { return m_v.m_hCtrlWnd; }
    auto& langFile() { return m_v.m_langFile; }
    auto& keyMode() { return m_v.m_keyMode; }
    auto& showStats() { return m_v.m_showStats; }
    auto& versionText() { return m_v.m_versionText; }
    auto& lastPacketMs() { return session().lastPacketMs(); }
    auto& linkWatch() { return session().linkWatch(); }
    auto& reconnectPending() { return session().reconnectPending(); }
    auto& ptzMode() { return m_v.m_ptzMode; }
    auto& heldPtzButton() { return m_v.m_heldPtzButton; }
    auto& playMode() { return m_v.m_playMode; }
    auto& lastSpeedByte() { return m_v.m_lastSpeedByte; }
    auto& videoInfo() { return m_v.m_videoInfo; }
    auto& dvrTime() { return m_v.m_dvrTime; }
    auto& streamSynced() { return m_v.m_streamSynced; }
    auto& framesPerSecond() { return m_v.m_framesPerSecond; }
    auto& frameIntervalMs() { return m_v.m_frameIntervalMs; }
    auto& time() { return session().time(); }
    auto& waitDlg() { return m_v.m_waitDlg; }
    auto& stats() { return m_v.m_stats; }
    auto& audioInfo() { return m_v.m_audioInfo; }
    auto& barFocus() { return m_v.m_barFocus; }
    auto& soundPlayer() { return m_v.m_soundPlayer; }
    auto& capture() { return m_v.m_capture; }
    auto& displayWorker() { return m_v.m_displayWorker; }
    std::uint32_t ShowOnePicture() { return m_v.ShowOnePicture(); }
    // Turns the stored window handle into its widget through WidgetFromHandle.
    QWidget* displayWidget() { return WidgetFromHandle(m_v.m_displayWindow); }
    const QImage& backBuffer() { return m_v.m_skin->BackBuffer(); }
    // Re-exported so tests can match the view's setup-read timer id without friend access.
    static constexpr UINT kSetupReadTimer = VelnorClientView::kSetupReadTimer;
    ViewSearch& search() { return m_v.Search(); }
    // Static because s_lastPtzChannel belongs to the class, so a value set in one test stays for
    // the next unless reset.
    static auto& lastPtzChannel() { return VelnorClientView::s_lastPtzChannel; }

private:
    // A new SessionProbe around m_session is built on each call.
    SessionProbe session() { return SessionProbe(m_v.m_session); }
    VelnorClientView& m_v;
};

// Probe(view) for a raw or smart pointer to the view.
template <class P>
ViewProbe Probe(const P& view) {
    // Dereferences the pointer, so a null view is undefined behaviour; raw pointers, smart
    // pointers or anything with a unary * operator are accepted.
    return ViewProbe(*view);
}
