// The setup sheet against the simulated recorder: reading and writing both
// pages, the waiting box, and the live stream following a written setting.

#include "tests/integration/view_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "outside/viewcore/viewcore_debug.h"
#include "recorder/settings.h"
#include "setup/setup_sheet.h"

using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

class SetupRecorder : public ViewFixture {
protected:
    // The view is shown before logging in, so the isVisible checks on the sheet have a visible
    // parent.
    void Start(recorder::RecorderConfig config) {
        StartRecorder(config);
        MakeView();
        m_view->show();
        LogIn();
    }
    ::Setup* OpenSheet() {
        // Returns null when no sheet appears within PumpUntil's default wait, so callers must
        // assert before using it.
        m_view->OnBarCommand(kBtnSetup);
        if (!PumpUntil([&] { return m_view->SetupSheet() != nullptr; })) {
            return nullptr;
        }
        return m_view->SetupSheet();
    }
    template <class W>
    W* Item(Window& page, int id) {
        // qobject_cast yields null when the control is not of type W, so a wrong id or type fails
        // at the use site.
        return qobject_cast<W*>(page.GetDlgItem(id));
    }
    bool WaitStream(const recorder::StreamSettingsRecord& s) {
        // Compares the whole stream record, so every field has to match the write, not just the
        // one that changed.
        return PumpUntil([&] { return m_recorder.Settings().stream == s; });
    }
    // Pictures the display step draws in `ms`, and the video bytes the client
    // took in meanwhile.
    std::pair<int, std::uint32_t> Measure(int ms) {
        // Both counters are read before and after the same pump, so the pair is what happened
        // during those `ms` only.
        const int frames = DPMGAPI_DebugFramesShown();
        const std::uint32_t bytes = Probe(m_view).stats().bytesReceived;
        PumpFor(ms);
        return {DPMGAPI_DebugFramesShown() - frames, Probe(m_view).stats().bytesReceived - bytes};
    }

    static recorder::RecorderConfig Streaming() {
        recorder::RecorderConfig config;
        config.streamVideo = true;
        config.videoWidth = 352;
        config.videoHeight = 240;
        config.fps = 15;
        config.gop = 15;
        config.channels = 4;
        config.initialLayout = 4;
        // The recorder starts at 15 frames a second, which the frame-rate test measures before
        // writing 5.
        config.settings.stream = {2, 14, 3, 1, 0};  // FINE, 15 frames per second
        return config;
    }
};

TEST_F(SetupRecorder, RequestsAreNotSentWhileLoggedOut) {
    Start({});
    // Connected, but no longer logged in (as between a connect and its login).
    Probe(m_view).connectState() = ConnectState::Attempting;
    m_view->OnBarCommand(kBtnSetup);
    m_view->ReadStreamSettings();
    m_view->WriteStreamSettings({});
    m_view->ReadAudioSettings();
    m_view->WriteAudioSettings({});
    PumpFor(300);
    // None of the reads or writes above may reach the recorder, and no wait box may open for them.
    for (std::uint16_t type : {recorder::PT_STREAM_SETTINGS, recorder::PT_STREAM_SETTINGS_SET,
                               recorder::PT_AUDIO_SETTINGS}) {
        EXPECT_EQ(m_recorder.ReceivedCount(type), 0u) << type;
    }
    EXPECT_FALSE(Probe(m_view).waitDlg().IsOpen());
}

