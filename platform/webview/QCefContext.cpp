/*
 * Sets up the browser for the whole process: the constructor merges the configured switches into
 * the environment, then applies the user agent and the storage folders to the default profile. The
 * environment is written before the profile is first touched, so the flags are in place when the
 * engine starts. Views reach the configuration through the one pointer kept here.
 */
#include "QCefContext.h"

#include "ProcessFunctions.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QWebEngineProfile>

namespace {
QCefContext *g_context = nullptr;
const char chromiumFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
} // namespace

QCefContext::QCefContext(QApplication *app, int argc, char **argv, const QCefConfig *config)
    : QObject(app)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv); // QtWebEngine reads the application's arguments itself
    if (config)
        m_config = *config;
    if (g_context)
        qWarning() << "QCefContext: a second browser context replaces the first";
    g_context = this;

    // Flags already in the environment (a developer's or a test's) stay first.
    QStringList flags = QString::fromLocal8Bit(qgetenv(chromiumFlagsVariable)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only an exact repeat is skipped: with --renderer-process-limit=1 in the environment, a
    // configured value of 2 is still appended behind it.
    for (const QString &f : m_config.chromiumFlags()) {
        if (!flags.contains(f))
            flags << f;
    }
    qputenv(chromiumFlagsVariable, flags.join(QLatin1Char(' ')).toLocal8Bit());

    QWebEngineProfile *p = QWebEngineProfile::defaultProfile();
    if (!m_config.userAgent().isEmpty())
        p->setHttpUserAgent(m_config.userAgent());
    // An empty path leaves both of the profile's own locations alone.
    if (!m_config.cachePath().isEmpty()) {
        QDir().mkpath(m_config.cachePath());
        p->setCachePath(m_config.cachePath());
        p->setPersistentStoragePath(m_config.cachePath() + QStringLiteral("/Storage"));
    }
}

QCefContext::~QCefContext()
{
    // A later context may hold the pointer by now; destroying the earlier one must not clear it.
    if (g_context == this)
        g_context = nullptr;
}

QCefContext *QCefContext::instance()
{
    return g_context;
}

int QCefContext::endHelperProcesses(int graceMs)
{
    ProcessFunctions &processes = ProcessFunctions::instance();
    // The short name of a process is cut to 15 characters.
    const QList<qint64> helpers =
        processes.descendants(processes.currentPid(), QStringLiteral("QtWebEngineProc"));
    if (helpers.isEmpty())
        return 0;
    return processes.terminate(helpers, graceMs);
}

QWebEngineProfile *QCefContext::profile() const
{
    return QWebEngineProfile::defaultProfile();
}
