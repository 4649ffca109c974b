// The search end to end against the simulated recorder: SEARCH opens the
// dialog with the recorded range, the calendar marks the days the recorder's
// event log has events on, a day pages through its events, and play - from an
// event, a segment, the slider or the lists - makes the recorder play from
// that moment; a moment outside the range is refused.

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <chrono>
#include <map>

#include "client/view_search.h"
#include "panels/bitmap_slider.h"
#include "recorder/recordings.h"
#include "search/search_time.h"
#include "search/setup_search.h"
#include "search/static_calendar.h"
#include "tests/integration/view_fixture.h"

using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// The recorder 90 minutes east of UTC, so that shown days differ from the
// recorder's own at the ends of each day.
recorder::RecorderConfig SearchRecorder() {
    recorder::RecorderConfig c;
    c.timeZone.offsetMinutes = 90;
    c.recordedDays = 40;
    return c;
}

CalendarTime FromEpoch(std::int64_t t) {
    return search::FromCalendarSeconds(t);
}

class SearchTest : public ViewFixture {
protected:
    void Open(recorder::RecorderConfig config = SearchRecorder()) {
        StartRecorder(config);
        MakeView();
        LogIn();
        // The time rules arrive right after the login.
        ASSERT_TRUE(PumpUntil([&] {
            return Probe(m_view).time().rules().offsetMinutes == config.timeZone.offsetMinutes;
        }));
        m_view->OnBarCommand(kBtnSearch);
        ASSERT_TRUE(PumpUntil([&] { return Dialog() != nullptr; }));
        rules = Probe(m_view).time();
    }
    SetupSearch* Dialog() { return Probe(m_view).search().Dialog(); }
    const recorder::Recordings& Recorded() { return m_recorder.Recorded(); }

    // Shows the month of the calendar that holds `t` (recorder clock) and
    // waits for its marks.
    void ShowMonthOf(std::int64_t t) {
        const CalendarTime shown = rules.ToShown(FromEpoch(t)).time;
        CStaticCalendar& cal = Dialog()->Calendar();
        cal.SetMonth(shown.year, shown.month);
        Dialog()->Press(SetupSearch::kBtnEventPage);
        ASSERT_TRUE(PumpUntil([&] { return !Dialog()->Waiting(); }, 10000));
    }

    // Event counts by shown day of one shown month, as the recorder's log has
    // them: the recorder's month search brings its own month's events.
    std::map<int, int> ExpectedDays(int year, int month) {
        std::map<int, int> days;
        for (const recorder::RecordedEvent& e : Recorded().MonthEvents(year, month)) {
            const CalendarTime shown = rules.ToShown(FromEpoch(e.at)).time;
            if (shown.year == year && shown.month == month) {
                ++days[shown.day];
            }
        }
        return days;
    }

    std::vector<std::uint8_t> PlayedAt() {
        std::vector<recorder::ReceivedPacket> plays = Packets(recorder::PT_PLAY_AT);
        return plays.empty() ? std::vector<std::uint8_t>{} : plays.back().payload;
    }
    static std::string Text(const std::vector<std::uint8_t>& play) {
        if (play.size() < 12) {
            return "none";
        }
        return search::FormatTime(search::ToCalendar(packets::ReadPackedDateTime(play.data() + 4)));
    }

    // Waits for the picture's clock to show PLAY mode near `want` (recorder time).
    bool ClockShows(const CalendarTime& want) {
        return PumpUntil(
            [&] {
                const FrameStatusHeader s = m_view->CurrentStatus();
                if (s.screenMode() != static_cast<std::uint8_t>(ScreenMode::Play)) {
                    return false;
                }
                const CalendarTime clock{s.year(), s.month(),  s.day(),
                                         s.hour(), s.minute(), s.second()};
                const std::int64_t d =
                    search::CalendarSeconds(clock) - search::CalendarSeconds(want);
                return d >= 0 && d <= 5;
            },
            15000);
    }

    TimeManager rules;
};

