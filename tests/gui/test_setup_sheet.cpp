// The setup sheet on a fake owner: what each page shows for a recorder and a
// reply, and what its buttons ask the owner to send.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <vector>

#include "setup/setup_rules.h"
#include "setup/setup_sheet.h"
#include "tests/test_support.h"

using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// SetupText returns the key unchanged, so captions read as their keys ("SETUP", "STREAM", "EXIT").
// The other overrides count reads, keep every written record and return the fields below.
class FakeOwner : public SetupOwner {
public:
    void ReadStreamSettings() override { ++streamReads; }
    void WriteStreamSettings(const packets::StreamSettings& s) override {
        streamWrites.push_back(s);
    }
    void ReadAudioSettings() override { ++audioReads; }
    void WriteAudioSettings(const packets::AudioSettings& s) override { audioWrites.push_back(s); }
    int RecorderKind() override { return kind; }
    int ChannelCount() override { return channels; }
    std::uint8_t VideoSystem() override { return videoSystem; }
    std::uint8_t Features() override { return features; }
    std::u16string SetupText(std::u16string_view key) override { return std::u16string(key); }
    // Counts how many times the sheet has reported its own destruction; Closed compares against
    // it.
    void SetupSheetDestroyed() override { ++destroyed; }

    int kind = 0;
    int channels = 16;
    std::uint8_t videoSystem = 0;
    std::uint8_t features = 1;
    int streamReads = 0;
    int audioReads = 0;
    int destroyed = 0;
    std::vector<packets::StreamSettings> streamWrites;
    std::vector<packets::AudioSettings> audioWrites;
};

// Only quality, frameRate and preset are set; every other field keeps its default.
packets::StreamSettings StreamReply(int quality, int frameRate, int preset) {
    packets::StreamSettings s;
    s.quality = quality;
    s.frameRate = frameRate;
    s.preset = preset;
    return s;
}

packets::AudioSettings AudioReply(int mic, int sound, int channel) {
    packets::AudioSettings s;
    s.micEnabled = mic;
    s.soundEnabled = sound;
    s.talkChannel = channel;
    return s;
}

class SetupSheetTest : public ::testing::Test {
protected:
    // StreamPresets is a shared table that outlives every sheet, so it is reset before and after
    // each test to keep tests independent.
    void SetUp() override { setup_rules::StreamPresets() = setup_rules::kInitialPresets; }
    void TearDown() override {
        // m_sheet is a QPointer and becomes null once the sheet is gone, so this deletes only a
        // sheet that is still alive.
        delete m_sheet;
        setup_rules::StreamPresets() = setup_rules::kInitialPresets;
    }

    ::Setup& Open(const packets::StreamSettings& reply = StreamReply(0, 0, 0)) {
        // The stream reply is applied right away, as the owner would on receiving it. Any earlier
        // sheet must already have been deleted, because m_sheet is overwritten here.
        m_sheet = new ::Setup(m_owner, nullptr);
        m_sheet->ShowStreamSettings(reply);
        return *m_sheet;
    }
    // The sheet is gone, and the owner was told: the `count`th time.
    bool Closed(int count) {
        // The sheet disappears only while events are pumped, so this waits up to 2000 ms for the
        // pointer to go null.
        return PumpUntil([&] { return m_sheet.isNull(); }, 2000) && m_owner.destroyed == count;
    }
    template <class W>
    W* Stream(int id) {
        // Looks up a control by dialog id; the cast gives null if the control is of another type.
        return qobject_cast<W*>(m_sheet->StreamPage().GetDlgItem(id));
    }
    template <class W>
    W* Audio(int id) {
        return qobject_cast<W*>(m_sheet->AudioPage().GetDlgItem(id));
    }

    FakeOwner m_owner;
    QPointer<::Setup> m_sheet;
};

