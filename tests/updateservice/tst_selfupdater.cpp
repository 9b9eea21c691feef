#include "FakeHttpServer.h"
#include "KvSelfUpdaterCtrl.h"
#include "KvUtility.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {
// The service's entry in the server's catalogue, as an installation ships it.
const QString kAppId = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e");

QByteArray offerBody(const QString &version, const QString &size = QStringLiteral("123"))
{
    return QStringLiteral(R"({"code":200,"data":{"has_update":true,"update_info":{)"
                          R"("app_url":"http:\\\\\\\\host\\\\pkg\\\\KvUpdateService.run","app_version":"%1",)"
                          R"("app_update_desc":"notes","md5":"0123456789abcdef0123456789abcdef","app_size":%2}}})")
        .arg(version, size)
        .toUtf8();
}
} // namespace

// The service's check for a newer version of itself against a loopback
// application manager, with Config.ini in a folder of the test's own.
class TestSelfUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void period_data();
    void period();
    void noApplicationIdNoCheck_data();
    void noApplicationIdNoCheck();
    void noOffer_data();
    void noOffer();
    void offer_data();
    void offer();
    void versionOrder_data();
    void versionOrder();

private:
    QString configPath() const { return m_dir.filePath("Config.ini"); }
    QTemporaryDir m_dir;
    FakeHttpServer m_server;
};

void TestSelfUpdater::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.listen(TestSupport::uniqueLoopbackAddress()));
}

void TestSelfUpdater::init()
{
    QFile::remove(configPath());
    QSettings config(configPath(), QSettings::IniFormat);
    config.setValue("Default/host", m_server.url());
    config.setValue("Default/appid", kAppId);
    m_server.clearRoutes();
    m_server.clearLog();
}

void TestSelfUpdater::period_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("written");
    QTest::newRow("missing") << QVariant() << 60 << 60;
    QTest::newRow("0") << QVariant(0) << 60 << 60;
    QTest::newRow("5") << QVariant(5) << 5 << 5;
    QTest::newRow("-3") << QVariant(-3) << 60 << 60;
    QTest::newRow("10^9, capped") << QVariant(1000000000) << KvSelfUpdaterCtrl::MaxMinutes << 1000000000;
}

void TestSelfUpdater::period()
{
    QFETCH(QVariant, setting);
    QFETCH(int, minutes);
    QFETCH(int, written);
    {
        QSettings config(configPath(), QSettings::IniFormat);
        if (setting.isValid())
            config.setValue("Default/checkUpdateTime", setting);
    }
    KvSelfUpdaterCtrl ctrl(configPath());
    ctrl.start();
    QCOMPARE(ctrl.periodMs(), minutes * 60000);
    QSettings config(configPath(), QSettings::IniFormat);
    QCOMPARE(config.value("Default/checkUpdateTime").toInt(), written);
    // The application id the installation shipped, as it stands.
    const QString id = config.value("Default/appid").toString();
    QCOMPARE(id, kAppId);
    QVERIFY(m_server.waitForRequests(1));
    const FakeHttpServer::Request r = m_server.requests().first();
    QCOMPARE(r.path, QStringLiteral("/classroom/v1/appmanager/getupdate"));
    QCOMPARE(r.queryValue("appid"), id);
    QCOMPARE(r.header("device_type"), QByteArray("client"));
}

// No id is made up: one no server knows would only ask in vain.
void TestSelfUpdater::noApplicationIdNoCheck_data()
{
    QTest::addColumn<QVariant>("appid");
    QTest::newRow("missing") << QVariant();
    QTest::newRow("not a UUID") << QVariant("catalogue-entry");
    QTest::newRow("with braces") << QVariant("{" + kAppId + "}");
}

