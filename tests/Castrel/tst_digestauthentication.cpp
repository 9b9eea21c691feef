// MD5 text form and the RTSP digest response.
#include "DigestAuthentication.h"
#include "Md5.h"

#include <QCryptographicHash>
#include <QSet>
#include <QtTest>

using namespace xop;

// Checks the MD5 text form and the digest response against published digests and against values
// worked out with Qt's own QCryptographicHash. Qt Test runs the private slots as tests, calling
// rfc1321Vectors and response once for each row that the slot of the same name ending in _data
// supplies. Each test builds the objects it needs, so nothing carries over from one to the next.
class TestDigestAuthentication : public QObject
{
    Q_OBJECT

private slots:
    void rfc1321Vectors_data();
    void rfc1321Vectors();
    void failedServiceGivesZeros();
    void response_data();
    void response();
    void nonce();
};

void TestDigestAuthentication::rfc1321Vectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b";
    QTest::newRow("alphanumeric")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << "d174ab98d277d9f5a5611c2c9f419d9f";
    QTest::newRow("digits")
        << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
        << "57edf4a22be3c955ac49da2e2107b67a";
    // The explicit length 3 keeps the zero and the "b"; without it the array would end at the zero
    // and hold only "a".
    QTest::newRow("embedded zero byte") << QByteArray("a\0b", 3)
                                        << QString(QCryptographicHash::hash(QByteArray("a\0b", 3),
                                                                            QCryptographicHash::Md5).toHex());
}

void TestDigestAuthentication::rfc1321Vectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, digest);
    CngMd5 md5;
    QCOMPARE(QString::fromStdString(md5.GetMd5HashString(input.toStdString())), digest);
}

void TestDigestAuthentication::failedServiceGivesZeros()
{
    Md5 none;   // computes nothing
    // A hash that computes nothing still gives text of full digest length, so neither an empty
    // string nor a short one marks the failure.
    QCOMPARE(QString::fromStdString(none.GetMd5HashString("abc")), QString(32, '0'));
}

void TestDigestAuthentication::response_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("realm");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("nonce");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("url");
    QTest::newRow("describe") << "admin" << "Castrel" << "secret" << "dc4748831fc2fb0bbb76e766a650e553"
                              << "DESCRIBE" << "rtsp://127.0.0.1:554/live";
    // With an empty password the text behind HA1 is "u:r:", whose last colon must stay.
    QTest::newRow("setup") << "u" << "r" << "" << "0" << "SETUP" << "rtsp://h/live/track0";
    // The colon inside the password goes in unescaped, and the user name is hashed as its six
    // UTF-8 bytes.
    QTest::newRow("utf-8 user") << "教师" << "realm" << "p:w" << "abc" << "PLAY" << "rtsp://[::1]/live";
}

void TestDigestAuthentication::response()
{
    QFETCH(QString, user);
    QFETCH(QString, realm);
    QFETCH(QString, password);
    QFETCH(QString, nonce);
    QFETCH(QString, method);
    QFETCH(QString, url);
    // Computed independently: HA1 = md5(user:realm:password), HA2 = md5(method:url),
    // response = md5(HA1:nonce:HA2), each in lower-case hexadecimal.
    auto md5 = [](const QString &s) {
        return QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex();
    };
    QByteArray ha1 = md5(user + ":" + realm + ":" + password);
    QByteArray ha2 = md5(method + ":" + url);
    // The inner digests enter as hexadecimal text, not as 16 raw bytes: for the "setup" row this
    // hashes 32 + 1 + 1 + 1 + 32 = 67 characters.
    QByteArray expected = md5(QString(ha1) + ":" + nonce + ":" + QString(ha2));

    // The realm comes first here but second in HA1; all three are strings, so a swap would still
    // compile.
    DigestAuthentication auth(realm.toStdString(), user.toStdString(), password.toStdString());
    std::string got = auth.GetResponse(nonce.toStdString(), method.toStdString(), url.toStdString());
    QCOMPARE(QByteArray::fromStdString(got), expected);
    QCOMPARE(QString::fromStdString(auth.GetRealm()), realm);
    QCOMPARE(QString::fromStdString(auth.GetUsername()), user);
}

void TestDigestAuthentication::nonce()
{
    DigestAuthentication auth("r", "u", "p");
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        QString n = QString::fromStdString(auth.GetNonce());
        QCOMPARE(n.size(), 32);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(n).hasMatch());
        seen.insert(n);
    }
    // Repeats among the 20 values are tolerated; only a nonce that never changes fails.
    QVERIFY(seen.size() > 1);
}

QTEST_APPLESS_MAIN(TestDigestAuthentication)
#include "tst_digestauthentication.moc"