// The title and tab names show raw keys because SetupText echoes them.
TEST_F(SetupSheetTest, TitleAndTabsFromTheLanguageSection) {
    ::Setup& sheet = Open();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.windowTitle(), "SETUP");
    EXPECT_EQ(sheet.Tabs().tabText(0), "STREAM");
    EXPECT_EQ(sheet.Tabs().tabText(1), "TWO WAY AUDIO");
    // Sized to its content.
    EXPECT_EQ(sheet.size(), sheet.sizeHint());
}

// Preset 2 checks radio 266 and greys the lists. Preset 0 checks 268 (customise) and enables them.
// Frame-rate index 4 reads "30" with video system 0 and "25" with video system 1.
TEST_F(SetupSheetTest, ReplyShowsItsModeAndTheFrameRatesOfTheVideoSystem) {
    struct Case {
        const char* name;
        std::uint8_t videoSystem;
        packets::StreamSettings reply;
        int radio;
        QString quality, rate;
        bool listsEnabled;
    } cases[] = {
        {"256K", 0, StreamReply(3, 4, 2), 266, "NORMAL", "5", false},
        {"customised, NTSC", 0, StreamReply(2, 4, 0), 268, "FINE", "30", true},
        {"customised, PAL", 1, StreamReply(2, 4, 0), 268, "FINE", "25", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_owner.videoSystem = c.videoSystem;
        Open(c.reply);
        EXPECT_TRUE(Stream<QRadioButton>(c.radio)->isChecked());
        EXPECT_EQ(Stream<QComboBox>(SetupVelnor::kQualityList)->currentText(), c.quality);
        EXPECT_EQ(Stream<QComboBox>(SetupVelnor::kFrameRateList)->currentText(), c.rate);
        EXPECT_EQ(Stream<QComboBox>(SetupVelnor::kQualityList)->isEnabled(), c.listsEnabled);
        EXPECT_EQ(Stream<QComboBox>(SetupVelnor::kFrameRateList)->isEnabled(), c.listsEnabled);
        // Each case builds its own sheet, so the previous one is deleted first.
        delete m_sheet;
    }
}

TEST_F(SetupSheetTest, PresetThenWriteSendsThePresetRecord) {
    Open(StreamReply(2, 4, 0));
    // Radio 267 selects a preset and greys the lists. Writing then sends its record: quality 0,
    // presetSecond 14, frameRate 3, presetFourth 1, preset 3.
    Stream<QRadioButton>(267)->click();
    EXPECT_FALSE(Stream<QComboBox>(SetupVelnor::kQualityList)->isEnabled());
    Stream<QPushButton>(SetupVelnor::kWriteButton)->click();
    ASSERT_EQ(m_owner.streamWrites.size(), 1u);
    const auto& w = m_owner.streamWrites[0];
    EXPECT_EQ((std::vector<int>{w.quality, w.presetSecond, w.frameRate, w.presetFourth, w.preset}),
              (std::vector<int>{0, 14, 3, 1, 3}));

    // Back to customising: the lists are enabled and keep the preset's choice.
    Stream<QRadioButton>(268)->click();
    // Switching back to customise keeps the preset's frame-rate index 3. Quality 3 is then written
    // with preset 0, and presetFourth stays 1.
    EXPECT_TRUE(Stream<QComboBox>(SetupVelnor::kQualityList)->isEnabled());
    EXPECT_EQ(Stream<QComboBox>(SetupVelnor::kFrameRateList)->currentIndex(), 3);
    Stream<QComboBox>(SetupVelnor::kQualityList)->setCurrentIndex(3);
    Stream<QPushButton>(SetupVelnor::kWriteButton)->click();
    ASSERT_EQ(m_owner.streamWrites.size(), 2u);
    EXPECT_EQ(m_owner.streamWrites[1].quality, 3);
    EXPECT_EQ(m_owner.streamWrites[1].preset, 0);
    EXPECT_EQ(m_owner.streamWrites[1].presetFourth, 1);

    Stream<QPushButton>(SetupVelnor::kReadButton)->click();
    EXPECT_EQ(m_owner.streamReads, 1);
}

// Quality 1 and frame rate 3 from a customised reply are stored in StreamPresets()[0]. They
// survive the sheet, and a later preset reply leaves them in place.
TEST_F(SetupSheetTest, CustomisedValuesOutliveTheSheet) {
    Open(StreamReply(1, 3, 0));
    delete m_sheet;
    EXPECT_EQ(m_owner.destroyed, 1);
    // A later sheet whose reply is a preset still remembers them for CUSTOMIZE.
    Open(StreamReply(0, 0, 1));
    EXPECT_EQ(setup_rules::StreamPresets()[0].quality, 1);
    EXPECT_EQ(setup_rules::StreamPresets()[0].frameRate, 3);
}

// For kind 2 both pages relabel read as EXIT and write as SAVE. EXIT closes the sheet: the owner
// is told once, and nothing is read or written.
TEST_F(SetupSheetTest, KindTwoExitClosesTheSheetWithoutSending) {
    m_owner.kind = 2;
    Open();
    for (auto [page, read, write] :
         {std::tuple{static_cast<Window*>(&m_sheet->StreamPage()), SetupVelnor::kReadButton,
                     SetupVelnor::kWriteButton},
          std::tuple{static_cast<Window*>(&m_sheet->AudioPage()), SetupAudio::kReadButton,
                     SetupAudio::kWriteButton}}) {
        EXPECT_EQ(qobject_cast<QPushButton*>(page->GetDlgItem(read))->text(), "EXIT");
        EXPECT_EQ(qobject_cast<QPushButton*>(page->GetDlgItem(write))->text(), "SAVE");
    }
    Stream<QPushButton>(SetupVelnor::kReadButton)->click();
    EXPECT_TRUE(Closed(1));
    EXPECT_EQ(m_owner.streamReads, 0);
    EXPECT_TRUE(m_owner.streamWrites.empty());
}

// Both a close request and Escape destroy the sheet, so the count reaches 2 after the second
// sheet.
TEST_F(SetupSheetTest, CaptionCloseAndEscapeDestroyTheSheet) {
    Open();
    m_sheet->close();
    EXPECT_TRUE(Closed(1));
    Open();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_sheet, &escape);
    EXPECT_TRUE(Closed(2));
}

