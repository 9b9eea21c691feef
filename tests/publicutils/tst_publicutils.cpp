/*
 * Checks the helpers of PublicUtils, from pure functions on text and files to network probes,
 * process control and widgets. Much of what they use is static state: the network instance, the
 * cached address, the login.ini path, the tip handler, the open dialog and the mask. A test that
 * changes such state puts it back, through InjectedNetwork, cleanup() or its own last lines. Work
 * that depends on the program's own location or on other instances runs in copies of the helper
 * program.
 */
#include "FakeSysfs.h"
#include "NetworkFunctions.h"
#include "PublicUtils.h"

#include <QtTest>
#include <QTcpServer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include "SkipUnlessCi.h"

#ifndef PU_HELPER
#error "PU_HELPER: path of the helper program"
#endif

using Links = QList<FakeSysfs::Link>;
// Needed for the Links data column, whose values are held in a QVariant.
Q_DECLARE_METATYPE(Links)

namespace {

// An empty mac keeps the default address of FakeSysfs::Link. The type stays 1 even for a link
// called "lo", so these rows do not set the loopback flag.
FakeSysfs::Link fakeLink(const QString &name, const QString &ip, bool physical = true,
                     const QString &oper = QStringLiteral("up"), const QString &mac = QString())
{
    FakeSysfs::Link l;
    l.name = name;
    l.ip = ip;
    l.physical = physical;
    l.operstate = oper;
    if (!mac.isEmpty())
        l.mac = mac;
    return l;
}

// Installs an adapter list over a fake sysfs tree for one test.
class InjectedNetwork
{
public:
    explicit InjectedNetwork(const Links &links)
    {
        // The links must be in place before functions() is called, because it takes a snapshot of
        // the interface list.
        for (const FakeSysfs::Link &l : links)
            m_sys.add(l);
        m_fns.reset(new LinuxNetworkFunctions(m_sys.functions()));
        // setInstance() hands back the instance it replaces, which the destructor needs to undo
        // the change.
        m_previous = NetworkFunctions::setInstance(m_fns.data());
        // An address found earlier would otherwise be returned without a look at the new links.
        PublicUtils::localIpCache.clear();
    }
    ~InjectedNetwork()
    {
        // Runs before the members are destroyed, so the global pointer never refers to a deleted
        // list.
        NetworkFunctions::setInstance(m_previous);
        // Keeps a fake address from leaking into the next test.
        PublicUtils::localIpCache.clear();
    }

private:
    FakeSysfs m_sys;
    QScopedPointer<LinuxNetworkFunctions> m_fns;
    NetworkFunctions *m_previous = nullptr;
};

// A listening socket whose accept queue is full: further SYNs are dropped,
// as by a host that swallows packets.
class SilentListener
{
public:
    // Leaves port at 0 if any step fails, so a user of this class must check port first.
    SilentListener()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The address asks for port 0, so the kernel picks a free one; getsockname() then reads
        // back which.
        if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(m_listen, 0) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        // one connection fills the queue of a zero backlog (the kernel admits backlog + 1)
        for (int i = 0; i < 2; ++i) {
            // Non-blocking, since the second attempt gets no answer and would otherwise hang the
            // constructor. The results are ignored: "in progress" is the normal outcome.
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr *>(&addr), len);
            // Kept open for the life of the object; a closed filler could make room in the queue.
            m_fillers << c;
        }
    }
    ~SilentListener()
    {
        for (int c : qAsConst(m_fillers))
            close(c);
        close(m_listen);
    }
    quint16 port = 0;

private:
    int m_listen = -1;
    QList<int> m_fillers;
};

// Lets the system choose a free port and gives it up again, so that a connection to it is refused
// at once. Another program could take the port in between, so it should be used right away.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

class TestPublicUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void defaultAvatar_data();
    void defaultAvatar();
    void randomId();
    void currentMsecs();
    void base64_data();
    void base64();
    void filesSize();
    void imageCacheDir();
    void userName_data();
    void userName();

    void localIpAndMac_data();
    void localIpAndMac();
    void localIpCached();

    void loginInfo_data();
    void loginInfo();
    void loginInfoMissingFile();
    void loginIniPlace_data();
    void loginIniPlace();

    void hostReachable();
    void hostUnreachable_data();
    void hostUnreachable();
    void probeKeepsEventsFlowing();
    void probeQuitIsNeverLost();

    void killOtherProcess();
    void selectFiles_data();
    void selectFiles();

    void floatTipsHandler();
    void mask();

