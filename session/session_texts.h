#pragma once
// The status lines of a session: a refused login, and why a connection did not
// come about. Plain functions; the session's owner translates what they return.

#include <cstdint>
#include <string_view>

#include "protocol/recorder_values.h"

namespace session_texts {

// The status line of a login that did not succeed.
std::u16string_view LoginRefusalText(LoginResult result);

// Why a connection did not come about, or stopped answering, as far as the
// client can tell.
enum class LinkTrouble {
    Unknown,
    HostNotFound,  // the address does not resolve
    Refused,       // the host answered, but nothing listens on the port
    NoAnswer,      // no answer in time: not to the connect, or not to the login
};
// The trouble behind a failed connect result (the transport's QRS_CONNECT_* reason).
LinkTrouble TroubleOfConnectFailure(std::int64_t reason);
// The status line that says it in plain words, written beside the design's
// own line ("CONNECTION FAILURE"); a key of the translating writer. Empty for
// Unknown: then the design's line is all there is to say.
std::u16string_view TroubleText(LinkTrouble trouble);

}  // namespace session_texts
