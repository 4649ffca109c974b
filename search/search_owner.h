#pragma once
// What the search dialog needs from the client view, and nothing more: the
// view implements it, tests hand in a fake.
//
// Window thread only.

#include <string>
#include <string_view>

#include "media/time_manager.h"
#include "protocol/packets.h"

namespace search {
class EventManager;
}

class SearchOwner {
public:
    virtual ~SearchOwner() = default;
    // Sends a request to the recorder (month search, record list, play).
    virtual bool SendSearchPacket(const packets::Packet& packet) = 0;
    // The recorder's time rules as they stand.
    virtual TimeManager SearchTimeRules() = 0;
    // The view's month event files, with the current time rules.
    virtual search::EventManager& SearchEvents() = 0;
    // A line in the view's status list, translated ("INCORRECT SEARCH TIME").
    virtual void SearchStatus(std::u16string_view text) = 0;
    // `key` of section [EVENT] of the language file; the key when missing.
    virtual std::u16string EventText(std::u16string_view key) = 0;
    // The dialog has ended (played or not) and may be destroyed.
    virtual void SearchDialogEnded() = 0;
};
