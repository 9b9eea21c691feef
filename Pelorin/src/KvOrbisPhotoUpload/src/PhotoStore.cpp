/*
 * Turns a student's uuid and a photo's URL into a local file path that stays below a given folder.
 * photoPath joins the two reduced names and then checks the result with isInside, so a caller must
 * treat an empty path as a refusal.
 */
#include "PhotoStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString hashOf(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

QString PhotoStore::photoFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/photograph");
}

QString PhotoStore::studentFolderName(const QString &uuid)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    // "ab-12" stays as it is, while "../x" becomes "u_" and 40 hex digits.
    return plain.match(uuid).hasMatch() ? uuid : QStringLiteral("u_") + hashOf(uuid);
}

QString PhotoStore::photoFileName(const QString &url)
{
    static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString fileName = QUrl(url).fileName();
    // The last dot counts: a URL ending in "a.b.JPG" gives the hash plus ".jpg". No dot, or a
    // suffix longer than 8 characters, gives the bare hash.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot >= 0 ? fileName.mid(dot + 1) : QString();
    const QString base = hashOf(url);
    return plainSuffix.match(suffix).hasMatch() ? base + QLatin1Char('.') + suffix.toLower() : base;
}

bool PhotoStore::isInside(const QString &path, const QString &folder)
{
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps a sibling such as "photograph2" from matching "photograph", and the
    // folder itself does not count as inside.
    return target.startsWith(root + QLatin1Char('/')) && target.size() > root.size() + 1;
}

QString PhotoStore::photoPath(const QString &folder, const QString &uuid, const QString &url)
{
    const QString path = folder + QLatin1Char('/') + studentFolderName(uuid) + QLatin1Char('/') + photoFileName(url);
    return isInside(path, folder) ? path : QString();
}

bool PhotoStore::isFetchable(const QString &url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
