// A peer that stops reading, and a link slower than the stream.
//
// The stopped reader runs on loopback against the transport and against the
// qvelnor host program. The slow link runs the simulator and the host inside
// a network namespace of the test's own, whose loopback holds what the
// recorder sends to 60 % of the stream's rate (a token bucket class for its
// port); it is skipped (saying why) without root, namespaces or the bucket. Each test prints its
// figures.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/qremotesocket/qremotesocket.h"
#include "outside/qremotesocket/session.h"
#include "outside/qremotesocket/wire_format.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "recorder/recorder.h"
#include "recorder/recorder_options.h"
#include "tests/integration/raw_client.h"
#include "tests/test_support.h"

using raw_client::Bytes;
using raw_client::FrameBytes;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using Clock = std::chrono::steady_clock;

namespace {

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::filesystem::path BinDir() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// A listening socket on 127.0.0.1 whose one connection is written to by a
// thread of its own and never read: the peer that stops reading.
class FloodingPeer {
public:
    FloodingPeer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;  // a small window: what the client sends backs up soon
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~FloodingPeer() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        ::close(m_listen);
    }
    FloodingPeer(const FloodingPeer&) = delete;
    FloodingPeer& operator=(const FloodingPeer&) = delete;

    int port() const { return m_port; }

    // Accepts one connection; `greet` (may be empty) runs on the peer's
    // thread first, then frames of `flood` go out until the peer is destroyed
    // or the connection ends. Nothing is read after `greet`.
    void Serve(std::function<bool(int fd)> greet, Bytes flood) {
        m_thread = std::thread([this, greet = std::move(greet), flood = std::move(flood)] {
            pollfd p{m_listen, POLLIN, 0};
            while (!m_stop && ::poll(&p, 1, 100) == 0) {
            }
            if (m_stop) {
                return;
            }
            m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (m_fd < 0 || (greet && !greet(m_fd))) {
                return;
            }
            const timeval t{0, 100 * 1000};
            ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
            std::size_t at = 0;
            while (!m_stop) {
                const ssize_t n = ::send(m_fd, flood.data() + at, flood.size() - at, MSG_NOSIGNAL);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    continue;
                }
                if (n <= 0) {
                    return;
                }
                at = (at + static_cast<std::size_t>(n)) % flood.size();
                flooded += static_cast<std::uint64_t>(n);
            }
        });
    }

    std::atomic<std::uint64_t> flooded{0};

private:
    int m_listen = -1;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Reads exactly n bytes, blocking; false on close or error.
bool ReadExactly(int fd, std::size_t n) {
    std::vector<std::uint8_t> b(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, b.data() + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool SendAll(int fd, const Bytes& b) {
    return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
}

class CountingWindow : public MessageWindow {
public:
    static constexpr UINT kPing = WM_USER + 77;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM) override {
        if (msg == kPing) {
            pingsHandled = static_cast<int>(w);
        } else if (msg == UM_NET_CONNECTED) {
            connected = w != 0;
        } else if (msg == UM_NET_CLOSED) {
            ++closed;
        } else if (msg == UM_NET_STREAM || msg == UM_NET_PACKET) {
            ++frames;
        }
        return 0;
    }
    int pingsHandled = 0;
    bool connected = false;
    int closed = 0;
    long long frames = 0;
};

}  // namespace

