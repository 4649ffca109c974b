#pragma once
// Which QRS_ConnectFailure a failed connection attempt reports, from the
// system's own error codes.

#include "outside/qremotesocket/qremotesocket.h"

namespace qrs {

// From getaddrinfo's result (an EAI_* code other than 0).
QRS_ConnectFailure FailureFromResolve(int gaiError);
// From the errno of connect() or the socket's SO_ERROR after the handshake.
QRS_ConnectFailure FailureFromConnect(int error);

}  // namespace qrs