private:
    QTemporaryDir m_tmp;
    QList<QProcess *> m_started;
};

void TestPublicUtils::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // data and config folders of our own: several builds may run this test at once
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tmp.filePath(QStringLiteral("config"))));
}

// Qt Test calls this after each test function and each data row, also after a failed check, so
// helper processes never pile up.
void TestPublicUtils::cleanup()
{
    // The login tests set a path that is shared by the whole process; the next test must not
    // inherit it.
    PublicUtils::setLoginIniPath(QString());
    for (QProcess *p : qAsConst(m_started)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
        delete p;
    }
    m_started.clear();
}

void TestPublicUtils::defaultAvatar_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    // expected values from the 31-fold hash with 32-bit wrap-around
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("one letter") << "a" << 1;
    QTest::newRow("negative hash") << "teacher01" << 5;
    // The hash runs over UTF-16 units, not bytes: 24352 * 31 + 19977 = 774889, which still fits
    // into 32 bits without wrapping.
    QTest::newRow("Chinese name") << QStringLiteral("张三") << 1;
    QTest::newRow("uuid, negative hash") << "b9a6c1e2-7d0f-4c55-8f2a-1e3d5c7b9a01" << 3;
    QTest::newRow("uuid") << "3f2504e0-4f89-11d3-9a0c-0305e82c3301" << 5;
    QTest::newRow("positive hash") << "stu_0042" << 3;
    // the hash is exactly the smallest 32-bit value: abs() stays negative
    QTest::newRow("smallest hash") << "polygenelubricants" << 5;
}

void TestPublicUtils::defaultAvatar()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    const QString expected = QStringLiteral(":/res/icon/stu_default_%1.png").arg(index);
    QCOMPARE(PublicUtils::defaultAvatar(name), expected);
    QCOMPARE(PublicUtils::defaultAvatar(name), expected); // stable
}

void TestPublicUtils::randomId()
{
    // Random values cannot be compared with a fixed result, so 200 draws are checked for the
    // range: six digits, no leading zero.
    for (int i = 0; i < 200; ++i) {
        const int id = PublicUtils::randomId();
        QVERIFY2(id >= 100000 && id <= 999999, qPrintable(QString::number(id)));
    }
}

void TestPublicUtils::currentMsecs()
{
    // The clock is read on both sides of the call, so the value is bounded without assuming how
    // long the call takes.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString text = PublicUtils::currentMsecs();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    QVERIFY(ok);
    QVERIFY(value >= before && value <= after);
}

void TestPublicUtils::base64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << QString() << QString();
    // Twelve bytes become sixteen characters without padding. The Chinese row has two characters
    // of three UTF-8 bytes each, so six bytes become eight characters.
    QTest::newRow("ascii") << "teacher01:pw" << "dGVhY2hlcjAxOnB3";
    QTest::newRow("Chinese, UTF-8") << QStringLiteral("岚序") << "5bKa5bqP";
}

void TestPublicUtils::base64()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(PublicUtils::toBase64(text), encoded);
    QCOMPARE(PublicUtils::fromBase64(encoded), text);
}

void TestPublicUtils::filesSize()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    QFile fa(a), fb(b);
    QVERIFY(fa.open(QIODevice::WriteOnly) && fb.open(QIODevice::WriteOnly));
    fa.write(QByteArray(1000, 'x'));
    fb.write(QByteArray(24, 'y'));
    // Closing flushes the buffered bytes; before that the sizes on disk could still be 0.
    fa.close();
    fb.close();
    QCOMPARE(PublicUtils::filesSize({}), qint64(0));
    // 1000 + 24 = 1024: a missing file adds nothing and does not spoil the sum.
    QCOMPARE(PublicUtils::filesSize({a, b, dir.filePath(QStringLiteral("missing"))}), qint64(1024));
}

void TestPublicUtils::imageCacheDir()
{
    const QString base = PublicUtils::imageCacheDir();
    // The path has only the program's name in it because no organization name is set here, unlike
    // in the helper program.
    QCOMPARE(base, m_tmp.filePath(QStringLiteral("data/tst_publicutils/imageCache")));
    const QString sub = PublicUtils::imageCacheDir(QStringLiteral("lesson/42"));
    QCOMPARE(sub, base + QStringLiteral("/lesson/42"));
    // Asking for the path also creates the folder, including the missing parent "lesson".
    QVERIFY(QFileInfo(sub).isDir());
}

