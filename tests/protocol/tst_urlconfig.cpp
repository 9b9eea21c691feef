// Reading KvConfig.ini and deriving the server URLs from it.
#include "ProtocolKeywords.h"
#include "UrlConfig.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Writes small KvConfig.ini files, has loadUrlConfig read them and compares the global URL and
// path variables it sets. Those globals outlive a test, so init() resets them before each data
// row. Loading also writes to the file, adding groups that are missing, and the tests read the
// file back to check this. The last test covers the keyword table and the way topics are put
// together.
class TstUrlConfig : public QObject
{
    Q_OBJECT
private slots:
    // The reset matters for the default rows: a group missing from the file is filled with the
    // current values, which would otherwise be those of the row before.
    void init() { resetUrlConfig(); }
    void derivation_data();
    void derivation();
    void testModeSwitchedBackOn();
    void keywords();
};

void TstUrlConfig::derivation_data()
{
    QTest::addColumn<QString>("ini");          // file contents; "-" = no file
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("mqtt");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("classroom");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("deviceCheck");
    QTest::addColumn<QString>("userInfo");

    // In test mode the gateway and web addresses get port 8081 and the classroom address port
    // 9000, all built from this one server address.
    const QString h = DEFAULT_SERVER_URL;
    QTest::newRow("missing file: defaults, test mode")
        << "-" << h << DEFAULT_MQTT_HOST << h + ":8081/gateway" << h + ":9000" << h + ":8081"
        << "/user/edu/check/deviceType/login" << "/user/edu/query/userById";
    QTest::newRow("file without the groups")
        << "[Log]\nenable=false\n" << h << DEFAULT_MQTT_HOST << h + ":8081/gateway" << h + ":9000"
        << h + ":8081" << "/user/edu/check/deviceType/login" << "/user/edu/query/userById";
    QTest::newRow("test mode on")
        << "[Domain]\nurl=http://edu.lan\ntest=true\n[Mqtt]\nurl=mq.lan\n" << "http://edu.lan" << "mq.lan"
        << "http://edu.lan:8081/gateway" << "http://edu.lan:9000" << "http://edu.lan:8081"
        << "/user/edu/check/deviceType/login" << "/user/edu/query/userById";
    // With test mode off the ports disappear, so classroom and web equal the server address, and
    // the device check and user info paths change as well.
    QTest::newRow("test mode off")
        << "[Domain]\nurl=http://edu.lan\ntest=false\n[Mqtt]\nurl=mq.lan\n" << "http://edu.lan" << "mq.lan"
        << "http://edu.lan/gateway" << "http://edu.lan" << "http://edu.lan"
        << "/user/edu/hero/check/deviceType/login" << "/user/edu/cloud/get/personal/info";
    QTest::newRow("https server")
        << "[Domain]\nurl=https://edu.lan\ntest=false\n[Mqtt]\nurl=mq.lan\n" << "https://edu.lan" << "mq.lan"
        << "https://edu.lan/gateway" << "https://edu.lan" << "https://edu.lan"
        << "/user/edu/hero/check/deviceType/login" << "/user/edu/cloud/get/personal/info";
    QTest::newRow("trailing slash dropped")
        << "[Domain]\nurl=https://edu.lan/\ntest=true\n" << "https://edu.lan" << DEFAULT_MQTT_HOST
        << "https://edu.lan:8081/gateway" << "https://edu.lan:9000" << "https://edu.lan:8081"
        << "/user/edu/check/deviceType/login" << "/user/edu/query/userById";
    // A missing test key counts as true, just like a missing file.
    QTest::newRow("group without test key keeps test mode")
        << "[Domain]\nurl=http://edu.lan\n" << "http://edu.lan" << DEFAULT_MQTT_HOST
        << "http://edu.lan:8081/gateway" << "http://edu.lan:9000" << "http://edu.lan:8081"
        << "/user/edu/check/deviceType/login" << "/user/edu/query/userById";
}