TEST_F(SetupRecorder, SheetShowsTheRecordersStreamSettings) {
    struct Case {
        const char* name;
        std::uint8_t videoSystem;
        recorder::StreamSettingsRecord stream;
        int radio;
        QString quality, rate;
    } cases[] = {
        {"customised, NTSC", 0, {2, 14, 4, 1, 0}, 268, "FINE", "30"},
        {"customised, PAL", 1, {2, 14, 4, 1, 0}, 268, "FINE", "25"},
        {"256K", 0, {0, 14, 1, 1, 2}, 266, "NORMAL", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder::RecorderConfig config;
        config.videoSystem = c.videoSystem;
        config.settings.stream = c.stream;
        Start(config);
        ::Setup* sheet = OpenSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_FALSE(Probe(m_view).waitDlg().IsOpen());
        Window& page = sheet->StreamPage();
        EXPECT_TRUE(Item<QRadioButton>(page, c.radio)->isChecked());
        EXPECT_EQ(Item<QComboBox>(page, SetupVelnor::kQualityList)->currentText(), c.quality);
        EXPECT_EQ(Item<QComboBox>(page, SetupVelnor::kFrameRateList)->currentText(), c.rate);
        // Tearing down and clearing m_view lets the next case's Start build a new recorder and
        // view.
        TearDown();
        m_view = nullptr;
    }
}

TEST_F(SetupRecorder, AudioPageReadsAndWritesTheRecorder) {
    recorder::RecorderConfig config;
    config.features = 1;
    config.channels = 8;
    // With the third field at 1 the second channel button comes up checked; with 8 channels and
    // this feature value the third stays disabled.
    config.settings.audio = {true, true, 1};
    Start(config);
    ::Setup* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->ShowPage(::Setup::kAudioPage);
    ASSERT_TRUE(PumpUntil([&] { return sheet->AudioPage().Received(); }));
    EXPECT_FALSE(Probe(m_view).waitDlg().IsOpen());
    Window& page = sheet->AudioPage();
    EXPECT_TRUE(Item<QCheckBox>(page, SetupAudio::kMicBox)->isChecked());
    EXPECT_TRUE(Item<QCheckBox>(page, SetupAudio::kMicBox)->isVisible());
    EXPECT_TRUE(Item<QRadioButton>(page, SetupAudio::kFirstChannel + 1)->isChecked());
    EXPECT_FALSE(Item<QRadioButton>(page, SetupAudio::kFirstChannel + 2)->isEnabled());

    // The mic box is turned off and the first channel chosen, so the recorder has to end up
    // holding {false, true, 0}.
    Item<QCheckBox>(page, SetupAudio::kMicBox)->click();
    Item<QRadioButton>(page, SetupAudio::kFirstChannel)->click();
    Item<QPushButton>(page, SetupAudio::kWriteButton)->click();
    const recorder::AudioSettingsRecord written{false, true, 0};
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Settings().audio == written; }));
    // The recorder's write reply leaves the page as the user set it.
    PumpFor(200);
    EXPECT_FALSE(Item<QCheckBox>(page, SetupAudio::kMicBox)->isChecked());

    // READ brings back what the recorder now holds.
    Item<QPushButton>(page, SetupAudio::kReadButton)->click();
    // Waits for the count of audio-settings packets the recorder received to reach 3, then gives
    // the reply time to fill the page.
    ASSERT_TRUE(WaitPacket(recorder::PT_AUDIO_SETTINGS, 3));
    PumpFor(200);
    EXPECT_FALSE(Item<QCheckBox>(page, SetupAudio::kMicBox)->isChecked());
    EXPECT_TRUE(Item<QRadioButton>(page, SetupAudio::kFirstChannel)->isChecked());
}

TEST_F(SetupRecorder, UnansweredReadIsReportedOnceAndTheBoxCloses) {
    recorder::RecorderConfig config;
    // The recorder never answers settings reads, so the read watch is the only thing that can end
    // the wait.
    config.settingsNeverAnswer = true;
    Start(config);
    m_view->OnBarCommand(kBtnSetup);
    ASSERT_TRUE(WaitPacket(recorder::PT_STREAM_SETTINGS));
    ASSERT_TRUE(Probe(m_view).waitDlg().IsOpen());
    const std::u16string line = u"NO ANSWER FROM THE RECORDER";
    // The watch's time-out, twice: one line only.
    for (int i = 0; i < 2; ++i) {
        // The timer message is sent directly, as if the watch fired; the second firing must not
        // add another status line.
        SendMessage(m_view->hwnd(), WM_TIMER, ViewProbe::kSetupReadTimer, 0);
    }
    EXPECT_EQ(CountStatus(line), 1);
    // The caption's close takes the box away.
    Probe(m_view).waitDlg().GetWindow()->close();
    EXPECT_TRUE(PumpUntil([&] { return !Probe(m_view).waitDlg().IsOpen(); }, 2000));
    EXPECT_EQ(m_view->SetupSheet(), nullptr);
}

TEST_F(SetupRecorder, LateAnswerStopsTheWatch) {
    recorder::RecorderConfig config;
    // The answer comes 0.3 s late, which OpenSheet waits out, so by the time the watch fires the
    // read is already answered.
    config.settingsAnswerDelaySeconds = 0.3;
    Start(config);
    ASSERT_NE(OpenSheet(), nullptr);
    SendMessage(m_view->hwnd(), WM_TIMER, ViewProbe::kSetupReadTimer, 0);
    EXPECT_EQ(CountStatus(u"NO ANSWER FROM THE RECORDER"), 0);
}

TEST_F(SetupRecorder, KeyLockHidesTheSheetAndDisconnectClosesIt) {
    Start({});
    ::Setup* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    m_view->HideOwnedWindows();
    EXPECT_FALSE(sheet->isVisible());
    // The same sheet object comes back visible once the next answer arrives; a disconnect then
    // removes it at once.
    m_view->OnBarCommand(kBtnSetup);  // the next answer shows it again
    ASSERT_TRUE(PumpUntil([&] { return sheet->isVisible(); }));
    EXPECT_EQ(m_view->SetupSheet(), sheet);
    m_view->OnBarCommand(kBtnDisconnect);
    EXPECT_EQ(m_view->SetupSheet(), nullptr);
}