void TestPublicUtils::userName_data()
{
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<QString>("expected");
    QTest::newRow("USERNAME first") << QStringList{"USERNAME=win", "USER=unix"} << "win";
    QTest::newRow("USER") << QStringList{"USER=unix"} << "unix";
    // The first '=' separates name and value, so USER is set to "a=b". Such a value must be passed
    // over in favour of the next variable, not cut to "a".
    QTest::newRow("value with '=' falls through") << QStringList{"USER=a=b", "HOSTNAME=box"} << "box";
    QTest::newRow("nothing") << QStringList{} << QString();
}

void TestPublicUtils::userName()
{
    QFETCH(QStringList, set);
    QFETCH(QString, expected);
    const char *names[] = {"USERNAME", "USER", "USERDOMAIN", "HOSTNAME", "DOMAINNAME"};
    QHash<QByteArray, QByteArray> saved;
    for (const char *n : names) {
        // Only variables that were set are saved, so one that was absent is absent again
        // afterwards, not present and empty.
        if (qEnvironmentVariableIsSet(n))
            saved.insert(n, qgetenv(n));
        // The variables of the machine running the test would otherwise win over those in the row.
        qunsetenv(n);
    }
    for (const QString &kv : set)
        qputenv(kv.section(QLatin1Char('='), 0, 0).toLatin1(), kv.section(QLatin1Char('='), 1).toUtf8());
    const QString got = PublicUtils::userName();
    for (const char *n : names)
        qunsetenv(n);
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        qputenv(it.key().constData(), it.value());
    // Compared only after the environment is restored, because a failed QCOMPARE leaves the
    // function at once.
    QCOMPARE(got, expected);
}

void TestPublicUtils::localIpAndMac_data()
{
    QTest::addColumn<Links>("links");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("mac");

    QTest::newRow("wired link")
        << Links{fakeLink("lo", "127.0.0.1", false, "unknown", "00:00:00:00:00:00"),
                 fakeLink("eth0", "192.168.1.23", true, "up", "a4:5e:60:c1:02:ff")}
        << "192.168.1.23" << "23" << "A4:5E:60:C1:02:FF";
    QTest::newRow("virtual and down links skipped")
        << Links{fakeLink("docker0", "172.17.0.1", false, "up", "02:42:ac:11:00:01"),
                 fakeLink("eth0", "192.168.1.5", true, "down", "00:11:22:33:44:55"),
                 fakeLink("wlan0", "10.10.0.7", true, "up", "66:77:88:99:aa:bb")}
        << "10.10.0.7" << "7" << "66:77:88:99:AA:BB";
    // The address decides only about the IP; eth0 is physical and up, so it still supplies the
    // MAC.
    QTest::newRow("physical link up without address: MAC but no IP")
        << Links{fakeLink("eth0", QString(), true, "up", "00:11:22:33:44:55")}
        << QString() << QString() << "00:11:22:33:44:55";
    // A container or a host with only virtual links still has an address of
    // its own for the client id; only the IP needs a physical adapter.
    QTest::newRow("only virtual links up: the first of them")
        << Links{fakeLink("lo", "127.0.0.1", false, "unknown", "00:00:00:00:00:00"),
                 fakeLink("br0", "10.0.0.1", false, "up", "02:00:00:00:00:09"),
                 fakeLink("eth0", "192.168.1.5", true, "down", "00:11:22:33:44:55")}
        << QString() << QString() << "02:00:00:00:00:09";
    // tun0 is up and comes first, but its all-zero MAC counts as none, so the search moves on to
    // eth0.
    QTest::newRow("veth of a container")
        << Links{fakeLink("lo", "127.0.0.1", false, "unknown", "00:00:00:00:00:00"),
                 fakeLink("tun0", "10.8.0.2", false, "up", "00:00:00:00:00:00"),
                 fakeLink("eth0", "172.18.0.4", false, "up", "be:ef:00:12:34:56")}
        << QString() << QString() << "BE:EF:00:12:34:56";
    QTest::newRow("nothing qualifies")
        << Links{fakeLink("lo", "127.0.0.1", false, "unknown", "00:00:00:00:00:00"),
                 fakeLink("br0", "10.0.0.1", false, "down", "02:00:00:00:00:09"),
                 fakeLink("eth0", "192.168.1.5", true, "down", "00:11:22:33:44:55")}
        << QString() << QString() << QString();
}