TEST_F(SearchTest, OpensWithTheRangeShownAndTheSliderAtItsStart) {
    Open();
    const CalendarTime begin = FromEpoch(Recorded().Begin());
    const CalendarTime end = FromEpoch(Recorded().End());
    EXPECT_EQ(Dialog()->Text(SetupSearch::IDC_RANGE_START).toStdString(),
              search::FormatRangeEnd(rules.ToShown(begin).time));
    EXPECT_EQ(Dialog()->Text(SetupSearch::IDC_RANGE_END).toStdString(),
              search::FormatRangeEnd(rules.ToShown(end).time));
    EXPECT_EQ(Dialog()->CurrentPage(), SetupSearch::Page::Time);
    EXPECT_TRUE(Dialog()->SliderMomentValid());
    EXPECT_EQ(Dialog()->TimeList(SetupSearch::IDC_YEAR).currentText().toInt(),
              rules.ToShown(begin).time.year);
    // Escape and Enter do not close it; close does, without playing.
    Dialog()->WindowProc(WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_NE(Dialog(), nullptr);
    Dialog()->Press(SetupSearch::kBtnClose);
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_TRUE(Packets(recorder::PT_PLAY_AT).empty());
}

TEST_F(SearchTest, CalendarMarksTheLogsDaysAndPagesThroughADay) {
    Open();
    // A whole month inside the range: the one before the end's.
    const CalendarTime endShown = rules.ToShown(FromEpoch(Recorded().End())).time;
    const search::YearMonth month = search::StepMonth({endShown.year, endShown.month}, -1);
    CStaticCalendar& cal = Dialog()->Calendar();
    cal.SetMonth(month.year, month.month);
    Dialog()->Press(SetupSearch::kBtnEventPage);
    EXPECT_TRUE(Dialog()->Waiting());
    ASSERT_TRUE(PumpUntil([&] { return !Dialog()->Waiting(); }, 10000));
    EXPECT_EQ(Dialog()->CurrentPage(), SetupSearch::Page::Event);
    EXPECT_EQ(Packets(recorder::PT_EVENT_SEARCH).size(), 1u);

    const std::map<int, int> expected = ExpectedDays(month.year, month.month);
    ASSERT_FALSE(expected.empty());
    for (int d = 1; d <= 31; ++d) {
        EXPECT_EQ(cal.Marks()[static_cast<std::size_t>(d - 1)] != 0, expected.count(d) != 0) << d;
    }

    // The busiest day, picked with the mouse.
    auto busiest = expected.begin();
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it->second > busiest->second) {
            busiest = it;
        }
    }
    const QPoint cell = cal.DayCell(busiest->first).center();
    cal.WindowProc(WM_LBUTTONDOWN, 0, MakeLParam(cell.x(), cell.y()));
    const auto count = static_cast<std::uint32_t>(busiest->second);
    EXPECT_EQ(Dialog()->PageCountShown(), count / 100 + 1);
    EXPECT_EQ(Dialog()->Text(SetupSearch::IDC_PAGE_COUNT),
              QStringLiteral("/%1").arg(count / 100 + 1));
    QTableWidget& list = Dialog()->EventList();
    ASSERT_EQ(static_cast<std::uint32_t>(list.rowCount()), std::min<std::uint32_t>(count, 100));
    EXPECT_EQ(list.item(0, 0)->text(), QStringLiteral("1"));
    const QString type = list.item(0, 2)->text();
    EXPECT_TRUE(type == "LOSS" || type == "ALARM" || type == "MOTION") << type.toStdString();
    EXPECT_TRUE(list.item(0, 3)->text().startsWith(
        QString::asprintf("%04d/%02d/%02d", month.year, month.month, busiest->first)));

    // Next shows the last page; once there, next stays.
    Dialog()->Press(SetupSearch::kBtnNextPage);
    Dialog()->Press(SetupSearch::kBtnNextPage);
    Dialog()->Press(SetupSearch::kBtnNextPage);
    const std::uint32_t last = count / 100 + 1;
    EXPECT_EQ(Dialog()->CurrentPageShown(), last);
    EXPECT_EQ(static_cast<std::uint32_t>(list.rowCount()), count - (last - 1) * 100);
    Dialog()->PageEdit().setText(QStringLiteral("1"));
    emit Dialog()->PageEdit().returnPressed();
    EXPECT_EQ(Dialog()->CurrentPageShown(), 1u);

    // Stepping away and back reuses the month's files: no second search.
    cal.WindowProc(WM_LBUTTONDOWN, 0, MakeLParam(cal.RightArrow().center().x(), 5));
    ASSERT_TRUE(PumpUntil([&] { return !Dialog()->Waiting(); }, 10000));
    EXPECT_EQ(Packets(recorder::PT_EVENT_SEARCH).size(), 2u);
    cal.WindowProc(WM_LBUTTONDOWN, 0, MakeLParam(cal.LeftArrow().center().x(), 5));
    EXPECT_FALSE(Dialog()->Waiting());
    EXPECT_EQ(Packets(recorder::PT_EVENT_SEARCH).size(), 2u);
    EXPECT_NE(cal.Marks()[static_cast<std::size_t>(busiest->first - 1)], 0);
}

