// The view's window procedure, and what the session hands the view: every
// button message and timer message of the client arrives here, and every
// packet, stream block and connection event the session does not keep.

#include <QPainter>
#include <cstring>

#include "client/velnor_client_view.h"
#include "client/view_search.h"
#include "outside/viewcore/viewcore.h"
#include "protocol/byte_order.h"
#include "protocol/client_messages.h"

using namespace packets;

namespace {

// Called with lParam already in skin coordinates, so the square is the skin's 10 by 10 pixels at
// its top-left, whatever the window's scale.
bool InTopLeftSquare(LPARAM l) {
    const int x = XFromLParam(l);
    const int y = YFromLParam(l);
    return x >= 0 && x < 10 && y >= 0 && y < 10;
}

}  // namespace

LRESULT VelnorClientView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Scaled: a changed button is scaled into the shown face, and mouse
    // points are taken back to the skin's coordinates.
    if (msg == UM_REPAINT_RECT && !m_scale.Unscaled() && m_skin != nullptr && lParam != 0) {
        // Consumed here while scaled. When unscaled, or with no rect given, the message goes on to
        // the skin below.
        RescaleBack(*reinterpret_cast<const SkinRect*>(lParam));
        return 0;
    }
    if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP ||
        msg == WM_RBUTTONDOWN) {
        // Converted before the skin and the switch below see it, so hit tests and the top-left
        // square both work in skin coordinates.
        lParam = MouseToSkin(lParam);
    }
    // The bar's buttons: their redraws and repeat timers.
    if (m_skin != nullptr && m_skin->HandleMessage(msg, wParam, lParam)) {
        return 0;
    }
    // For messages that are not mouse messages these coordinates mean nothing; only the mouse
    // cases use point.
    const QPoint point(XFromLParam(lParam), YFromLParam(lParam));
    switch (msg) {
        case WM_DESTROY:
            Teardown();
            return 0;
        case WM_ERASEBKGND:
            if (QPainter* p = PaintPainter()) {
                p->fillRect(rect(), Qt::black);
            }
            // A nonzero result tells the system the background has been erased.
            return 1;
        case WM_PAINT:
            // The back buffer already holds every button's current look; its
            // pure-blue pixels are transparent, so the video shows through.
            if (QPainter* p = PaintPainter(); p != nullptr && m_skin != nullptr) {
                PaintFace(*p);
            }
            return 0;
        case WM_SIZE:
            ApplyScale();
            return 0;
        case WM_MOUSEMOVE:
            if (m_skin != nullptr) {
                // The skin learns whether the left button is held, so a move can act as a drag.
                m_skin->MoveAll((wParam & MK_LBUTTON) != 0, point);
            }
            return 0;
        case WM_LBUTTONDOWN:
            m_mouseCaptured = true;  // the widget keeps the mouse until release
            if (m_skin != nullptr) {
                m_skin->PressAll(point);
                MoveWindowFrom(point);
            }
            // A click in the top-left square also switches the statistics on or off;
            // QueueVideoFrame counts frames only while they are on.
            if (InTopLeftSquare(lParam)) {
                m_showStats = !m_showStats;
            }
            return 0;
        case WM_LBUTTONUP:
            // A release with no earlier press in the view is ignored.
            if (m_mouseCaptured) {
                m_mouseCaptured = false;
                if (m_skin != nullptr) {
                    m_skin->ReleaseAll(point);
                }
            }
            return 0;
        case WM_RBUTTONDOWN:
            if (InTopLeftSquare(lParam)) {
                m_keyMode = true;
                WriteStatusF("KEY MODE");
            }
            return 0;
        case MM_WIM_OPEN:
        case MM_WIM_CLOSE:
        case MM_WIM_DATA:
            // Microphone device notices are swallowed; captured sound is taken from UM_MIC_DATA
            // instead.
            return 0;
        case UM_BUTTON_CLICK:
            // Only the bar's id range, kConnect 20000 to kPtzMode 20084, reaches OnBarCommand.
            if (wParam >= 20000 && wParam <= 20084) {
                OnBarCommand(static_cast<int>(wParam));
            }
            return 0;
        case UM_BUTTON_DOWN:
            // Press and release only set the pending PTZ state; HoldPtz and ReleasePtz ignore ids
            // that are not pad buttons.
            HoldPtz(static_cast<int>(wParam));
            return 0;
        case UM_BUTTON_UP:
            ReleasePtz(static_cast<int>(wParam));
            return 0;
        case UM_MIC_DATA:
            // wParam is the byte count and lParam the captured bytes; QueueMicData splits them
            // into 800-byte records.
            QueueMicData(static_cast<std::uint32_t>(wParam),
                         reinterpret_cast<const std::uint8_t*>(lParam));
            return 0;
        case UM_PLAY_PANEL:
            OnPlayPanel(wParam);
            return 0;
        case kMsgDisplayState:
            // Posted by the display worker through PostDisplayState; stale posts are dropped in
            // OnDisplayState.
            OnDisplayState(wParam, lParam);
            return 0;
        case WM_TIMER:
            if (wParam == kSetupReadTimer) {
                OnSetupReadTimer();
                return 0;
            }
            return Window::WindowProc(msg, wParam, lParam);
        default:
            return Window::WindowProc(msg, wParam, lParam);
    }
}

