#pragma once
// The setup sheet "SETUP" and its two pages: SetupVelnor, the stream settings
// (quality and frame rate, directly or by a bandwidth preset), and SetupAudio,
// the recorder's two-way audio settings. The decisions are in setup_rules.h;
// these windows only show them and pass the user's commands to the owner.
//
// The sheet is a modeless dialog over the client view. When closed (its
// caption's close, Escape, or EXIT on a recorder of kind 2) it tells the owner
// at once and deletes itself from the event loop. Window thread only.

#include <QDialog>
#include <array>
#include <string_view>

#include "platform/window.h"
#include "protocol/packets.h"
#include "setup/setup_owner.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

// Template 207: the stream page.
class SetupVelnor : public Window {
public:
    static constexpr int kQualityList = 209;
    static constexpr int kFrameRateList = 211;
    static constexpr int kQualityLabel = 261;
    static constexpr int kFrameRateLabel = 263;
    static constexpr int kReadButton = 216;
    static constexpr int kWriteButton = 217;

    explicit SetupVelnor(SetupOwner& owner, QWidget* parent = nullptr);
    // WM_COMMAND: a control's click.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // A packet 86 reply: takes its mode (and, customised, its values) and refreshes.
    void ApplyReply(const packets::StreamSettings& reply);
    // A button or radio button of the page, by id.
    void OnCommand(int id);
    int Mode() const { return m_mode; }

private:
    void Refresh();
    void SelectPreset(int mode);

    SetupOwner& m_owner;
    int m_mode = 0;
    QComboBox* m_quality = nullptr;
    QComboBox* m_frameRate = nullptr;
};

// Template 216: the two-way audio page.
class SetupAudio : public Window {
public:
    static constexpr int kMicBox = 246;
    static constexpr int kSoundBox = 247;
    static constexpr int kFirstChannel = 248;  // CH1 .. CH4: 248 .. 251
    static constexpr int kReadButton = 254;
    static constexpr int kWriteButton = 255;

    explicit SetupAudio(SetupOwner& owner, QWidget* parent = nullptr);
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The page became the active one: the first time, ask for the settings.
    void Activate();
    // A read reply of packet 138.
    void ApplyReply(const packets::AudioSettings& reply);
    void OnCommand(int id);
    bool Received() const { return m_received; }

private:
    void Refresh();
    void EnableChannels();
    void DisableChannels();
    int CheckedChannel() const;  // 0 .. 3, -1 none

    SetupOwner& m_owner;
    bool m_received = false;
    bool m_micEnabled = false;
    bool m_soundEnabled = false;
    int m_soundChannel = 0;
    QCheckBox* m_mic = nullptr;
    QCheckBox* m_sound = nullptr;
    QButtonGroup* m_channelGroup = nullptr;
    std::array<QRadioButton*, 4> m_channels = {};
};

// The sheet. Its property-sheet OK, Cancel and Apply are never shown, so
// there are none: each page has its own READ and WRITE.
class Setup : public QDialog {
public:
    enum Page : int { kStreamPage = 0, kAudioPage = 1 };

    // Modeless over `parent` (the view's window); not shown until a reply.
    Setup(SetupOwner& owner, QWidget* parent);
    ~Setup() override;

    // Fills the stream page from a packet 86 reply and shows the sheet.
    void ShowStreamSettings(const packets::StreamSettings& reply);
    // Fills the audio page from a packet 138 read reply.
    void ApplyAudioSettings(const packets::AudioSettings& reply);
    void ShowPage(Page page);

    SetupVelnor& StreamPage() { return *m_stream; }
    SetupAudio& AudioPage() { return *m_audio; }
    QTabWidget& Tabs() { return *m_tabs; }

protected:
    // Escape closes the sheet as its caption's close does, rather than hiding it.
    void reject() override;
    // Closed: the owner forgets the sheet now; the object goes from the event loop.
    void closeEvent(QCloseEvent* e) override;

private:
    void Detach();

    SetupOwner& m_owner;
    bool m_detached = false;
    QTabWidget* m_tabs = nullptr;
    SetupVelnor* m_stream = nullptr;
    SetupAudio* m_audio = nullptr;
};