void TestPublicUtils::localIpAndMac()
{
    QFETCH(Links, links);
    QFETCH(QString, ip);
    QFETCH(QString, suffix);
    QFETCH(QString, mac);

    // Stays alive for all three calls; its destructor puts the previous network back even if a
    // comparison fails.
    InjectedNetwork net(links);
    QCOMPARE(PublicUtils::localIp(), ip);
    QCOMPARE(PublicUtils::localIpSuffix(), suffix);
    QCOMPARE(PublicUtils::macAddress(), mac);
}

void TestPublicUtils::localIpCached()
{
    {
        // nothing found yet: searched again next time
        InjectedNetwork none(Links{fakeLink("eth0", "192.168.1.5", true, "down")});
        QCOMPARE(PublicUtils::localIp(), QString());
        // An empty result must not be cached, or a machine whose network comes up late would never
        // get an address.
        QVERIFY(PublicUtils::localIpCache.isEmpty());
    }
    FakeSysfs sys;
    sys.add(fakeLink("eth0", "192.168.7.8"));
    LinuxNetworkFunctions fns = sys.functions();
    // Installed by hand rather than with InjectedNetwork, which clears the cache and would hide
    // what is checked here.
    NetworkFunctions *previous = NetworkFunctions::setInstance(&fns);
    PublicUtils::localIpCache.clear();
    QCOMPARE(PublicUtils::localIp(), QStringLiteral("192.168.7.8"));
    // a found address is kept for the life of the process
    FakeSysfs other;
    other.add(fakeLink("eth1", "10.1.1.1"));
    LinuxNetworkFunctions otherFns = other.functions();
    NetworkFunctions::setInstance(&otherFns);
    QCOMPARE(PublicUtils::localIp(), QStringLiteral("192.168.7.8"));
    // Has to happen before fns and otherFns go out of scope, since the global pointer refers to
    // one of them.
    NetworkFunctions::setInstance(previous);
    PublicUtils::localIpCache.clear();
}

void TestPublicUtils::loginInfo_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("in a lesson") << "teacher01" << "1" << QByteArray("teacher01 1");
    QTest::newRow("logged in") << "teacher01" << "0" << QByteArray("teacher01 0");
    // The separator is written even between two empty fields. Reading it back gives a list of two
    // empty strings, which differs from the empty list for a missing file.
    QTest::newRow("nobody: one blank") << QString() << QString() << QByteArray(" ");
    QTest::newRow("account beyond ASCII") << QStringLiteral("王老师") << "1"
                                          << QStringLiteral("王老师 1").toUtf8();
}

void TestPublicUtils::loginInfo()
{
    QFETCH(QString, account);
    QFETCH(QString, flag);
    QFETCH(QByteArray, bytes);

    const QString path = m_tmp.filePath(QStringLiteral("login.ini"));
    PublicUtils::setLoginIniPath(path);
    // A longer entry goes in first: if the second write did not truncate the file, the tail of
    // this one would remain and the byte comparison would fail.
    PublicUtils::writeLoginInfo(QStringLiteral("someone-else-with-a-longer-name"), QStringLiteral("1"));
    PublicUtils::writeLoginInfo(account, flag);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes); // replaced, no line end, no byte-order mark
    QCOMPARE(PublicUtils::readLoginInfo(), QStringList({account, flag}));
}

void TestPublicUtils::loginInfoMissingFile()
{
    // The folder "nowhere" is never created, so the file can be neither opened for reading nor
    // created.
    PublicUtils::setLoginIniPath(m_tmp.filePath(QStringLiteral("nowhere/login.ini")));
    QCOMPARE(PublicUtils::readLoginInfo(), QStringList());
    // an unwritable place: nothing written, nothing reported
    PublicUtils::writeLoginInfo(QStringLiteral("teacher01"), QStringLiteral("1"));
    QVERIFY(!QFileInfo::exists(m_tmp.filePath(QStringLiteral("nowhere/login.ini"))));
}

void TestPublicUtils::loginIniPlace_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable: beside the program folder") << false;
    QTest::newRow("read-only: user's config folder") << true;
}

