#pragma once
// The raw client of the recorder server's tests (test_recorder_server.cpp,
// test_recorder_program.cpp).

#include <gtest/gtest.h>

#include <string>

#include "tests/integration/raw_client.h"

namespace recorder_server_test {

using raw_client::Bytes;

constexpr int kWaitMs = 3000;  // upper bound for anything that should be quick

// The shared raw client with the time-out of these tests and a login that
// fails the test when the recorder does not answer.
class RawClient : public raw_client::Client {
public:
    explicit RawClient(int port) : Client(port, kWaitMs) {}

    // Init, hello, login; the login reply's payload.
    Bytes InitAndLogin(const std::string& user, const std::string& password) {
        std::string failure;
        auto reply = Login(user, password, &failure);
        if (!reply) {
            ADD_FAILURE() << failure;
            return {};
        }
        return *reply;
    }
};

}  // namespace recorder_server_test
