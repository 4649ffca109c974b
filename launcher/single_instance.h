#pragma once
// One launcher per user and desktop session: a lock on a file in the user's
// runtime folder. The kernel drops the lock when the process ends, however
// it ends, so a crashed launcher never leaves it stuck.

#include <string>

// $XDG_RUNTIME_DIR (else /tmp/qvelnor-<uid>) / "Tavon-Q-<session>.lock", where
// the session is the display ($WAYLAND_DISPLAY, else $DISPLAY, else "console").
std::string InstanceLockPath();

// Takes the lock and keeps it while the object lives; held() is false when
// another launcher holds it (or the file cannot be opened).
class InstanceLock {
public:
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

inline constexpr char kDoubleExecutionText[] = "Sorry!\r\nDouble Execution is not allowed.";
