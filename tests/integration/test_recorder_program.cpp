// The qvelnor-recorder program, run as a child process: it serves until it is
// signalled, and refuses bad options.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/raw_client.h"
#include "tests/integration/recorder_server_client.h"

// Handed to posix_spawn so the child runs with the same environment as the test.
extern char** environ;

namespace {

using raw_client::Bytes;
using raw_client::Clock;
using raw_client::ReadLe32;
using recorder_server_test::kWaitMs;
using recorder_server_test::RawClient;

// The program sits beside the test binary in the build's bin folder.
std::string RecorderProgram() {
    // Resolves the running test binary through /proc/self/exe and looks for the program in the
    // same folder. An empty string, from a failed lookup or a missing program, makes each test
    // skip rather than fail.
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    auto program = self.parent_path() / "qvelnor-recorder";
    return std::filesystem::exists(program) ? program.string() : std::string();
}

// Owns one spawned program and the read ends of its stdout and stderr pipes. The destructor kills
// and reaps a child that is still running, so a failed assertion mid-test leaves no process
// behind; pid is -1 whenever there is nothing to kill.
struct Child {
    pid_t pid = -1;
    int out = -1;  // its stdout
    int err = -1;  // its stderr

    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) {
            ::close(out);
        }
        if (err >= 0) {
            ::close(err);
        }
    }

    // Both pipes are close-on-exec, but dup2 onto 1 and 2 in the child yields descriptors without
    // that flag, so the program keeps its stdout and stderr while the original pipe ends vanish at
    // exec. The parent closes its write ends right after spawning, so once the child exits a read
    // sees end of file instead of blocking.
    bool Spawn(const std::string& program, const std::vector<std::string>& args) {
        int o[2], e[2];
        if (::pipe2(o, O_CLOEXEC) != 0 || ::pipe2(e, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, o[1], 1);
        posix_spawn_file_actions_adddup2(&actions, e[1], 2);
        std::vector<char*> argv;
        // posix_spawn takes a mutable argv; argv[0] is the program path and the list ends with a
        // null pointer.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(o[1]);
        ::close(e[1]);
        out = o[0];
        err = e[0];
        // A failed spawn resets pid so the destructor sends no signal; the read ends are still
        // kept and closed by the destructor.
        if (rc != 0) {
            pid = -1;
        }
        return rc == 0;
    }

    // Up to the first newline of fd, within timeoutMs.
    static std::string ReadLine(int fd, int timeoutMs) {
        // Polling in 50 ms slices lets the deadline be checked when nothing arrives, and reading
        // one byte at a time leaves everything after the newline unread. End of file or a read
        // error ends the line early; on a timeout the partial line is returned, always without the
        // newline.
        std::string line;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char ch = 0;
        while (Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            if (::read(fd, &ch, 1) != 1 || ch == '\n') {
                break;
            }
            line += ch;
        }
        return line;
    }

    // The exit code, or -1 if it has not exited within timeoutMs.
    int Wait(int timeoutMs) {
        // Polls with WNOHANG every 10 ms. After a reap pid becomes -1, so the destructor does not
        // signal a reused pid. A death by signal maps to 128 plus its number, as shells report it:
        // SIGKILL (9) gives 137. On a timeout pid is kept, so the destructor kills the child.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST(RecorderProgram, ServesUntilSignalled) {
    const std::string program = RecorderProgram();
    if (program.empty()) {
        GTEST_SKIP() << "qvelnor-recorder is not built beside the tests";
    }
    // Both signals must end the program with exit code 0, not 128 plus the signal, and must close
    // the client's connection.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Child child;
        // Port 0 lets the system choose a free port, which the program reports as its first stdout
        // line. The user option splits at the first colon only, so the password is se:cret.
        ASSERT_TRUE(child.Spawn(program, {"--listen", "127.0.0.1:0", "--channels", "4", "--user",
                                          "op:se:cret", "--video-system", "pal"}));
        const std::string line = Child::ReadLine(child.out, kWaitMs);
        const std::string prefix = "listening on 127.0.0.1:";
        // rfind at position 0 is a starts-with check; stoi then reads the port digits after the
        // prefix.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        const int port = std::stoi(line.substr(prefix.size()));
        ASSERT_GT(port, 0);

        RawClient c(port);
        Bytes reply = c.InitAndLogin("op", "se:cret");
        // The 32-byte login reply holds result 1 at offset 0, the video system at byte 5 and the
        // channel count at byte 7, matching the options given.
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(ReadLe32(reply, 0), 1u);
        EXPECT_EQ(reply[5], 1);  // PAL
        EXPECT_EQ(reply[7], 4);

        ::kill(child.pid, sig);
        EXPECT_EQ(child.Wait(kWaitMs), 0);
        EXPECT_TRUE(c.WaitClosed());
    }
}

TEST(RecorderProgram, BadOptionsExitWithTwo) {
    const std::string program = RecorderProgram();
    if (program.empty()) {
        GTEST_SKIP() << "qvelnor-recorder is not built beside the tests";
    }
    // Each of these must exit with 2 and leave a line on stderr: an unknown flag, a channel count
    // of 300, a missing value, an unknown video system, an address without a port, a refused
    // daylight-saving start and a user with no colon.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--channels", "300"},
        {"--channels"},
        {"--video-system", "secam"},
        {"--listen", "127.0.0.1"},
        {"--dst-start", "13:0:0:0:0"},
        {"--user", "nocolon"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        Child child;
        ASSERT_TRUE(child.Spawn(program, args));
        // Wait comes first, so the child has exited and its stderr pipe ends at end of file;
        // ReadLine then returns what was written without waiting out the timeout.
        EXPECT_EQ(child.Wait(kWaitMs), 2);
        EXPECT_FALSE(Child::ReadLine(child.err, kWaitMs).empty());
    }
    Child help;
    // --help instead exits with 0 and prints text on stdout that starts with Usage:.
    ASSERT_TRUE(help.Spawn(program, {"--help"}));
    EXPECT_EQ(help.Wait(kWaitMs), 0);
    EXPECT_EQ(Child::ReadLine(help.out, kWaitMs).rfind("Usage:", 0), 0u);
}

}  // namespace
