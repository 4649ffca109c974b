#pragma once
// One transport session: a window that receives the messages, a receive pool,
// and one I/O thread that lives from Create to Destroy and runs one connection
// at a time (resolve, connect, read and write).
//
// Threads:
//   window thread   Connect, Disconnect, the destructor, sends
//   any thread      sends (the microphone worker sends beside the window thread)
//   I/O thread      resolving, connecting, reading, writing, posting
// Nobody waits on the peer but the I/O thread, and it only in poll(), which
// the window thread can always interrupt. A send copies the frame into the
// connection's queue and returns; the I/O thread writes the queue out. The
// window thread and the senders only take m_stateLock and a connection's
// send lock for a moment.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/qremotesocket/frame_reader.h"
#include "outside/qremotesocket/qremotesocket.h"
#include "outside/qremotesocket/receive_pool.h"
#include "outside/qremotesocket/send_queue.h"

namespace qrs {

// An open TCP connection, shared by the I/O thread (reading and writing) and
// the senders. The socket is closed when the last holder lets go; Shutdown()
// ends the traffic at once for everybody, whoever still holds it.
struct Connection {
    Connection(int socketFd, std::size_t queueBytes) : fd(socketFd), queue(queueBytes) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    void Shutdown();

    const int fd;
    std::mutex sendLock;  // guards the two below; a whole frame goes in at a time
    SendQueue queue;
    bool overflowed = false;  // a frame found the queue full: the connection ends
};

class Session {
public:
    // Longest the socket may take to accept a whole frame once it is the
    // oldest in the queue; past it the connection ends.
    static constexpr int kSendWaitMs = 5000;
    // Frames queued and not yet written, headers included, per connection. A
    // send that finds the queue full ends the connection; a frame longer than
    // the whole queue is refused like one over the record's bufferSize.
    static constexpr std::size_t kSendQueueBytes = std::size_t{1} << 20;
    // The socket's own send buffer (SO_SNDBUF; the kernel doubles it). Fixed
    // rather than grown by the system to megabytes, so that a peer that stops
    // reading backs our frames up into the queue, and into the time-out,
    // soon. The client sends little: commands and 4 KB/s of microphone.
    static constexpr int kSocketSendBytes = 64 * 1024;
    // Connect time-out when the record gives none.
    static constexpr int kDefaultWaitSeconds = 30;

    // Null when the pool or the thread cannot be made.
    static Session* Create(HWND window);
    // Disconnects, stops and joins the I/O thread.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Connect(const _tagConnectSocketInfo& info);
    void Disconnect();
    // One frame: 1 when it is queued whole, 0 when nothing was queued (no
    // connection, a bad or oversized frame, a full queue). Never waits on the peer.
    int SendFrame(std::uint8_t route, std::uint16_t type, const std::uint8_t* payload,
                  std::uint32_t length);

    QRS_PoolStats PoolStats() const { return m_pool->Stats(); }

private:
    struct ConnectRequest {
        std::string host;
        std::string port;
        int waitMs = 0;
        std::uint32_t bufferSize = 0;
        std::uint64_t generation = 0;
    };
    enum class ReadEnd { kEndedByClient, kLost };
    enum class WriteState { kIdle, kPending, kLost };

    Session(HWND window, std::shared_ptr<ReceivePool> pool);

    void Run();
    void RunConnection(const ConnectRequest& req);
    // A connected socket, or -1 with *why set.
    int OpenSocket(const ConnectRequest& req, QRS_ConnectFailure* why);
    ReadEnd ReadLoop(Connection& conn, std::uint64_t generation, std::uint32_t cap);
    // Hands the socket what it takes of the queued frames now. *due is when
    // the oldest frame must be written by (set when it is first seen, cleared
    // when it is done); kLost when that has passed, the queue overflowed or
    // the socket failed. A null `due` is a last try before closing.
    WriteState WriteQueued(Connection& conn,
                           std::optional<std::chrono::steady_clock::time_point>* due);
    // Hands a complete frame to the window (or back to the pool when no
    // message carries it).
    void Deliver(ReceiveBuffer* buffer, const FrameReader& reader);
    // Posts a connection event; waits for a free buffer if need be. False when
    // the connection ended meanwhile (nothing posted).
    bool PostEvent(std::uint64_t generation, UINT msg, WPARAM wParam, LPARAM lParam = 0);
    // The connection of `generation` is over by the recorder's side or ours:
    // forget it unless the client already has. True when it was still current.
    bool EndConnection(std::uint64_t generation);
    bool Current(std::uint64_t generation) const;

    const HWND m_window;
    const std::shared_ptr<ReceivePool> m_pool;
    std::thread m_thread;

    std::atomic<bool> m_stop{false};  // Destroy: the I/O thread ends

    mutable std::mutex m_stateLock;  // guards the fields below
    bool m_open = false;             // a connection or an attempt belongs to the client
    std::optional<ConnectRequest> m_pending;
    std::shared_ptr<Connection> m_conn;
    std::uint32_t m_sendCap = 0;

    // I/O thread only: socket reads land here unless they go straight into a payload.
    std::vector<std::uint8_t> m_staging;
};

}  // namespace qrs