// End to end: the frame rate written on the sheet is the rate the display
// step draws at, and a finer quality costs more bytes.
TEST_F(SetupRecorder, WrittenFrameRateAndQualityReachThePicture) {
    Start(Streaming());
    // At least 10 frames must have been drawn before the baseline is measured, so the first 2 s
    // sample is taken at the steady 15 a second.
    ASSERT_TRUE(PumpUntil([&] { return DPMGAPI_DebugFramesShown() > 10; }, 8000));
    const auto [before, unused] = Measure(2000);
    (void)unused;

    ::Setup* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    Window& page = sheet->StreamPage();
    Item<QRadioButton>(page, 268)->click();
    Item<QComboBox>(page, SetupVelnor::kFrameRateList)->setCurrentIndex(1);  // 5
    Item<QPushButton>(page, SetupVelnor::kWriteButton)->click();
    // Only the third field changes from 3 to 1, matching the rate list's second entry.
    ASSERT_TRUE(WaitStream({2, 14, 1, 1, 0}));
    ASSERT_TRUE(PumpUntil([&] { return Probe(m_view).framesPerSecond().load() == 5u; }, 5000));
    // A further half second lets frames already sent at the old rate pass before the second
    // sample.
    PumpFor(500);
    const auto [after, unused2] = Measure(2000);
    (void)unused2;
    RecordProperty("frames_in_2s_at_15", before);
    RecordProperty("frames_in_2s_at_5", after);
    // At 15 a second, 2 s would give 30 frames and at 5 a second 10, so the bounds of at least 20
    // and of 5 to 14 leave room for timing.
    EXPECT_GE(before, 20) << "15 a second before";
    EXPECT_LE(after, 14) << "5 a second after";
    EXPECT_GE(after, 5);

    // NORMAL, then SUPER FINE, at the same rate.
    std::uint32_t bytes[2] = {};
    int q = 0;
    for (int quality : {0, 3}) {
        Item<QComboBox>(page, SetupVelnor::kQualityList)->setCurrentIndex(quality);
        Item<QComboBox>(page, SetupVelnor::kFrameRateList)->setCurrentIndex(3);  // 15
        Item<QPushButton>(page, SetupVelnor::kWriteButton)->click();
        // The rest of the record stays at the rate written here, so only the quality field differs
        // between the two samples.
        ASSERT_TRUE(WaitStream({quality, 14, 3, 1, 0}));
        PumpFor(700);
        bytes[q++] = Measure(3000).second;
    }
    RecordProperty("bytes_in_3s_normal", static_cast<int>(bytes[0]));
    RecordProperty("bytes_in_3s_super_fine", static_cast<int>(bytes[1]));
    // SUPER FINE has to cost more than half again NORMAL's bytes: with 100000 bytes at NORMAL, it
    // needs over 150000.
    EXPECT_GT(bytes[1], bytes[0] * 3 / 2) << "NORMAL " << bytes[0] << ", SUPER FINE " << bytes[1];
}

// The recorder's live sound follows the LIVE/PLAY SOUND switch written on the
// audio page: no sound headers arrive while it is off.
TEST_F(SetupRecorder, SoundFollowsTheWrittenSwitch) {
    recorder::RecorderConfig config = Streaming();
    config.streamSound = true;
    Start(config);
    // The timestamp of the last sound header the view took in; it stays the same while no sound
    // arrives.
    auto soundStamp = [&] { return Probe(m_view).audioInfo().timestampMs; };
    // Sound is already arriving before the switch is touched, so the first pass sees it stop.
    ASSERT_TRUE(PumpUntil([&] { return soundStamp() > 0; }, 8000));

    ::Setup* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->ShowPage(::Setup::kAudioPage);
    ASSERT_TRUE(PumpUntil([&] { return sheet->AudioPage().Received(); }));
    Window& page = sheet->AudioPage();
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        // Each click flips the box, so the first pass writes sound off and the second writes it
        // on, as the recorder's setting confirms.
        Item<QCheckBox>(page, SetupAudio::kSoundBox)->click();
        Item<QPushButton>(page, SetupAudio::kWriteButton)->click();
        ASSERT_TRUE(PumpUntil([&] { return m_recorder.Settings().audio.sound == on; }));
        PumpFor(400);  // chunks already on their way
        const std::uint32_t stamp = soundStamp();
        PumpFor(1000);  // a second of chunks
        // After 400 ms for chunks already sent, the stamp must move during the next second only
        // while sound is on.
        EXPECT_EQ(soundStamp() > stamp, on);
    }
}
}  // namespace
