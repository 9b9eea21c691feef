/*
 * Exercises xop::TcpSocket and the SocketUtil helpers against real kernel sockets on loopback
 * addresses, checking return values, socket state and the text that gets logged. Before each test
 * row init() empties the shared g_lines and routes the logger to capture(), and cleanup() detaches
 * it again, so a count of captured lines belongs to one row alone. Failure tests expect exactly
 * one line that names the method and the descriptor. Data-driven tests take their rows from the
 * slot of the same name ending in _data. Most listeners bind port 0 and read back the port the
 * kernel chose.
 */
#include <QtTest>

#include <fcntl.h>

#include <mutex>
#include <string>
#include <vector>

#include "CastrelTestUtil.h"
#include "Logger.h"
#include "SocketUtil.h"
#include "TcpSocket.h"
#include "SkipUnlessCi.h"

using namespace castreltest;

namespace {
std::mutex g_mutex;
// Tests read this right after the call that logs, so they rely on the callback having run by the
// time that call returns.
std::vector<std::string> g_lines;
void capture(int, std::string line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back(std::move(line));
}
bool isBlocking(int fd)
{
    // When fcntl fails it returns -1, which has the O_NONBLOCK bit set, so a closed or invalid
    // descriptor counts as not blocking.
    return (::fcntl(fd, F_GETFL, 0) & O_NONBLOCK) == 0;
}
bool haveIpv6Loopback()
{
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Creating an IPv6 socket can succeed on a machine without the ::1 address, so only a
    // successful bind settles the question.
    bool ok = xop::SocketUtil::Bind(fd, "::1", 0, true);
    ::close(fd);
    return ok;
}

// A listening socket owned by the test itself.
struct Listener
{
    int fd = -1;
    uint16_t port = 0;
    Listener(const std::string& ip, int backlog)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        xop::SocketUtil::Bind(fd, ip, 0);
        ::listen(fd, backlog);
        // Bound with port 0, the socket gets a free port from the kernel; it must be read back
        // before a client can connect.
        port = xop::SocketUtil::GetSocketPort(fd);
    }
    // Closing is tied to the object's lifetime, which lets connect() free the port early by
    // resetting its pointer.
    ~Listener() { ::close(fd); }
};
}  // namespace

