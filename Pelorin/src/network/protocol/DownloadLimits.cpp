/*
 * Keeps one byte limit per kind of download in g_bytes, filled by the first maxBytes() or by
 * load(). g_mutex guards the array and g_loaded, so both may be called from several threads.
 */
#include "DownloadLimits.h"

#include "UrlConfig.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace {
struct Entry {
    const char *key;
    qint64 defaultMiB;
};

// Indexed by DownloadLimits::Kind: the rows must keep the order of that enum.
const Entry kEntries[] = {
    {"photoMaxMB", 64},
    {"pictureMaxMB", 32},
    {"themeFileMaxMB", 512},
    {"resourceMaxMB", 4096},
    {"avatarMaxMB", 4},
};
constexpr int kKinds = int(sizeof(kEntries) / sizeof(kEntries[0]));

QMutex g_mutex;
bool g_loaded = false;
qint64 g_bytes[kKinds];

// The caller must hold g_mutex.
void loadLocked(const QString &configFile)
{
    QSettings settings(configFile.isEmpty() ? kvConfigFilePath() : configFile, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Download"));
    for (int i = 0; i < kKinds; ++i) {
        const QString key = QString::fromLatin1(kEntries[i].key);
        bool ok = false;
        const qint64 mib = settings.value(key).toLongLong(&ok);
        if (settings.contains(key) && (!ok || mib <= 0))
            qWarning().noquote() << "KvConfig.ini [Download]" << key << "is not a positive number, using"
                                 << kEntries[i].defaultMiB;
        // 8 gives 8388608 bytes. A missing key takes the default silently; 0 or text takes it with
        // the warning above.
        g_bytes[i] = (ok && mib > 0 ? mib : kEntries[i].defaultMiB) * 1024 * 1024;
    }
    g_loaded = true;
}
} // namespace

qint64 DownloadLimits::maxBytes(Kind kind)
{
    QMutexLocker lock(&g_mutex);
    if (!g_loaded)
        loadLocked(QString());
    return g_bytes[int(kind)];
}

void DownloadLimits::load(const QString &configFile)
{
    QMutexLocker lock(&g_mutex);
    loadLocked(configFile);
}