TEST_F(SearchTest, PlayFromAnEventStartsTheRecorderThere) {
    recorder::RecorderConfig config = SearchRecorder();
    config.streamVideo = true;
    config.videoWidth = 160;
    config.videoHeight = 120;
    config.fps = 10;
    Open(config);
    // A day in the middle of the range.
    const std::int64_t middle = (Recorded().Begin() + Recorded().End()) / 2;
    ShowMonthOf(middle);
    const CalendarTime day = rules.ToShown(FromEpoch(middle)).time;
    CStaticCalendar& cal = Dialog()->Calendar();
    ASSERT_NE(cal.Marks()[static_cast<std::size_t>(day.day - 1)], 0);
    const QPoint cell = cal.DayCell(day.day).center();
    cal.WindowProc(WM_LBUTTONDOWN, 0, MakeLParam(cell.x(), cell.y()));
    QTableWidget& list = Dialog()->EventList();
    ASSERT_GT(list.rowCount(), 3);

    Dialog()->Press(SetupSearch::kBtnPlay);  // nothing selected: nothing happens
    ASSERT_NE(Dialog(), nullptr);
    list.selectRow(3);
    const QString shownTime = list.item(3, 3)->text();
    Dialog()->Press(SetupSearch::kBtnPlay);
    EXPECT_EQ(Dialog(), nullptr);
    ASSERT_TRUE(WaitPacket(recorder::PT_PLAY_AT));
    const std::vector<std::uint8_t> play = PlayedAt();
    const CalendarTime chosen = search::ToCalendar(packets::ReadPackedDateTime(play.data() + 4));
    EXPECT_EQ(search::FormatTime(rules.ToShown(chosen).time), shownTime.toStdString());
    EXPECT_EQ(play[12], 2);
    EXPECT_EQ(play[13], 2);
    EXPECT_TRUE(ClockShows(chosen)) << search::FormatTime(chosen);
    EXPECT_TRUE(
        PumpUntil([&] { return Probe(m_view).playMode().load() != PlayPanelState::Hidden; }));
}

