/*
 * Helpers shared by the test programs, built on the Qt event loop and POSIX sockets: fresh folders
 * under the run's root, event pumping with a deadline, a loopback port chosen by the kernel, and
 * message boxes that print instead of waiting.
 */
#include "tests/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/message_box.h"

namespace testing_support {

std::string MakeTempDir(const std::string& hint) {
    // Shared by every call in the process, so two calls with the same hint still get distinct
    // folders, such as "lang-0" and "lang-1".
    static std::atomic<int> counter{0};
    const char* root = std::getenv("QV_TEST_ROOT");
    std::filesystem::path dir =
        std::filesystem::path(root ? root : "/tmp") / (hint + "-" + std::to_string(counter++));
    // Clears whatever a folder of the same name held, so the caller always starts from an empty
    // one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) {
            // One last check after the deadline, so a condition that came true during the final
            // pump still counts.
            return pred();
        }
        // Handles events for at most 10 ms per round, then sleeps 1 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void PumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick an unused port at bind time.
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The socket is already closed here, so nothing listens on the port returned.
    return ntohs(a.sin_port);
}

void PrintMessageBoxes() {
    // The answerer only prints the text, so no box ever waits for a click.
    SetMessageBoxAnswerer(
        [](const QString& text) { std::fprintf(stderr, "message box: %s\n", qPrintable(text)); });
}

}  // namespace testing_support