void VelnorClientView::OnSessionEvent(SessionEvent event) {
    switch (event) {
        case SessionEvent::Connecting:
            OnSessionConnecting();
            break;
        case SessionEvent::ConnectFailed:
            SetDisconnectedLook();
            StopWorkers();
            break;
        case SessionEvent::LoggedIn:
            m_lastPictureMs = NowMs();  // the frozen mark counts from here until a picture comes
            // The rights decide which buttons the login enables; OnDisplayState reads them again
            // when the key lock goes off.
            ApplyRights(m_session.Rights());
            FocusAfterLogin();
            break;
        case SessionEvent::Ending:
            Talk(talk::Event::Disconnect);
            break;
        case SessionEvent::Closing:
            OnSessionClosing();
            break;
        case SessionEvent::Closed:
            OnSessionClosed();
            break;
        case SessionEvent::Waiting:
            SetButtonEnabled(kBtnDisconnect, true);  // stops the reconnecting
            break;
        case SessionEvent::Reconnect:
            // A reconnect runs the Connect button's own path, as a press would.
            OnBarCommand(kBtnConnect);
            break;
        case SessionEvent::Tick:
            // Compared against m_lastPictureMs, which the login and each drawn picture update, on
            // every tick of the session.
            SetFrozenMark(recovery::PictureFrozen(
                LoggedIn() ? recovery::LinkPhase::LoggedIn : recovery::LinkPhase::Closed, NowMs(),
                m_lastPictureMs.load()));
            break;
        case SessionEvent::TalkOpen:
            Talk(talk::Event::TransportOpen);
            break;
        case SessionEvent::TalkClose:
            Talk(talk::Event::TransportClose);
            break;
        case SessionEvent::Refused:
        case SessionEvent::Lost:
            break;  // the session has said so; the view's part was Closed
    }
}

void VelnorClientView::OnSessionPacket(std::uint16_t type, const std::uint8_t* p,
                                       std::uint32_t len) {
    switch (type) {
        case PT_PLAY_AT:
            // Posted, so OnPlayPanel runs from WindowProc after this packet's handling ends.
            PostMessage(hwnd(), UM_PLAY_PANEL, kPlayPanelArm, 0);
            break;
        case PT_RECORD_RANGE:
            OnRecordRange(p, len);
            break;
        case PT_EVENT_SEARCH:
            OnEventSearchHeader(p, len);
            break;
        case PT_VIDEO:
            // m_videoInfo, set from this header, describes the next PT_VIDEO block that
            // QueueVideoFrame takes.
            OnVideoHeader(p, len);
            break;
        case PT_STREAM_SETTINGS:
            OnStreamSettings(p, len);
            break;
        case PT_STREAM_SETTINGS_SET:
            OnStreamRestart();
            break;
        case PT_TALK_REPLY:
            OnTalkReply(p, len);
            break;
        case PT_TALK_STOP:
            OnTalkStop();
            break;
        case PT_AUDIO:
            // Only the header is read here. Its timestamp, kept in m_audioInfo, is given to the
            // sound block that OnSessionStream receives next.
            ParseAudioHeader(p, len, &m_audioInfo);
            break;
        case PT_TALK_STATE:
            OnTalkState(p, len);
            break;
        case PT_AUDIO_SETTINGS:
            OnAudioSettings(p, len);
            break;
        default:
            break;  // not for the client
    }
}

void VelnorClientView::OnSessionStream(std::uint16_t type, const std::uint8_t* bytes,
                                       std::uint32_t len) {
    // A pending PTZ hold or release is sent before each received block, whatever its type, so a
    // held pad button sends at most once per block.
    FlushPtz();
    switch (type) {
        case PT_VIDEO:
            QueueVideoFrame(bytes, len);
            break;
        case PT_AUDIO:
            QueueAudio(m_audioInfo.timestampMs, bytes, len);
            break;
        case PT_CAMERA_TITLES:
            OnCameraTitles(bytes, len);
            break;
        case PT_EVENT_SEARCH:
            OnEventData(bytes, len);
            break;
        default:
            break;
    }
}

// --- received command packets ---------------------------------------------------

void VelnorClientView::OnRecordRange(const std::uint8_t* p, std::uint32_t len) {
    RecordRange range;
    if (!ParseRecordRange(p, len, &range)) {
        return;
    }
    m_dvrTime = range;
    // A year of 0 at either end marks the range as unusable; m_dvrTime still keeps it.
    if (range.begin.year == 0 || range.end.year == 0) {
        WriteStatusF("INVALID DVR TIME");
        return;  // a search asked for stays pending until a valid reply
    }
    if (m_searchPending) {
        OpenSearchDialog();
    }
    // This is reached only with a valid range, so the flag clears whether or not a search was
    // waiting.
    m_searchPending = false;
}

