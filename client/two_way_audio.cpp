#include "client/two_way_audio.h"

#include <initializer_list>

namespace talk {
namespace {

// What the view does once two-way audio it takes part in ends.
Step EndActive(bool loggedIn) {
    Step s;
    if (loggedIn) {
        s.sends = {Send::Off, Send::Stop, Send::End};
        s.sendCount = 3;
    }
    s.capture = Capture::Stop;
    s.player = Player::Stop;
    return s;
}

Step Sending(std::initializer_list<Send> sends, bool loggedIn) {
    Step s;
    if (loggedIn) {
        for (Send p : sends) {
            s.sends[static_cast<std::size_t>(s.sendCount++)] = p;
        }
    }
    return s;
}

}  // namespace

Step Decide(Event event, std::uint32_t value, AudioState state, bool loggedIn) {
    Step s;
    // The transport's own messages change the state whether or not the
    // recorder logged us in; everything else needs the login.
    switch (event) {
        case Event::TransportOpen:
            s = Sending({Send::Reply}, loggedIn);
            s.state = AudioState::Announced;
            return s;
        case Event::TransportClose:
            s = Sending({Send::End}, loggedIn);
            s.capture = Capture::Stop;
            s.releaseButton = true;
            s.state = AudioState::Idle;
            return s;
        case Event::Disconnect:
            if (state == AudioState::Active) {
                s = EndActive(loggedIn);
            }
            // Whatever stood, the talk goes with the connection: the next one
            // neither captures nor plays until talk is granted on it.
            s.capture = Capture::Stop;
            s.player = Player::Silence;
            s.releaseButton = true;
            s.state = AudioState::Idle;
            return s;
        default:
            break;
    }
    if (!loggedIn) {
        s.releaseButton = event == Event::ButtonPressed;  // nothing to talk to
        return s;
    }
    switch (event) {
        case Event::ButtonPressed:
            // Once asked, asking again waits for the answer.
            if (state == AudioState::Idle) {
                s = Sending({Send::Request}, true);
                s.state = AudioState::Requested;
                s.dialog = Dialog::Show;
            } else if (state == AudioState::Withdrawn) {
                // Pressed again before the answer: the request out still stands.
                s.state = AudioState::Requested;
                s.dialog = Dialog::Show;
            }
            return s;
        case Event::ButtonReleased:
            if (state == AudioState::Active) {
                s = EndActive(true);
                s.state = AudioState::Idle;
            } else if (state == AudioState::Announced) {
                s = Sending({Send::Stop, Send::End}, true);
                s.state = AudioState::Idle;
            } else if (state == AudioState::Requested) {
                // The request is out and cannot be taken back; its answer decides.
                s.state = AudioState::Withdrawn;
            }
            s.dialog = Dialog::Close;
            return s;
        case Event::Reply:
            if (value == 1 && state == AudioState::Withdrawn) {
                // Granted to a user who has let go: ended at once, as a stop,
                // before anything is captured or played.
                s = EndActive(true);
                s.state = AudioState::Idle;
            } else if (value == 1) {
                s = Sending({Send::On}, true);
                s.status = u"TWOWAY AUDIO CONNECTION SUCCESS";
                s.capture = Capture::Start;
                s.player = Player::AutoStart;
                s.state = AudioState::Active;
            } else if (value == 2) {
                s = Sending({Send::On}, true);
            } else if (value == 0) {
                s.status = u"TWOWAY AUDIO CONNECTION FAILURE";
            } else {
                return s;
            }
            s.dialog = Dialog::Close;
            return s;
        case Event::RecorderStop:
            s = Sending({Send::End}, true);
            s.state = AudioState::Idle;
            return s;
        case Event::RecorderState:
            if (value == 1) {
                s.state = AudioState::Active;
            } else if (value == 2) {
                s = Sending({Send::Stop}, true);
                s.state = AudioState::StopAsked;
            }
            return s;
        default:
            return s;
    }
}

}  // namespace talk