// The recorder floods the client and stops reading while the client keeps
// sending (microphone sound, say). Sends only queue; the window answers
// throughout; the connection ends by the transport's rule, a frame not taken
// within the send time-out or a full queue, and that is reported as lost.
TEST(StoppedReader, ConnectionEndsInTimeWhileTheWindowKeepsAnswering) {
    FloodingPeer peer;
    peer.Serve({}, FrameBytes(wire::kRouteStream, 83, Bytes(60000, 0x42)));
    CountingWindow window;
    NSMG_SESSION session = NSMGAPI_Create(window.hwnd());
    ASSERT_NE(session, nullptr);
    _tagConnectSocketInfo info{};
    std::strcpy(info.host, "127.0.0.1");
    info.kind = 2;
    info.port = peer.port();
    info.waitLimit = 5;
    info.option = 1;
    info.bufferSize = 1u << 20;
    ASSERT_EQ(NSMGAPI_Connect(session, &info), 1);
    ASSERT_TRUE(PumpUntil([&] { return window.connected; }));

    const Bytes sound(8000, 0x80);
    const auto start = Clock::now();
    long long slowestPingMs = 0;
    int pings = 0;
    int refusedSends = 0;
    while (window.closed == 0 && MsSince(start) < 30000) {
        refusedSends +=
            NSMGAPI_SendTypeStreamData(session, 99, sound.data(), sound.size()) == 1 ? 0 : 1;
        const auto posted = Clock::now();
        PostMessage(window.hwnd(), CountingWindow::kPing, static_cast<WPARAM>(++pings), 0);
        ASSERT_TRUE(PumpUntil([&] { return window.pingsHandled == pings; }, 10000));
        slowestPingMs = std::max(slowestPingMs, MsSince(posted));
        PumpFor(5);
    }
    const long long endedAfterMs = MsSince(start);
    ASSERT_EQ(window.closed, 1) << "the connection never ended";
    EXPECT_GT(window.frames, 0);
    // Within the send time-out of the first frame the socket did not take,
    // plus the time the socket buffers took to fill.
    EXPECT_LT(endedAfterMs, qrs::Session::kSendWaitMs + 10000);
    std::printf(
        "stopped reader: connection ended after %lld ms; slowest window answer %lld ms; "
        "%lld frames received meanwhile; %d of %d sends refused (after the end)\n",
        endedAfterMs, slowestPingMs, window.frames, refusedSends, pings);
    NSMGAPI_Destroy(session);
    PumpFor(20);
}

// The host, logged in to a recorder that then floods it and never reads
// again, still ends when --run-for says so.
TEST(StoppedReader, HostRunForEndsAgainstAPeerThatNeverReads) {
    const auto host = BinDir() / "qvelnor";
    const auto registry = BinDir().parent_path() / "registry.ini";
    if (!std::filesystem::exists(host) || !std::filesystem::exists(registry)) {
        GTEST_SKIP() << "the qvelnor host or its registry is not built beside the tests";
    }
    FloodingPeer peer;
    auto greet = [](int fd) {
        Bytes reply(32, 0);
        wire::WriteU32(reply.data(), 1);  // logged in
        reply[7] = 4;                     // four channels
        reply[28] = 6;                    // rights
        // init, then hello; login, then its reply. Nothing is read after that.
        return ReadExactly(fd, wire::kHeaderSize + wire::kInitPayloadSize) &&
               SendAll(fd, FrameBytes(wire::kRouteCommand, 85, raw_client::Le32(0x00010001))) &&
               ReadExactly(fd, wire::kHeaderSize + 272) &&
               SendAll(fd, FrameBytes(wire::kRouteCommand, 1, reply));
    };
    // Packets of a type the client ignores, as fast as it takes them.
    peer.Serve(greet, FrameBytes(wire::kRouteCommand, 19, Bytes(64000, 0)));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QVELNOR_REGISTRY", QString::fromStdString(registry.string()));
    p.setProcessEnvironment(env);
    const auto start = Clock::now();
    p.start(QString::fromStdString(host.string()),
            {"--headless", "--host", "127.0.0.1", "--port", QString::number(peer.port()), "--user",
             "admin", "--password", "1234", "--connect", "--print-status", "--run-for", "3"});
    ASSERT_TRUE(p.waitForStarted());
    const bool ended = p.waitForFinished(20000);
    const long long ranMs = MsSince(start);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    const QString status = QString::fromLocal8Bit(p.readAllStandardError());
    ASSERT_TRUE(ended) << "still running after 20 s:\n" << status.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << status.toStdString();
    EXPECT_TRUE(status.contains("LOGIN SUCCESS")) << status.toStdString();
    EXPECT_GT(peer.flooded.load(), 0u);
    std::printf("stopped reader, host: --run-for 3 ended after %lld ms, %llu bytes flooded\n",
                ranMs, static_cast<unsigned long long>(peer.flooded.load()));
}

