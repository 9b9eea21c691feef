// The device id of the single-sign-on service and the URLs sent to it: values
// arrive whole when a server decodes the query as a form.
#include "FakeHttpServer.h"
#include "SsoTicket.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Checks SsoTicket's functions without any network traffic. The device id tests write a settings
// file, ask for the id and then read the file back, since a generated id has to survive the next
// start. The URL tests build an address and compare it whole, or take its query apart with the
// request parser of FakeHttpServer, used here without a running server.
class tst_SsoTicket : public QObject
{
    Q_OBJECT
private slots:
    void deviceId_data();
    void deviceId();
    void validationUrl_data();
    void validationUrl();
    void loginPageUrl();
};

void tst_SsoTicket::deviceId_data()
{
    QTest::addColumn<QString>("ini");      // the file before
    QTest::addColumn<QString>("expected"); // empty: a new UUID
    QTest::addColumn<QString>("stored");   // [KOREX] deviceId after; empty: the new one
    QTest::newRow("no file") << "" << "" << "";
    QTest::newRow("group missing") << "[Domain]\nurl=http://x\n" << "" << "";
    QTest::newRow("value missing") << "[KOREX]\nother=1\n" << "" << "";
    QTest::newRow("empty value") << "[KOREX]\ndeviceId=\n" << "" << "";
    QTest::newRow("stored id") << "[KOREX]\ndeviceId=0f8fad5b-d9cb-469f-a165-70867728950e\n"
                               << "0f8fad5b-d9cb-469f-a165-70867728950e" << "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The id is returned without its braces, while the file keeps the value as it was.
    QTest::newRow("braces: used without, not rewritten")
        << "[KOREX]\ndeviceId={0f8fad5b-d9cb-469f-a165-70867728950e}\n"
        << "0f8fad5b-d9cb-469f-a165-70867728950e" << "{0f8fad5b-d9cb-469f-a165-70867728950e}";
}

void tst_SsoTicket::deviceId()
{
    QFETCH(QString, ini);
    QFETCH(QString, expected);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    const QString file = dir.filePath("KvConfig.ini");
    // An empty ini column leaves the file out entirely. Otherwise f goes out of scope at the end
    // of this block, which closes the file and writes it out before deviceId() reads it.
    if (!ini.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
    }
    const QString id = SsoTicket::deviceId(file);
    if (expected.isEmpty()) {
        // A new id is random, so only its form can be checked: lower-case hex in groups of 8, 4,
        // 4, 4 and 12, without braces.
        QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(id).hasMatch(),
                 qPrintable(id));
        // The file must now hold the very id that was returned.
        stored = id;
    } else {
        QCOMPARE(id, expected);
    }
    QSettings s(file, QSettings::IniFormat);
    QCOMPARE(s.value("KOREX/deviceId").toString(), stored);
    // The next start reads the same id.
    QCOMPARE(SsoTicket::deviceId(file), id);
}

void tst_SsoTicket::validationUrl_data()
{
    QTest::addColumn<QString>("tgt");
    QTest::newRow("plain") << "TGT-12345-abc";
    // Unescaped, the & would end the value and add a parameter x, the # would begin a fragment,
    // and the + would be read as a blank.
    QTest::newRow("ampersand, hash, plus") << "TGT-1&x=2#frag+plus";
    // The value holds a literal %20. Its percent sign has to be escaped itself, or the service
    // would read a blank there.
    QTest::newRow("percent and blank") << "a%20b c";
    QTest::newRow("beyond ASCII") << QString::fromUtf8("票-ü");
}

void tst_SsoTicket::validationUrl()
{
    QFETCH(QString, tgt);
    const QUrl url = SsoTicket::validationUrl("http://127.0.0.9:8080/sso-oauth/client/validateTgt",
                                              "0123456789abcdef0123456789abcdef", tgt, "0f8fad5b-d9cb-469f-a165-70867728950e");
    QCOMPARE(url.toString(QUrl::RemoveQuery), QString("http://127.0.0.9:8080/sso-oauth/client/validateTgt"));
    // Read as the service would read the request.
    FakeHttpServer::Request request;
    // Takes the query in its encoded form, as it would go over the wire, so that the parser does
    // the only decoding.
    request.query = url.query(QUrl::FullyEncoded);
    QStringList names;
    for (const auto &item : request.queryItems().queryItems())
        names << item.first;
    // Comparing the full list of names catches a value that has split into further parameters.
    QCOMPARE(names, QStringList({ "appkey", "tgt", "client", "deviceId" }));
    QCOMPARE(request.queryValue("appkey"), QString("0123456789abcdef0123456789abcdef"));
    QCOMPARE(request.queryValue("tgt"), tgt);
    QCOMPARE(request.queryValue("client"), QString("pc"));
    QCOMPARE(request.queryValue("deviceId"), QString("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // A raw # would turn the rest of the query into a fragment, which is never sent to a server.
    QVERIFY(!url.toEncoded().contains('#'));
}

void tst_SsoTicket::loginPageUrl()
{
    const QUrl url = SsoTicket::loginPageUrl("http://127.0.0.9:8080/sso-oauth/client/login", "0f8fad5b-d9cb-469f-a165-70867728950e");
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             QString("http://127.0.0.9:8080/sso-oauth/client/login?deviceId=0f8fad5b-d9cb-469f-a165-70867728950e&themeType=2"));
}

QTEST_MAIN(tst_SsoTicket)
#include "tst_ssoticket.moc"