void TestSelfUpdater::noApplicationIdNoCheck()
{
    QFETCH(QVariant, appid);
    {
        QSettings config(configPath(), QSettings::IniFormat);
        if (appid.isValid())
            config.setValue("Default/appid", appid);
        else
            config.remove("Default/appid");
    }
    KvSelfUpdaterCtrl ctrl(configPath());
    ctrl.start();
    ctrl.checkUpdate();
    QVERIFY(ctrl.applicationId().isEmpty());
    QCOMPARE(ctrl.periodMs(), 0);
    QSettings config(configPath(), QSettings::IniFormat);
    QCOMPARE(config.value("Default/appid"), appid);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestSelfUpdater::noOffer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("own version") << offerBody("1.0.2") << 200;
    QTest::newRow("two parts") << offerBody("1.0") << 200;
    QTest::newRow("has_update false") << QByteArray(R"({"code":200,"data":{"has_update":false}})") << 200;
    QTest::newRow("code 500") << QByteArray(R"({"code":500})") << 200;
    QTest::newRow("HTTP 500") << offerBody("1.0.3") << 500;
}

void TestSelfUpdater::noOffer()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    m_server.route("GET", "/classroom/v1/appmanager/getupdate", FakeHttpServer::Reply::json(body, status));
    KvSelfUpdaterCtrl ctrl(configPath());
    QSignalSpy offers(&ctrl, &KvSelfUpdaterCtrl::sigNeedUpdate);
    // The manager announces a reply after the reply's own handlers ran.
    QSignalSpy answered(sharedNetworkManager(), &QNetworkAccessManager::finished);
    ctrl.start();
    QVERIFY(answered.wait(10000));
    QCOMPARE(offers.size(), 0);
}

void TestSelfUpdater::offer_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<qint64>("totalSize");
    QTest::newRow("size as a number") << "123" << qint64(123);
    QTest::newRow("size as a string") << "\"5000000000\"" << qint64(5000000000);
}

void TestSelfUpdater::offer()
{
    QFETCH(QString, size);
    QFETCH(qint64, totalSize);
    m_server.route("GET", "/classroom/v1/appmanager/getupdate", FakeHttpServer::Reply::json(offerBody("1.0.3", size)));
    KvSelfUpdaterCtrl ctrl(configPath());
    QSignalSpy offers(&ctrl, &KvSelfUpdaterCtrl::sigNeedUpdate);
    ctrl.start();
    QVERIFY(offers.wait(10000));
    const QJsonObject msg = offers.first().first().toJsonObject();
    QCOMPARE(msg.keys().size(), 9);
    QVERIFY(msg.contains("KvUpdaterTitle"));
    QCOMPARE(msg.value("installType").toInt(), 1);
    QCOMPARE(msg.value("appName").toString(), QStringLiteral("tst_selfupdater"));
    QCOMPARE(msg.value("url").toString(), QStringLiteral("http:\\\\host\\pkg\\KvUpdateService.run"));
    QCOMPARE(msg.value("version").toString(), QStringLiteral("1.0.3"));
    QCOMPARE(msg.value("context").toString(), QStringLiteral("notes"));
    QCOMPARE(msg.value("md5").toString(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    QCOMPARE(qint64(msg.value("totalSize").toDouble()), totalSize);
    QCOMPARE(msg.value("contextSaveDir").toString(), QString());
}

void TestSelfUpdater::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.0.9, 1.0.10") << "1.0.9" << "1.0.10" << true;
    QTest::newRow("1.0.2, 1.0.2") << "1.0.2" << "1.0.2" << false;
    QTest::newRow("1.0, 2.0.0") << "1.0" << "2.0.0" << false;
    QTest::newRow("1.0.2, 1.0.2.5") << "1.0.2" << "1.0.2.5" << false;
    QTest::newRow("1.0.10, 1.0.9") << "1.0.10" << "1.0.9" << false;
}

// b newer than a: the version rule the other way round.
void TestSelfUpdater::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, newer);
    QCOMPARE(KvUtility::isNewerVersion(a, b), newer);
}

QTEST_GUILESS_MAIN(TestSelfUpdater)
#include "tst_selfupdater.moc"
