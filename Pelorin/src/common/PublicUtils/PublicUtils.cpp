/*
 * Gathers static helpers for ids, addresses, the environment, the login file, a network probe,
 * file choosing and the floating tip and mask. What outlives a call sits in statics: the cached
 * address, the login path override, the tip handler, the mask and the open dialog. These statics
 * have no lock; only the network probe starts a thread, and it shares a locked record with it
 * instead. Reading and writing the login file both resolve its path through loginIniPath, so an
 * override has to be set before either is used.
 */
#include "PublicUtils.h"

#include "NetworkFunctions.h"
#include "ProcessFunctions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <limits>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {
// What draws the floating tip: installed by the widget layer above.
PublicUtils::FloatTipsHandler &floatTipsHandler()
{
    // Built on first use, so a handler can be installed even during static initialisation of
    // another source file. It is empty until then, which showFloatTips tests for.
    static PublicUtils::FloatTipsHandler handler;
    return handler;
}
} // namespace

// Becomes null by itself when a parent deletes the mask along with its other children, so showMask
// never reuses a dead widget.
QPointer<QWidget> PublicUtils::maskWidget;
QFileDialog *PublicUtils::fileDialog = nullptr;
QByteArray PublicUtils::localIpCache;

namespace {
QString g_loginIniOverride;
const char kLoginIni[] = "login.ini";
} // namespace

QString PublicUtils::currentMsecs()
{
    return tr("%1").arg(QDateTime::currentDateTime().toMSecsSinceEpoch());
}

int PublicUtils::randomId()
{
    const QTime now = QTime::currentTime();
    // The seed runs from 0 to 59999 and leaves out hour and minute: 12:00:05.250 and 12:01:05.250
    // both give 5250 and so the same id.
    QRandomGenerator gen(quint32(now.second() * 1000 + now.msec()));
    const quint32 first = gen.generate() % 9;
    const quint32 second = gen.generate() % 100000;
    // The lowest result is 0 + 0 + 100000 and the highest 800000 + 99999 + 100000 = 999999, so the
    // id has six digits. Drawing into two named values first fixes which draw is which.
    return int(first * 100000 + second + 100000);
}

QString PublicUtils::defaultAvatar(const QString &name)
{
    // 31-fold string hash with 32-bit wrap-around, done unsigned to stay defined
    quint32 h = 0;
    // For "ab" this gives 97 * 31 + 98 = 3105, and 3105 % 6 picks picture 3. An empty name keeps 0
    // and takes picture 0. Changing the hash would give existing names other pictures.
    for (const QChar c : name)
        h = h * 31u + c.unicode();
    const qint32 hash = qint32(h);
    // abs() of the smallest value stays negative: that case takes the last picture
    const int index = hash == std::numeric_limits<qint32>::min() ? 5 : qAbs(hash) % 6;
    return QStringLiteral(":/res/icon/stu_default_%1.png").arg(index);
}

qint64 PublicUtils::filesSize(const QStringList &files)
{
    qint64 total = 0;
    for (const QString &f : files)
        total += QFileInfo(f).size();
    return total;
}

QString PublicUtils::localIp()
{
    // An empty result does not count as cached, so the adapters are asked again on the next call.
    // A found address stays until localIpCache is cleared, even if the network changes.
    if (!localIpCache.isEmpty())
        return QString::fromLatin1(localIpCache);
    const NetworkAdapter adapter = NetworkFunctions::instance().firstConnectedPhysical();
    localIpCache = adapter.ipv4().toLatin1();
    return QString::fromLatin1(localIpCache);
}

QString PublicUtils::localIpSuffix()
{
    // Splitting an empty address still yields one empty part, so last() is valid and the suffix is
    // empty.
    return localIp().split(QLatin1Char('.')).last();
}