// Each activation of the audio page asks for settings until a reply has been applied. After
// ApplyAudioSettings, switching pages asks nothing, while the read button still asks.
TEST_F(SetupSheetTest, AudioPageReadsOnItsFirstActivationOnly) {
    Open();
    EXPECT_EQ(m_owner.audioReads, 0);
    m_sheet->ShowPage(::Setup::kAudioPage);
    EXPECT_EQ(m_owner.audioReads, 1);
    m_sheet->ShowPage(::Setup::kStreamPage);
    m_sheet->ShowPage(::Setup::kAudioPage);
    EXPECT_EQ(m_owner.audioReads, 2) << "no reply yet: asked again";
    m_sheet->ApplyAudioSettings(AudioReply(0, 1, 0));
    m_sheet->ShowPage(::Setup::kStreamPage);
    m_sheet->ShowPage(::Setup::kAudioPage);
    EXPECT_EQ(m_owner.audioReads, 2);
    Audio<QPushButton>(SetupAudio::kReadButton)->click();
    EXPECT_EQ(m_owner.audioReads, 3);
}

TEST_F(SetupSheetTest, ChannelButtonsByChannelCount) {
    // Pairs of channel count and enabled buttons: 4 gives 1, 8 gives 2 and 16 gives 4, while 6,
    // which matches none of these, gives none.
    const std::pair<int, int> counts[] = {{4, 1}, {8, 2}, {16, 4}, {6, 0}};
    for (auto [channels, choices] : counts) {
        SCOPED_TRACE(channels);
        m_owner.channels = channels;
        Open();
        m_sheet->ApplyAudioSettings(AudioReply(0, 1, 0));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Audio<QRadioButton>(SetupAudio::kFirstChannel + i)->isEnabled(), i < choices)
                << "CH" << i + 1;
        }
        // Talk channel 0 checks the first button even when it is disabled, as with 6 channels.
        EXPECT_TRUE(Audio<QRadioButton>(SetupAudio::kFirstChannel)->isChecked());
        // Sound off greys them all.
        m_sheet->ApplyAudioSettings(AudioReply(0, 0, 0));
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(Audio<QRadioButton>(SetupAudio::kFirstChannel + i)->isEnabled());
        }
        delete m_sheet;
    }
}

