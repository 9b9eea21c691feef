#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "BufferReader.h"
#include "BufferWriter.h"
#include "CastrelTestUtil.h"
#include "EventLoop.h"
#include "SocketUtil.h"
#include "TcpServer.h"

using namespace castreltest;

Q_DECLARE_METATYPE(std::string)

namespace {

void runOn(const std::shared_ptr<xop::TaskScheduler>& scheduler, const std::function<void()>& fn)
{
    Counter done;
    scheduler->AddTriggerEvent([&] {
        fn();
        done.add();
    });
    done.waitFor(1);
}

// A server whose connections behave as the test says; it records the order
// of the close and disconnect callbacks and keeps the last connection.
class TestServer : public xop::TcpServer
{
public:
    enum Mode { Echo, RefuseAfterFirstRead, Silent, StopsServer };

    TestServer(xop::EventLoop* loop, Mode mode) : xop::TcpServer(loop), mode_(mode) {}
    ~TestServer() override { Stop(); }

    std::mutex mutex;
    std::vector<std::string> events;
    std::weak_ptr<xop::TcpConnection> last;
    Counter accepted;
    Counter closed;

    using xop::TcpServer::connections_;

protected:
    xop::TcpConnection::Ptr OnConnect(xop::SOCKET sockfd) override
    {
        auto conn = xop::TcpServer::OnConnect(sockfd);
        Mode mode = mode_;
        conn->SetReadCallback([this, mode](xop::TcpConnection::Ptr c, xop::BufferReader& buffer) {
            if (mode == StopsServer)
                Stop();  // on the loop thread, in the middle of a dispatch round
            if (mode == RefuseAfterFirstRead)
                return false;
            if (mode == Echo) {
                c->Send(buffer.Peek(), buffer.ReadableBytes());
            }
            buffer.RetrieveAll();
            return true;
        });
        conn->SetCloseCallback([this](xop::TcpConnection::Ptr) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("close");
        });
        {
            std::lock_guard<std::mutex> lock(mutex);
            last = conn;
        }
        accepted.add();
        return conn;
    }

    void RemoveConnection(xop::SOCKET sockfd) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("remove");
        }
        closed.add();
        // Last touch of this object: Stop may return as soon as the entry goes.
        xop::TcpServer::RemoveConnection(sockfd);
    }

private:
    Mode mode_;
};

std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + seed * 7) & 0xff);
    return s;
}

// Sends what the writer holds into fds[0], reading fds[1] meanwhile in pieces
// smaller than a send (so the next send starts mid-packet), then reads the
// rest. The number of sends, or -1 when one failed.
int drain(xop::BufferWriter& writer, const int fds[2], std::string& received)
{
    int sends = 0;
    while (!writer.IsEmpty()) {
        if (writer.Send(fds[0]) < 0)
            return -1;
        ++sends;
        char buf[1500];
        ssize_t n = ::recv(fds[1], buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0)
            received.append(buf, size_t(n));
    }
    for (;;) {
        char buf[65536];
        ssize_t n = ::recv(fds[1], buf, sizeof(buf), MSG_DONTWAIT);
        if (n <= 0)
            break;
        received.append(buf, size_t(n));
    }
    return sends;
}

}  // namespace