class TestTcpSocket : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        g_lines.clear();
        xop::Logger::Instance().SetLogCallback(&capture);
    }
    void cleanup() { xop::Logger::Instance().SetLogCallback(nullptr); }

    // Both connect modes against a listener; with a time-out the socket ends
    // up blocking again whatever the outcome.
    void connect_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("expected");
        QTest::newRow("listening, blocking connect") << true << 0 << true;
        QTest::newRow("listening, with time-out") << true << 1000 << true;
        QTest::newRow("closed port, blocking connect") << false << 0 << false;
        QTest::newRow("closed port, with time-out") << false << 1000 << false;
    }
    void connect()
    {
        QFETCH(bool, listening);
        QFETCH(int, timeoutMs);
        QFETCH(bool, expected);
        const std::string ip = uniqueLoopback();
        // Held by pointer so that the closed-port rows can destroy it before connecting. Binding
        // first yields a port number that was free a moment ago.
        std::unique_ptr<Listener> listener(new Listener(ip, 4));
        uint16_t port = listener->port;
        if (!listening)
            listener.reset();  // the port is now closed: the connect is refused

        xop::TcpSocket sock;
        QVERIFY(sock.Create() >= 0);
        QCOMPARE(sock.Connect(ip, port, timeoutMs), expected);
        if (!expected) {
            // One failed connect must log once, in both the blocking and the time-out mode.
            QCOMPARE(g_lines.size(), size_t(1));
            const QString line = QString::fromStdString(g_lines[0]);
            // Only the start, the method name and the end are compared; what lies between them in
            // the line is left open.
            QVERIFY2(line.startsWith("[ERROR][") && line.contains(":xop::TcpSocket::Connect:") &&
                         line.endsWith(QString("] <socket=%1> connect failed.\n").arg(sock.GetSocket())),
                     qPrintable(line));
            QVERIFY(isBlocking(sock.GetSocket()));
        } else {
            // The peer as the kernel sees it shows that the connection reached the requested
            // address and port, beyond the true return value.
            QCOMPARE(xop::SocketUtil::GetPeerIp(sock.GetSocket()), ip);
            QCOMPARE(xop::SocketUtil::GetPeerPort(sock.GetSocket()), port);
        }
        sock.Close();
    }

    // A listener whose backlog is full never completes the handshake: the
    // connect gives up after its time-out and reports failure.
    void connectToSilentPeerFails()
    {
        const std::string ip = uniqueLoopback();
        // With a backlog of 0, Linux still queues one finished connection, so the fillers below
        // are needed to use up that place.
        Listener listener(ip, 0);
        std::vector<int> fillers;
        // Fill the accept queue with connections nobody accepts.
        for (int i = 0; i < 8; ++i) {
            // Non-blocking, because once the queue is full a blocking connect here would hang the
            // test itself.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_storage addr;
            socklen_t len;
            xop::SocketUtil::MakeAddress(ip, listener.port, false, &addr, &len);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
            fillers.push_back(fd);
        }
        xop::TcpSocket sock;
        sock.Create();
        QVERIFY(!sock.Connect(ip, listener.port, 300));
        // Has to precede Close(), since isBlocking() answers false for a descriptor that is no
        // longer open.
        QVERIFY(isBlocking(sock.GetSocket()));
        sock.Close();
        // The fillers stay open until the connect has given up; closing them earlier could end the
        // full queue the test depends on.
        for (int fd : fillers)
            ::close(fd);
    }

    void bindAndListen_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("expected");
        QTest::newRow("loopback") << QString::fromStdString(uniqueLoopback()) << true;
        QTest::newRow("not an address of this machine") << "192.0.2.1" << false;
        QTest::newRow("not an address at all") << "300.1.1.1" << false;
    }
    void bindAndListen()
    {
        QFETCH(QString, ip);
        QFETCH(bool, expected);
        xop::TcpSocket sock;
        sock.Create();
        // The port is fixed, not 0, because the expected log text below contains 4321 literally.
        QCOMPARE(sock.Bind(ip.toStdString(), 4321), expected);
        if (expected) {
            QVERIFY(sock.Listen(16));
            QVERIFY(g_lines.empty());
        } else {
            QCOMPARE(g_lines.size(), size_t(1));
            const QString line = QString::fromStdString(g_lines[0]);
            QVERIFY2(line.contains(":xop::TcpSocket::Bind:") &&
                         line.endsWith(QString("]  <socket=%1> bind <%2:4321> failed.\n").arg(sock.GetSocket()).arg(ip)),
                     qPrintable(line));
        }
        sock.Close();
    }

    void listenFailureIsLogged()
    {
        xop::TcpSocket sock;
        sock.Create();
        sock.Close();  // listening on a closed descriptor cannot work
        // After Close() the first object hands out -1, as the expected message shows, and this
        // second object wraps that value, so listen fails on an invalid descriptor.
        xop::TcpSocket closed(sock.GetSocket());
        QVERIFY(!closed.Listen(1));
        QCOMPARE(g_lines.size(), size_t(1));
        QVERIFY(QString::fromStdString(g_lines[0]).endsWith("] <socket=-1> listen failed.\n"));
    }

    void addressesOfUnconnectedSockets_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QString>("peer");
        QTest::newRow("IPv4") << false << "0.0.0.0";
        // The expected text is "::0", whereas inet_ntop writes the zero address as "::"; a change
        // to how the fallback is produced can break this row.
        QTest::newRow("IPv6") << true << "::0";
    }
    void addressesOfUnconnectedSockets()
    {
        QFETCH(bool, ipv6);
        QFETCH(QString, peer);
        int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        // The socket was never connected, so it has no peer and the helpers must answer with a
        // zero address and port 0.
        QCOMPARE(QString::fromStdString(xop::SocketUtil::GetPeerIp(fd, ipv6)), peer);
        QCOMPARE(xop::SocketUtil::GetPeerPort(fd, ipv6), uint16_t(0));
        ::close(fd);
        // A descriptor that is no socket at all: the fallbacks of both.
        QCOMPARE(QString::fromStdString(xop::SocketUtil::GetSocketIp(-1, ipv6)),
                 QString(ipv6 ? "::1" : "127.0.0.1"));
    }

    void localAndPeerAddressesOfAConnection_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::newRow("IPv4") << false;
        QTest::newRow("IPv6") << true;
    }
    void localAndPeerAddressesOfAConnection()
    {
        QFETCH(bool, ipv6);
        if (ipv6 && !haveIpv6Loopback())
            SKIP_UNLESS_CI("no IPv6 loopback on this machine");
        const std::string ip = ipv6 ? "::1" : uniqueLoopback();
        xop::TcpSocket server;
        server.Create(ipv6);
        QVERIFY(server.Bind(ip, 0));
        QVERIFY(server.Listen(4));
        uint16_t port = xop::SocketUtil::GetSocketPort(server.GetSocket(), ipv6);
        xop::TcpSocket client;
        client.Create(ipv6);
        // Works on a single thread: the kernel completes the handshake into the listen queue, so
        // the client is connected before Accept() is called.
        QVERIFY(client.Connect(ip, port, 1000));
        int accepted = server.Accept();
        QVERIFY(accepted >= 0);
        QCOMPARE(xop::SocketUtil::GetSocketIp(accepted, ipv6), ip);
        // Compares the two ends with each other: the peer seen by the accepted socket must be the
        // client's own address, and likewise for the port, which the kernel picked.
        QCOMPARE(xop::SocketUtil::GetPeerIp(accepted, ipv6), xop::SocketUtil::GetSocketIp(client.GetSocket(), ipv6));
        QCOMPARE(xop::SocketUtil::GetPeerPort(accepted, ipv6), xop::SocketUtil::GetSocketPort(client.GetSocket(), ipv6));
        QCOMPARE(xop::SocketUtil::IsIpv6Socket(accepted), ipv6);
        ::close(accepted);
        client.Close();
        server.Close();
    }
};

// Creates no QCoreApplication, as the tests call the sockets directly and need no event loop. The
// moc output is included below because the Q_OBJECT class is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestTcpSocket)
#include "tst_tcpsocket.moc"
