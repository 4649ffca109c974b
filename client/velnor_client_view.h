#pragma once
// VelnorClientView: the window in which the client does its work. It is the
// user of one recorder session (session/recorder_session.h), which connects,
// logs in, watches the link and reconnects; the view keeps the client view
// state that every other part of the client reads, handles every packet the
// session hands it, and owns the panels, dialogs and media pipeline below it.
//
// Threads: every public operation runs on the window thread unless it says
// otherwise. The worker steps run on their workers. The state below is
// grouped by the thread that owns it.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "client/live_marks.h"
#include "client/status_texts.h"
#include "client/stream_gaps.h"
#include "client/two_way_audio.h"
#include "client/video_menu.h"
#include "client/view_scale.h"
#include "media/deinterlace.h"
#include "media/display_rules.h"
#include "media/media_devices.h"
#include "media/pacing.h"
#include "media/sound_player.h"
#include "media/stream_buffers.h"
#include "media/time_manager.h"
#include "media/wave_capture.h"
#include "media/worker_thread.h"
#include "outside/qremotesocket/qremotesocket.h"
#include "panels/main_key_panel.h"
#include "panels/setup_play.h"
#include "panels/skinned_surface.h"
#include "panels/waiting_dialog.h"
#include "platform/window.h"
#include "protocol/packets.h"
#include "protocol/recorder_values.h"
#include "session/recorder_session.h"
#include "setup/setup_owner.h"

class CToolTipListBox;
class ViewSearch;
struct ViewSearchDeleter {
    void operator()(ViewSearch* search) const;  // view_search.cpp
};
class QKeyEvent;
class QLabel;
class QLineEdit;
class NeighbourTable;
class Setup;

// Child control ids of the view.
enum ViewControlId : int {
    IDC_ADDRESS = 201,  // skin rectangles 30100 .. 30104 for 201 .. 205
    IDC_PORT = 202,
    IDC_USER = 203,
    IDC_PASSWORD = 204,
    IDC_STATUS_LIST = 205,
    IDC_PTZ_CHANNEL = 206,
};

// Skin resources of the view.
enum ViewSkinId : int {
    kSkinViewBackground = 10001,
    kSkinFirstControlRect = 30100,  // 30100 + (control id - 201)
    kSkinVideoRect = 30105,
    kSkinPtzChannelRect = 30106,
    kSkinVersionRect = 30107,
};

// The 22 buttons of the view's bar: 20000 + 4k.
enum BarButtonId : int {
    kBtnConnect = 20000,
    kBtnDisconnect = 20004,
    kBtnExit = 20008,
    kBtnKeyPanel = 20012,
    kBtnSetup = 20016,
    kBtnPtzFirst = 20020,
    kBtnPtzChannelDown = 20028,
    kBtnPtzChannelUp = 20032,
    kBtnPtzLast = 20072,
    kBtnTalk = 20076,
    kBtnSearch = 20080,
    kBtnPtzMode = 20084,
};
constexpr int kBarButtonCount = 22;
constexpr int BarButtonId(int k) {
    return 20000 + 4 * k;
}
bool IsPtzPadButton(int id);

