/*
 * The search dialog is a skinned panel with three pages that picks a recorder moment and asks the
 * recorder to play from it. The time page has a slider and six value lists, the event page has a
 * month calendar with a paged event list, and the record page has a record list. Month event lists
 * are requested through the owner and cached by EventManager, and the view's answers arrive as
 * messages in WindowProc, which marks calendar days or fills the record list. Times stay in
 * recorder time and are converted to shown time only for display. Play checks the chosen moment
 * against the record range, sends the play request and ends the dialog, leaving destruction to the
 * owner.
 */
#include "search/setup_search.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTableWidget>
#include <cstring>

#include "panels/bitmap_slider.h"
#include "panels/skin_source.h"
#include "protocol/client_messages.h"
#include "search/search_time.h"
#include "search/static_calendar.h"

namespace {

constexpr int kFirstControlRect = 30108;  // 210, 211, then 212 .. 217 on 30110 .. 30115
constexpr int kSliderPosRect = 30116;
constexpr int kEventListRect = 30117;
constexpr int kPageRect = 30118;
constexpr int kPageCountRect = 30119;
constexpr int kCalendarRect = 30120;
constexpr int kRecordListRect = 30121;
constexpr int kSliderChannel = 10005;
constexpr int kSliderChannelActive = 10006;
constexpr int kSliderThumb = 20616;
constexpr int kDropDownExtra = 60;

// Controls sit on the skin: light text, no frame of their own.
const char* const kControlStyle =
    "QLineEdit, QLabel { color: white; background: transparent; border: none; }"
    "QComboBox { color: white; background: #1b1e24; border: 1px solid #3a404c;"
    " padding: 0 1px; }"
    "QComboBox::drop-down { width: 11px; border: none; }"
    "QComboBox QAbstractItemView { color: white; background: #1b1e24; }"
    "QTableWidget { color: white; background: #1b1e24; gridline-color: #3a404c;"
    " selection-background-color: #3d8bfd; }"
    "QHeaderView::section { color: white; background: #2a2f38; border: 1px solid #3a404c; }";

QString Q(const std::u16string& s) {
    return QString::fromStdU16String(s);
}
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Maps a type byte to its [EVENT] language key; any byte other than the three named types gives
// nullptr, which LoadPage shows as "NO EVENT".
const char16_t* TypeKey(std::uint8_t type) {
    switch (static_cast<search::EventType>(type)) {
        case search::EventType::Loss:
            return u"LOSS";
        case search::EventType::Alarm:
            return u"ALARM";
        case search::EventType::Motion:
            return u"MOTION";
    }
    return nullptr;
}

// Column widths are twentieths of the inner width: the event list's weights 4 + 2 + 5 + 9 make 20,
// so a 400-pixel inner width gives 80, 40, 100 and 180 pixels.
QTableWidget* MakeList(QWidget* parent, int id, const QRect& rect,
                       const std::vector<std::pair<QString, int>>& columns) {
    auto* list = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    Window::SetControlId(list, id);
    list->setGeometry(rect);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(18);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int width = rect.width() - 2 * list->frameWidth();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        list->setHorizontalHeaderItem(c, new QTableWidgetItem(columns[c].first));
        list->setColumnWidth(c, width * columns[c].second / 20);
    }
    return list;
}

// The row must already exist; the caller sets the row count first, and the table takes ownership
// of each new item.
void SetRow(QTableWidget* list, int row, const std::vector<QString>& cells) {
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        list->setItem(row, c, new QTableWidgetItem(cells[static_cast<std::size_t>(c)]));
    }
}

}  // namespace

