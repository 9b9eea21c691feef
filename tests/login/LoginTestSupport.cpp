/*
 * Gives the login tests a private environment and lets them look at what the program logged and
 * showed. Log capture works through a message handler that appends to one shared list and then
 * passes the message on; the query functions work on a copy of that list. The gateway helpers
 * either set the server globals directly or write the same kind of settings to an ini file.
 */
#include "LoginTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>

#include "FakeHttpServer.h"
#include "ProtectionKey.h"
#include "TestSupport.h"
#include "Toast.h"
#include "UrlConfig.h"

namespace {

// Qt may call the message handler from any thread, so g_log is touched only under this mutex.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << message;
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

namespace LoginTestSupport {

QString usePrivateDataFolder()
{
    // Static, so the folder lasts until the process exits and is then removed with its content.
    static QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    // No Secret Service in these runs: the key file of this folder serves.
    ProtectionKey::instance()->setKeychainEnabled(false);
    ProtectionKey::instance()->setKeyFilePath(dir.filePath(QStringLiteral("keys/user-a.key")));
    return dir.path();
}

void captureLog()
{
    // Call this once: a second call would store record as its own predecessor and make it call
    // itself without end.
    g_previous = qInstallMessageHandler(record);
}

QStringList capturedLog()
{
    QMutexLocker lock(&g_logMutex);
    return g_log;
}

QStringList linesHolding(const QStringList &secrets)
{
    const QStringList log = capturedLog();
    // An empty record means the capture was not in place: that proves nothing.
    if (log.isEmpty())
        return {QStringLiteral("<no log line was captured>")};
    QStringList hits;
    for (const QString &line : log) {
        for (const QString &s : secrets) {
            // A line holding two of the secrets is listed twice, so the result suits an emptiness
            // check rather than a count.
            if (line.contains(s))
                hits << line;
        }
    }
    return hits;
}

QString visibleToast()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *toast = qobject_cast<Toast *>(w);
        if (toast && toast->isVisible())
            return toast->findChild<QLabel *>(QStringLiteral("tlToast"))->text();
    }
    return QString();
}

void hideToasts()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (qobject_cast<Toast *>(w))
            w->hide();
    }
}

bool serveGateway(FakeHttpServer &server)
{
    const QString address = TestSupport::uniqueLoopbackAddress();
    // Listening comes first, so a failure leaves the global server settings untouched.
    if (!server.listen(address, 8081))
        return false;
    SERVER_URL = QStringLiteral("http://") + address;
    TEST_MODE = true;
    // Runs after both globals are set, since the other URLs are derived from them.
    deriveUrls();
    return true;
}

void writeKvConfig(const QString &path, const QString &address, const QString &reachabilityHost)
{
    // QSettings merges into an existing file, so removing it keeps keys of an earlier
    // configuration from surviving.
    QFile::remove(path);
    QSettings s(path, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    s.setValue(QStringLiteral("Domain/url"), QStringLiteral("http://") + address);
    s.setValue(QStringLiteral("Domain/test"), true);
    s.setValue(QStringLiteral("Mqtt/url"), address);
    s.setValue(QStringLiteral("Login/reachabilityHost"), reachabilityHost);
    s.sync();
}

} // namespace LoginTestSupport
