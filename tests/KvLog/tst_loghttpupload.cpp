// The uploader against a real HTTP server on loopback: the server clock, the
// records and their batches, resending of failed bodies and its bound, the
// server address and the device id file.
#include "LogHttpUpload.h"

#include "FakeHttpServer.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
#include <QtTest>

#include <memory>

// Exercises LogHttpUpload over the network. init() starts a fresh fake server on a loopback
// address for each test, answering GET /datetime with a fixed time and POST /transition with
// success. A test makes its own uploader, hands it the address through setUploadInfo(), which asks
// for the time, then uploads records and checks both the requests the server recorded and the
// uploader's own counters. Requests run through the event loop, so the tests wait with
// QTRY_COMPARE before they read a result. HOME is redirected once for the whole class, and init()
// deletes the id file there, so no test inherits a device id.
class TestLogHttpUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serverAddress_data();
    void serverAddress();
    void serverClockAppliesToRecords_data();
    void serverClockAppliesToRecords();
    void unusableTimeAnswerKeepsClock_data();
    void unusableTimeAnswerKeepsClock();
    void normalRecordsAreBatched();
    void failedBodyIsSentAgainOnNextTick();
    void retryStoreIsBounded();
    void deviceIdFile();

private:
    std::unique_ptr<LogHttpUpload> makeUploader();
    QJsonArray postedArray(int index) const;

    // Lives as long as the test object, so HOME stays a valid folder through all tests, and is
    // deleted with it.
    QTemporaryDir m_home;
    std::unique_ptr<FakeHttpServer> m_server;
    QString m_hostPort;
};

static constexpr qint64 kServerTime = 1700000000000; // 2023-11-14, far from this machine's clock

void TestLogHttpUpload::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit()); // the device id file goes here
}

void TestLogHttpUpload::init()
{
    // Without this a later test would start with the id that deviceIdFile() wrote. The result is
    // ignored because the file doesn't exist yet before the first test.
    QFile::remove(m_home.filePath(QStringLiteral(".loguuid")));
    m_server = std::make_unique<FakeHttpServer>();
    // Port 0 lets the system pick a free port, so the host:port text can only be built after
    // listen() has succeeded.
    QVERIFY(m_server->listen(TestSupport::uniqueLoopbackAddress(), 0));
    m_hostPort = QStringLiteral("%1:%2").arg(m_server->address()).arg(m_server->port());
    // The body becomes {"code":0,"data":1700000000000}; the uploader takes its clock from "data".
    m_server->route("GET", QStringLiteral("/datetime"),
                    FakeHttpServer::Reply::json(QByteArray("{\"code\":0,\"data\":") + QByteArray::number(kServerTime) + "}"));
    m_server->route("POST", QStringLiteral("/transition"),
                    FakeHttpServer::Reply::json("{\"code\":0,\"data\":0}"));
}

void TestLogHttpUpload::cleanup()
{
    // Runs after the test function has returned, so the uploader local to that test is already
    // destroyed when its server goes.
    m_server.reset();
}

std::unique_ptr<LogHttpUpload> TestLogHttpUpload::makeUploader()
{
    auto upload = std::make_unique<LogHttpUpload>();
    // Ticks are driven by the tests, never by the minute timer.
    upload->setTimerInterval(24 * 3600 * 1000);
    return upload;
}

// Index counts the posts since the server's log was last cleared. An index out of range, or a body
// that is no JSON array, gives an empty array, so the caller's comparison fails rather than the
// process crashing.
QJsonArray TestLogHttpUpload::postedArray(int index) const
{
    const auto posts = m_server->requestsTo(QStringLiteral("/transition"));
    if (index >= posts.size())
        return {};
    return QJsonDocument::fromJson(posts.at(index).body).array();
}

void TestLogHttpUpload::serverAddress_data()
{
    QTest::addColumn<QString>("argument"); // "%1" stands for this server's host:port
    QTest::addColumn<QString>("expected");

    QTest::newRow("bare host and port") << "%1" << "http://%1";
    QTest::newRow("with scheme") << "http://%1" << "http://%1";
    QTest::newRow("empty keeps the previous") << "" << "http://%1";
}

