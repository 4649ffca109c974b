/*
 * Builds a lock file path per user and display, and holds an exclusive flock on it while an
 * InstanceLock lives.
 */
#include "launcher/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

std::string InstanceLockPath() {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        folder = runtime;
    } else {
        folder = "/tmp/qvelnor-" + std::to_string(::getuid());
        ::mkdir(folder.c_str(), 0700);
    }
    std::string session = "console";
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w)
        session = w;
    else if (const char* x = std::getenv("DISPLAY"); x && *x)
        session = x;
    // Any character other than a letter, digit, '.', '-' or '_' becomes '_': display ":0" gives
    // session "_0", and no slash enters the file name.
    for (char& c : session) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain)
            c = '_';
    }
    return folder + "/Tavon-Q-" + session + ".lock";
}

InstanceLock::InstanceLock(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the descriptor is then
    // closed so held() is false.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}