void TstUrlConfig::derivation()
{
    QFETCH(QString, ini);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KvConfig.ini"));
    // For "-" the file is not created, so loadUrlConfig gets a path where nothing exists yet.
    if (ini != QLatin1String("-")) {
        // f is closed at the end of this block, which flushes the text to disk before
        // loadUrlConfig reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
    }
    loadUrlConfig(path);

    QTEST(SERVER_URL, "server");
    QTEST(MQTT_HOST, "mqtt");
    QTEST(GATEWAY_URL, "gateway");
    QTEST(CLASSROOM_URL, "classroom");
    QTEST(WEB_URL, "web");
    QTEST(PATH_DEVICE_CHECK, "deviceCheck");
    QTEST(PATH_USER_INFO, "userInfo");
    QCOMPARE(RES_DIR_URL, GATEWAY_URL + QStringLiteral("/resDir"));

    // Afterwards the file holds both groups; missing ones got the current values.
    QSettings s(path, QSettings::IniFormat);
    QVERIFY(s.childGroups().contains(QStringLiteral("Domain")));
    QVERIFY(s.childGroups().contains(QStringLiteral("Mqtt")));
    QVERIFY(s.contains(QStringLiteral("Domain/url")));
    // Compared with the global rather than the row's text, so it holds both for a host read from
    // the file and for a default that was written back.
    QCOMPARE(s.value(QStringLiteral("Mqtt/url")).toString(), MQTT_HOST);
    // Only rows without a Domain group are checked for the written defaults; where the group
    // exists, its own url stands in the file.
    if (!ini.contains(QLatin1String("[Domain]"))) {
        QCOMPARE(s.value(QStringLiteral("Domain/url")).toString(), DEFAULT_SERVER_URL);
        QCOMPARE(s.value(QStringLiteral("Domain/test")).toBool(), true);
    }
    // The deployment's single-sign-on settings are there to be filled in, empty.
    QVERIFY(s.contains(QStringLiteral("SSO/url")));
    QVERIFY(s.value(QStringLiteral("SSO/appKey")).toString().isEmpty() || ini.contains(QLatin1String("[SSO]")));
}

void TstUrlConfig::testModeSwitchedBackOn()
{
    // A second login window reads the file again: switching test mode back on
    // brings the ports and the test paths back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KvConfig.ini"));
    {
        // The inner block ends the life of this QSettings object, and its destructor writes the
        // values out. Only then is the file complete for the load below.
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("Domain/url"), QStringLiteral("http://edu.lan"));
        s.setValue(QStringLiteral("Domain/test"), false);
        s.setValue(QStringLiteral("SSO/url"), QStringLiteral("http://sso.lan/"));
        s.setValue(QStringLiteral("SSO/appKey"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    }
    loadUrlConfig(path);
    QCOMPARE(CLASSROOM_URL, QStringLiteral("http://edu.lan"));
    // The address was stored with a trailing slash, and the result has a single one before
    // sso-oauth, so the slash is dropped here as it is for the server.
    QCOMPARE(SSO_LOGIN_URL, QStringLiteral("http://sso.lan/sso-oauth/client/login"));
    QCOMPARE(SSO_VALIDATE_URL, QStringLiteral("http://sso.lan/sso-oauth/client/validateTgt"));
    QCOMPARE(SSO_APP_KEY, QStringLiteral("0123456789abcdef0123456789abcdef"));
    {
        QSettings s(path, QSettings::IniFormat);
        // Only this key changes; the server address stays in the file from the first step.
        s.setValue(QStringLiteral("Domain/test"), true);
    }
    // There is no reset between the two loads, so the second one has to replace each derived
    // value, including those set with test mode off.
    loadUrlConfig(path);
    QCOMPARE(CLASSROOM_URL, QStringLiteral("http://edu.lan:9000"));
    QCOMPARE(GATEWAY_URL, QStringLiteral("http://edu.lan:8081/gateway"));
    QCOMPARE(PATH_USER_INFO, QStringLiteral("/user/edu/query/userById"));
}

void TstUrlConfig::keywords()
{
    // Names carry the role, texts are shared: an incoming "all" matches both.
    QCOMPARE(LOCK_ALL, ACTION_ALL);
    int starts = 0;
    // Each match adds 1, as the comparison yields a bool. The total of 8 changes when a keyword
    // with the text "start" is added or removed, even under another name.
    for (const ProtocolKeyword &k : PROTOCOL_KEYWORDS)
        starts += *k.value == QLatin1String("start");
    QCOMPARE(starts, 8);
    QCOMPARE(QByteArray(PROTOCOL_KEYWORDS[0].name), QByteArray("PLATFORM_WINDOWS"));
    // Entries 0 and 67 pin the order of the table: inserting or removing one between them moves
    // TYPE_BANK and fails here.
    QCOMPARE(QByteArray(PROTOCOL_KEYWORDS[67].name), QByteArray("TYPE_BANK"));
    // Topics are joined without adding a separator, so the slashes must be part of the constants
    // themselves.
    QCOMPARE(TOPIC_STATUS + SUBTOPIC_CLASSROOM + QStringLiteral("u1"), QStringLiteral("/edu/scr/status/classroom/u1"));
}

QTEST_GUILESS_MAIN(TstUrlConfig)
#include "tst_urlconfig.moc"
