/*
 * Builds the non-modal setup dialog: a tab widget holding a stream page and an audio page. Each
 * page is a Window whose buttons report a click as WM_COMMAND carrying the button's control id, so
 * OnCommand handles them like dialog commands. The pages ask the SetupOwner for texts, recorder
 * facts, and reads or writes. The owner feeds replies back through ShowStreamSettings and
 * ApplyAudioSettings, which store them and call Refresh. Closing the sheet tells the owner once,
 * through Detach, and then deletes the dialog from the event loop, so the owner must drop its
 * pointer when SetupSheetDestroyed arrives.
 */
#include "setup/setup_sheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <type_traits>
#include <utility>

#include "setup/setup_rules.h"

using namespace setup_rules;

namespace {

// Wraps the owner's UTF-16 text for a key as a QString for the widgets.
QString Text(SetupOwner& owner, std::u16string_view key) {
    return QString::fromStdU16String(owner.SetupText(key));
}

// Tags the new widget with its control id. For any button it also routes clicked to the page's
// WindowProc as WM_COMMAND, with the id in wParam and 0 in lParam. The widget is returned so that
// creating and tagging fit in one expression.
template <class W>
W* Control(Window* page, int id, W* w) {
    Window::SetControlId(w, id);
    if constexpr (std::is_base_of_v<QAbstractButton, W>) {
        // A click reaches the page as its command, as a dialog item's does.
        QObject::connect(w, &QAbstractButton::clicked, page,
                         [page, id] { page->WindowProc(WM_COMMAND, static_cast<WPARAM>(id), 0); });
    }
    return w;
}

// Both button texts depend on RecorderKind: a recorder of the settings-keeping kind gets EXIT and
// SAVE, and any other gets READ and WRITE.
QHBoxLayout* ReadWriteRow(SetupOwner& owner, Window* page, int readId, int writeId) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (auto [id, key] : {std::pair{readId, ReadButtonKey(owner.RecorderKind())},
                           std::pair{writeId, WriteButtonKey(owner.RecorderKind())}}) {
        auto* b = Control(page, id, new QPushButton(Text(owner, key), page));
        // Inside a QDialog an auto-default button becomes the default one when it has focus, and
        // Enter would then click it.
        b->setAutoDefault(false);
        b->setMinimumWidth(88);
        row->addWidget(b);
    }
    return row;
}