QString PublicUtils::macAddress()
{
    // A physical adapter's address is the stable one; without any (containers,
    // hosts with only virtual links) the first link that is up still gives
    // this computer an address of its own, so two teachers never share an
    // empty client id. A link without an address (tun) or with a zero one
    // identifies nothing.
    const QList<NetworkAdapter> all = NetworkFunctions::instance().adapters();
    const auto usable = [](const NetworkAdapter &a) {
        static const QString zero = QStringLiteral("00:00:00:00:00:00");
        return a.linkUp && !a.loopback && !a.mac.isEmpty() && a.mac != zero;
    };
    // Two passes are needed so that a physical adapter listed late still wins over a virtual one
    // listed early. Within a pass the order of the list decides.
    for (const NetworkAdapter &a : all) {
        if (usable(a) && a.physical)
            return a.mac;
    }
    for (const NetworkAdapter &a : all) {
        if (usable(a))
            return a.mac;
    }
    return QString();
}

QString PublicUtils::userName()
{
    // The order is the priority. Each pattern must match the whole entry but does not include the
    // "=", so "USER.*" also accepts longer names such as USERNAME.
    static const char *const patterns[] = {"USERNAME.*", "USER.*", "USERDOMAIN.*", "HOSTNAME.*",
                                           "DOMAINNAME.*"};
    const QStringList env = QProcess::systemEnvironment();
    for (const char *p : patterns) {
        const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(p)));
        for (const QString &entry : env) {
            if (!re.match(entry).hasMatch())
                continue;
            const QStringList parts = entry.split(QLatin1Char('='));
            // A value that itself contains "=" makes more than two parts: "USER=a=b" gives three,
            // and the search moves on to the next pattern.
            if (parts.size() == 2)
                return parts.at(1);
            break; // only the first matching entry of a pattern counts
        }
    }
    return QString();
}

QString PublicUtils::imageCacheDir(const QString &sub)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/imageCache");
    if (!sub.isEmpty())
        dir += QLatin1Char('/') + sub;
    QDir().mkpath(dir);
    return dir;
}