SetupSearch::SetupSearch(SearchOwner& owner, const packets::RecordRange& range, int todayYear,
                         int todayMonth, QWidget* parent)
    : SkinPanel(kBackgroundId, nullptr, QRect(), parent),
      m_owner(owner),
      m_events(owner.SearchEvents()),
      m_rules(owner.SearchTimeRules()),
      m_rangeStart(search::ToCalendar(range.begin)),
      m_rangeEnd(search::ToCalendar(range.end)) {
    setStyleSheet(QString::fromLatin1(kControlStyle));
    // Clears month files left in the shared folder, so OpenEventMonth's HasMonthFile check only
    // finds months fetched by this dialog.
    m_events.DeleteAllEventFiles();
    m_waiting.SetLookup(
        [this](std::u16string_view, std::u16string_view key) { return m_owner.EventText(key); });
    CreateControls();
    m_calendar->SetMonth(todayYear, todayMonth);
    m_rangeEdits[0]->setText(Q(search::FormatRangeEnd(Shown(m_rangeStart))));
    m_rangeEdits[1]->setText(Q(search::FormatRangeEnd(Shown(m_rangeEnd))));
    // Until the slider or a list changes, Play on the time page uses the start of the record
    // range.
    m_sliderTime = m_rangeStart;
    m_sliderTimeValid = true;
    // This guard keeps the list changes made by SetTimeLists from clearing m_sliderTimeValid.
    m_settingLists = true;
    SetTimeLists(Shown(m_rangeStart));
    m_settingLists = false;
    for (UINT id : {kBtnClose, kBtnEventPage, kBtnPlay, kBtnTimePage, kBtnRecordPage, kBtnPrevPage,
                    kBtnNextPage}) {
        CreateButton(id);
    }
    ShowPage(Page::Time);
    if (parent != nullptr) {
        // Over the middle of the view, where the skin puts it.
        const SkinRect& r = BackgroundRect();
        move(parent->mapToGlobal(QPoint(r.left, r.top)));
    }
    // Modal to the view's window only: the waiting box stays closable.
    setWindowModality(Qt::WindowModal);
}

SetupSearch::~SetupSearch() {
    m_waiting.Destroy();
    // Files fetched by this dialog are deleted when it goes, so the next dialog fetches fresh
    // lists.
    m_events.DeleteAllEventFiles();
}

QRect SetupSearch::SkinPlace(int id) const {
    ::SkinRect r;
    PixmartSkin().GetResourceRect(id, &r);
    // Converts the skin's left/top/right/bottom edges into Qt's x, y, width and height.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void SetupSearch::CreateControls() {
    for (int i = 0; i < 2; ++i) {
        m_rangeEdits[i] = new QLineEdit(this);
        SetControlId(m_rangeEdits[i], IDC_RANGE_START + i);
        m_rangeEdits[i]->setReadOnly(true);
        m_rangeEdits[i]->setGeometry(SkinPlace(kFirstControlRect + i));
    }
    // Item index equals value minus the range's first value, which SetTimeLists relies on. The day
    // list always holds 31 entries, whatever the month.
    const std::pair<int, int> ranges[6] = {{2000, 2099}, {1, 12}, {1, 31},
                                           {0, 23},      {0, 59}, {0, 59}};
    for (int i = 0; i < 6; ++i) {
        auto* list = new QComboBox(this);
        SetControlId(list, IDC_YEAR + i);
        // The drop-down height is the skin's plus the open list's; Qt sizes
        // the open list itself, so the closed box keeps the skin's height.
        list->setGeometry(SkinPlace(kFirstControlRect + 2 + i));
        // 60 / 10 = 6 items are shown in an open list.
        list->setMaxVisibleItems(kDropDownExtra / 10);
        for (int v = ranges[i].first; v <= ranges[i].second; ++v) {
            list->addItem(QString::number(v), v);
        }
        connect(list, &QComboBox::currentIndexChanged, this, [this] {
            // Only a user's change invalidates the slider time, so Play then converts the typed
            // lists instead.
            if (!m_settingLists) {
                m_sliderTimeValid = false;
            }
        });
        m_timeLists[static_cast<std::size_t>(i)] = list;
    }
    m_sliderPos = new QLabel(QStringLiteral("0"), this);
    SetControlId(m_sliderPos, IDC_SLIDER_POS);
    m_sliderPos->setGeometry(SkinPlace(kSliderPosRect));

    m_slider = new CBitmapSlider(IDC_SLIDER, hwnd(), this);
    m_slider->setGeometry(SkinPlace(kSliderChannel));
    if (const QImage* channel = PixmartSkin().GetBackgroundBitmap(kSliderChannel)) {
        const QImage* active = PixmartSkin().GetBackgroundBitmap(kSliderChannelActive);
        m_slider->SetChannel(channel->copy(), active != nullptr ? active : nullptr);
    }
    HBITMAP looks[4] = {};
    // The first look is used as the thumb and the third is handed in with it; all four handles are
    // released after.
    PixmartSkin().GetButtonBitmaps(kSliderThumb, &looks[0], &looks[1], &looks[2], &looks[3]);
    if (looks[0] != nullptr) {
        m_slider->SetThumb(*looks[0], looks[2]);
    }
    for (HBITMAP b : looks) {
        PixmartSkin().ReleaseBitmap(b);
    }
    m_slider->SetRange(0, 100);
    m_slider->SetPageSize(10);
    m_slider->SetPos(0);
    m_slider->EnableFocusRect(false);

    m_eventList = MakeList(this, IDC_EVENT_LIST, SkinPlace(kEventListRect),
                           {{Q(m_owner.EventText(u"INDEX")), 4},
                            {Q(m_owner.EventText(u"CH")), 2},
                            {Q(m_owner.EventText(u"TYPE")), 5},
                            {Q(m_owner.EventText(u"TIME")), 9}});
    m_recordList = MakeList(
        this, IDC_RECORD_LIST, SkinPlace(kRecordListRect),
        {{Q(m_owner.EventText(u"SAVE TIME")), 10}, {Q(m_owner.EventText(u"RECORD TIME")), 10}});
    m_pageEdit = new QLineEdit(QStringLiteral("1"), this);
    SetControlId(m_pageEdit, IDC_PAGE);
    m_pageEdit->setGeometry(SkinPlace(kPageRect));
    m_pageEdit->setStyleSheet(QStringLiteral("background: #1b1e24; border: 1px solid #3a404c;"));
    // Enter in the page edit applies the typed page through ChoosePage.
    connect(m_pageEdit, &QLineEdit::returnPressed, this,
            [this] { ChangePage(search::PageAction::Enter); });
    m_pageCountEdit = new QLineEdit(QStringLiteral("/1"), this);
    SetControlId(m_pageCountEdit, IDC_PAGE_COUNT);
    m_pageCountEdit->setReadOnly(true);
    m_pageCountEdit->setGeometry(SkinPlace(kPageCountRect));

    m_calendar = new CStaticCalendar(IDC_CALENDAR, hwnd(), this);
    const QRect cal = SkinPlace(kCalendarRect);
    m_calendar->Place(cal.left(), cal.top());
    m_calendar->SetYearFirst(
        DateFormatYearFirst(QLocale().dateFormat(QLocale::ShortFormat).toStdString()));
}

