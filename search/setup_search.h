#pragma once
// SetupSearch: the search dialog, where the user picks the moment recorded
// playback starts from. Three pages share it: a time page (six lists and a
// slider across the recorded range), an event page (a month calendar with
// its days with events marked, and the chosen day's events 100 a page) and a
// record page (the recorder's recording segments). Play sends PT_PLAY_AT for
// the chosen moment, in recorder time, and ends the dialog; a moment outside
// the recorded range writes "INCORRECT SEARCH TIME" and keeps it open.
//
// The dialog is drawn on skin background 10004 with its buttons, and reaches
// the view only through SearchOwner. It is modal to the user but never blocks
// the window thread: the view's messages (the recorder's answers among them)
// keep flowing while it is open. When it ends it tells the owner, which
// destroys it; the event files are deleted when it opens and when it goes.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "panels/skin_panel.h"
#include "panels/waiting_dialog.h"
#include "protocol/packets.h"
#include "search/event_manager.h"
#include "search/search_owner.h"
#include "search/search_rules.h"

class CBitmapSlider;
class CStaticCalendar;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class SetupSearch : public SkinPanel {
public:
    enum ControlId : int {
        IDC_RANGE_START = 210,
        IDC_RANGE_END = 211,
        IDC_YEAR = 212,
        IDC_MONTH = 213,
        IDC_DAY = 214,
        IDC_HOUR = 215,
        IDC_MINUTE = 216,
        IDC_SECOND = 217,
        IDC_SLIDER_POS = 225,
        IDC_EVENT_LIST = 239,
        IDC_RECORD_LIST = 240,
        IDC_SLIDER = 245,
        IDC_PAGE = 258,
        IDC_CALENDAR = 259,
        IDC_PAGE_COUNT = 260,
    };
    enum ButtonId : int {
        kBtnClose = 20600,
        kBtnEventPage = 20604,
        kBtnPlay = 20608,
        kBtnTimePage = 20612,
        kBtnRecordPage = 20620,
        kBtnPrevPage = 20624,
        kBtnNextPage = 20628,
    };
    enum class Page { Time = 0, Event = 1, Record = 2 };
    enum class Result { Open, Cancel, Played };

    static constexpr int kBackgroundId = 10004;

    // `range`: the recorder's answer to the range request. The calendar
    // starts at `today` (the local date; year and month are used).
    SetupSearch(SearchOwner& owner, const packets::RecordRange& range, int todayYear,
                int todayMonth, QWidget* parent = nullptr);
    ~SetupSearch() override;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Presses a button as a click would (also what the button chain calls).
    void Press(int buttonId) { OnButton(static_cast<UINT>(buttonId)); }

    Page CurrentPage() const { return m_page; }
    Result GetResult() const { return m_result; }
    bool Waiting() const { return m_waiting.IsOpen(); }
    DLG_Waiting& WaitingBox() { return m_waiting; }
    CStaticCalendar& Calendar() const { return *m_calendar; }
    CBitmapSlider& Slider() const { return *m_slider; }
    QTableWidget& EventList() const { return *m_eventList; }
    QTableWidget& RecordList() const { return *m_recordList; }
    QComboBox& TimeList(int id) const {
        return *m_timeLists[static_cast<std::size_t>(id - IDC_YEAR)];
    }
    QLineEdit& PageEdit() const { return *m_pageEdit; }
    QString Text(int controlId) const;
    std::uint32_t PageCountShown() const { return m_pageCount; }
    std::uint32_t CurrentPageShown() const { return m_currentPage; }
    const CalendarTime& SliderMoment() const { return m_sliderTime; }
    bool SliderMomentValid() const { return m_sliderTimeValid; }
    // Shows the chosen moment in the six lists, as a user would pick it.
    void SetTimeLists(const CalendarTime& shown);

protected:
    void OnButton(UINT id) override;

private:
    void CreateControls();
    QRect SkinPlace(int id) const;  // a skin rectangle of the dialog
    void ShowPage(Page page);
    void OpenEventMonth();
    void MarkMonth();
    void OnMonthChanged();
    void OnDayPicked();
    void ChangePage(search::PageAction action);
    void LoadPage(std::uint32_t page);
    void OnRecordList(std::uint32_t length, const std::uint8_t* bytes);
    void OnSliderMoved(int position);
    void Play();
    void End(Result result);
    CalendarTime Shown(const CalendarTime& recorderTime) const;
    CalendarTime ListsTime() const;

    SearchOwner& m_owner;
    search::EventManager& m_events;
    TimeManager m_rules;
    DLG_Waiting m_waiting;
    Page m_page = Page::Time;
    Result m_result = Result::Open;
    bool m_recordListRequested = false;
    CalendarTime m_rangeStart;
    CalendarTime m_rangeEnd;
    CalendarTime m_sliderTime;
    bool m_sliderTimeValid = false;
    bool m_settingLists = false;  // list changes made by the dialog itself
    int m_currentDay = 0;
    std::uint32_t m_pageCount = 1;
    std::uint32_t m_currentPage = 1;
    std::uint32_t m_pageRecords = 0;
    search::MonthIndex m_index{};
    std::vector<std::uint8_t> m_recordBytes;  // the last record list
    std::array<std::uint8_t, search::kPageBytes> m_pageBuffer{};

    QLineEdit* m_rangeEdits[2] = {};
    std::array<QComboBox*, 6> m_timeLists{};
    QLabel* m_sliderPos = nullptr;
    CBitmapSlider* m_slider = nullptr;
    QTableWidget* m_eventList = nullptr;
    QTableWidget* m_recordList = nullptr;
    QLineEdit* m_pageEdit = nullptr;
    QLineEdit* m_pageCountEdit = nullptr;
    CStaticCalendar* m_calendar = nullptr;
};
