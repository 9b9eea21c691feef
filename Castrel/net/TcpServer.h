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
    // Closes every connection and acceptor and returns once all are gone.
    // On one of the loop's own threads it cannot wait for them: it then
    // queues their closing and lets go of them.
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
    std::mutex acceptors_mutex_;
    // Lives as long as the server; callbacks and tasks left behind by a
    // server that is gone see it expired and do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace xop
