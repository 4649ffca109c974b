/*
 * Turns the resolver's EAI_* codes and connect errno values into the QRS_ConnectFailure reason
 * sent with a failed UM_NET_CONNECTED; any unlisted code becomes QRS_CONNECT_OTHER.
 */
#include "outside/qremotesocket/connect_failure.h"

#include <netdb.h>

#include <cerrno>

namespace qrs {

QRS_ConnectFailure FailureFromResolve(int gaiError) {
    switch (gaiError) {
        case EAI_NONAME:
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
        case EAI_FAIL:
        case EAI_AGAIN:  // no name server answered: to the user the host is not found
            return QRS_CONNECT_HOST_NOT_FOUND;
        default:
            return QRS_CONNECT_OTHER;
    }
}

QRS_ConnectFailure FailureFromConnect(int error) {
    switch (error) {
        case ECONNREFUSED:
            return QRS_CONNECT_REFUSED;
        case ETIMEDOUT:
        // Unreachable or down hosts and networks count as timed out, the reason that also covers
        // no route.
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
        case ENETDOWN:
            return QRS_CONNECT_TIMED_OUT;
        default:
            return QRS_CONNECT_OTHER;
    }
}

}  // namespace qrs
