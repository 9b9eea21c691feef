/*
 * Prepares language, settings file and display scale at start-up. initApp must run before the
 * application object is created, because Qt reads the scale factor at that point; checkDpi runs
 * afterwards and compares the real screen with the stored values. When they differ it stores the
 * new ones and returns true, asking for another pass in which initApp applies them. Both go
 * through settingsPath to find the file.
 */
#include "CHelper.h"

#include "COption.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QLibraryInfo>
#include <QTranslator>

#include <cmath>

namespace {

const QString kSystem = QStringLiteral("system");
const QString kDpiScale = QStringLiteral("dpiScale");
const QString kRWidth = QStringLiteral("rwidth");
const QString kRHeight = QStringLiteral("rheight");

// checkDpi answers in a row that asked for another pass
int g_passesAsked = 0;

int roundHalfUp(double v)
{
    // A fractional ratio seldom gives whole pixels: 1097 * 1.75 = 1919.75 becomes 1920, where a
    // plain cast would give 1919.
    return int(std::floor(v + 0.5));
}

} // namespace

QString CHelper::appDir(const QString &dir)
{
    // applicationDirPath needs an application object; before there is one, the caller's folder is
    // used.
    const QString own = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!own.isEmpty() || dir.isEmpty())
        return own;
    return dir;
}

QString CHelper::settingsPath(const QString &exePath)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QString folder;
    if (!exePath.isEmpty()) {
        // both separators: a Windows-style path may come from a shortcut or script
        const int cut = qMax(exePath.lastIndexOf(QLatin1Char('\\')), exePath.lastIndexOf(QLatin1Char('/')));
        folder = cut < 0 ? exePath : exePath.left(cut);
        QString name = exePath.mid(cut + 1);
        // The program name becomes a folder below the data location unless the path already
        // contains it. Without this test the name could appear twice once Qt adds the application
        // name itself.
        name.remove(QStringLiteral(".exe"));
        if (!name.isEmpty() && !base.contains(name))
            base += QLatin1Char('/') + name;
    }
    const QString path = base + QStringLiteral("/config/setting.ini");
    const QString source = appDir(folder) + QStringLiteral("/config/setting.ini");
    // On first use the settings shipped beside the program are copied; an existing file is never
    // replaced.
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(base + QStringLiteral("/config"));
        if (QFileInfo::exists(source))
            QFile::copy(source, path);
    }
    return path;
}

double CHelper::scaleFactorFor(int rheight, double storedRatio)
{
    // Tested from the largest down: a height of 2160 gives 2 and 1080 gives 1. Below 960, or with
    // no stored height (0), the stored ratio is used, so 768 with 1.25 gives 1.25.
    if (rheight >= 2880)
        return 3;
    if (rheight >= 1920)
        return 2;
    if (rheight >= 960)
        return 1;
    return storedRatio;
}

void CHelper::initApp(const char *argv0)
{
    qputenv("QT_BEARER_POLL_TIMEOUT", "10000000");
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);

    COption option;
    option.open(settingsPath(QString::fromLocal8Bit(argv0 ? argv0 : "")));
    // Nothing is stored before the first checkDpi, so Qt's scale is left alone.
    if (!option.contains(kSystem, kDpiScale))
        return;
    const int rheight = option.value(kSystem, kRHeight).toInt();
    const double dpiScale = option.value(kSystem, kDpiScale).toDouble();
    const double factor = scaleFactorFor(rheight, dpiScale);
    // The division is in double, so a dpiScale of 0 from unreadable text logs an infinity instead
    // of crashing.
    qInfo() << "scale factor" << factor << rheight / dpiScale << rheight;
    // a broken value from the file must not reach Qt as a scale factor
    if (!std::isfinite(factor) || factor <= 0) {
        qWarning() << "setting.ini: unusable dpiScale" << dpiScale << ", scale factor left alone";
        return;
    }
    qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'g', 6));
}

bool CHelper::checkDpi()
{
    COption option;
    option.open(settingsPath(QString()));

    double stored = 1.0;
    if (option.contains(kSystem, kDpiScale))
        stored = option.value(kSystem, kDpiScale).toDouble();

    const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize logical = screen ? screen->size() : QSize();
    qInfo() << "checkDpi--------" << ratio << logical;
    // Logical size times ratio gives physical pixels: 1536 x 864 at 1.25 is stored as 1920 x 1080,
    // the height that scaleFactorFor expects.
    const int physicalWidth = roundHalfUp(logical.width() * ratio);
    const int physicalHeight = roundHalfUp(logical.height() * ratio);

    const int storedWidth = option.value(kSystem, kRWidth, 0).toInt();
    // exact on purpose: any change of the ratio needs a new pass (NaN included)
    const bool changed = !(ratio == stored) || storedWidth != physicalWidth;
    if (!changed) {
        // The screen agrees with the file, so a later change starts with a full count of passes.
        g_passesAsked = 0;
        return false;
    }

    if (storedWidth != physicalWidth) {
        option.setValue(kSystem, kRWidth, physicalWidth);
        option.setValue(kSystem, kRHeight, physicalHeight);
    }
    option.setValue(kSystem, kDpiScale, ratio);

    // A file that cannot be written shows the same difference on every pass:
    // go on with the values in force instead of starting over for ever.
    COption reread;
    reread.open(option.settings()->fileName());
    const bool stuck = !option.isWritable()
        || reread.value(kSystem, kRWidth, 0).toInt() != physicalWidth
        || !(reread.value(kSystem, kDpiScale).toDouble() == ratio);
    if (stuck) {
        qWarning() << "setting.ini cannot be written:" << option.settings()->fileName();
        g_passesAsked = 0;
        return false;
    }
    // The count lives in this process, so it limits passes only if start-up is repeated without a
    // new process. After kMaxPasses true answers in a row the next one is false, which ends the
    // loop.
    if (++g_passesAsked > kMaxPasses) {
        qWarning() << "checkDpi: screen values still changing after" << kMaxPasses << "passes";
        g_passesAsked = 0;
        return false;
    }
    return true;
}

QString CHelper::qtTranslationFile()
{
    // Qt's own texts come from the installed Qt's translation folder, not from the program's
    // resources.
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
}

bool CHelper::installTranslators()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    bool ok = true;
    // Qt asks the translator installed last first, so the order decides which file wins for a text
    // found in several. A missing file makes the result false but does not stop the others.
    for (const QString &file : {QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm"),
                                QStringLiteral(":/Translator/src/resources/widgets.qm"), qtTranslationFile()}) {
        // owned by the application: a new pass of start-up installs fresh ones
        auto *translator = new QTranslator(app);
        if (translator->load(file)) {
            QCoreApplication::installTranslator(translator);
        } else {
            qWarning() << "translation not found:" << file;
            delete translator;
            ok = false;
        }
    }
    return ok;
}