// Text of the line edit or label with this id; any other control, or none, gives an empty string.
QString SetupSearch::Text(int controlId) const {
    QWidget* w = GetDlgItem(controlId);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return edit->text();
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    return {};
}

CalendarTime SetupSearch::Shown(const CalendarTime& recorderTime) const {
    return m_rules.ToShown(recorderTime).time;
}

void SetupSearch::SetTimeLists(const CalendarTime& shown) {
    // Values become item indexes by the offsets of CreateControls, e.g. year 2024 becomes index 24
    // and month 3 becomes index 2.
    const int values[6] = {shown.year - 2000, shown.month - 1, shown.day - 1,
                           shown.hour,        shown.minute,    shown.second};
    for (int i = 0; i < 6; ++i) {
        m_timeLists[static_cast<std::size_t>(i)]->setCurrentIndex(values[i]);
    }
}

CalendarTime SetupSearch::ListsTime() const {
    int v[6];
    for (int i = 0; i < 6; ++i) {
        // Reads each item's stored value, not its index.
        v[i] = m_timeLists[static_cast<std::size_t>(i)]->currentData().toInt();
    }
    return CalendarTime{v[0], v[1], v[2], v[3], v[4], v[5]};
}

void SetupSearch::ShowPage(Page page) {
    m_page = page;
    const bool time = page == Page::Time;
    const bool event = page == Page::Event;
    for (QComboBox* list : m_timeLists) {
        list->setVisible(time);
    }
    m_slider->setVisible(time);
    m_sliderPos->setVisible(time);
    m_calendar->setVisible(event);
    m_eventList->setVisible(event);
    m_pageEdit->setVisible(event);
    m_pageCountEdit->setVisible(event);
    m_recordList->setVisible(page == Page::Record);
    // The previous and next page buttons belong to the event page only.
    for (UINT id : {kBtnPrevPage, kBtnNextPage}) {
        if (ImageButton* b = Buttons().Find(id)) {
            b->SetVisible(event);
        }
    }
    DrawButtons();
}