class VelnorClientView : public Window,
                         public KeyPanelOwner,
                         public SetupOwner,
                         public SessionOwner {
public:
    explicit VelnorClientView(QWidget* parent = nullptr);
    ~VelnorClientView() override;

    // Once, right after creation: codecs, transport, skin layout, form,
    // buttons. The skin library must be initialised first.
    void Initialise();

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // --- connection lifecycle ---------------------------------------------
    // The session to the recorder: connect, login, link watch, reconnect.
    RecorderSession& Session() { return m_session; }
    // Connects with the login form's values (the connect button's work after
    // its resets).
    void Connect();
    void Teardown();
    void FlushArpCache();
    void CloseOwnedWindows();
    void HideOwnedWindows();
    void OnBarCommand(int id);
    // Key mode: true when the key was consumed.
    bool PreTranslateKey(UINT msg, WPARAM vk);

    // --- what the session hands the view (SessionOwner, view_dispatch.cpp) -----
    std::u16string Lookup(std::u16string_view word) const override;
    void ShowSessionLine(const std::u16string& line) override { AppendStatusLine(line); }
    void OnSessionEvent(SessionEvent event) override;
    void OnSessionPacket(std::uint16_t type, const std::uint8_t* payload,
                         std::uint32_t length) override;
    void OnSessionStream(std::uint16_t type, const std::uint8_t* bytes,
                         std::uint32_t length) override;

    // --- media pipeline (view_media.cpp) ----------------------------------------
    // Intake, on the window thread.
    void QueueVideoFrame(const std::uint8_t* data, std::uint32_t length);
    void QueueMicData(std::uint32_t count, const std::uint8_t* data);
    void FlushStreams();
    // The worker steps. Signals that arrive while a step runs wake its worker
    // only once, so a step that leaves work behind wakes its worker again:
    // otherwise a record or picture could wait for the next signal, a frame
    // late for good.
    // Decompress worker: one record from the video ring decoded into a free
    // picture slot. Touches only the decoder state and the queue.
    void DecodeStep();
    void DecodeOneRecord();
    // Display worker: the oldest picture shown with the recorder's screen
    // state, then paced; while the recorder's sound plays, not before the
    // sound heard reaches it, and not before the window has taken the last
    // picture to paint it (ShowOnePicture returns how long it waits).
    // Touches only the display state and shared fields.
    void DisplayStep();
    std::uint32_t ShowOnePicture();
    // AudioOut worker: drains the audio-out ring.
    void AudioOutStep();
    // AudioIn worker: one microphone record sent while two-way audio is active.
    void SendMicRecord();
    void StartWorkers();
    void StopWorkers();
    // Tests watch the decoder and display calls through these. Workers stopped.
    void SetMediaDevices(VideoDecoder* decoder, DisplaySink* sink);
    StreamBuffers& Streams() { return *m_streams; }

    // --- live-view commands ---------------------------------------------------
    void EnterLeavePtzMode();
    void StepPtzChannel(int n);
    void HoldPtz(int id);
    void ReleasePtz(int id);
    void FlushPtz();

    // --- status list (any thread: lines reach the list on the window thread) ---
    void WriteStatus(std::u16string_view text);
    void WriteStatusF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ShowMode(int code);
    void ShowSpeed(std::uint8_t speedByte);
    void CountFrame();
    // Lines currently in the status list, oldest first.
    std::vector<std::u16string> StatusLines() const;
    // Called with every line written, on the writing thread (--print-status).
    void SetStatusObserver(std::function<void(const std::u16string&)> observer);
    // Called with the host window's title (the recorder and the connection's
    // state) at once and whenever it changes, on the window thread.
    void SetTitleObserver(std::function<void(const std::u16string&)> observer);

    // --- form and buttons -----------------------------------------------------------
    // Fills the login form and the video standard from the connection file.
    void LoadConnectionFile();
    std::u16string EditText(int id) const;
    void SetEditText(int id, const std::u16string& text);
    bool ButtonEnabled(int id) const;
    bool ButtonChecked(int id) const;
    void SetButtonChecked(int id, bool checked);
    void SetButtonEnabled(int id, bool enabled);

    // --- the setup sheet's view of the view (SetupOwner, view_setup.cpp) -----------
    // Reads show the waiting box; a read that stays unanswered for
    // kSetupReadTimeoutMs is reported once in the status list.
    void ReadStreamSettings() override;
    void WriteStreamSettings(const packets::StreamSettings& s) override;
    void ReadAudioSettings() override;
    void WriteAudioSettings(const packets::AudioSettings& s) override;
    std::uint8_t VideoSystem() override { return m_session.Login().videoSystem; }
    std::uint8_t Features() override { return m_session.Login().features; }
    std::u16string SetupText(std::u16string_view key) override;
    void SetupSheetDestroyed() override { m_setupSheet = nullptr; }
    // The open sheet, or null.
    Setup* SetupSheet() const { return m_setupSheet; }
    static constexpr unsigned kSetupReadTimeoutMs = 10000;

    // --- the panels' view of the view (KeyPanelOwner) ------------------------------
    void SendRemoteKey(std::uint8_t group, std::uint8_t code) override;
    int ChannelCount() override { return m_session.ChannelCount(); }
    FrameStatusHeader CurrentStatus() override;
    int RecorderKind() override { return m_session.Login().kind; }
    bool DisplayEnabled() override { return m_displayEnabled.load(); }
    // The display toggle; a stopped display says so on its picture (view_help.cpp).
    void ToggleDisplay() override;
    void KeyPanelClosed() override { SetButtonChecked(kBtnKeyPanel, false); }
    void PanelDestroyed(const SkinPanel* panel) override;
    HWND ViewWindow() override { return hwnd(); }
    // The tooltip of a button of the bar or the panels; empty: none (view_help.cpp).
    std::u16string ButtonToolTip(UINT id) override;
    // The window's scaling, for the docked panels (view_screen.cpp).
    QRect SkinToView(const QRect& skin) override;
    QPoint ViewToSkin(QPoint view) override;
    MainKeyPanel* KeyPanel() const { return m_keyPanel; }
    SetupPlay* PlayPanel() const { return m_playPanel; }
    // The open search dialog, or null (view_search.cpp).
    QWidget* SearchDialog() const;

    // --- host, control and test hooks ------------------------------------------------
    // The receiver of the close request (the control, or the browser's window).
    void SetControlWindow(HWND window) { m_hCtrlWnd = window; }
    ConnectState GetConnectState() const { return m_session.State(); }
    AudioState GetAudioState() const { return m_audioState.load(); }
    // The monotonic clock of the session's watchdog, the pacing, the
    // statistics and the behind-live measure (default the steady clock). Set
    // while no connection runs; the clock outlives the view.
    void SetClock(const recovery::Clock* clock) { m_session.SetClock(clock); }
    void SetNeighbourTable(NeighbourTable* table);
    // The sound player's figures, for the av benchmark: the observer (set
    // before Initialise) hears of every block played, on the player's thread.
    void SetSoundPlayObserver(SoundPlayer::PlayObserver observer);
    const SoundPlayer::Counters& SoundCounters() const { return m_soundPlayer.counters(); }

    // --- scaling, full screen and keyboard (view_screen.cpp) -------------------------
    // The video surface alone on the whole screen, and back; the panels hide
    // meanwhile. F11, Escape and a double-click on the video do the same.
    void SetFullScreen(bool on);
    bool IsFullScreen() const { return m_fullScreenWindow != nullptr; }
    QWidget* FullScreenWindow() const { return m_fullScreenWindow; }
    const view_scale::Scale& Scale() const { return m_scale; }

    // --- the right-click menu on the video, and help on demand -----------------------
    // Opens the video's menu at `globalPos`, as a right-click on the video
    // does (view_menu.cpp); the open menu, or null.
    void OpenVideoMenu(QPoint globalPos);
    QWidget* VideoMenu() const { return m_videoMenu; }
    // Shows the tooltip of bar button `id` as if the pointer rested on it;
    // false when it has none (view_help.cpp).
    bool ShowButtonHelp(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Tab and Shift+Tab: the login fields, then the bar's enabled buttons.
    bool focusNextPrevChild(bool next) override;

private:
    friend class ViewProbe;   // tests reach the state through it
    friend class ViewSearch;  // the search dialog's owner (view_search.cpp)

    void AppendStatusLine(const std::u16string& line);
    void CreateControls();
    void LayOutSkin();
    void PaintVersionText(QPainter& painter);
    ImageButton* Button(int id) const;
    void SetDisconnectedLook();
    void SetConnectedLook();
    void ApplyRights(std::uint32_t rights);
    void SetGroupEnabled(int group, bool enabled);
    void OnConnectButton();
    void OnSessionConnecting();
    // The view's part of a connection's end: before the session says
    // "DISCONNECTED" (the last keys, the owned windows) and after it.
    void OnSessionClosing();
    void OnSessionClosed();
    void SetFrozenMark(bool on);
    std::uint64_t NowMs() const { return m_session.Clock().NowMs(); }
    // Carries out the two-way audio step for `event` (two_way_audio.h).
    void Talk(talk::Event event, std::uint32_t value = 0);
    int PtzChannel() const;
    void SetPtzChannel(int n);
    bool Send(const packets::Packet& p) { return m_session.Send(p); }
    bool LoggedIn() const { return m_session.LoggedIn(); }
    void SendKey(RemoteKey key) { SendRemoteKey(key.group, key.code); }

    // Received packets.
    void OnRecordRange(const std::uint8_t* p, std::uint32_t len);
    void OnEventSearchHeader(const std::uint8_t* p, std::uint32_t len);
    void OnVideoHeader(const std::uint8_t* p, std::uint32_t len);
    void OnStreamSettings(const std::uint8_t* p, std::uint32_t len);
    void OnStreamRestart();
    void OnTalkReply(const std::uint8_t* p, std::uint32_t len);
    void OnTalkStop();
    void OnTalkState(const std::uint8_t* p, std::uint32_t len);
    void OnAudioSettings(const std::uint8_t* p, std::uint32_t len);
    void OnTalkButton();
    void OnPlayPanel(WPARAM command);
    void OnCameraTitles(const std::uint8_t* data, std::uint32_t len);
    void OnEventData(const std::uint8_t* data, std::uint32_t len);

    void CreateMedia();
    // The sound player and the microphone (view_sound.cpp).
    void CreateSound();
    void DestroySound();
    // The sound player's "Fail sound" boxes, through platform/message_box.h.
    static void RunMessageBox(const char* text);
    static void SoundDebugLine(const char* text);
    void RestartDecoder();
    void EmptyStreams();
    void DestroyMedia();
    // Carries out the display's decision for one picture (Display worker).
    void ApplyDisplayDecision(const DisplayDecision& d, const FrameStatusHeader& status);
    // Display state changes that the display worker hands to the window thread
    // in a private message; lParam carries the connection they belong to, so a
    // change posted just before a disconnect is dropped.
    static constexpr UINT kMsgDisplayState = 2001;
    enum DisplayStateChange : WPARAM {
        kSearchButtonState = 1,  // value: enabled
        kPtzToggleState = 2,     // value: checked
        kKeyLockOn = 3,
        kKeyLockOff = 4,
        kRefreshKeyPanel = 5,
    };
    void PostDisplayState(DisplayStateChange change, bool value = false);
    void OnDisplayState(WPARAM change, LPARAM packed);
    // Display worker, after each picture drawn: the frozen mark and the
    // behind-live measure.
    void AfterPictureDrawn(std::uint32_t timeStamp, std::uint8_t screenMode);

    // --- Seams: effects that the sound player, the panels, the search dialog
    // and the setup sheet provide. Until they exist these do nothing.
    void SetSoundVideoTimeStamp(std::uint32_t timeStamp);
    void RefreshKeyPanel();
    void CreatePanels();
    void QueueAudio(std::uint32_t timeStamp, const std::uint8_t* sound, std::uint32_t length);
    void OpenCapture();
    void StopCapture();
    void StopTalkPlayback();
    void SetPlayerAutoStart();
    void ShowWaitingDialog();
    void CloseWaitingDialog();
    void ShowPlayPanel();
    void HidePlayPanel();
    // The search (view_search.cpp): made on first use.
    ViewSearch& Search();
    void OpenSearchDialog();
    void EventListIntake(const std::uint8_t* bytes, std::uint32_t length);
    void PostToSearchDialog(UINT msg, WPARAM wParam, LPARAM lParam);
    void CloseSearchDialog();
    void OpenSetupSheet(const packets::StreamSettings& s);
    void FillAudioPage(const packets::AudioSettings& s);
    void CloseSetupSheet();
    void WatchSetupRead();
    void OnSetupReadTimer();
    static constexpr UINT kSetupReadTimer = 11;
    void ToggleKeyPanel(bool show);
    // Help (view_help.cpp): the tooltip of the bar button under the pointer,
    // for a QEvent::ToolTip of the view (true: handled); the title for a
    // connection state, to the title observer.
    bool ShowBarToolTip(QObject* watched, QEvent* e);
    // A choice of the video's menu (view_menu.cpp).
    void OnVideoMenu(video_menu::Action action);
    void ShowTitle(status_texts::TitleState state);
    // m_displayEnabled, with the notice on the picture while it is off.
    void SetDisplayEnabled(bool enabled);
    // The notice over the picture for the display toggle and the frozen mark.
    void ShowPictureNotice();

    // Scaling, full screen and keyboard (view_screen.cpp). The skin keeps its
    // design coordinates; the window shows it through m_scale.
    void ApplyScale();
    void RescaleBack(const SkinRect& changed);
    void PaintFace(QPainter& painter);
    LPARAM MouseToSkin(LPARAM l) const;
    bool ScreenEvent(QObject* watched, QEvent* e);
    bool OnKey(QObject* watched, QKeyEvent* e);
    void PressKeyButton(int id, std::uint32_t vk);
    // A press on the skin's background (no button, not the video) drags the
    // window the view lives in, caption or not, as the window manager does.
    void MoveWindowFrom(QPoint skinPoint);
    void ReleaseKeyButton();
    void FocusAfterLogin();
    void SetFormEditable(bool editable);

    // ===== Window thread only ======================================================
    // The connection; its accessors marked "any thread" serve the workers too.
    RecorderSession m_session{*this};
    bool m_frozenShown = false;  // the "NO VIDEO" notice is up
    HWND m_hCtrlWnd = kNoWindow;
    std::int32_t m_videoStandard = 0;  // 1 NTSC, 0 PAL
    bool m_formNotSavedShown = false;  // "LOGIN FORM NOT SAVED" is said once
    // Set once by Initialise, before any worker runs; read by every status writer.
    std::string m_langFile;
    bool m_keyMode = false;
    bool m_showStats = false;
    status_texts::FrameStats m_stats;
    std::u16string m_versionText;      // at most 24 units
    std::int32_t m_heldPtzButton = 0;  // 0 none, a PTZ button id, -1 released
    bool m_searchPending = false;
    packets::VideoHeader m_videoInfo;  // the last video header
    packets::AudioHeader m_audioInfo;  // the last audio header
    packets::RecordRange m_dvrTime;    // the recorded range
    bool m_streamSynced = false;       // a key frame was queued since the last flush
    std::uint32_t m_lastTimeStamp = 0;
    stream_gaps::GapState m_streamGaps;  // pictures missing from the live stream
    packets::EventSearchHeader m_eventSearch;
    std::vector<std::uint8_t> m_rawSearchData;  // last record-list block
    bool m_captureOpened = false;
    bool m_initialised = false;
    bool m_tornDown = false;

    QLineEdit* m_edits[4] = {};
    CToolTipListBox* m_statusList = nullptr;
    QLabel* m_ptzChannelLabel = nullptr;
    // The skin: the background as back buffer (pure blue made transparent, so
    // the video shows through) and the 22 buttons of the bar.
    std::unique_ptr<SkinnedSurface> m_skin;
    bool m_mouseCaptured = false;
    DLG_Waiting m_waitDlg;
    MainKeyPanel* m_keyPanel = nullptr;
    SetupPlay* m_playPanel = nullptr;
    Setup* m_setupSheet = nullptr;  // cleared by SetupSheetDestroyed
    std::unique_ptr<ViewSearch, ViewSearchDeleter> m_search;
    NeighbourTable* m_neighbours = nullptr;
    std::function<void(const std::u16string&)> m_statusObserver;
    std::function<void(const std::u16string&)> m_titleObserver;
    status_texts::TitleState m_titleState = status_texts::TitleState::NotConnected;
    std::int32_t m_audioDecoderHandle = -1;
    std::int32_t m_audioEncoderHandle = -1;
    WaveCapture m_capture;
    view_scale::Scale m_scale;  // identity at the design size
    QImage m_scaledBack;        // the back buffer at m_scale, when scaled
    HWND m_displayWindow = kNoWindow;
    QWidget* m_fullScreenWindow = nullptr;  // owned while full screen
    QPointer<QWidget> m_videoMenu;          // the open right-click menu; deletes itself
    bool m_keyPanelShownBefore = false;     // panels shown when full screen began
    bool m_playPanelShownBefore = false;
    int m_barFocus = 0;           // bar button with the keyboard focus; 0 none
    std::uint32_t m_heldKey = 0;  // the key holding m_heldKeyButton down
    int m_heldKeyButton = 0;

    // ===== Decompress worker; set on the window thread while it is stopped =====
    VideoDecoder* m_decoder;
    std::uint32_t m_decoderHandle = 0;
    DecodeFrameParams m_decodeParams{};

    // ===== Display worker; reset on the window thread while it is stopped ======
    DisplaySink* m_displaySink;
    DisplayMemory m_displayMemory;
    PacingState m_pacing;
    std::optional<std::uint64_t> m_paintWaitSinceMs;  // the next picture waits for a paint
    Deinterlacer m_deinterlacer;
    recovery::LiveLagState m_liveLag;

    // ===== Shared between threads ================================================
    // Written on the window thread, read by the workers.
    std::atomic<AudioState> m_audioState{AudioState::Idle};
    std::atomic<std::uint32_t> m_framesPerSecond{30};  // of the stream; 0 keeps the last
    std::atomic<std::uint32_t> m_frameIntervalMs{1000 / 30};
    // Counts connections; display-state messages carry it.
    std::atomic<std::uint32_t> m_connectionSerial{0};
    // Written by the Display worker for each picture drawn (and by the window
    // thread at login); the window thread's watchdog reads it.
    std::atomic<std::uint64_t> m_lastPictureMs{0};
    // Written by both the window thread and the Display worker.
    std::atomic<bool> m_ptzMode{false};
    std::atomic<PlayPanelState> m_playMode{PlayPanelState::Hidden};
    std::atomic<bool> m_displayEnabled{true};
    std::atomic<std::uint8_t> m_lastSpeedByte{0};
    // The last status header: written by the Display worker, read by the key panel.
    FrameStatusHeader m_currentStatus;  // guarded by m_currentStatusLock
    mutable std::mutex m_currentStatusLock;
    // Rings and picture queue, each with its own lock; allocated once.
    std::unique_ptr<StreamBuffers> m_streams;
    WorkerThread m_decompressWorker;
    WorkerThread m_displayWorker;
    WorkerThread m_audioOutWorker;
    WorkerThread m_audioInWorker;
    // Its own threads and locks (media/sound_player.h); the Display worker
    // hands it each drawn picture's stamp.
    SoundPlayer m_soundPlayer;

    // The PTZ channel last announced by the channel buttons; one per process.
    static std::atomic<std::uint16_t> s_lastPtzChannel;
};
