// The one-login-per-account guard across machines: every machine is its own
// guard_machine process with its own MAC, account and application name, all
// on one real broker.
#include "TestBroker.h"
#include "TestSupport.h"

#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const char conflictLine[] = "sigAccountMutex";
const char ignoredLine[] = "own announcement ignored";
const char watchingLine[] = "account guard: watching";

const QString macA = QStringLiteral("02:00:00:00:00:0A");
const QString macB = QStringLiteral("02:00:00:00:00:0B");
const QString macC = QStringLiteral("02:00:00:00:00:0C");

// One machine: a guard in its own process, and what it printed.
class Machine
{
public:
    Machine(const QString &host, const QString &mac, const QString &account, const QString &app = "Pelorin")
        : m_mac(mac), m_account(account), m_app(app)
    {
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] {
            m_out += m_proc.readAllStandardOutput();
        });
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(GUARD_MACHINE, { host, mac, account, app });
    }
    ~Machine() { stop(); }

    int stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return m_proc.exitCode();
        m_proc.closeWriteChannel(); // the machine quits when stdin closes
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished();
            return -1;
        }
        m_out += m_proc.readAllStandardOutput();
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    }

    int count(const char *text) const { return m_out.count(text); }
    bool waitFor(const char *text, int times = 1, int ms = 10000)
    {
        return TestSupport::waitUntil([&] { return count(text) >= times; }, ms);
    }
    QString topic() const { return QStringLiteral("/kvuserlogin/mutex/%1/%2").arg(m_app, m_account); }
    QString mac() const { return m_mac; }
    QByteArray output() const { return m_out; }

private:
    QProcess m_proc;
    QByteArray m_out;
    QString m_mac;
    QString m_account;
    QString m_app;
};

} // namespace

class tst_KvAccountMutext : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void secondMachine_data();
    void secondMachine();
    void thirdMachineAfterConflict();
    void noBroker();
    void announcementOnTheWire();

private:
    // Publishes like another client would, QoS 2, through mosquitto_pub.
    bool publish(const QString &topic, const QString &payload);

    QString m_addr;
    std::unique_ptr<TestBroker> m_broker;
};

void tst_KvAccountMutext::initTestCase()
{
    QVERIFY(QFile::exists(GUARD_MACHINE));
    m_addr = TestSupport::uniqueLoopbackAddress();
    m_broker.reset(new TestBroker);
    QVERIFY2(m_broker->start(m_addr), m_broker->log().constData());
}

bool tst_KvAccountMutext::publish(const QString &topic, const QString &payload)
{
    return QProcess::execute("mosquitto_pub", { "-h", m_addr, "-p", "1883", "-q", "2", "-t", topic, "-m", payload }) == 0;
}

void tst_KvAccountMutext::secondMachine_data()
{
    QTest::addColumn<QString>("macOfB");
    QTest::addColumn<QString>("accountOfB");
    QTest::addColumn<QString>("appOfB");
    QTest::addColumn<bool>("conflict");
    QTest::newRow("same account, other MAC: A reports") << macB << "X1" << "Pelorin" << true;
    QTest::newRow("same account, same MAC: nothing") << macA << "X2" << "Pelorin" << false;
    QTest::newRow("other account: nothing") << macB << "Y3" << "Pelorin" << false;
    QTest::newRow("other application name: nothing") << macB << "X4" << "OtherApp" << false;
}

void tst_KvAccountMutext::secondMachine()
{
    QFETCH(QString, macOfB);
    QFETCH(QString, accountOfB);
    QFETCH(QString, appOfB);
    QFETCH(bool, conflict);
    // Each row has its own account, so rows never hear each other.
    const QString accountOfA = QStringLiteral("X") + accountOfB.mid(1);

    Machine a(m_addr, macA, accountOfA);
    QVERIFY2(a.waitFor(watchingLine), a.output().constData());
    Machine b(m_addr, macOfB, accountOfB, appOfB);
    QVERIFY2(b.waitFor(watchingLine), b.output().constData());

    if (conflict) {
        QVERIFY2(a.waitFor(conflictLine), a.output().constData());
        QVERIFY(a.waitFor("not connected"));
        // B hears a message after A's report, and still reports nothing.
        QVERIFY(publish(b.topic(), b.mac()));
        QVERIFY2(b.waitFor(ignoredLine), b.output().constData());
        QCOMPARE(a.count(conflictLine), 1);
    } else {
        // Once A has heard a later message, B's announcement is behind it.
        QVERIFY(publish(a.topic(), a.mac()));
        QVERIFY2(a.waitFor(ignoredLine, macOfB == macA ? 2 : 1), a.output().constData());
        QCOMPARE(a.count(conflictLine), 0);
        QCOMPARE(a.count("not connected"), 0);
    }
    QCOMPARE(b.count(conflictLine), 0);
    QCOMPARE(a.stop(), 0);
    QCOMPARE(b.stop(), 0);
}

void tst_KvAccountMutext::thirdMachineAfterConflict()
{
    Machine a(m_addr, macA, "X5");
    QVERIFY(a.waitFor(watchingLine));
    Machine b(m_addr, macB, "X5");
    QVERIFY(b.waitFor(watchingLine));
    QVERIFY(a.waitFor(conflictLine));

    Machine c(m_addr, macC, "X5");
    QVERIFY(c.waitFor(watchingLine));
    // B is the one watching now and reports C; A is gone and stays silent.
    QVERIFY2(b.waitFor(conflictLine), b.output().constData());
    QCOMPARE(a.count(conflictLine), 1);
    QCOMPARE(c.count(conflictLine), 0);
    QCOMPARE(a.stop(), 0);
}

void tst_KvAccountMutext::noBroker()
{
    const QString nobody = TestSupport::uniqueLoopbackAddress();
    Machine a(nobody, macA, "X6");
    QVERIFY2(a.waitFor("not connected"), a.output().constData());
    QCOMPARE(a.count(watchingLine), 0);
    QCOMPARE(a.count(conflictLine), 0);
    QCOMPARE(a.stop(), 0);
}

void tst_KvAccountMutext::announcementOnTheWire()
{
    const QString topic = QStringLiteral("/kvuserlogin/mutex/Pelorin/X7");
    QProcess sub;
    QByteArray subOut;
    connect(&sub, &QProcess::readyReadStandardOutput, [&] { subOut += sub.readAllStandardOutput(); });
    // -d prints the SUBACK, so the test knows when it listens; -F: retain flag, QoS, topic, payload.
    // stdbuf: mosquitto_sub buffers its output when it is no terminal.
    sub.start("stdbuf", { "-oL", "mosquitto_sub", "-h", m_addr, "-p", "1883", "-q", "2", "-d", "-t", topic, "-F", "msg %r %q %t %p" });
    QVERIFY(sub.waitForStarted());
    QVERIFY(TestSupport::waitUntil([&] { return subOut.contains("SUBACK"); }, 10000));

    Machine b(m_addr, macB, "X7");
    QVERIFY(b.waitFor(watchingLine));
    const QByteArray expected = QStringLiteral("msg 0 2 %1 %2").arg(topic, macB).toUtf8();
    QVERIFY2(TestSupport::waitUntil([&] { return subOut.contains(expected); }, 10000), subOut.constData());
    sub.terminate();
    sub.waitForFinished();
}

QTEST_MAIN(tst_KvAccountMutext)
#include "tst_kvaccountmutext.moc"
