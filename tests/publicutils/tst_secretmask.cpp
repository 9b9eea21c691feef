// Secrets never reach a log line: the mask over log messages, and pages
// opened through the desktop's opener, whose own output (a failing xdg-open
// repeats the page address with the token) is read and masked instead of
// going to this program's output.
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include "SecretMask.h"
#include "UrlOpener.h"

namespace {

QMutex g_mutex;
QStringList g_lines;

void record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_mutex);
    g_lines << message;
}

QStringList lines()
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

const char kToken[] = "tok3n-5ecret-0123456789abcdef";

} // namespace

class TestSecretMask : public QObject
{
    Q_OBJECT

private slots:
    void masked_data();
    void masked();
    void everyLogLineIsMasked();
    void failingOpenerLogsNoToken();
};

void TestSecretMask::masked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("page address") << "open http://h/educloud/#/group/task?key=abc.DEF-123_x"
                                  << "open http://h/educloud/#/group/task?key=***";
    QTest::newRow("key among others") << "?a=1&key=zz9&b=2" << "?a=1&key=***&b=2";
    QTest::newRow("token and access_token") << "token=t1 access_token=t2;" << "token=*** access_token=***;";
    QTest::newRow("form body password") << "url: http://h/login body: mobile=138&password=pw%26x&t=1"
                                        << "url: http://h/login body: mobile=138&password=***&t=1";
    QTest::newRow("JSON") << R"({"access_token":"eyJhbGc","code":200,"token" : "t3"})"
                          << R"({"access_token":"***","code":200,"token" : "***"})";
    QTest::newRow("header") << "access_token: abcdef device_type: client"
                            << "access_token: *** device_type: client";
    QTest::newRow("quoted by qDebug") << R"("http://h/p?key=abc")" << R"("http://h/p?key=***")";
    QTest::newRow("names inside other words stay") << "monkey=1 primary_key=2 tokens: 3"
                                                   << "monkey=1 primary_key=2 tokens: 3";
    QTest::newRow("nothing to mask") << "开始上课 1004" << "开始上课 1004";
}

void TestSecretMask::masked()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(SecretMask::masked(text), expected);
}

// The filter sits in front of whatever handler was there and stays there
// when installed twice.
void TestSecretMask::everyLogLineIsMasked()
{
    const QtMessageHandler before = qInstallMessageHandler(record);
    SecretMask::installMessageFilter();
    SecretMask::installMessageFilter();
    qInfo() << "loading" << QUrl(QStringLiteral("http://h/x?key=%1").arg(QLatin1String(kToken)));
    qWarning().noquote() << "reply" << QStringLiteral(R"({"access_token":"%1"})").arg(QLatin1String(kToken));
    qInstallMessageHandler(before);
    const QStringList seen = lines();
    QCOMPARE(seen.size(), 2);
    for (const QString &line : seen) {
        QVERIFY2(!line.contains(QLatin1String(kToken)), qPrintable(line));
        QVERIFY2(line.contains(SecretMask::mark()), qPrintable(line));
    }
}

// The real xdg-open, with no way to open a page: it fails and prints the
// address. Neither its output nor the log line carries the token.
void TestSecretMask::failingOpenerLogsNoToken()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        QSKIP("xdg-open is missing (xdg-utils)");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home.filePath(QStringLiteral("none"))));
    qputenv("BROWSER", QFile::encodeName(home.filePath(QStringLiteral("no-browser"))));
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    qunsetenv("KDE_FULL_SESSION");
    qunsetenv("GNOME_DESKTOP_SESSION_ID");

    {
        QMutexLocker lock(&g_mutex);
        g_lines.clear();
    }
    const QtMessageHandler before = qInstallMessageHandler(record);
    SecretMask::installMessageFilter();
    UrlOpener::install();

    // This process's standard error goes to a file meanwhile: a child that
    // inherited it would write there.
    const QString errPath = home.filePath(QStringLiteral("stderr.txt"));
    fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(QFile::encodeName(errPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(saved >= 0 && file >= 0);
    ::dup2(file, 2);
    ::close(file);

    QSignalSpy done(UrlOpener::instance(), &UrlOpener::finished);
    const QUrl page(QStringLiteral("http://127.0.0.1:9/educloud/#/group/task?key=%1").arg(QLatin1String(kToken)));
    QDesktopServices::openUrl(page);
    const bool ended = done.wait(60000) || !done.isEmpty();

    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    qInstallMessageHandler(before);

    QVERIFY2(ended, "xdg-open did not end");
    QVERIFY(done.first().at(1).toInt() != 0);
    QFile err(errPath);
    QVERIFY(err.open(QIODevice::ReadOnly));
    const QByteArray written = err.readAll();
    QVERIFY2(!written.contains(kToken), written.constData());

    const QStringList seen = lines();
    const QString all = seen.join(QLatin1Char('\n'));
    QVERIFY2(!all.contains(QLatin1String(kToken)), qPrintable(all));
    // One line says what failed, with the opener's own words.
    QStringList failures;
    for (const QString &line : seen)
        if (line.contains(QLatin1String("failed")) && line.contains(QLatin1String("xdg-open")))
            failures << line;
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(QLatin1String("key=***")), qPrintable(failures.first()));
    QVERIFY2(failures.first().contains(QLatin1String("no method available")), qPrintable(failures.first()));
}

QTEST_MAIN(TestSecretMask)
#include "tst_secretmask.moc"
