// The two-way audio negotiation as a table: each event in each state, logged
// in or not, and what the view is told to do.

#include <gtest/gtest.h>

#include <string>

#include "client/two_way_audio.h"

using namespace talk;

namespace {

// One line per step, e.g. "send 100{2} 98 101; state 0; capture stop; stop sound".
std::string Render(const Step& s) {
    static const char* const kSends[] = {"96", "97", "98", "100{1}", "100{2}", "101"};
    std::string out;
    auto part = [&out](const std::string& text) { out += (out.empty() ? "" : "; ") + text; };
    if (s.sendCount > 0) {
        std::string sends = "send";
        for (int i = 0; i < s.sendCount; ++i) {
            sends +=
                std::string(" ") + kSends[static_cast<int>(s.sends[static_cast<std::size_t>(i)])];
        }
        part(sends);
    }
    if (s.state) {
        part("state " + std::to_string(static_cast<int>(*s.state)));
    }
    if (s.status != nullptr) {
        part(std::u16string(s.status) == u"TWOWAY AUDIO CONNECTION SUCCESS" ? "status success"
                                                                            : "status failure");
    }
    if (s.capture != Capture::Keep) {
        part(s.capture == Capture::Start ? "capture start" : "capture stop");
    }
    static const char* const kPlayer[] = {"", "stop sound", "silence sound", "auto start"};
    if (s.player != Player::Keep) {
        part(kPlayer[static_cast<int>(s.player)]);
    }
    if (s.releaseButton) {
        part("release button");
    }
    if (s.dialog != Dialog::Keep) {
        part(s.dialog == Dialog::Show ? "show dialog" : "close dialog");
    }
    return out;
}

TEST(TwoWayAudioRules, EachEventInEachState) {
    constexpr AudioState kIdle = AudioState::Idle, kRequested = AudioState::Requested,
                         kAnnounced = AudioState::Announced, kActive = AudioState::Active,
                         kStopAsked = AudioState::StopAsked, kWithdrawn = AudioState::Withdrawn;
    struct Case {
        Event event;
        std::uint32_t value;
        AudioState state;
        bool loggedIn;
        const char* expected;
    };
    const Case cases[] = {
        // The button.
        {Event::ButtonPressed, 0, kIdle, false, "release button"},
        {Event::ButtonPressed, 0, kIdle, true, "send 96; state 1; show dialog"},
        // Asked already: nothing more until the recorder answers.
        {Event::ButtonPressed, 0, kRequested, true, ""},
        {Event::ButtonPressed, 0, kActive, true, ""},
        {Event::ButtonReleased, 0, kActive, false, ""},
        {Event::ButtonReleased, 0, kActive, true,
         "send 100{2} 98 101; state 0; capture stop; stop sound; close dialog"},
        {Event::ButtonReleased, 0, kAnnounced, true, "send 98 101; state 0; close dialog"},
        // Released while waiting: the request stays out, marked withdrawn;
        // pressed again before the answer, it is the user's again.
        {Event::ButtonReleased, 0, kRequested, true, "state 6; close dialog"},
        {Event::ButtonPressed, 0, kWithdrawn, true, "state 1; show dialog"},
        {Event::ButtonReleased, 0, kWithdrawn, true, "close dialog"},
        {Event::ButtonReleased, 0, kStopAsked, true, "close dialog"},
        // The recorder's answer; the capture starts whether or not a device opens.
        {Event::Reply, 1, kRequested, true,
         "send 100{1}; state 3; status success; capture start; auto start; close dialog"},
        {Event::Reply, 2, kRequested, true, "send 100{1}; close dialog"},
        {Event::Reply, 0, kRequested, true, "status failure; close dialog"},
        {Event::Reply, 7, kRequested, true, ""},
        {Event::Reply, 1, kRequested, false, ""},
        // Granted after the user let go: ended at once as a stop, nothing
        // captured, no success line; other answers as while waiting.
        {Event::Reply, 1, kWithdrawn, true,
         "send 100{2} 98 101; state 0; capture stop; stop sound; close dialog"},
        {Event::Reply, 0, kWithdrawn, true, "status failure; close dialog"},
        {Event::Reply, 1, kWithdrawn, false, ""},
        // The recorder's talk state and stop.
        {Event::RecorderState, 1, kAnnounced, true, "state 3"},
        {Event::RecorderState, 2, kActive, true, "send 98; state 5"},
        {Event::RecorderState, 3, kActive, true, ""},
        {Event::RecorderState, 1, kAnnounced, false, ""},
        {Event::RecorderStop, 0, kStopAsked, true, "send 101; state 0"},
        {Event::RecorderStop, 0, kActive, false, ""},
        // The transport's messages change the state logged in or not.
        {Event::TransportOpen, 0, kIdle, true, "send 97; state 2"},
        {Event::TransportOpen, 0, kIdle, false, "state 2"},
        {Event::TransportClose, 0, kActive, true,
         "send 101; state 0; capture stop; release button"},
        {Event::TransportClose, 0, kActive, false, "state 0; capture stop; release button"},
        // The connection ends: an active talk is ended first when the
        // recorder can still hear it; in every state the microphone stops and
        // nothing plays until talk is granted again.
        {Event::Disconnect, 0, kActive, true,
         "send 100{2} 98 101; state 0; capture stop; silence sound; release button"},
        {Event::Disconnect, 0, kActive, false,
         "state 0; capture stop; silence sound; release button"},
        {Event::Disconnect, 0, kAnnounced, true,
         "state 0; capture stop; silence sound; release button"},
        {Event::Disconnect, 0, kStopAsked, false,
         "state 0; capture stop; silence sound; release button"},
        {Event::Disconnect, 0, kWithdrawn, true,
         "state 0; capture stop; silence sound; release button"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Render(Decide(c.event, c.value, c.state, c.loggedIn)), c.expected)
            << "event " << static_cast<int>(c.event) << " value " << c.value << " state "
            << static_cast<int>(c.state) << (c.loggedIn ? " logged in" : " logged out");
    }
}

}  // namespace