void SetupSearch::OnButton(UINT id) {
    switch (id) {
        case kBtnClose:
            End(Result::Cancel);
            break;
        case kBtnTimePage:
            ShowPage(Page::Time);
            break;
        case kBtnEventPage:
            OpenEventMonth();
            ShowPage(Page::Event);
            break;
        case kBtnRecordPage:
            // The record list is requested once per dialog; the waiting box stays up until
            // UM_EVENT_RAW_DATA reaches OnRecordList.
            if (!m_recordListRequested) {
                m_recordListRequested = true;
                m_owner.SendSearchPacket(packets::EncodeRecordListRequest());
                m_waiting.Create();
            }
            ShowPage(Page::Record);
            break;
        case kBtnPrevPage:
            ChangePage(search::PageAction::Previous);
            break;
        case kBtnNextPage:
            ChangePage(search::PageAction::Next);
            break;
        case kBtnPlay:
            Play();
            break;
        default:
            break;
    }
}

void SetupSearch::OpenEventMonth() {
    const int year = m_calendar->Year();
    const int month = m_calendar->Month();
    // A month already on disk is marked at once; otherwise the month search is sent and the
    // waiting box stays up until UM_EVENT_LIST_DONE.
    if (m_events.HasMonthFile(year, month)) {
        MarkMonth();
        return;
    }
    m_owner.SendSearchPacket(packets::EncodeEventSearchMonth(static_cast<std::uint16_t>(year),
                                                             static_cast<std::uint8_t>(month)));
    m_waiting.Create();
}

void SetupSearch::MarkMonth() {
    // The index groups events by shown day, so the time rules must be current before it is loaded
    // or built.
    m_events.SetTimeRules(m_rules);
    // On failure m_index and the calendar marks keep their previous contents.
    if (!m_events.LoadMonthIndex(m_calendar->Year(), m_calendar->Month(), &m_index)) {
        return;
    }
    std::array<int, 31> marks{};
    for (int d = 0; d < 31; ++d) {
        marks[static_cast<std::size_t>(d)] = m_index[static_cast<std::size_t>(d)].count != 0;
    }
    m_calendar->SetMarks(marks);
}

void SetupSearch::OnMonthChanged() {
    // Day 0 matches no calendar day, so the next pick always loads, even when it has the same
    // number as before.
    m_currentDay = 0;
    m_pageCount = 1;
    m_currentPage = 1;
    m_pageCountEdit->setText(QStringLiteral("/1"));
    m_pageEdit->setText(QStringLiteral("1"));
    m_eventList->setRowCount(0);
    OpenEventMonth();
    ShowPage(Page::Event);
}

void SetupSearch::OnDayPicked() {
    const int day = m_calendar->SelectedDay();
    if (day == m_currentDay || day < 1 || day > 31) {
        return;
    }
    // E.g. a day with 250 events gives 3 pages.
    m_pageCount = search::PageCount(m_index[static_cast<std::size_t>(day - 1)].count);
    m_currentPage = 1;
    m_pageCountEdit->setText(QStringLiteral("/%1").arg(m_pageCount));
    m_pageEdit->setText(QStringLiteral("1"));
    m_currentDay = day;
    LoadPage(1);
}

void SetupSearch::ChangePage(search::PageAction action) {
    // toUInt gives 0 for empty or non-numeric text, which ChoosePage turns into page 1.
    const std::uint32_t typed = m_pageEdit->text().toUInt();
    const std::uint32_t page = search::ChoosePage(action, typed, m_currentPage, m_pageCount);
    // The edit is rewritten even when the page stays the same, so a clamped or invalid entry shows
    // the page actually displayed.
    m_pageEdit->setText(QString::number(page));
    if (page != m_currentPage) {
        m_currentPage = page;
        LoadPage(page);
    }
}

void SetupSearch::LoadPage(std::uint32_t page) {
    m_eventList->setRowCount(0);
    // ReadDayPage returns 0 on any failure, which leaves the list empty. The buffer keeps the raw
    // records for Play.
    m_pageRecords = m_events.ReadDayPage(page, m_currentDay, m_pageBuffer.data());
    m_eventList->setRowCount(static_cast<int>(m_pageRecords));
    for (std::uint32_t i = 0; i < m_pageRecords; ++i) {
        const search::EventRecord r =
            search::ParseEventRecord(m_pageBuffer.data() + i * search::kEventRecordSize);
        const char16_t* type = TypeKey(r.type);
        SetRow(m_eventList, static_cast<int>(i),
               {QString::number(i + 1), QString::number(r.channel + 1),
                type != nullptr ? Q(m_owner.EventText(type)) : QStringLiteral("NO EVENT"),
                Q(search::FormatTime(Shown(search::ToCalendar(r.time))))});
    }
}