void TestLogHttpUpload::serverAddress()
{
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    auto upload = makeUploader();
    // Before any setUploadInfo() call the uploader is on its built-in address.
    QCOMPARE(upload->server(), LogHttpUpload::defaultServer());

    // Gives the empty row a previous address to keep. Waiting for this first time request also
    // makes the count of 2 below mean exactly one more request from the second call.
    upload->setUploadInfo({}, {}, {}, {}, {}, QStringLiteral("http://") + m_hostPort);
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/datetime")).size(), 1);

    // The empty row bypasses arg(), which would print a Qt warning for a string that has no %1 in
    // it.
    upload->setUploadInfo(QStringLiteral("app"), {}, {}, {}, {},
                          argument.isEmpty() ? QString() : argument.arg(m_hostPort));
    // Compared without waiting: the new address must be in force as soon as setUploadInfo()
    // returns.
    QCOMPARE(upload->server(), expected.arg(m_hostPort));
    // The time is asked for in every case.
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/datetime")).size(), 2);
    const auto request = m_server->requestsTo(QStringLiteral("/datetime")).last();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
}

void TestLogHttpUpload::serverClockAppliesToRecords_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("level");

    // The two kinds of record spell five keys differently, for example os_version against
    // osVersion and boot_id against bootId, while time_ms and time_string are the same in both.
    // The level is 2 for errors and 1 for normal records.
    QTest::newRow("error record") << true
        << QStringList{"app", "device", "os", "os_version", "client_version", "user_name", "user_id",
                       "type", "uuid", "boot_id", "msg", "level", "time_ms", "time_string"}
        << 2;
    QTest::newRow("normal record") << false
        << QStringList{"app", "device", "os", "osVersion", "clientVersion", "userName", "userId",
                       "type", "uuid", "bootId", "msg", "level", "time_ms", "time_string"}
        << 1;
}

void TestLogHttpUpload::serverClockAppliesToRecords()
{
    QFETCH(bool, error);
    QFETCH(QStringList, keys);
    QFETCH(int, level);

    auto upload = makeUploader();
    upload->setUploadInfo(QStringLiteral("KvUpdateService"), QStringLiteral("pc"), QStringLiteral("debian_12"),
                          QStringLiteral("6.1"), QStringLiteral("1.0.2"), m_hostPort);
    // The quotes in the name must be escaped in the body, or it would not parse back to the same
    // text below.
    upload->setUploadUserInfo(QStringLiteral("teacher \"one\""), QStringLiteral("u-1"));
    // The record has to be made after the server's time has arrived, since the range check on
    // time_ms below depends on it.
    QTRY_COMPARE(upload->serverTime(), kServerTime);

    // An error record is posted by the call itself; a normal one stays pending until a tick, which
    // is run by hand here.
    if (error) {
        upload->uploadErrorLog(7, QStringLiteral("disk full"));
    } else {
        upload->uploadNormalLog(7, QStringLiteral("disk full"));
        upload->slotTimeout();
    }
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), 1);
    const auto post = m_server->requestsTo(QStringLiteral("/transition")).first();
    QCOMPARE(post.header("content-type"), QByteArray("application/json"));
    QVERIFY(!post.body.contains('\n')); // compact

    const QJsonArray array = postedArray(0);
    QCOMPARE(array.size(), 1);
    const QJsonObject record = array.first().toObject();
    // Both lists are sorted and compared whole, so an extra key fails the test just as a missing
    // one does.
    QStringList got = record.keys();
    got.sort();
    keys.sort();
    QCOMPARE(got, keys);
    QCOMPARE(record.value(QStringLiteral("app")).toString(), QStringLiteral("KvUpdateService"));
    QCOMPARE(record.value(error ? "user_name" : "userName").toString(), QStringLiteral("teacher \"one\""));
    QCOMPARE(record.value(QStringLiteral("type")).toInt(), 7);
    QCOMPARE(record.value(QStringLiteral("level")).toInt(), level);
    QCOMPARE(record.value(QStringLiteral("uuid")).toString(), upload->uuid());
    QCOMPARE(record.value(error ? "boot_id" : "bootId").toString(), upload->bootId());
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(upload->bootId()).hasMatch());

    // Stamped on the server's clock, not this machine's.
    const qint64 timeMs = qint64(record.value(QStringLiteral("time_ms")).toDouble());
    // The window runs from 1700000000000 up to 1700003600000, one hour, which leaves room for a
    // slow run but excludes a record stamped with the present date.
    QVERIFY2(timeMs >= kServerTime && timeMs < kServerTime + 3600 * 1000, qPrintable(QString::number(timeMs)));
    // Both fields must name the same instant; the text is in local time, as fromMSecsSinceEpoch()
    // gives it.
    QCOMPARE(record.value(QStringLiteral("time_string")).toString(),
             QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss-z")));
}

