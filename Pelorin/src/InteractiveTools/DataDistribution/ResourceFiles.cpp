/*
 * Derives the local path and the download address of a resource by text work alone, without
 * creating or reading files. targetPath joins a hash of the URL with the result of fileName and
 * then checks that the path stays below the root.
 */
#include "ResourceFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Text after the last dot: a.tar.gz gives gz, a name without a dot gives an empty text.
QString suffixOf(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? fileName.mid(dot + 1) : QString();
}

// Accepts 1 to 10 ASCII letters or digits, so no separator or blank can enter the name through the
// URL.
bool plainSuffix(const QString &suffix)
{
    if (suffix.isEmpty() || suffix.size() > 10)
        return false;
    for (const QChar c : suffix) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

QString ResourceFiles::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Temp/TeachResource");
}

QString ResourceFiles::fileName(const QString &name, const QString &url)
{
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Keeps the part after the last separator: a\b/c.doc becomes c.doc.
    base = base.section(QLatin1Char('/'), -1);
    QString cleaned;
    for (const QChar c : qAsConst(base)) {
        if (c.isPrint() && c != QLatin1Char(':') && c != QLatin1Char('*') && c != QLatin1Char('?')
            && c != QLatin1Char('"') && c != QLatin1Char('<') && c != QLatin1Char('>') && c != QLatin1Char('|'))
            cleaned += c;
    }
    cleaned = cleaned.trimmed();
    // Turns ".." into an empty name, which then becomes "resource".
    while (cleaned.startsWith(QLatin1Char('.')))
        cleaned.remove(0, 1);
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("resource");
    const QString pathSuffix = suffixOf(QUrl(url).fileName());
    // "Lesson 1.5" with a URL ending in x.pdf has the suffix 5, so it becomes "Lesson 1.5.pdf".
    if (plainSuffix(pathSuffix) && suffixOf(cleaned) != pathSuffix)
        cleaned += QLatin1Char('.') + pathSuffix;
    return cleaned.left(200);
}

QString ResourceFiles::targetPath(const QString &root, const QString &name, const QString &url)
{
    // Equal names from different URLs land in different folders, while the same URL and name give
    // the same path again.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
    const QString path = root + QLatin1Char('/') + hash + QLatin1Char('/') + fileName(name, url);
    // The closing slash keeps a sibling such as root2 from passing as root.
    const QString top = QDir::cleanPath(QFileInfo(root).absoluteFilePath()) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(top) ? path : QString();
}

QString ResourceFiles::resourceUrl(const QString &filepath, const QString &resDirUrl)
{
    if (filepath.startsWith(QLatin1String("http:")) || filepath.startsWith(QLatin1String("https:")))
        return filepath;
    // Drops one leading slash, so /a.png and a.png give the same address.
    return resDirUrl + QLatin1Char('/') + (filepath.startsWith(QLatin1Char('/')) ? filepath.mid(1) : filepath);
}