void SetupSearch::OnRecordList(std::uint32_t length, const std::uint8_t* bytes) {
    m_waiting.Destroy();
    if (length == 0 || bytes == nullptr) {
        return;
    }
    // A copy is kept so that Play can read the selected row later.
    m_recordBytes.assign(bytes, bytes + length);
    // A trailing partial record is not shown; 100 bytes give 3 rows.
    const auto rows = static_cast<int>(length / search::kEventRecordSize);
    m_recordList->setRowCount(rows);
    for (int i = 0; i < rows; ++i) {
        const std::uint8_t* record = m_recordBytes.data() + i * search::kEventRecordSize;
        // Each record holds the recorded time at offset 0 and the save time at offset 8; the
        // columns show the save time first.
        const CalendarTime recorded = search::ToCalendar(packets::ReadPackedDateTime(record));
        const CalendarTime saved = search::ToCalendar(packets::ReadPackedDateTime(record + 8));
        SetRow(m_recordList, i,
               {Q(search::FormatTime(Shown(saved))), Q(search::FormatTime(Shown(recorded)))});
    }
}

void SetupSearch::OnSliderMoved(int position) {
    m_sliderPos->setText(QString::number(position));
    // The slider works in recorder time, and the lists show the same moment in shown time.
    m_sliderTime = search::SliderTime(m_rangeStart, m_rangeEnd, position);
    m_sliderTimeValid = true;
    m_settingLists = true;
    SetTimeLists(Shown(m_sliderTime));
    m_settingLists = false;
}

void SetupSearch::Play() {
    CalendarTime chosen;
    switch (m_page) {
        case Page::Time:
            chosen = m_sliderTimeValid
                         ? m_sliderTime
                         : search::TypedToRecorder(m_rules, ListsTime(), m_rangeStart, m_rangeEnd);
            break;
        case Page::Event: {
            const int row = m_eventList->currentRow();
            // Only rows filled by the last LoadPage can be chosen; with no selection the call
            // returns.
            if (row < 0 || static_cast<std::uint32_t>(row) >= m_pageRecords) {
                return;
            }
            chosen = search::ToCalendar(
                packets::ReadPackedDateTime(m_pageBuffer.data() + row * search::kEventRecordSize));
            break;
        }
        case Page::Record: {
            const int row = m_recordList->currentRow();
            // The row's 32 bytes must lie wholly inside the kept record list.
            if (row < 0 || (static_cast<std::size_t>(row) + 1) * search::kEventRecordSize >
                               m_recordBytes.size()) {
                return;
            }
            chosen = search::ToCalendar(
                packets::ReadPackedDateTime(m_recordBytes.data() + row * search::kEventRecordSize));
            break;
        }
    }
    // Every page's choice is checked against the record range; out of range, a status line is
    // shown and the dialog stays open.
    if (!search::InRange(chosen, m_rangeStart, m_rangeEnd)) {
        m_owner.SearchStatus(u"INCORRECT SEARCH TIME");
        return;
    }
    m_owner.SendSearchPacket(packets::EncodePlayAt(search::ToPacked(chosen)));
    End(Result::Played);
}

void SetupSearch::End(Result result) {
    m_result = result;
    m_waiting.Destroy();
    // Hidden rather than deleted; the owner destroys the dialog after SearchDialogEnded.
    hide();
    m_owner.SearchDialogEnded();
}

LRESULT SetupSearch::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case UM_EVENT_LIST_DONE:
            m_waiting.Destroy();
            // A zero wParam only closes the waiting box and leaves the calendar marks as they are.
            if (wParam != 0) {
                MarkMonth();
            }
            return 0;
        case UM_EVENT_RAW_DATA:
            OnRecordList(static_cast<std::uint32_t>(wParam),
                         reinterpret_cast<const std::uint8_t*>(lParam));
            return 0;
        case CStaticCalendar::kMsgMonthChanged:
            OnMonthChanged();
            return 0;
        case UM_CALENDAR_PICK:
            OnDayPicked();
            return 0;
        case UM_SLIDER_MOVING:
            // While the thumb is dragged only the number changes; the moment and the lists follow
            // on UM_SLIDER_MOVED.
            m_sliderPos->setText(QString::number(lParam));
            return 0;
        case UM_SLIDER_MOVED:
            OnSliderMoved(static_cast<int>(lParam));
            return 0;
        case WM_KEYDOWN:
            // Enter and Escape never close the dialog (Enter in the page edit
            // is the edit's own).
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                return 0;
            }
            return SkinPanel::WindowProc(msg, wParam, lParam);
        default:
            return SkinPanel::WindowProc(msg, wParam, lParam);
    }
}