void TestLogHttpUpload::unusableTimeAnswerKeepsClock_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("data 0") << 200 << QByteArray("{\"data\":0}");
    QTest::newRow("data missing") << 200 << QByteArray("{\"code\":0}");
    QTest::newRow("data not numeric") << 200 << QByteArray("{\"data\":\"soon\"}");
    QTest::newRow("not JSON") << 200 << QByteArray("<html>");
    // This body holds a usable time, so only the status can be the reason to reject it.
    QTest::newRow("server error") << 500 << QByteArray("{\"data\":1700000000000}");
}

void TestLogHttpUpload::unusableTimeAnswerKeepsClock()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // Replaced before setUploadInfo(), because that call sends the time request.
    m_server->route("GET", QStringLiteral("/datetime"), FakeHttpServer::Reply::json(body, status));

    auto upload = makeUploader();
    // The manager is reached as a child object of the uploader, so this test depends on that
    // parentage.
    auto *network = upload->findChild<QNetworkAccessManager *>();
    QVERIFY(network);
    // The manager reports the answer in the same emission that runs the
    // uploader's own handler, so once the spy returns the answer was handled.
    QSignalSpy answered(network, &QNetworkAccessManager::finished);
    const qint64 before = upload->clockOffset();
    upload->setUploadInfo({}, {}, {}, {}, {}, m_hostPort);
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/datetime")).size(), 1);
    // The answer may already have come while the line above was waiting. A bare wait() would then
    // sit until its timeout for a second signal, so the count is looked at first.
    QVERIFY(answered.count() > 0 || answered.wait());
    QCOMPARE(upload->clockOffset(), before);
    // Uploading has to go on after an unusable time answer, and posting a record must not move the
    // clock either.
    upload->uploadErrorLog(1, QStringLiteral("x"));
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), 1);
    QCOMPARE(upload->clockOffset(), before);
}

void TestLogHttpUpload::normalRecordsAreBatched()
{
    auto upload = makeUploader();
    upload->setUploadInfo({}, {}, {}, {}, {}, m_hostPort);

    for (int i = 0; i < 10; ++i)
        upload->uploadNormalLog(1, QStringLiteral("n%1").arg(i));
    // Ten records are still held back; the limit is crossed by the eleventh, as the second half
    // shows.
    QCOMPARE(upload->pendingRecordCount(), 10);
    upload->slotTimeout(); // the tick takes the ten
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), 1);
    QCOMPARE(postedArray(0).size(), 10);

    // The eleventh record before a tick sends all eleven at once.
    for (int i = 0; i < 11; ++i)
        upload->uploadNormalLog(1, QStringLiteral("m%1").arg(i));
    // No wait here: the records leave the pending list within the call that posts them.
    QCOMPARE(upload->pendingRecordCount(), 0);
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), 2);
    const QJsonArray batch = postedArray(1);
    QCOMPARE(batch.size(), 11);
    // The batch keeps the order in which the records were logged, m0 to m10.
    for (int i = 0; i < 11; ++i)
        QCOMPARE(batch.at(i).toObject().value(QStringLiteral("msg")).toString(), QStringLiteral("m%1").arg(i));

    // A tick with nothing pending posts nothing.
    upload->slotTimeout();
    // A post that doesn't happen can't be waited for. The marker is sent afterwards instead and
    // must be the third request.
    upload->uploadErrorLog(1, QStringLiteral("marker"));
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), 3);
    QCOMPARE(postedArray(2).first().toObject().value(QStringLiteral("msg")).toString(), QStringLiteral("marker"));
}