// The client's dark look, in the skin's theme colours.
constexpr char kSheetStyle[] = R"(
QDialog, QWidget#page { background: #1b1e24; color: #e8ebf0; }
QTabWidget::pane { border: 1px solid #3a404b; background: #1b1e24; top: -1px; }
QTabBar::tab { background: #262a32; color: #b4bbc6; border: 1px solid #3a404b;
               padding: 5px 14px; margin-right: 2px; }
QTabBar::tab:selected { background: #2f343e; color: #e8ebf0; border-bottom-color: #2f343e; }
QGroupBox { border: 1px solid #3a404b; margin-top: 10px; padding: 8px 6px 6px 6px; color: #7d8696; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QLabel { color: #b4bbc6; }
QLabel:disabled, QRadioButton:disabled, QCheckBox:disabled { color: #5a606b; }
QRadioButton, QCheckBox { color: #e8ebf0; spacing: 6px; }
QComboBox { background: #131519; color: #e8ebf0; border: 1px solid #3a404b; padding: 3px 8px;
            min-width: 110px; }
QComboBox:disabled { color: #5a606b; }
QComboBox QAbstractItemView { background: #131519; color: #e8ebf0;
                              selection-background-color: #3d8bfd; }
QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3d434f, stop:1 #313640);
              color: #e8ebf0; border: 1px solid #4a515e; border-radius: 3px; padding: 5px 14px; }
QPushButton:hover { border-color: #3d8bfd; }
QPushButton:pressed { background: #2463c9; }
)";

}  // namespace

// --- the stream page --------------------------------------------------------------

SetupVelnor::SetupVelnor(SetupOwner& owner, QWidget* parent) : Window(parent), m_owner(owner) {
    // The object name matches the style sheet's QWidget#page rule, which gives the page its dark
    // background.
    setObjectName("page");
    auto* presets = new QGroupBox(this);
    auto* presetRow = new QHBoxLayout(presets);
    // The button group makes the four radios exclusive; each radio's command comes from its
    // control id, not from the group.
    auto* group = new QButtonGroup(this);
    // The bandwidth names are fixed texts; "CUSTOMIZE" is translated.
    for (auto [id, text] : {std::pair{kRadio128K, QStringLiteral("128K")},
                            std::pair{kRadio256K, QStringLiteral("256K")},
                            std::pair{kRadio512K, QStringLiteral("512K")},
                            std::pair{kRadioCustom, Text(owner, u"CUSTOMIZE")}}) {
        auto* r = Control(this, id, new QRadioButton(text, presets));
        group->addButton(r);
        presetRow->addWidget(r);
    }

    // The entries follow kQualityKeys in order, so a list index 0 .. 3 is the quality index that
    // the records carry.
    m_quality = Control(this, kQualityList, new QComboBox(this));
    for (std::u16string_view key : kQualityKeys) {
        m_quality->addItem(Text(owner, key));
    }
    m_frameRate = Control(this, kFrameRateList, new QComboBox(this));
    // The frame-rate texts are fixed here at construction from the owner's video system; nothing
    // in the page rebuilds them later.
    for (int fps : FrameRates(owner.VideoSystem())) {
        m_frameRate->addItem(QString::number(fps));
    }
    auto* grid = new QGridLayout;
    grid->addWidget(Control(this, kQualityLabel, new QLabel(Text(owner, u"QUALITY"), this)), 0, 0);
    grid->addWidget(m_quality, 0, 1);
    grid->addWidget(Control(this, kFrameRateLabel, new QLabel(Text(owner, u"FRAME RATE"), this)), 1,
                    0);
    grid->addWidget(m_frameRate, 1, 1);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(presets);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(ReadWriteRow(owner, this, kReadButton, kWriteButton));
    // Runs once every control exists, so the page shows the current mode from the shared table
    // before any reply arrives.
    Refresh();
}

// WM_COMMAND comes from the click hookup made in Control; every other message goes on to Window.
LRESULT SetupVelnor::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        OnCommand(static_cast<int>(wParam));
        return 0;
    }
    return Window::WindowProc(msg, wParam, lParam);
}

void SetupVelnor::ApplyReply(const packets::StreamSettings& reply) {
    // A reply with an unknown preset keeps the current mode, but Refresh still redraws the page
    // from the table.
    m_mode = ApplyStreamReply(StreamPresets(), reply).value_or(m_mode);
    Refresh();
}

void SetupVelnor::Refresh() {
    const StreamPageView v = StreamView(StreamPresets(), m_mode);
    // v.radio is always one of the four radio ids created in the constructor, so the control found
    // for it is a QRadioButton.
    static_cast<QRadioButton*>(GetDlgItem(v.radio))->setChecked(true);
    m_quality->setCurrentIndex(v.quality);
    m_frameRate->setCurrentIndex(v.frameRate);
    m_quality->setEnabled(v.listsEnabled);
    m_frameRate->setEnabled(v.listsEnabled);
}

// Choosing Custom only re-enables the lists, so editing starts from whatever the last preset
// showed. A bandwidth preset goes through Refresh and loads its fixed indexes.
void SetupVelnor::SelectPreset(int mode) {
    m_mode = mode;
    if (mode == kModeCustom) {
        // Back to customising: the lists keep what they show.
        m_quality->setEnabled(true);
        m_frameRate->setEnabled(true);
        return;
    }
    Refresh();
}

void SetupVelnor::OnCommand(int id) {
    if (const auto mode = ModeOfRadio(id)) {
        // Checking the radio here keeps it matched to the mode even when the command did not come
        // from that radio's own click.
        static_cast<QRadioButton*>(GetDlgItem(id))->setChecked(true);
        SelectPreset(*mode);
    } else if (id == kReadButton) {
        if (ReadButtonCloses(m_owner.RecorderKind())) {
            // The close is queued, so it happens after this click handler has returned.
            QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
        } else {
            m_owner.ReadStreamSettings();
        }
    } else if (id == kWriteButton) {
        // The record takes the lists' current selections; under a preset mode these are the
        // preset's indexes as Refresh set them.
        m_owner.WriteStreamSettings(StreamWriteRecord(
            StreamPresets(), m_mode, m_quality->currentIndex(), m_frameRate->currentIndex()));
    }
}

// --- the audio page --------------------------------------------------------------

SetupAudio::SetupAudio(SetupOwner& owner, QWidget* parent) : Window(parent), m_owner(owner) {
    setObjectName("page");
    m_mic = Control(this, kMicBox, new QCheckBox(Text(owner, u"MIC"), this));
    m_sound = Control(this, kSoundBox, new QCheckBox(Text(owner, u"LIVE/PLAY SOUND"), this));
    auto* channels = new QGroupBox(this);
    auto* channelRow = new QHBoxLayout(channels);
    m_channelGroup = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        // The channel buttons get consecutive ids starting at kFirstChannel, which OnCommand maps
        // back to an index 0 .. 3.
        m_channels[i] = Control(this, kFirstChannel + i,
                                new QRadioButton(QStringLiteral("CH%1").arg(i + 1), channels));
        m_channelGroup->addButton(m_channels[i]);
        channelRow->addWidget(m_channels[i]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_mic);
    layout->addWidget(m_sound);
    layout->addWidget(channels);
    layout->addStretch();
    layout->addLayout(ReadWriteRow(owner, this, kReadButton, kWriteButton));
    Refresh();
}

LRESULT SetupAudio::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        OnCommand(static_cast<int>(wParam));
        return 0;
    }
    return Window::WindowProc(msg, wParam, lParam);
}

void SetupAudio::Activate() {
    // A read is requested each time the tab is shown until a reply has been applied; after that,
    // switching to the tab asks for nothing.
    if (!m_received) {
        m_owner.ReadAudioSettings();
    }
}

void SetupAudio::ApplyReply(const packets::AudioSettings& reply) {
    m_received = true;
    m_micEnabled = reply.micEnabled != 0;
    m_soundEnabled = reply.soundEnabled != 0;
    // The channel is stored as received; Refresh checks a channel button only when the value lies
    // in 0 .. 3.
    m_soundChannel = reply.talkChannel;
    Refresh();
}

void SetupAudio::Refresh() {
    m_mic->setChecked(m_micEnabled);
    m_sound->setChecked(m_soundEnabled);
    // With sound off every channel button is disabled, but the checked one stays checked.
    if (m_soundEnabled) {
        EnableChannels();
        if (m_soundChannel >= 0 && m_soundChannel < 4) {
            m_channels[m_soundChannel]->setChecked(true);
        }
    } else {
        DisableChannels();
    }
    // Visibility is taken from the owner's feature byte on every refresh, so it follows the last
    // login reply.
    m_mic->setVisible(MicShown(m_owner.Features()));
}

void SetupAudio::EnableChannels() {
    // For example, with 8 channels CH1 and CH2 are enabled and CH3 and CH4 disabled; a count other
    // than 4, 8 or 16 disables all four.
    const int choices = SoundChannelChoices(m_owner.ChannelCount());
    for (int i = 0; i < 4; ++i) {
        m_channels[i]->setEnabled(i < choices);
    }
}

void SetupAudio::DisableChannels() {
    for (QRadioButton* r : m_channels) {
        r->setEnabled(false);
    }
}

int SetupAudio::CheckedChannel() const {
    for (int i = 0; i < 4; ++i) {
        if (m_channels[i]->isChecked()) {
            return i;
        }
    }
    return -1;
}

void SetupAudio::OnCommand(int id) {
    if (id >= kFirstChannel && id < kFirstChannel + 4) {
        m_channels[id - kFirstChannel]->setChecked(true);
    } else if (id == kSoundBox) {
        // Turning sound on checks CH1 when no channel is checked, even if the channel count leaves
        // CH1 disabled.
        if (m_sound->isChecked()) {
            EnableChannels();
            if (CheckedChannel() < 0) {
                m_channels[0]->setChecked(true);
            }
        } else {
            DisableChannels();
        }
    } else if (id == kReadButton) {
        if (ReadButtonCloses(m_owner.RecorderKind())) {
            QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
        } else {
            m_owner.ReadAudioSettings();
        }
    } else if (id == kWriteButton) {
        // The record reads the controls, not the stored reply, so edits that were never read back
        // are written as shown.
        m_owner.WriteAudioSettings(
            AudioWriteRecord(m_mic->isChecked(), m_sound->isChecked(), CheckedChannel()));
    }
}

// --- the sheet -------------------------------------------------------------------

Setup::Setup(SetupOwner& owner, QWidget* parent) : QDialog(parent), m_owner(owner) {
    // Non-modal, so the client stays usable while the sheet is open.
    setModal(false);
    setWindowTitle(Text(owner, u"SETUP"));
    setStyleSheet(kSheetStyle);
    m_tabs = new QTabWidget(this);
    m_stream = new SetupVelnor(owner, m_tabs);
    m_audio = new SetupAudio(owner, m_tabs);
    m_tabs->addTab(m_stream, Text(owner, u"STREAM"));
    m_tabs->addTab(m_audio, Text(owner, u"TWO WAY AUDIO"));
    // Only the audio page reacts to becoming current; kAudioPage must match the audio tab's
    // position, which is the second tab added.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == kAudioPage) {
            m_audio->Activate();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    // As large as its pages need, and no larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

Setup::~Setup() {
    // Covers a deletion that came without a close event; m_detached makes sure the owner is told
    // only once.
    Detach();
}

void Setup::Detach() {
    if (!m_detached) {
        m_detached = true;
        m_owner.SetupSheetDestroyed();
    }
}

void Setup::closeEvent(QCloseEvent* e) {
    QDialog::closeEvent(e);
    // The owner is told at once, before the deferred delete, so it stops using the sheet straight
    // away.
    Detach();
    // Deleted from the event loop, as a destroyed window is: the close may come
    // from inside one of the sheet's own handlers.
    QMetaObject::invokeMethod(
        qApp, [sheet = QPointer<Setup>(this)] { delete sheet.data(); }, Qt::QueuedConnection);
}

void Setup::ShowStreamSettings(const packets::StreamSettings& reply) {
    m_stream->ApplyReply(reply);
    // A stream reply also shows the sheet and raises it; an audio reply only updates its page.
    show();
    raise();
}

void Setup::ApplyAudioSettings(const packets::AudioSettings& reply) {
    m_audio->ApplyReply(reply);
}

void Setup::ShowPage(Page page) {
    // The Page value is used directly as the tab index, so Page values must follow the order in
    // which the tabs are added.
    m_tabs->setCurrentIndex(page);
}

void Setup::reject() {
    // Escape and every other reject go through close, so closeEvent detaches and deletes the sheet
    // exactly as a close from the title bar does.
    close();
}