// ---------------------------------------------------------------- slow link

namespace {

// A network namespace of the test's own; gone with the object.
class Namespace {
public:
    Namespace() : m_name("qvslow" + std::to_string(::getpid())) {
        Run({"ip", "netns", "del", m_name});  // a leftover of a killed run
        m_made = Run({"ip", "netns", "add", m_name}) &&
                 Run({"ip", "-n", m_name, "link", "set", "lo", "mtu", "1500", "up"});
    }
    ~Namespace() {
        if (m_made) {
            Run({"ip", "netns", "del", m_name});
        }
    }
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    bool made() const { return m_made; }
    // The program and its arguments, to run inside.
    QStringList Inside(const QStringList& command) const {
        return QStringList{"netns", "exec", QString::fromStdString(m_name)} + command;
    }
    static bool Run(const std::vector<std::string>& argv) {
        QProcess p;
        QStringList args;
        for (std::size_t i = 1; i < argv.size(); ++i) {
            args << QString::fromStdString(argv[i]);
        }
        p.start(QString::fromStdString(argv[0]), args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    bool m_made = false;
};

// The simulator's options for the slow-link run: a small screen at 15
// pictures a second, a key frame every second, no sound.
const std::vector<std::string> kStreamOptions = {"--size",   "352x240", "--fps",      "15",
                                                 "--gop",    "15",      "--sound",    "off",
                                                 "--layout", "4",       "--channels", "4"};

// Bytes a second the simulator streams with those options, read on the
// ordinary loopback over whole key frame intervals (from one key frame to
// the first after `ms` of stream), so that the rate counts its key frames
// exactly.
double MeasureStreamRate(int ms) {
    recorder::RecorderConfig cfg;
    std::string message;
    std::vector<std::string> args = kStreamOptions;
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    if (recorder::ParseRecorderOptions(args, &cfg, &message) != recorder::OptionsResult::kRun) {
        ADD_FAILURE() << message;
        return 0;
    }
    recorder::Recorder rec;
    if (!rec.Start(cfg, &message)) {
        ADD_FAILURE() << message;
        return 0;
    }
    raw_client::Client c(rec.Port(), 5000);
    std::string failure;
    if (!c.Login("admin", "1234", &failure)) {
        ADD_FAILURE() << failure;
        return 0;
    }
    std::optional<std::uint32_t> firstKey;
    std::uint64_t bytes = 0;
    while (auto f = c.Read(2000)) {
        const bool header =
            f->route == wire::kRouteCommand && f->type == 83 && f->payload.size() >= 32;
        if (header && wire::ReadU32(f->payload.data() + 4) == 1) {
            const std::uint32_t stamp = wire::ReadU32(f->payload.data() + 16);
            if (firstKey && stamp - *firstKey >= static_cast<std::uint32_t>(ms)) {
                return static_cast<double>(bytes) * 1000.0 / (stamp - *firstKey);
            }
            firstKey = firstKey.value_or(stamp);
        }
        if (firstKey) {
            bytes += wire::kHeaderSize + f->payload.size();
        }
    }
    ADD_FAILURE() << "the stream stopped";
    return 0;
}

}  // namespace

// Through a link that carries 60 % of the stream, the simulator drops
// pictures up to key frames instead of queueing them: no picture waits 3 s
// (the limit is a second of stream, and the key frame that follows a run of
// drops takes its own time on the slow link), and the user is told that
// pictures are skipped.
TEST(SlowLink, AtSixtyPercentOfTheStreamTheLagStaysBoundedAndTheUserIsTold) {
    const auto host = BinDir() / "qvelnor";
    const auto program = BinDir() / "qvelnor-recorder";
    const auto registry = BinDir().parent_path() / "registry.ini";
    if (!std::filesystem::exists(host) || !std::filesystem::exists(program) ||
        !std::filesystem::exists(registry)) {
        GTEST_SKIP() << "qvelnor, qvelnor-recorder or the registry is not built beside the tests";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a network namespace with a rate limit needs root";
    }
    Namespace ns;
    if (!ns.made()) {
        GTEST_SKIP() << "cannot make a network namespace here (ip netns add failed)";
    }
    const double rate = MeasureStreamRate(3000);
    ASSERT_GT(rate, 1000.0);
    const long long limitBits = static_cast<long long>(rate * 8 * 0.6);

    QProcess rec;
    QStringList recArgs{QString::fromStdString(program.string()), "--listen", "127.0.0.1:0"};
    for (const auto& o : kStreamOptions) {
        recArgs << QString::fromStdString(o);
    }
    rec.start("ip", ns.Inside(recArgs));
    ASSERT_TRUE(rec.waitForStarted());
    ASSERT_TRUE(rec.waitForReadyRead(10000));
    const QString listening = QString::fromLocal8Bit(rec.readLine()).trimmed();
    const auto m = QRegularExpression(R"(listening on 127\.0\.0\.1:(\d+))").match(listening);
    ASSERT_TRUE(m.hasMatch()) << listening.toStdString();
    // Only what the recorder sends is held to the rate: the client's
    // acknowledgements pass unshaped, as on a link whose slow direction is
    // the recorder's upload.
    const std::string tc = "tc";
    const std::string rateText = std::to_string(limitBits) + "bit";
    const auto inNs = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"ip", "netns", "exec", ns.name()});
        return Namespace::Run(argv);
    };
    if (!inNs({tc, "qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb"}) ||
        !inNs({tc, "class", "add", "dev", "lo", "parent", "1:", "classid", "1:10", "htb", "rate",
               rateText, "ceil", rateText, "burst", "16kb"}) ||
        !inNs({tc, "filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "u32", "match",
               "ip", "sport", m.captured(1).toStdString(), "0xffff", "flowid", "1:10"})) {
        rec.terminate();
        rec.waitForFinished(10000);
        GTEST_SKIP() << "no hierarchical token bucket (tc qdisc htb) or u32 filter in this kernel";
    }

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QVELNOR_REGISTRY", QString::fromStdString(registry.string()));
    client.setProcessEnvironment(env);
    client.start(
        "ip", ns.Inside({QString::fromStdString(host.string()), "--headless", "--host", "127.0.0.1",
                         "--port", m.captured(1), "--user", "admin", "--password", "1234",
                         "--connect", "--print-status", "--run-for", "14"}));
    ASSERT_TRUE(client.waitForStarted());
    const bool clientEnded = client.waitForFinished(40000);
    if (!clientEnded) {
        client.kill();
        client.waitForFinished();
    }
    rec.terminate();
    ASSERT_TRUE(rec.waitForFinished(10000));
    const QString status = QString::fromLocal8Bit(client.readAllStandardError());
    const QString notices = QString::fromLocal8Bit(rec.readAllStandardError());
    ASSERT_TRUE(clientEnded) << status.toStdString();
    ASSERT_TRUE(status.contains("LOGIN SUCCESS")) << status.toStdString();

    const auto gone =
        QRegularExpression(
            R"(client \d+: gone after (\d+) pictures, (\d+) dropped, received at most (\d+) ms late)")
            .match(notices);
    ASSERT_TRUE(gone.hasMatch()) << notices.toStdString();
    const long long sent = gone.captured(1).toLongLong();
    const long long dropped = gone.captured(2).toLongLong();
    const long long worstMs = gone.captured(3).toLongLong();
    std::printf(
        "slow link at %lld bit/s (60 %% of %.0f B/s): %lld pictures sent, %lld dropped, "
        "received at most %lld ms late\n",
        limitBits, rate, sent, dropped, worstMs);
    EXPECT_GT(dropped, 0) << notices.toStdString();
    EXPECT_GT(sent, 14 * 15 / 4) << "hardly any pictures came through";
    EXPECT_LT(worstMs, 3000);
    EXPECT_TRUE(status.contains("LINK TOO SLOW, PICTURES SKIPPED")) << status.toStdString();
    // One connection throughout: the only end is the one --run-for makes.
    EXPECT_EQ(status.count("DISCONNECTED"), 1) << status.toStdString();
    EXPECT_FALSE(status.contains("RECONNECT")) << status.toStdString();
}
