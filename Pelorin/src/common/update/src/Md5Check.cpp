/*
 * Hashes the file block by block in run() and ends each run with one checkedFinished: false when
 * the file cannot be opened or read to its full size, otherwise the result of the digest
 * comparison.
 */
#include "Md5Check.h"

#include "Md5Digest.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

void Md5Check::run()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        emit checkedFinished(false);
        return;
    }
    const qint64 total = file.size();
    qint64 checked = 0;
    QCryptographicHash hash(QCryptographicHash::Md5);
    constexpr qint64 Block = 1024 * 1024;
    // The size taken at the start sets the end. A file of 2.5 MiB gives three blocks and three
    // progress reports; an empty one skips the loop and is judged by the MD5 of no data.
    while (checked != total) {
        const QByteArray data = file.read(qMin(total - checked, Block));
        if (data.isEmpty()) {
            // The file shrank while it was read: its digest is not the one
            // that was downloaded.
            qWarning() << "md5: short read of" << m_filePath << "at" << checked << "of" << total;
            emit checkedFinished(false);
            return;
        }
        hash.addData(data);
        checked += data.size();
        emit checkProgress(checked, total);
    }
    file.close();
    const QString digest = QString::fromLatin1(hash.result().toHex());
    qDebug() << "md5:" << digest;
    emit checkedFinished(Md5Digest::matches(digest, m_expected));
}