void VelnorClientView::OnEventSearchHeader(const std::uint8_t* p, std::uint32_t len) {
    EventSearchHeader h;
    if (!ParseEventSearchHeader(p, len, &h)) {
        return;
    }
    m_eventSearch = h;
    // An empty result is passed to the dialog at once: kind 0 as a finished list, kind 1 as raw
    // data of size 0 with no pointer. Any other kind is only stored.
    if (h.count == 0) {
        if (h.kind == 0) {
            PostToSearchDialog(UM_EVENT_LIST_DONE, 0, 0);
        } else if (h.kind == 1) {
            PostToSearchDialog(UM_EVENT_RAW_DATA, 0, 0);
        }
    }
}

void VelnorClientView::OnVideoHeader(const std::uint8_t* p, std::uint32_t len) {
    VideoHeader h;
    if (!ParseVideoHeader(p, len, &h)) {
        return;
    }
    m_videoInfo = h;
    // A rate of 0 says nothing usable: the last good rate stays.
    if (h.framesPerSecond != 0) {
        m_framesPerSecond = h.framesPerSecond;
        // For example, 25 frames per second gives 40 ms, and 30 gives 33 because the division
        // rounds down.
        m_frameIntervalMs = 1000u / h.framesPerSecond;
    }
    const auto mode = static_cast<ScreenMode>(CurrentStatus().screenMode());
    // NotePicture is told whether the stream is live; the Play and Search modes do not count as
    // live.
    const bool live = mode != ScreenMode::Play && mode != ScreenMode::Search;
    if (stream_gaps::NotePicture(&m_streamGaps, h.timestampMs, m_frameIntervalMs,
                                 static_cast<std::uint32_t>(NowMs()), live)) {
        // Shown when NotePicture reports a gap.
        WriteStatus(u"LINK TOO SLOW, PICTURES SKIPPED");
    }
}

void VelnorClientView::OnStreamSettings(const std::uint8_t* p, std::uint32_t len) {
    StreamSettings s;
    if (!ParseStreamSettings(p, len, &s)) {
        return;
    }
    // The waiting dialog is closed only once a reply parses; a malformed reply leaves it open.
    CloseWaitingDialog();
    OpenSetupSheet(s);
}

void VelnorClientView::OnStreamRestart() {
    // FlushStreams also clears the sync flag, so the restarted stream's pictures are queued only
    // from its next key frame.
    FlushStreams();
    m_streamGaps = {};  // the restarted stream's stamps need not follow on
}

void VelnorClientView::OnAudioSettings(const std::uint8_t* p, std::uint32_t len) {
    AudioSettings s;
    if (!ParseAudioSettingsReply(p, len, &s)) {
        return;
    }
    CloseWaitingDialog();
    FillAudioPage(s);
}

// --- panels and stream data ------------------------------------------------------------

void VelnorClientView::OnPlayPanel(WPARAM command) {
    // The panel is made on the first command and kept for later ones.
    if (m_playPanel == nullptr) {
        m_playPanel = new SetupPlay(*this, this);
    }
    switch (command) {
        case kPlayPanelArm:
            m_playMode = PlayPanelState::Armed;
            break;
        case kPlayPanelPlaying:
            // A playing notice shows the panel only when it is already in the Shown state.
            if (m_playMode == PlayPanelState::Shown) {
                ShowPlayPanel();
            }
            break;
        case kPlayPanelShow:
            m_lastSpeedByte = 0;
            ShowPlayPanel();
            break;
        default:
            // Any other command value hides the panel.
            HidePlayPanel();
            m_playMode = PlayPanelState::Hidden;
            break;
    }
}

void VelnorClientView::OnCameraTitles(const std::uint8_t* bytes, std::uint32_t len) {
    if (bytes == nullptr) {
        return;
    }
    // As many records as the recorder has channels, but never more than the
    // block holds.
    const std::size_t count = CameraTitleRecordCount(m_session.Login().channels, len);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = bytes + i * kCameraTitleRecordSize;
        // Each record starts with a 32-bit little-endian number, which is passed along with the
        // bytes from offset 4 on. Records lie kCameraTitleRecordSize bytes apart.
        DPMGAPI_SetCameraTitle(ReadU32LE(record), record + 4);
    }
}

void VelnorClientView::OnEventData(const std::uint8_t* bytes, std::uint32_t len) {
    if (m_eventSearch.kind == 0) {
        // The search kind from the last header alone decides how a block is read; blocks for any
        // other kind are dropped.
        EventListIntake(bytes, len);
    } else if (m_eventSearch.kind == 1) {
        if (bytes != nullptr) {
            // A null block empties the copy, so the dialog gets size 0.
            m_rawSearchData.assign(bytes, bytes + len);
        } else {
            m_rawSearchData.clear();
        }
        // Handed over at once: a posted pointer into the copy would dangle
        // once a second block replaced it before the dialog's turn came.
        if (m_search) {
            m_search->Send(UM_EVENT_RAW_DATA, m_rawSearchData.size(),
                           reinterpret_cast<LPARAM>(m_rawSearchData.data()));
        }
    }
}
