// The view's search effects: the seams OpenSearchDialog, EventListIntake and
// PostToSearchDialog, and the SearchOwner the dialog talks to.

#include "client/view_search.h"

#include <QDate>
#include <mutex>

#include "client/config_files.h"
#include "client/velnor_client_view.h"
#include "protocol/byte_order.h"
#include "protocol/client_messages.h"
#include "search/setup_search.h"

void ViewSearchDeleter::operator()(ViewSearch* search) const {
    delete search;
}

ViewSearch::ViewSearch(VelnorClientView& view) : m_view(view) {}

ViewSearch::~ViewSearch() {
    // The dialog is a window of the view's, but needs our event files while
    // it goes: it goes first, also one whose destruction is still queued.
    delete m_dialog;
    delete m_closing;
}

void ViewSearch::Open(const packets::RecordRange& range) {
    if (m_dialog != nullptr) {
        return;
    }
    const QDate today = QDate::currentDate();
    m_dialog = new SetupSearch(*this, range, today.year(), today.month(), &m_view);
    m_dialog->show();
}

void ViewSearch::Close() {
    if (m_dialog != nullptr) {
        m_closing = m_dialog;
        m_dialog->DestroyWindow();
        m_dialog = nullptr;
    }
}

void ViewSearch::SearchDialogEnded() {
    Close();
}

void ViewSearch::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_dialog != nullptr) {
        PostMessage(m_dialog->hwnd(), msg, wParam, lParam);
    }
}

void ViewSearch::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_dialog != nullptr) {
        SendMessage(m_dialog->hwnd(), msg, wParam, lParam);
    }
}

// Only an event-search request at least 16 bytes long whose little-endian word at offset 4 is zero
// sets the month; the packed date at offset 8 then names the year and month that the next list is
// filed under. Every packet, whether it matched or not, goes to the view's Send, and that result
// is returned.
bool ViewSearch::SendSearchPacket(const packets::Packet& packet) {
    if (packet.type == packets::PT_EVENT_SEARCH && packet.length >= 16 &&
        ReadU32LE(packet.bytes.data() + 4) == 0) {
        // The month whose list comes next; a list cut short is abandoned.
        const packets::PackedDateTime month = packets::ReadPackedDateTime(packet.bytes.data() + 8);
        m_searchYear = month.year;
        m_searchMonth = month.month;
        // Clearing this flag makes the next intake start a new month file instead of appending to
        // a list left half received.
        m_receiving = false;
    }
    return m_view.Send(packet);
}

TimeManager ViewSearch::SearchTimeRules() {
    return m_view.m_session.TimeRules();
}

search::EventManager& ViewSearch::SearchEvents() {
    // The time rules are refetched from the session on every call, so the manager handed out
    // always carries the session's current rules.
    m_events.SetTimeRules(SearchTimeRules());
    return m_events;
}

void ViewSearch::SearchStatus(std::u16string_view text) {
    m_view.WriteStatus(text);
}

std::u16string ViewSearch::EventText(std::u16string_view key) {
    return config_files::Translate(m_view.m_langFile, u"EVENT", key);
}

void ViewSearch::EventListIntake(const packets::EventSearchHeader& header, const std::uint8_t* data,
                                 std::uint32_t length) {
    // The first chunk of a list writes the month file, using the header's total and the month
    // saved by SendSearchPacket. Later chunks are appended until the manager reports the list
    // complete.
    const bool done = m_receiving
                          ? m_events.AppendMonthChunk(header.count, data, length)
                          : m_events.WriteMonthFile(header.total, header.count, m_searchYear,
                                                    m_searchMonth, data, length);
    // The flag stays set while chunks are still owed, so the next intake appends to this month.
    m_receiving = !done;
    if (done) {
        // WPARAM carries the expected record count times 32; for example, 10 expected records post
        // 320.
        Post(UM_EVENT_LIST_DONE, static_cast<WPARAM>(m_events.ExpectedRecords()) * 32u, 0);
    }
}

// --- the view's seams ------------------------------------------------------------

ViewSearch& VelnorClientView::Search() {
    if (!m_search) {
        // The ViewSearch is created on first use and then lives as long as the view keeps
        // m_search.
        m_search.reset(new ViewSearch(*this));
    }
    return *m_search;
}

void VelnorClientView::OpenSearchDialog() {
    Search().Open(m_dvrTime);
}

void VelnorClientView::EventListIntake(const std::uint8_t* bytes, std::uint32_t length) {
    // The reply header that the view stored in m_eventSearch travels with every chunk.
    Search().EventListIntake(m_eventSearch, bytes, length);
}

void VelnorClientView::PostToSearchDialog(UINT msg, WPARAM wParam, LPARAM lParam) {
    // This method, SearchDialog and CloseSearchDialog never create a ViewSearch; when there is
    // none they do nothing or return null.
    if (m_search) {
        m_search->Post(msg, wParam, lParam);
    }
}

QWidget* VelnorClientView::SearchDialog() const {
    return m_search ? m_search->Dialog() : nullptr;
}

void VelnorClientView::CloseSearchDialog() {
    if (m_search) {
        m_search->Close();
    }
}
