#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Socket.h"
#include "TcpConnection.h"

namespace xop {

class Acceptor;
class EventLoop;

// Listens on one or more addresses and keeps a connection object for every
// accepted socket until it closes.
class TcpServer
{
public:
    explicit TcpServer(EventLoop* event_loop);
    virtual ~TcpServer();

    // Adds one listening address; false when bind or listen fail.
    virtual bool Start(std::string ip, uint16_t port);
    // Closes every connection and acceptor. On another thread it returns
    // once all are gone; on one of the loop's own threads it cannot wait for
    // them: it queues their closing and lets go of them. Also ends when the
    // loop has quit first (the closes then run on the caller's thread).
    virtual void Stop();

    // Port of the first acceptor (the bound one when started on port 0).
    uint16_t GetPort();
    size_t ConnectionCount();

protected:
    virtual TcpConnection::Ptr OnConnect(SOCKET sockfd);
    virtual void AddConnection(SOCKET sockfd, TcpConnection::Ptr tcpConn);
    virtual void RemoveConnection(SOCKET sockfd);

    EventLoop* event_loop_;
    std::vector<std::unique_ptr<Acceptor>> acceptors_;
    std::mutex mutex_;
    std::unordered_map<SOCKET, TcpConnection::Ptr> connections_;

private:
    // Callbacks and tasks a connection leaves behind reach the server only
    // through this, and only while it is alive: Stop marks it dead (waiting
    // for a removal that is running) and starts a new one for a later Start.
    struct Guard
    {
        std::mutex mutex;
        bool alive = true;
    };
    void WaitForListeningRound();
    void RemoveExitedConnections();

    std::mutex acceptors_mutex_;  // also guards guard_
    std::shared_ptr<Guard> guard_ = std::make_shared<Guard>();
};

}  // namespace xop
