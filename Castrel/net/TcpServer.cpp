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
    alive_.reset();
}

bool TcpServer::Start(std::string ip, uint16_t port)
{
    std::unique_ptr<Acceptor> acceptor(new Acceptor(event_loop_));
    acceptor->SetNewConnectionCallback([this](SOCKET sockfd) {
        TcpConnection::Ptr conn = this->OnConnect(sockfd);
        if (!conn)
            return;
        this->AddConnection(sockfd, conn);
        std::weak_ptr<TaskScheduler> weakScheduler = conn->GetTaskScheduler();
        std::weak_ptr<int> alive = alive_;
        conn->SetDisconnectCallback([this, weakScheduler, alive](TcpConnection::Ptr conn) {
            conn->HandleDisconnect();
            auto scheduler = weakScheduler.lock();
            if (!scheduler || alive.expired())
                return;
            SOCKET sockfd = conn->GetSocket();
            auto remove = [this, sockfd, alive]() {
                if (!alive.expired())
                    this->RemoveConnection(sockfd);
            };
            scheduler->RunSoon(remove);
        });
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

void TcpServer::Stop()
{
    std::vector<std::unique_ptr<Acceptor>> acceptors;
    {
        std::lock_guard<std::mutex> locker(acceptors_mutex_);
        if (acceptors_.empty())
            return;
        acceptors.swap(acceptors_);
    }

    // Stop accepting first, and let the listening scheduler finish one round,
    // so no connection arrives after the ones we close below.
    for (auto& acceptor : acceptors)
        acceptor->Close();
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto flag = std::make_shared<bool>(false);
    bool queued = !event_loop_->IsInLoopThread() && event_loop_->AddTriggerEvent([done, flag] {
        std::lock_guard<std::mutex> lock(done->first);
        *flag = true;
        done->second.notify_all();
    });
    if (queued) {
        std::unique_lock<std::mutex> lock(done->first);
        done->second.wait_for(lock, std::chrono::seconds(2), [&] { return *flag; });
    }

    {
        std::lock_guard<std::mutex> locker(mutex_);
        for (auto& iter : connections_)
            iter.second->Disconnect();
    }

    if (event_loop_->IsInLoopThread()) {
        // Waiting here would stop the very thread that has to close them.
        // The queued closes keep each connection alive until they ran.
        std::lock_guard<std::mutex> locker(mutex_);
        connections_.clear();
        return;
    }

    // Wait until the schedulers have closed every connection and run the
    // removal tasks; nothing is left pointing at this server afterwards.
    while (true) {
        {
            std::lock_guard<std::mutex> locker(mutex_);
            if (connections_.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    acceptors.clear();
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
