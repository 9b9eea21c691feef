#include "TcpServer.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "Acceptor.h"
#include "EventLoop.h"

namespace xop {

TcpServer::TcpServer(EventLoop* event_loop) : event_loop_(event_loop) {}

TcpServer::~TcpServer()
{
    TcpServer::Stop();
}

bool TcpServer::Start(std::string ip, uint16_t port)
{
    std::weak_ptr<Guard> weakGuard;
    {
        std::lock_guard<std::mutex> locker(acceptors_mutex_);
        weakGuard = guard_;
    }
    std::unique_ptr<Acceptor> acceptor(new Acceptor(event_loop_));
    // Runs under the acceptor's lock; Stop closes the acceptor (taking that
    // lock) before it lets go of anything, so `this` is whole here.
    acceptor->SetNewConnectionCallback([this, weakGuard](SOCKET sockfd) {
        TcpConnection::Ptr conn = this->OnConnect(sockfd);
        if (!conn)
            return;
        conn->SetDisconnectCallback([this, weakGuard](TcpConnection::Ptr conn) {
            conn->HandleDisconnect();
            SOCKET fd = conn->GetSocket();
            // After the current chain of callbacks, which may still use conn.
            conn->GetTaskScheduler()->RunSoon([this, weakGuard, fd]() {
                auto guard = weakGuard.lock();
                if (!guard)
                    return;
                std::lock_guard<std::mutex> lock(guard->mutex);
                if (guard->alive)
                    this->RemoveConnection(fd);
            });
        });
        this->AddConnection(sockfd, conn);
        conn->Start();
    });

    if (acceptor->Listen(ip, port) < 0)
        return false;
    std::lock_guard<std::mutex> locker(acceptors_mutex_);
    acceptors_.push_back(std::move(acceptor));
    return true;
}

uint16_t TcpServer::GetPort()
{
    std::lock_guard<std::mutex> locker(acceptors_mutex_);
    return acceptors_.empty() ? 0 : acceptors_.front()->GetPort();
}

size_t TcpServer::ConnectionCount()
{
    std::lock_guard<std::mutex> locker(mutex_);
    return connections_.size();
}

namespace {
// Signals when the last copy of it goes: a task holding it has run, or was
// dropped by a scheduler that ended.
struct RoundSignal
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};
struct RoundNotifier
{
    std::shared_ptr<RoundSignal> signal;
    ~RoundNotifier()
    {
        std::lock_guard<std::mutex> lock(signal->mutex);
        signal->done = true;
        signal->cv.notify_all();
    }
};
}  // namespace

// Lets the listening scheduler finish the round it is in: after that no
// accept is running and no acceptor channel is in a list being dispatched.
void TcpServer::WaitForListeningRound()
{
    auto signal = std::make_shared<RoundSignal>();
    {
        auto notifier = std::make_shared<RoundNotifier>();
        notifier->signal = signal;
        event_loop_->RunSoon([notifier]() {});
    }
    std::unique_lock<std::mutex> lock(signal->mutex);
    signal->cv.wait(lock, [&] { return signal->done; });
}

// A closed connection whose scheduler has ended may never see its removal
// task (a timer dropped with the loop): take it out here.
void TcpServer::RemoveExitedConnections()
{
    std::vector<SOCKET> stale;
    {
        std::lock_guard<std::mutex> locker(mutex_);
        for (auto& entry : connections_) {
            if (entry.second->IsClosed() && entry.second->GetTaskScheduler()->HasExited())
                stale.push_back(entry.first);
        }
    }
    for (SOCKET fd : stale)
        RemoveConnection(fd);
}

void TcpServer::Stop()
{
    std::vector<std::unique_ptr<Acceptor>> acceptors;
    std::shared_ptr<Guard> guard;
    {
        std::lock_guard<std::mutex> locker(acceptors_mutex_);
        if (acceptors_.empty())
            return;
        acceptors.swap(acceptors_);
        guard = guard_;
    }

    // Stop accepting first, so no connection arrives after the ones we
    // close below.
    for (auto& acceptor : acceptors)
        acceptor->Close();
    const bool onLoopThread = event_loop_->IsInLoopThread();
    if (!onLoopThread)
        WaitForListeningRound();

    std::vector<TcpConnection::Ptr> open;
    {
        std::lock_guard<std::mutex> locker(mutex_);
        for (auto& entry : connections_)
            open.push_back(entry.second);
    }
    // Outside the table lock: with its loop ended a connection closes (and
    // removes itself) on this thread.
    for (auto& conn : open)
        conn->Disconnect();
    open.clear();

    if (onLoopThread) {
        // Waiting here would stop the very thread that has to close them.
        // The queued closes keep each connection alive until they ran.
        std::unordered_map<SOCKET, TcpConnection::Ptr> dropped;
        {
            std::lock_guard<std::mutex> locker(mutex_);
            dropped.swap(connections_);
        }
        dropped.clear();
        // This round may still dispatch an acceptor's channel: the acceptors
        // go after it.
        auto retired = std::make_shared<std::vector<std::unique_ptr<Acceptor>>>(std::move(acceptors));
        event_loop_->RunSoon([retired]() { retired->clear(); });
    } else {
        // Wait until the schedulers have closed every connection and run the
        // removal tasks.
        while (true) {
            {
                std::lock_guard<std::mutex> locker(mutex_);
                if (connections_.empty())
                    break;
            }
            RemoveExitedConnections();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        acceptors.clear();
    }

    {
        std::lock_guard<std::mutex> lock(guard->mutex);
        guard->alive = false;
    }
    std::lock_guard<std::mutex> locker(acceptors_mutex_);
    guard_ = std::make_shared<Guard>();
}

TcpConnection::Ptr TcpServer::OnConnect(SOCKET sockfd)
{
    auto scheduler = event_loop_->GetTaskScheduler();
    if (!scheduler) {
        SocketUtil::Close(sockfd);
        return nullptr;
    }
    return std::make_shared<TcpConnection>(scheduler, sockfd);
}

void TcpServer::AddConnection(SOCKET sockfd, TcpConnection::Ptr tcpConn)
{
    std::lock_guard<std::mutex> locker(mutex_);
    auto iter = connections_.find(sockfd);
    if (iter == connections_.end())
        connections_.emplace(sockfd, tcpConn);
}

void TcpServer::RemoveConnection(SOCKET sockfd)
{
    TcpConnection::Ptr conn;
    {
        std::lock_guard<std::mutex> locker(mutex_);
        auto iter = connections_.find(sockfd);
        if (iter == connections_.end())
            return;
        conn = std::move(iter->second);
        connections_.erase(iter);
    }
    // The last reference may go here, outside the table lock.
}

}  // namespace xop