class TestTcpServer : public QObject
{
    Q_OBJECT
private slots:
    void findCrlf_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("A CR LF B CR LF") << std::string("A\r\nB\r\n") << 1 << 4;
        QTest::newRow("A CR LF B") << std::string("A\r\nB") << 1 << 1;
        QTest::newRow("A B") << std::string("AB") << -1 << -1;
        QTest::newRow("one byte") << std::string("\r") << -1 << -1;
        QTest::newRow("only CR LF") << std::string("\r\n") << 0 << 0;
        QTest::newRow("CR LF CR LF") << std::string("\r\n\r\n") << 0 << 2;
        QTest::newRow("LF CR") << std::string("\n\r") << -1 << -1;
    }
    void findCrlf()
    {
        QFETCH(std::string, bytes);
        QFETCH(int, first);
        QFETCH(int, last);
        xop::BufferReader reader;
        reader.Append(bytes.data(), bytes.size());
        const char* f = reader.FindFirstCrlf();
        const char* l = reader.FindLastCrlf();
        QCOMPARE(f ? int(f - reader.Peek()) : -1, first);
        QCOMPARE(l ? int(l - reader.Peek()) : -1, last);
    }

    void retrieve()
    {
        xop::BufferReader reader;
        reader.Append("abcdef", 6);
        reader.Retrieve(2);
        QCOMPARE(std::string(reader.Peek(), reader.ReadableBytes()), std::string("cdef"));
        reader.RetrieveUntil(reader.Peek() + 1);
        QCOMPARE(reader.ReadableBytes(), 3u);
        // Exactly the readable count: both positions back to 0, the next
        // bytes land at the start.
        reader.Retrieve(3);
        QCOMPARE(reader.ReadableBytes(), 0u);
        reader.Append("xy", 2);
        QCOMPARE(std::string(reader.Peek(), 2), std::string("xy"));
    }

    // A reader that always keeps part of a message must not grow its buffer
    // for ever: consumed bytes are reclaimed before growing.
    void partialMessagesDoNotGrowTheBuffer()
    {
        xop::BufferReader reader;
        const std::string chunk(1000, 'x');
        for (int i = 0; i < 10000; ++i) {
            reader.Append(chunk.data(), chunk.size());
            reader.Retrieve(reader.ReadableBytes() - 10);
        }
        QVERIFY2(reader.Size() < 16 * 1024, qPrintable(QString::number(reader.Size())));
        QCOMPARE(reader.ReadableBytes(), 10u);
    }

    void writerRefusesEmptyAndOverfull()
    {
        xop::BufferWriter writer(3);
        QVERIFY(!writer.Append("", 0));
        QVERIFY(writer.Append("a", 1) && writer.Append("b", 1) && writer.Append("c", 1));
        QVERIFY(writer.IsFull());
        QVERIFY(!writer.Append("d", 1));
        QCOMPARE(writer.Size(), 3u);
    }

    // Packets of many sizes through a small socket buffer: every send stops
    // somewhere inside a packet, the next resumes there, and the reader gets
    // exactly the queued bytes in order.
    void writerResumesPartialSends()
    {
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        xop::SocketUtil::SetNonBlock(fds[0]);
        xop::SocketUtil::SetSendBufSize(fds[0], 4096);
        xop::BufferWriter writer(500);
        std::string expected;
        for (unsigned i = 0; i < 500; ++i) {
            const std::string packet = pattern(1 + (i * 97) % 3000, i);
            QVERIFY(writer.Append(packet.data(), uint32_t(packet.size())));
            expected += packet;
        }
        QVERIFY(!writer.Append("x", 1));  // full

        std::string received;
        const int sends = drain(writer, fds, received);
        QVERIFY(sends > 100);
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // Bursts (per-connection heads before bytes shared with other
    // connections) mixed with entries of own bytes, through a small socket
    // buffer: every send stops somewhere inside a head or a payload, the next
    // resumes there, the reader gets the bytes in order, and a burst's shared
    // bytes are let go once its last packet has left.
    void writerSendsBurstsInOrder_data()
    {
        QTest::addColumn<int>("bursts");
        QTest::addColumn<int>("piecesPerBurst");
        QTest::addColumn<int>("headSize");
        QTest::addColumn<int>("payloadSize");
        QTest::newRow("frames of RTP packets") << 20 << 14 << 16 << 1404;
        QTest::newRow("one key frame") << 1 << 400 << 16 << 1404;
        QTest::newRow("heads only") << 30 << 5 << 16 << 0;
        QTest::newRow("payloads only") << 30 << 5 << 0 << 700;
        QTest::newRow("tiny packets") << 50 << 9 << 3 << 5;
    }

    void writerSendsBurstsInOrder()
    {
        QFETCH(int, bursts);
        QFETCH(int, piecesPerBurst);
        QFETCH(int, headSize);
        QFETCH(int, payloadSize);

        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        xop::SocketUtil::SetNonBlock(fds[0]);
        xop::SocketUtil::SetSendBufSize(fds[0], 4096);
        xop::BufferWriter writer(100000);
        std::string expected;
        std::vector<std::weak_ptr<const void>> owners;
        for (int b = 0; b < bursts; ++b) {
            const std::string own = pattern(1 + (b * 37) % 200, unsigned(b));
            QVERIFY(writer.Append(own.data(), uint32_t(own.size())));
            expected += own;

            auto payload = std::make_shared<std::string>(pattern(size_t(payloadSize) * piecesPerBurst + 1,
                                                                 unsigned(1000 + b)));
            std::vector<xop::BufferWriter::Piece> pieces;
            pieces.resize(size_t(piecesPerBurst));
            for (int i = 0; i < piecesPerBurst; ++i) {
                xop::BufferWriter::Piece& piece = pieces[size_t(i)];
                piece.headSize = uint32_t(headSize);
                for (int h = 0; h < headSize; ++h)
                    piece.head[h] = uint8_t('A' + (b + i + h) % 26);
                piece.data = payload->data() + size_t(i) * payloadSize;
                piece.size = uint32_t(payloadSize);
                expected.append(reinterpret_cast<const char*>(piece.head), size_t(headSize));
                expected.append(piece.data, size_t(payloadSize));
            }
            QCOMPARE(writer.AppendBurst(std::move(pieces), payload), uint32_t(piecesPerBurst));
            owners.push_back(payload);
        }
        QCOMPARE(writer.Size(), uint32_t(bursts * (piecesPerBurst + 1)));

        std::string received;
        QVERIFY(drain(writer, fds, received) >= 0);
        QCOMPARE(writer.Size(), 0u);
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        for (const auto& owner : owners)
            QVERIFY(owner.expired());
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // A burst larger than the room left keeps its first packets up to the
    // capacity (empty packets are never queued); a full queue takes none.
    void writerTruncatesBurstAtCapacity()
    {
        xop::BufferWriter writer(7);
        QVERIFY(writer.Append("a", 1) && writer.Append("b", 1));
        auto payload = std::make_shared<std::string>(100, 'p');
        std::vector<xop::BufferWriter::Piece> pieces(10);
        for (auto& piece : pieces) {
            piece.data = payload->data();
            piece.size = 10;
        }
        pieces[1].size = 0;  // nothing to send: skipped, not counted
        QCOMPARE(writer.AppendBurst(std::move(pieces), payload), 5u);
        QCOMPARE(writer.Size(), 7u);
        QVERIFY(writer.IsFull());
        std::vector<xop::BufferWriter::Piece> more(3);
        for (auto& piece : more) {
            piece.data = payload->data();
            piece.size = 10;
        }
        QCOMPARE(writer.AppendBurst(std::move(more), payload), 0u);
        QCOMPARE(writer.Size(), 7u);
    }

    // Many clients at once, from several threads, each with its own data.
    void echoOverManyConnections()
    {
        xop::EventLoop loop(3);
        TestServer server(&loop, TestServer::Echo);
        const std::string ip = uniqueLoopback();
        QVERIFY(server.Start(ip, 0));
        const uint16_t port = server.GetPort();
        QVERIFY(port != 0);

        constexpr int kClients = 60;
        std::atomic<int> ok{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < 6; ++t) {
            clients.emplace_back([&, t] {
                for (int c = 0; c < kClients / 6; ++c) {
                    int fd = connectTo(ip, port);
                    if (fd < 0)
                        continue;
                    const std::string data = pattern(64 * 1024 + c * 17, unsigned(t * 100 + c));
                    std::string got(data.size(), '\0');
                    std::thread writer([&] { sendAll(fd, data.data(), data.size()); });
                    bool received = recvAll(fd, &got[0], got.size());
                    writer.join();
                    if (received && got == data)
                        ++ok;
                    closeFd(fd);
                }
            });
        }
        for (auto& t : clients)
            t.join();
        QCOMPARE(ok.load(), kClients);
        QVERIFY(server.closed.waitFor(kClients));
        QTRY_COMPARE(server.ConnectionCount(), size_t(0));
    }

    // The peer closes: close callback, then the server's removal; the entry
    // and the connection object are gone afterwards.
    void peerCloseAndRefusingReadCallback_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("clientCloses");
        QTest::newRow("peer closes") << int(TestServer::Silent) << true;
        QTest::newRow("read callback returns false") << int(TestServer::RefuseAfterFirstRead) << false;
    }
    void peerCloseAndRefusingReadCallback()
    {
        QFETCH(int, mode);
        QFETCH(bool, clientCloses);
        xop::EventLoop loop(1);
        TestServer server(&loop, TestServer::Mode(mode));
        const std::string ip = uniqueLoopback();
        QVERIFY(server.Start(ip, 0));
        int fd = connectTo(ip, server.GetPort());
        QVERIFY(fd >= 0);
        QVERIFY(server.accepted.waitFor(1));
        if (clientCloses)
            closeFd(fd);
        else
            QVERIFY(sendAll(fd, "hello", 5));
        QVERIFY(server.closed.waitFor(1));
        if (!clientCloses) {
            QVERIFY(waitForEof(fd));
            closeFd(fd);
        }
        QTRY_COMPARE(server.ConnectionCount(), size_t(0));
        QTRY_VERIFY(server.last.expired());
        std::lock_guard<std::mutex> lock(server.mutex);
        QCOMPARE(server.events, (std::vector<std::string>{"close", "remove"}));
    }

    // A peer that does not read: the send queue fills to 500 packets, further
    // packets are dropped, the connection stays open, write interest is on;
    // once the peer reads, every queued packet arrives whole and in order and
    // write interest goes off again.
    void slowReaderFillsTheQueue()
    {
        xop::EventLoop loop(1);
        TestServer server(&loop, TestServer::Silent);
        const std::string ip = uniqueLoopback();
        QVERIFY(server.Start(ip, 0));
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_storage addr;
        socklen_t len;
        xop::SocketUtil::MakeAddress(ip, server.GetPort(), false, &addr, &len);
        QVERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0);
        QVERIFY(server.accepted.waitFor(1));
        std::shared_ptr<xop::TcpConnection> conn;
        {
            std::lock_guard<std::mutex> lock(server.mutex);
            conn = server.last.lock();
        }
        QVERIFY(conn);

        constexpr uint32_t kPacket = 8192;
        constexpr int kPackets = 900;
        uint32_t queued = 0;
        bool writing = false;
        runOn(conn->GetTaskScheduler(), [&] {
            for (int i = 0; i < kPackets; ++i) {
                std::string packet(kPacket, char('a' + i % 26));
                std::memcpy(&packet[0], &i, sizeof(i));
                conn->Send(packet.data(), kPacket);
            }
            queued = conn->QueuedPackets();
            writing = conn->GetChannel()->IsWriting();
        });
        QCOMPARE(queued, 500u);
        QVERIFY(writing);
        QVERIFY(!conn->IsClosed());

        // Read everything that arrives until the server closes, then check
        // each packet.
        std::string all;
        std::thread reader([&] { all = recvUntilClosed(fd); });
        QTRY_VERIFY_WITH_TIMEOUT(conn->QueuedPackets() == 0, 20000);
        bool stillWriting = true;
        runOn(conn->GetTaskScheduler(), [&] { stillWriting = conn->GetChannel()->IsWriting(); });
        QVERIFY(!stillWriting);
        QVERIFY(!conn->IsClosed());
        conn->Disconnect();
        conn.reset();  // the socket closes with the last reference
        reader.join();
        QCOMPARE(all.size() % kPacket, size_t(0));
        const int received = int(all.size() / kPacket);
        QVERIFY2(received >= 500 && received < kPackets, qPrintable(QString::number(received)));
        for (int i = 0; i < received; ++i) {
            int index = -1;
            std::memcpy(&index, all.data() + size_t(i) * kPacket, sizeof(index));
            QCOMPARE(index, i);
            QCOMPARE(all[size_t(i) * kPacket + kPacket - 1], char('a' + i % 26));
        }
        conn.reset();
        closeFd(fd);
    }

    // Sends from another thread while the scheduler thread also writes: the
    // bytes of each packet stay together and all of them arrive.
    void sendsFromAnotherThread()
    {
        xop::EventLoop loop(1);
        TestServer server(&loop, TestServer::Silent);
        const std::string ip = uniqueLoopback();
        QVERIFY(server.Start(ip, 0));
        int fd = connectTo(ip, server.GetPort());
        QVERIFY(server.accepted.waitFor(1));
        std::shared_ptr<xop::TcpConnection> conn;
        {
            std::lock_guard<std::mutex> lock(server.mutex);
            conn = server.last.lock();
        }
        constexpr int kEach = 200;
        std::thread other([&] {
            for (int i = 0; i < kEach; ++i)
                conn->Send("B123456789", 10);
        });
        for (int i = 0; i < kEach; ++i)
            conn->GetTaskScheduler()->AddTriggerEvent([conn] { conn->Send("A123456789", 10); });
        other.join();
        std::string got(size_t(2 * kEach * 10), '\0');
        QVERIFY(recvAll(fd, &got[0], got.size()));
        int a = 0, b = 0;
        for (size_t i = 0; i < got.size(); i += 10) {
            const std::string piece = got.substr(i, 10);
            if (piece == "A123456789")
                ++a;
            else if (piece == "B123456789")
                ++b;
        }
        QCOMPARE(a, kEach);
        QCOMPARE(b, kEach);
        conn.reset();
        closeFd(fd);
    }

    void startOnForeignAddressFails()
    {
        xop::EventLoop loop(1);
        TestServer server(&loop, TestServer::Echo);
        const std::string ip = uniqueLoopback();
        QVERIFY(server.Start(ip, 0));
        const uint16_t port = server.GetPort();
        QVERIFY(!server.Start("192.0.2.1", port));
        QVERIFY(!server.Start("no address", port));
        // The first acceptor still serves.
        int fd = connectTo(ip, port);
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, "ping", 4));
        char buf[4];
        QVERIFY(recvAll(fd, buf, 4));
        QCOMPARE(std::string(buf, 4), std::string("ping"));
        closeFd(fd);
    }

    // Stop from a read callback, while the same round still has the listening
    // socket to dispatch (a client is waiting to be accepted): the acceptor
    // must outlive the round, and everything closes.
    void stopInsideADispatchRound()
    {
        for (int round = 0; round < 20; ++round) {
            xop::EventLoop loop(1);
            TestServer server(&loop, TestServer::StopsServer);
            const std::string ip = uniqueLoopback();
            QVERIFY(server.Start(ip, 0));
            const uint16_t port = server.GetPort();
            int first = connectTo(ip, port);
            QVERIFY(first >= 0);
            QVERIFY(server.accepted.waitFor(1));
            // Hold the loop until the data and the next connection are both
            // there, so one poll sees them together.
            std::mutex mutex;
            std::condition_variable cv;
            bool go = false;
            QVERIFY(loop.AddTriggerEvent([&] {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return go; });
            }));
            QVERIFY(sendAll(first, "stop", 4));
            int second = connectTo(ip, port);  // completes in the listen backlog
            {
                std::lock_guard<std::mutex> lock(mutex);
                go = true;
                cv.notify_all();
            }
            QVERIFY(waitForEof(first));
            QTRY_COMPARE(server.ConnectionCount(), size_t(0));
            // The closes Stop queued ran before this task: no callback of
            // theirs runs once the server is gone.
            runOn(loop.GetTaskScheduler(), [] {});
            closeFd(first);
            if (second >= 0)
                closeFd(second);
        }
    }

    // Stop with clients connected closes them all and returns once the table
    // is empty; the clients see the end of the stream.
    void stopWithClientsConnected()
    {
        xop::EventLoop loop(3);
        TestServer server(&loop, TestServer::Echo);
        const std::string ip = uniqueLoopback();
        QVERIFY(server.Start(ip, 0));
        constexpr int kClients = 40;
        std::vector<int> fds;
        for (int i = 0; i < kClients; ++i) {
            int fd = connectTo(ip, server.GetPort());
            QVERIFY(fd >= 0);
            fds.push_back(fd);
        }
        QVERIFY(server.accepted.waitFor(kClients));
        const uint16_t port = server.GetPort();
        // Keep some of them busy with traffic while stopping.
        std::atomic<bool> stop{false};
        std::thread traffic([&] {
            const std::string data(1000, 'z');
            while (!stop)
                for (int i = 0; i < kClients; i += 4)
                    sendAll(fds[size_t(i)], data.data(), data.size());
        });
        server.Stop();
        stop = true;
        traffic.join();
        QCOMPARE(server.ConnectionCount(), size_t(0));
        for (int fd : fds) {
            QVERIFY(waitForEof(fd));
            closeFd(fd);
        }
        // Nothing listens any more.
        QCOMPARE(connectTo(ip, port), -1);
    }
};

QTEST_APPLESS_MAIN(TestTcpServer)
#include "tst_tcpserver.moc"
