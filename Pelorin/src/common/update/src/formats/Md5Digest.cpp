/*
 * Computes MD5 digests and compares them; fileMatches chains ofFile into matches, and a read
 * failure travels as an empty string.
 */
#include "Md5Digest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace Md5Digest {

bool isDigest(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return re.match(text).hasMatch();
}

bool matches(const QString &actual, const QString &expected)
{
    // Both sides must be digests, so the empty string of an unreadable file never matches, not
    // even an empty expected value.
    return isDigest(expected) && isDigest(actual) && actual.compare(expected, Qt::CaseInsensitive) == 0;
}

QString ofDevice(QIODevice *device)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!device || !hash.addData(device))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString ofFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return ofDevice(&file);
}

bool fileMatches(const QString &path, const QString &expected)
{
    return matches(ofFile(path), expected);
}

} // namespace Md5Digest
