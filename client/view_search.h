#pragma once
// The view's side of the search: its month event files, the month list
// arriving in chunks, and the search dialog, which reaches the view only
// through this SearchOwner.
//
// Window thread only.

#include <QPointer>
#include <cstdint>
#include <memory>

#include "platform/window.h"
#include "protocol/packets.h"
#include "search/event_manager.h"
#include "search/search_owner.h"
#include "search/setup_search.h"

class VelnorClientView;

class ViewSearch : public SearchOwner {
public:
    explicit ViewSearch(VelnorClientView& view);
    ~ViewSearch() override;

    // The recorder answered the range request: opens the dialog unless one is open.
    void Open(const packets::RecordRange& range);
    // Stream data of a month search; `header` is the reply header before it.
    void EventListIntake(const packets::EventSearchHeader& header, const std::uint8_t* data,
                         std::uint32_t length);
    // Posts to the dialog, or hands it the message at once (Send), if it is open.
    void Post(UINT msg, WPARAM wParam, LPARAM lParam);
    void Send(UINT msg, WPARAM wParam, LPARAM lParam);
    // Closes an open dialog without playing.
    void Close();

    SetupSearch* Dialog() const { return m_dialog; }

    // SearchOwner
    bool SendSearchPacket(const packets::Packet& packet) override;
    TimeManager SearchTimeRules() override;
    search::EventManager& SearchEvents() override;
    void SearchStatus(std::u16string_view text) override;
    std::u16string EventText(std::u16string_view key) override;
    void SearchDialogEnded() override;

private:
    VelnorClientView& m_view;
    search::EventManager m_events;
    SetupSearch* m_dialog = nullptr;
    QPointer<SetupSearch> m_closing;  // ended, its deletion queued
    // The month last searched for, whose list the stream data bring.
    int m_searchYear = 0;
    int m_searchMonth = 0;
    bool m_receiving = false;  // a month list is part way in
};