void TestLogHttpUpload::failedBodyIsSentAgainOnNextTick()
{
    // Kept so that the server can come back at the very address the uploader was given.
    const QString address = m_server->address();
    const quint16 port = m_server->port();
    auto upload = makeUploader();
    upload->setUploadInfo({}, {}, {}, {}, {}, m_hostPort);
    // Makes sure the time request is finished, so the record is the only thing that fails once the
    // server closes.
    QTRY_COMPARE(upload->serverTime(), kServerTime);

    m_server->close(); // the server is down
    upload->uploadErrorLog(3, QStringLiteral("lost?"));
    // The failed body moves from the posts in flight to the retry store, so one count rises to 1
    // while the other falls to 0.
    QTRY_COMPARE(upload->failedBodyCount(), 1);
    QCOMPARE(upload->postsInFlight(), 0);

    QVERIFY(m_server->listen(address, port));
    m_server->clearLog();
    // ignoreMessage() also fails the test if this message never comes, so it is an expectation as
    // well as a filter.
    QTest::ignoreMessage(QtDebugMsg, "send no list");
    upload->setTimerInterval(10); // the next tick comes from the timer itself
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), 1);
    // Back to a day at once, so that no further tick runs during the checks that follow.
    upload->setTimerInterval(24 * 3600 * 1000);
    QCOMPARE(postedArray(0).first().toObject().value(QStringLiteral("msg")).toString(), QStringLiteral("lost?"));
    QTRY_COMPARE(upload->postsInFlight(), 0);
    QCOMPARE(upload->failedBodyCount(), 0);
}

void TestLogHttpUpload::retryStoreIsBounded()
{
    m_server->route("POST", QStringLiteral("/transition"), FakeHttpServer::Reply::withStatus(503));
    auto upload = makeUploader();
    upload->setMaxFailedBodies(3);
    upload->setUploadInfo({}, {}, {}, {}, {}, m_hostPort);

    // Five failures against a store of three overflow it twice, when e3 and e4 come back, so the
    // warning is expected twice.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("retry store full, dropped 1 oldest")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("retry store full, dropped 1 oldest")));
    // One after the other, so that the failures come back in this order.
    for (int i = 0; i < 5; ++i) {
        upload->uploadErrorLog(1, QStringLiteral("e%1").arg(i));
        QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), i + 1);
        QTRY_COMPARE(upload->postsInFlight(), 0);
        // The count goes 1, 2, 3, 3, 3: e3 pushes out e0 and e4 pushes out e1.
        QCOMPARE(upload->failedBodyCount(), qMin(i + 1, 3));
    }

    // Still down on the next tick: the same three go out and come back.
    upload->slotTimeout();
    // Five first attempts plus three resent bodies make eight requests.
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), 8);
    QTRY_COMPARE(upload->postsInFlight(), 0);
    QCOMPARE(upload->failedBodyCount(), 3);

    m_server->route("POST", QStringLiteral("/transition"), FakeHttpServer::Reply::json("{\"data\":0}"));
    // Restarts the request log, so postedArray(0) to postedArray(2) below are the resent bodies.
    m_server->clearLog();
    upload->slotTimeout();
    QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/transition")).size(), 3);
    QTRY_COMPARE(upload->postsInFlight(), 0);
    QCOMPARE(upload->failedBodyCount(), 0);
    QStringList sent;
    for (int i = 0; i < 3; ++i)
        sent << postedArray(i).first().toObject().value(QStringLiteral("msg")).toString();
    sent.sort(); // posted in order, answered in any order
    QCOMPARE(sent, (QStringList{"e2", "e3", "e4"})); // the oldest were dropped
}

void TestLogHttpUpload::deviceIdFile()
{
    const QString path = m_home.filePath(QStringLiteral(".loguuid"));
    QString first;
    {
        // The scope ends the first uploader before the file is read, so the id must come from disk
        // afterwards.
        auto upload = makeUploader();
        first = upload->uuid();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), first.toUtf8()); // no line end
    file.close();
    QCOMPARE(makeUploader()->uuid(), first); // kept across starts

    // Read as it stands, line end included.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("edited-id\n");
    file.close();
    // An id that doesn't have the 32-digit form is accepted too and isn't replaced by a new one.
    QCOMPARE(makeUploader()->uuid(), QStringLiteral("edited-id\n"));
}

// Gives a QCoreApplication, enough for the event loop that the network and the timer need, without
// a display.
QTEST_GUILESS_MAIN(TestLogHttpUpload)
#include "tst_loghttpupload.moc"
