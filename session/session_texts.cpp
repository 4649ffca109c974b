/*
 * Turns a login result, or a transport connect-failure reason, into the fixed English status line
 * that the owner then translates; a failed connect goes through TroubleOfConnectFailure to a
 * LinkTrouble and then to TroubleText. Each function is a plain switch with no state, and the
 * views it returns point at string literals, so they stay valid for the whole run.
 */
#include "session/session_texts.h"

#include "outside/qremotesocket/qremotesocket.h"

namespace session_texts {

// Any result without its own case falls to the generic LOGIN FAILURE line, and so does a value
// outside the enumerators.
std::u16string_view LoginRefusalText(LoginResult result) {
    switch (result) {
        case LoginResult::WrongPassword:
            return u"INCORRECT USER PASSWORD";
        case LoginResult::UnknownError:
            return u"UNKNOWN ERROR";
        case LoginResult::Full:
            return u"CONNECTION DENIED DUE TO FULL OF USERS";
        case LoginResult::Rejected:
            return u"CONNECTION REJECTED";
        case LoginResult::RejectedByAdmin:
            return u"REJECTED BY ADMIN";
        default:
            return u"LOGIN FAILURE";
    }
}

// There is no default case, so Unknown and any out-of-range value leave the switch and return the
// empty view.
std::u16string_view TroubleText(LinkTrouble trouble) {
    switch (trouble) {
        case LinkTrouble::HostNotFound:
            return u"HOST NOT FOUND";
        case LinkTrouble::Refused:
            return u"CONNECTION REFUSED";
        case LinkTrouble::NoAnswer:
            return u"NO ANSWER FROM THE RECORDER";
        case LinkTrouble::Unknown:
            break;
    }
    return {};
}

// Only the three listed QRS_CONNECT_* reasons map to a named trouble; any other reason is Unknown,
// which TroubleText turns into an empty line.
LinkTrouble TroubleOfConnectFailure(std::int64_t reason) {
    switch (reason) {
        case QRS_CONNECT_HOST_NOT_FOUND:
            return LinkTrouble::HostNotFound;
        case QRS_CONNECT_REFUSED:
            return LinkTrouble::Refused;
        case QRS_CONNECT_TIMED_OUT:
            return LinkTrouble::NoAnswer;
        default:
            return LinkTrouble::Unknown;
    }
}

}  // namespace session_texts
