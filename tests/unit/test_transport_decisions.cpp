// The transport's plain parts: which reason a failed connection attempt
// reports.

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

#include "outside/qremotesocket/connect_failure.h"

TEST(ConnectFailure, FromTheSystemsErrors) {
    struct Case {
        const char* what;
        bool resolving;
        int code;
        QRS_ConnectFailure want;
    } cases[] = {
        {"unknown name", true, EAI_NONAME, QRS_CONNECT_HOST_NOT_FOUND},
        {"name without address", true, EAI_NODATA, QRS_CONNECT_HOST_NOT_FOUND},
        {"no name server answered", true, EAI_AGAIN, QRS_CONNECT_HOST_NOT_FOUND},
        {"name server failed", true, EAI_FAIL, QRS_CONNECT_HOST_NOT_FOUND},
        {"resolver out of memory", true, EAI_MEMORY, QRS_CONNECT_OTHER},
        {"resolver system error", true, EAI_SYSTEM, QRS_CONNECT_OTHER},
        {"refused", false, ECONNREFUSED, QRS_CONNECT_REFUSED},
        {"handshake timed out", false, ETIMEDOUT, QRS_CONNECT_TIMED_OUT},
        {"no route to host", false, EHOSTUNREACH, QRS_CONNECT_TIMED_OUT},
        {"network unreachable", false, ENETUNREACH, QRS_CONNECT_TIMED_OUT},
        {"network down", false, ENETDOWN, QRS_CONNECT_TIMED_OUT},
        {"address family not here", false, EAFNOSUPPORT, QRS_CONNECT_OTHER},
        {"no local address", false, EADDRNOTAVAIL, QRS_CONNECT_OTHER},
        {"reset during handshake", false, ECONNRESET, QRS_CONNECT_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.resolving ? qrs::FailureFromResolve(c.code) : qrs::FailureFromConnect(c.code),
                  c.want);
    }
}