void TestPublicUtils::loginIniPlace()
{
    QFETCH(bool, readOnly);

    // <tmp>/app/bin/pu_helper: login.ini belongs into <tmp>/app
    QTemporaryDir tmp;
    // A temporary folder is private to its owner; the program may run below as another user, who
    // must be able to enter it.
    QVERIFY(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther
                                                  | QFile::ReadGroup | QFile::ExeGroup));
    const QString app = tmp.filePath(QStringLiteral("app"));
    const QString config = tmp.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(app + QStringLiteral("/bin")) && QDir().mkpath(config));
    const QString helper = app + QStringLiteral("/bin/pu_helper");
    QVERIFY(QFile::copy(QStringLiteral(PU_HELPER), helper));

    QString program = helper;
    QStringList args{QStringLiteral("login"), QStringLiteral("teacher01"), QStringLiteral("1")};
    const bool root = geteuid() == 0;
    if (readOnly) {
        // Takes away the write permission of app only; bin below it stays as it was and the helper
        // can still be run.
        QVERIFY(QFile::setPermissions(app, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                               | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
        if (root) {
            // root writes anywhere: run the program as an ordinary user
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                SKIP_UNLESS_CI("setpriv is needed to drop root");
            // The config folder must belong to the same user id that setpriv switches to, or the
            // fallback file could not be written either.
            QVERIFY(::chown(QFile::encodeName(config).constData(), 65534, 65534) == 0);
            // The helper becomes the first argument after "--", and setpriv takes its place as the
            // program to start.
            args.prepend(helper);
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--")} + args;
            program = QStringLiteral("setpriv");
        }
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables point into the temporary folder, so the user's real configuration is neither
    // read nor changed.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("HOME"), config);
    p.setProcessEnvironment(env);
    p.start(program, args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));

    // The helper sets the organization name "sorvano", which is why the fallback path has one
    // level more than the program's name.
    const QString expected = readOnly ? config + QStringLiteral("/sorvano/pu_helper/login.ini")
                                      : app + QStringLiteral("/login.ini");
    QCOMPARE(out.value(0), expected);
    QCOMPARE(out.value(1), QStringLiteral("teacher01|1"));
    // In the read-only case nothing may be left beside the program folder, not even an empty file.
    QCOMPARE(QFileInfo::exists(app + QStringLiteral("/login.ini")), !readOnly);
    QFile f(expected);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("teacher01 1"));

    // Write permission is needed again for the temporary folder to delete what is inside app.
    QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestPublicUtils::hostReachable()
{
    // Nothing here accepts the connection: the kernel completes the handshake for a listening
    // socket, and that is enough to count as reachable. The second call adds the lookup of a host
    // name.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(PublicUtils::isHostReachable(QStringLiteral("127.0.0.1"), server.serverPort(), 5000));
    QVERIFY(PublicUtils::isHostReachable(QStringLiteral("localhost"), server.serverPort(), 5000));
}

void TestPublicUtils::hostUnreachable_data()
{
    QTest::addColumn<QString>("host");
    // Chooses how the peer fails: 0 is a port that refuses at once, 1 a listener that never
    // answers.
    QTest::addColumn<int>("kind");
    QTest::newRow("closed port") << "127.0.0.1" << 0;
    QTest::newRow("peer that drops the connection attempt") << "127.0.0.1" << 1;
}

void TestPublicUtils::hostUnreachable()
{
    QFETCH(QString, host);
    QFETCH(int, kind);
    if (kind == 1) {
        SilentListener silent;
        QVERIFY(silent.port);
        // No answer ever comes, so the probe has to give up by itself; the 300 ms are really
        // spent. For the closed port the 5000 ms are only an upper limit.
        QVERIFY(!PublicUtils::isHostReachable(host, silent.port, 300));
    } else {
        QVERIFY(!PublicUtils::isHostReachable(host, closedPort(), 5000));
    }
}

void TestPublicUtils::probeKeepsEventsFlowing()
{
    // timers of the calling thread keep firing while the probe waits
    SilentListener silent;
    QVERIFY(silent.port);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // A timer of 0 fires on each pass of the event loop, so ticks stays 0 only if the probe blocks
    // the thread without running one.
    timer.start(0);
    QVERIFY(!PublicUtils::isHostReachable(QStringLiteral("127.0.0.1"), silent.port, 300));
    QVERIFY(ticks > 0);
}

void TestPublicUtils::probeQuitIsNeverLost()
{
    // A refused connection often ends before the caller waits: each answer must
    // still arrive (a lost quit would hang here until the test's time-out).
    const quint16 port = closedPort();
    for (int i = 0; i < 50; ++i)
        QVERIFY(!PublicUtils::isHostReachable(QStringLiteral("127.0.0.1"), port, 5000));
}

void TestPublicUtils::killOtherProcess()
{
    // a private copy: other tests of this build run the helper too
    QTemporaryDir dir;
    // The copy started under another user id has to get into this folder too.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther
                                                  | QFile::ReadGroup | QFile::ExeGroup));
    const QString helper = dir.filePath(QStringLiteral("pu_helper"));
    QVERIFY(QFile::copy(QStringLiteral(PU_HELPER), helper));

    // Each process is recorded before it starts, so cleanup() ends it whatever happens next. For
    // the helper the call returns only after "ready" was printed; other programs are just started.
    auto start = [this, helper](const QString &program, const QStringList &args) -> QProcess * {
        auto *p = new QProcess(this);
        m_started << p;
        p->start(program, args);
        if (!p->waitForStarted())
            return nullptr;
        if (program == helper && !p->waitForReadyRead(10000))
            return nullptr;
        return p;
    };
    QProcess *a = start(helper, {QStringLiteral("sleep")});
    QProcess *b = start(helper, {QStringLiteral("sleep")});
    QProcess *other = start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(a && b && other);
    // a copy of another user's: never touched
    QProcess *foreign = nullptr;
    // Switching to another user needs both root and the setpriv tool.
    if (geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        foreign = start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                    QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                    helper, QStringLiteral("sleep")});
        // start() does not wait for output here, because the program it sees is setpriv. The
        // output proves that the helper is running under the other user id before the killer
        // starts.
        QVERIFY(foreign && foreign->waitForReadyRead(10000));
    } else if (qEnvironmentVariableIsSet("CI")) {
        QFAIL("CI runs as root with setpriv: the copy of another user's must be part of this test");
    }
    // Set up before the killer runs, so an end that is noticed while waiting for the killer is not
    // missed.
    QSignalSpy aDone(a, SIGNAL(finished(int))), bDone(b, SIGNAL(finished(int)));

    QProcess killer;
    // The call is made from a further copy, since "other instances" means other processes of the
    // caller's own program; from the test program it would find none of these.
    killer.start(helper, {QStringLiteral("kill")});
    QVERIFY(killer.waitForFinished(30000));
    // the calling copy ends normally with the result
    QCOMPARE(killer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(killer.exitCode(), 0);
    // The "1" is not a count: two copies, a and b, are ended by this call.
    QCOMPARE(killer.readAllStandardOutput().trimmed(), QByteArray("1"));

    QVERIFY(aDone.count() || aDone.wait(10000));
    QVERIFY(bDone.count() || bDone.wait(10000));
    QCOMPARE(other->state(), QProcess::Running);
    // When root runs the killer it would be allowed to end this copy, so only a check of the owner
    // can have spared it.
    if (foreign)
        QCOMPARE(foreign->state(), QProcess::Running);
    else
        qInfo("not root: the other user's copy is left out");
}