QString PublicUtils::toBase64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString PublicUtils::fromBase64(const QString &text)
{
    // Base64 text is plain ASCII, so Latin-1 loses nothing here; the decoded bytes are UTF-8,
    // matching toBase64.
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

QString PublicUtils::loginIniPath()
{
    if (!g_loginIniOverride.isEmpty())
        return g_loginIniOverride;

    const QString programDir = QCoreApplication::applicationDirPath();
    // With the program in /opt/app/bin this is /opt/app. An existing file must itself be writable;
    // a missing one needs write and search permission on the folder, so that it can be created
    // there.
    const QString besideDir = QDir::cleanPath(programDir + QStringLiteral("/.."));
    const QString beside = besideDir + QLatin1Char('/') + QLatin1String(kLoginIni);
    // access() tells what this user may do, including read-only mounts
    const bool fileOk = QFileInfo::exists(beside)
        ? ::access(QFile::encodeName(beside).constData(), W_OK) == 0
        : ::access(QFile::encodeName(besideDir).constData(), W_OK | X_OK) == 0;
    if (!programDir.isEmpty() && fileOk)
        return beside;

    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(config);
    return config + QLatin1Char('/') + QLatin1String(kLoginIni);
}

void PublicUtils::setLoginIniPath(const QString &path)
{
    g_loginIniOverride = path;
}

QStringList PublicUtils::readLoginInfo()
{
    QFile file(loginIniPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringList();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QString last;
    // Only the last line survives the loop. An empty file leaves an empty string, which splits
    // into one empty field, so check the size of the list before reading the flag.
    while (!in.atEnd())
        last = in.readLine();
    return last.split(QLatin1Char(' '));
}

void PublicUtils::writeLoginInfo(const QString &account, const QString &flag)
{
    QFile file(loginIniPath());
    // Truncate empties the file on opening, before the new line is written. When opening fails,
    // the caller is not told.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // one line, no line end, no byte-order mark; UTF-8 on both sides
    file.write((account + QLatin1Char(' ') + flag).toUtf8());
}

int PublicUtils::killOtherProcess()
{
    ProcessFunctions &processes = ProcessFunctions::instance();
    qInfo() << "processName ----" << QFileInfo(processes.currentExecutable()).fileName()
            << QCoreApplication::applicationPid();
    processes.terminateOtherInstances();
    return 1;
}

bool PublicUtils::isHostReachable(const QString &host, quint16 port, int timeoutMs)
{
    // Shared with the worker. The lock makes "done" and the quit request one
    // step, so the caller never leaves (and destroys the loop) while the worker
    // is still posting to it, and a quit posted before exec() is kept.
    struct Probe
    {
        std::mutex lock;
        bool done = false;
        bool reachable = false;
        QEventLoop *loop = nullptr;
    };
    // Owned jointly by this function and the worker's lambda, because the worker may still be
    // leaving its lock when the caller returns.
    auto probe = std::make_shared<Probe>();
    QEventLoop loop;
    probe->loop = &loop;

    QThread *worker = QThread::create([probe, host, port, timeoutMs] {
        // Created inside the thread that uses it, as Qt sockets require. The blocking wait then
        // holds up only the worker.
        QTcpSocket socket;
        socket.abort();
        socket.connectToHost(host, port, QIODevice::ReadOnly, QAbstractSocket::AnyIPProtocol);
        const bool connected = socket.waitForConnected(timeoutMs);
        socket.abort();
        std::lock_guard<std::mutex> guard(probe->lock);
        probe->reachable = connected;
        probe->done = true;
        if (probe->loop)
            QMetaObject::invokeMethod(probe->loop, "quit", Qt::QueuedConnection);
    });
    // The thread object belongs to the caller's thread, so it is deleted by that thread's event
    // loop, possibly after this function has returned.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();

    for (;;) {
        {
            // The inner block releases the lock before exec(). Holding it there would keep the
            // worker from setting done and posting quit, and the loop would never end.
            std::lock_guard<std::mutex> guard(probe->lock);
            if (probe->done) {
                probe->loop = nullptr;
                return probe->reachable;
            }
        }
        // also returns when the application is told to exit; then wait on
        loop.exec();
    }
}

QStringList PublicUtils::selectFiles(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter, QString *selectedFilter,
                                     QFileDialog::Options options)
{
    QFileDialog *dialog = new QFileDialog(parent);
    fileDialog = dialog;
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setOptions(options);
    dialog->setWindowTitle(caption);
    dialog->setNameFilter(filter);
    dialog->setSupportedSchemes(QStringList(QStringLiteral("file")));
    dialog->setDirectory(dir);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog->selectNameFilter(*selectedFilter);

    QList<QUrl> urls;
    if (dialog->exec() == QDialog::Accepted) {
        // Works in both directions: it preselects a filter above and receives the chosen one here.
        // After a cancel it keeps its old value.
        if (selectedFilter)
            *selectedFilter = dialog->selectedNameFilter();
        urls = dialog->selectedUrls();
    }
    // Deletion waits for the event loop, and the shared pointer is cleared at once so that others
    // stop reaching for a closed dialog.
    dialog->deleteLater();
    fileDialog = nullptr;

    QStringList out;
    for (const QUrl &url : qAsConst(urls))
        out << ((url.isLocalFile() || url.isEmpty()) ? url.toLocalFile() : url.toString());
    return out;
}

void PublicUtils::showFloatTips(const QString &text, int msecs, QWidget *parent)
{
    const FloatTipsHandler &handler = floatTipsHandler();
    if (!handler) {
        qWarning() << "floating tip not installed, not shown:" << text;
        return;
    }
    handler(text, msecs, parent);
}

void PublicUtils::setFloatTipsHandler(FloatTipsHandler handler)
{
    floatTipsHandler() = std::move(handler);
}

void PublicUtils::showMask(const QRect &rect, QWidget *parent)
{
    // Changing the parent hides a widget, so the show() at the end is needed for a reused mask as
    // much as for a new one.
    if (maskWidget) {
        maskWidget->setParent(parent);
    } else {
        maskWidget = new QWidget(parent);
        maskWidget->setStyleSheet(QStringLiteral("background-color:#B2000000;border-radius:10px;"));
    }
    // Without a parent rect is ignored and the mask keeps the geometry it has.
    if (parent)
        maskWidget->setGeometry(rect);
    maskWidget->show();
}

void PublicUtils::hideMask()
{
    // Deletes at once rather than through deleteLater, so this must not be called from the mask's
    // own event handling.
    if (maskWidget)
        delete maskWidget.data();
    maskWidget = nullptr;
}