TEST_F(SearchTest, RecordListsArrivingBackToBackAreEachShownWhole) {
    Open();
    // Two record lists in one go, the second larger, before the dialog has a
    // turn: each is shown from its own bytes, the last one stays.
    const std::uint8_t header[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<std::uint8_t> blocks[2];
    std::uint8_t when[8] = {};
    for (int b = 0; b < 2; ++b) {
        blocks[b].assign(search::kEventRecordSize * (b == 0 ? 1 : 40), 0);
        // Day b + 1 of March 2025, 10:00, recorder time.
        const std::uint8_t day[8] = {static_cast<std::uint8_t>(b + 1), 3, 0xE9, 0x07, 0, 0, 0, 10};
        std::copy(day, day + 8, when);
        for (std::size_t at = 0; at < blocks[b].size(); at += search::kEventRecordSize) {
            std::copy(when, when + 8, blocks[b].begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(when, when + 8, blocks[b].begin() + static_cast<std::ptrdiff_t>(at) + 8);
        }
        m_view->OnSessionPacket(packets::PT_EVENT_SEARCH, header, sizeof header);
        m_view->OnSessionStream(packets::PT_EVENT_SEARCH, blocks[b].data(),
                                static_cast<std::uint32_t>(blocks[b].size()));
        blocks[b].assign(blocks[b].size(), 0xEE);  // the transport's buffer is gone
    }
    PumpFor(50);
    QTableWidget& list = Dialog()->RecordList();
    ASSERT_EQ(list.rowCount(), 40);
    EXPECT_EQ(list.item(39, 1)->text().toStdString(),
              search::FormatTime(
                  rules.ToShown(search::ToCalendar(packets::ReadPackedDateTime(when))).time));
}

TEST_F(SearchTest, PlayFromASegmentTheSliderAndTheLists) {
    Open();
    // Record page: one request however often it is shown.
    Dialog()->Press(SetupSearch::kBtnRecordPage);
    ASSERT_TRUE(PumpUntil([&] { return !Dialog()->Waiting(); }, 10000));
    Dialog()->Press(SetupSearch::kBtnTimePage);
    Dialog()->Press(SetupSearch::kBtnRecordPage);
    PumpFor(50);
    EXPECT_EQ(Packets(recorder::PT_EVENT_SEARCH).size(), 1u);
    const auto segments = Recorded().Segments();
    QTableWidget& list = Dialog()->RecordList();
    ASSERT_EQ(static_cast<std::size_t>(list.rowCount()), segments.size());
    EXPECT_EQ(list.item(2, 1)->text().toStdString(),
              search::FormatTime(rules.ToShown(FromEpoch(segments[2].start)).time));
    EXPECT_EQ(list.item(2, 0)->text().toStdString(),
              search::FormatTime(rules.ToShown(FromEpoch(segments[2].end)).time));
    list.selectRow(2);
    Dialog()->Press(SetupSearch::kBtnPlay);
    ASSERT_TRUE(WaitPacket(recorder::PT_PLAY_AT));
    EXPECT_EQ(Text(PlayedAt()), search::FormatTime(FromEpoch(segments[2].start)));
    ASSERT_TRUE(PumpUntil([&] { return Dialog() == nullptr; }));

    // The slider at 50: the midpoint of the range.
    m_view->OnBarCommand(kBtnSearch);
    ASSERT_TRUE(PumpUntil([&] { return Dialog() != nullptr; }));
    CBitmapSlider& slider = Dialog()->Slider();
    slider.SetPos(40);
    slider.WindowProc(WM_KEYDOWN, VK_PRIOR, 0);  // +10, posts UM_SLIDER_MOVED 50
    ASSERT_TRUE(PumpUntil([&] { return Dialog()->Text(SetupSearch::IDC_SLIDER_POS) == "50"; }));
    const CalendarTime mid =
        search::SliderTime(FromEpoch(Recorded().Begin()), FromEpoch(Recorded().End()), 50);
    EXPECT_EQ(Dialog()->TimeList(SetupSearch::IDC_HOUR).currentText().toInt(),
              rules.ToShown(mid).time.hour);
    Dialog()->Press(SetupSearch::kBtnPlay);
    ASSERT_TRUE(WaitPacket(recorder::PT_PLAY_AT, 2));
    EXPECT_EQ(Text(PlayedAt()), search::FormatTime(mid));
    ASSERT_TRUE(PumpUntil([&] { return Dialog() == nullptr; }));

    // The lists: a changed list makes play read them (shown time).
    m_view->OnBarCommand(kBtnSearch);
    ASSERT_TRUE(PumpUntil([&] { return Dialog() != nullptr; }));
    const CalendarTime typed = rules.ToShown(FromEpoch(Recorded().Begin() + 86400 + 17)).time;
    Dialog()->SetTimeLists(typed);
    EXPECT_FALSE(Dialog()->SliderMomentValid());
    Dialog()->Press(SetupSearch::kBtnPlay);
    ASSERT_TRUE(WaitPacket(recorder::PT_PLAY_AT, 3));
    EXPECT_EQ(Text(PlayedAt()), search::FormatTime(FromEpoch(Recorded().Begin() + 86400 + 17)));
}

TEST_F(SearchTest, TimeOutsideTheRangeIsRefused) {
    Open();
    const CalendarTime before = rules.ToShown(FromEpoch(Recorded().Begin() - 60)).time;
    Dialog()->SetTimeLists(before);
    Dialog()->Press(SetupSearch::kBtnPlay);
    EXPECT_TRUE(HasStatus(u"INCORRECT SEARCH TIME"));
    EXPECT_NE(Dialog(), nullptr);
    PumpFor(50);
    EXPECT_TRUE(Packets(recorder::PT_PLAY_AT).empty());
}

// Daylight saving ends on the first Sunday of November at 02:00; the range
// ends at 00:40 recorder time that night (01:40 shown, daylight). The shown
// 01:20 happens twice; only its daylight reading (00:20) is recorded.
TEST_F(SearchTest, RepeatedHourPlaysTheReadingInsideTheRange) {
    recorder::RecorderConfig config;
    config.timeZone.offsetMinutes = 0;
    config.timeZone.dstOn = 1;
    config.timeZone.dstBiasMinutes = 60;
    config.timeZone.startMonth = 3, config.timeZone.startWeek = 2, config.timeZone.startWeekday = 0;
    config.timeZone.startHour = 2, config.timeZone.startDay = 0;
    config.timeZone.endMonth = 11, config.timeZone.endWeek = 1, config.timeZone.endWeekday = 0;
    config.timeZone.endHour = 2, config.timeZone.endDay = 0;
    config.recordedDays = 3;
    const std::int64_t end = *recorder::EpochOf(2025, 11, 2, 0, 40, 0);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    config.clockOffsetSeconds = end - now;
    StartRecorder(config);
    MakeView();
    LogIn();
    ASSERT_TRUE(PumpUntil([&] { return Probe(m_view).time().rules().dstEnabled == 1u; }));
    m_view->OnBarCommand(kBtnSearch);
    ASSERT_TRUE(PumpUntil([&] { return Dialog() != nullptr; }));
    Dialog()->SetTimeLists(CalendarTime{2025, 11, 2, 1, 20, 0});
    Dialog()->Press(SetupSearch::kBtnPlay);
    ASSERT_TRUE(WaitPacket(recorder::PT_PLAY_AT));
    EXPECT_EQ(Text(PlayedAt()), "2025/11/02 00:20:00");
}

}  // namespace