void TestPublicUtils::selectFiles_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("chosen") << true;
    QTest::newRow("closed from outside") << false;
}

void TestPublicUtils::selectFiles()
{
    QFETCH(bool, accept);
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.png")), b = dir.filePath(QStringLiteral("b.txt"));
    for (const QString &f : {a, b}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Deliberately not the first filter in the list, so the result shows that the caller's choice
    // was taken over and not replaced by "Images".
    QString filter = QStringLiteral("Text (*.txt)");
    QPointer<QFileDialog> seen;
    // selectFiles() blocks until the dialog closes, so the answer has to be queued beforehand; it
    // runs once the dialog's own event loop is turning.
    QTimer::singleShot(0, this, [&] {
        seen = PublicUtils::fileDialog;
        if (!seen)
            return;
        if (accept) {
            // Several names go in as quoted strings, the form in which the dialog's name field
            // takes them.
            seen->selectFile(QStringLiteral("\"a.png\" \"b.txt\""));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(seen.data(), "accept");
        } else {
            seen->reject(); // as the class session does when a lesson ends from outside
        }
    });
    // Qt's own dialog is required, since a native one could not be filled in from code.
    const QStringList chosen = PublicUtils::selectFiles(nullptr, QStringLiteral("选择文件"), dir.path(),
                                                        QStringLiteral("Images (*.png);;Text (*.txt)"), &filter,
                                                        QFileDialog::DontUseNativeDialog);
    // The dialog still exists right after the call, which allows its mode and title to be checked,
    // while the shared pointer is already empty.
    QVERIFY(seen);
    QCOMPARE(seen->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(seen->windowTitle(), QStringLiteral("选择文件"));
    QVERIFY(!PublicUtils::fileDialog);
    if (accept) {
        QStringList sorted = chosen;
        sorted.sort();
        QCOMPARE(sorted, QStringList({a, b}));
        QCOMPARE(filter, QStringLiteral("Text (*.txt)"));
    } else {
        QVERIFY(chosen.isEmpty());
        QCOMPARE(filter, QStringLiteral("Text (*.txt)"));
    }
    QTRY_VERIFY(!seen); // deleted later
}

void TestPublicUtils::floatTipsHandler()
{
    // nothing installed: the text goes to the log only
    PublicUtils::setFloatTipsHandler({});
    // Also a check: the test fails if no message of this form is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("floating tip not installed.*已发送")));
    PublicUtils::showFloatTips(QStringLiteral("已发送"));

    QStringList texts;
    QList<int> times;
    QList<QWidget *> parents;
    // The handler captures local lists by reference, so it has to be removed before this function
    // returns.
    PublicUtils::setFloatTipsHandler([&](const QString &text, int msecs, QWidget *parent) {
        texts << text;
        times << msecs;
        parents << parent;
    });
    QWidget window;
    PublicUtils::showFloatTips(QStringLiteral("请先选择学生"), 3000, &window);
    // Leaves out duration and parent; the handler must then receive 2000 and a null parent.
    PublicUtils::showFloatTips(QStringLiteral("网络异常")); // the defaults
    QCOMPARE(texts, QStringList({QStringLiteral("请先选择学生"), QStringLiteral("网络异常")}));
    QCOMPARE(times, QList<int>({3000, 2000}));
    QCOMPARE(parents, QList<QWidget *>({&window, nullptr}));
    PublicUtils::setFloatTipsHandler({});
}

void TestPublicUtils::mask()
{
    PublicUtils::hideMask(); // nothing shown: nothing happens
    QVERIFY(!PublicUtils::maskWidget);

    QWidget window;
    window.resize(600, 400);
    window.show();
    // Taken after show(), from the size the window really has. At 600 by 400 this is a 570 by 370
    // area starting at 15, 15.
    const QRect inset = window.rect().adjusted(15, 15, -15, -15);
    PublicUtils::showMask(inset, &window);
    QPointer<QWidget> mask = PublicUtils::maskWidget;
    QVERIFY(mask);
    QCOMPARE(mask->parentWidget(), &window);
    QCOMPARE(mask->geometry(), inset);
    QVERIFY(mask->isVisible());
    QVERIFY(mask->styleSheet().contains(QLatin1String("#B2000000")));

    PublicUtils::showMask(inset, &window);
    // Showing it again must reuse the widget; a second one on top would darken the window twice
    // and outlast a single hideMask().
    QCOMPARE(PublicUtils::maskWidget.data(), mask.data());

    PublicUtils::hideMask();
    // Already gone when hideMask() returns, with no event loop run in between, so it is deleted
    // directly and not later.
    QVERIFY(!mask);
    QVERIFY(!PublicUtils::maskWidget);

    // a mask that died with its window is made again
    {
        // The mask is a child of its window, so the end of this block deletes it without
        // hideMask(). The shared pointer must notice, or the next showMask() would use a dead
        // widget.
        QWidget shortLived;
        shortLived.show();
        PublicUtils::showMask(shortLived.rect(), &shortLived);
    }
    QVERIFY(!PublicUtils::maskWidget);
    PublicUtils::showMask(inset, &window);
    QVERIFY(PublicUtils::maskWidget);
    PublicUtils::hideMask();
}

// Widgets need a full QApplication, and therefore a display or an offscreen platform, unlike the
// sibling tests that run without a GUI.
QTEST_MAIN(TestPublicUtils)
#include "tst_publicutils.moc"