TEST_F(SetupSheetTest, MicShownByFeatureBitZero) {
    // Bit 0 of the features shows the mic box: 0x01 shows it and 0x02 hides it. The page is shown
    // first so that isVisible can report true.
    for (std::uint8_t features : {0x01, 0x02}) {
        m_owner.features = features;
        Open();
        m_sheet->ShowPage(::Setup::kAudioPage);
        m_sheet->ApplyAudioSettings(AudioReply(1, 0, 0));
        auto* mic = Audio<QCheckBox>(SetupAudio::kMicBox);
        EXPECT_EQ(mic->isVisible(), features == 0x01);
        // Hidden or not, it is written as it is checked.
        Audio<QPushButton>(SetupAudio::kWriteButton)->click();
        EXPECT_EQ(m_owner.audioWrites.back().micEnabled, 1);
        delete m_sheet;
    }
}

// The checked radio gives the talk channel index (2). The record also carries direction 1.
TEST_F(SetupSheetTest, AudioWrites) {
    m_owner.channels = 16;
    Open();
    m_sheet->ApplyAudioSettings(AudioReply(1, 1, 2));
    EXPECT_TRUE(Audio<QRadioButton>(SetupAudio::kFirstChannel + 2)->isChecked());
    Audio<QPushButton>(SetupAudio::kWriteButton)->click();
    ASSERT_EQ(m_owner.audioWrites.size(), 1u);
    auto w = m_owner.audioWrites[0];
    EXPECT_EQ((std::vector<int>{w.direction, w.micEnabled, w.soundEnabled, w.talkChannel}),
              (std::vector<int>{1, 1, 1, 2}));

    // Sound off: the greyed channel is still written as its index.
    Audio<QCheckBox>(SetupAudio::kSoundBox)->click();
    EXPECT_FALSE(Audio<QRadioButton>(SetupAudio::kFirstChannel + 2)->isEnabled());
    Audio<QPushButton>(SetupAudio::kWriteButton)->click();
    w = m_owner.audioWrites.back();
    EXPECT_EQ((std::vector<int>{w.micEnabled, w.soundEnabled, w.talkChannel}),
              (std::vector<int>{1, 0, 2}));
}

// Channel 7 has no button and sound is off. Turning sound on checks the first button, and with 8
// channels only the first two are enabled. Picking the second writes index 1.
TEST_F(SetupSheetTest, SoundOnWithNoChannelChecksTheFirst) {
    m_owner.channels = 8;
    Open();
    m_sheet->ApplyAudioSettings(AudioReply(0, 0, 7));  // a channel no button has
    Audio<QCheckBox>(SetupAudio::kSoundBox)->click();
    EXPECT_TRUE(Audio<QRadioButton>(SetupAudio::kFirstChannel)->isChecked());
    EXPECT_TRUE(Audio<QRadioButton>(SetupAudio::kFirstChannel + 1)->isEnabled());
    EXPECT_FALSE(Audio<QRadioButton>(SetupAudio::kFirstChannel + 2)->isEnabled());
    Audio<QRadioButton>(SetupAudio::kFirstChannel + 1)->click();
    Audio<QPushButton>(SetupAudio::kWriteButton)->click();
    EXPECT_EQ(m_owner.audioWrites.back().talkChannel, 1);
}

}  // namespace
