#pragma once
// A peer on loopback that accepts every connection and never answers: what
// looks to the client like a recorder that has hung. It keeps what each
// connection sends and holds it open until the client closes it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/byte_order.h"

class SilentPeer {
public:
    SilentPeer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listener < 0 || ::pipe(m_wake) != 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentPeer() {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!::write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (const Connection& c : m_connections) {
            if (c.fd >= 0) {
                ::close(c.fd);
            }
        }
        for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    // 0 when the listener could not be set up.
    int Port() const { return m_port; }
    int Accepted() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(m_connections.size());
    }
    // Whether, within `timeoutMs`, at least one connection came and the
    // client has closed every one it opened.
    bool WaitAllClosed(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            if (m_connections.empty()) {
                return false;
            }
            for (const Connection& c : m_connections) {
                if (c.fd >= 0) {
                    return false;
                }
            }
            return true;
        });
    }
    // The frames the first connection sent, as route << 8 | low byte of type.
    std::vector<std::uint16_t> Frames() const {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::uint16_t> out;
        if (m_connections.empty()) {
            return out;
        }
        const std::vector<std::uint8_t>& in = m_connections.front().received;
        for (std::size_t at = 0; at + 16 <= in.size(); at += 16 + ReadU32LE(in.data() + at + 8)) {
            out.push_back(static_cast<std::uint16_t>(in[at + 3] << 8 | in[at + 6]));
        }
        return out;
    }

private:
    struct Connection {
        int fd;  // -1 once the client has closed it
        std::vector<std::uint8_t> received;
    };

    // One thread: accepts, reads and notices closes until woken to stop.
    void Serve() {
        for (;;) {
            std::vector<pollfd> watch{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            std::vector<std::size_t> index;  // watch[2 + k] is m_connections[index[k]]
            {
                std::lock_guard<std::mutex> lock(m_lock);
                for (std::size_t i = 0; i < m_connections.size(); ++i) {
                    if (m_connections[i].fd >= 0) {
                        watch.push_back({m_connections[i].fd, POLLIN, 0});
                        index.push_back(i);
                    }
                }
            }
            if (::poll(watch.data(), watch.size(), -1) < 0 || watch[0].revents != 0) {
                return;
            }
            std::lock_guard<std::mutex> lock(m_lock);
            if (watch[1].revents != 0) {
                if (const int fd = ::accept(m_listener, nullptr, nullptr); fd >= 0) {
                    m_connections.push_back({fd, {}});
                }
            }
            for (std::size_t k = 0; k < index.size(); ++k) {
                if (watch[2 + k].revents == 0) {
                    continue;
                }
                Connection& c = m_connections[index[k]];
                std::uint8_t buf[4096];
                const ssize_t n = ::read(c.fd, buf, sizeof buf);
                if (n > 0) {
                    c.received.insert(c.received.end(), buf, buf + n);
                } else {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            m_changed.notify_all();
        }
    }

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Connection> m_connections;
};
