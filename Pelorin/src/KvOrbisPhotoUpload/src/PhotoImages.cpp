/*
 * Decodes pictures and writes their thumbnails. Both entry points pass the header check of
 * openBounded before any pixel is decoded, then set the target size on the reader so that it
 * scales while reading. Failures are logged and returned, not thrown.
 */
#include "PhotoImages.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace {

// The reader, or false when the header is unreadable or claims too many pixels.
bool openBounded(QImageReader &reader, QSize *size)
{
    reader.setQuality(100);
    const QSize s = reader.size();
    if (!s.isValid()) {
        qWarning() << "imagereader   Last Error : " << reader.errorString() << reader.fileName();
        return false;
    }
    // Widened first, since 50000 x 50000 would overflow an int. 8000 x 8000 is exactly the limit
    // and passes.
    if (qint64(s.width()) * s.height() > PhotoImages::maxPixels) {
        qWarning() << "picture of" << s << "px not decoded:" << reader.fileName();
        return false;
    }
    *size = s;
    return true;
}

} // namespace

QImage PhotoImages::read(const QString &path, const QSize &fit)
{
    QImageReader reader(path);
    QSize size;
    if (!openBounded(reader, &size))
        return QImage();
    // A very flat picture can round to nothing: 10000 x 10 fitted into 100 x 100 gives 100 x 0,
    // raised to 100 x 1.
    if (fit.isValid() && !fit.isEmpty())
        reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        qWarning() << "imagereader   Last Error : " << reader.errorString() << path;
    return image;
}

bool PhotoImages::writeThumbnail(const QString &photoPath, const QString &thumbPath)
{
    QImageReader reader(photoPath);
    QSize size;
    if (!openBounded(reader, &size))
        return false;
    // Decoding at the small size lets JPEG skip most of its work.
    reader.setScaledSize(thumbnailSize());
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning() << "imagereader   Last Error : " << reader.errorString() << photoPath;
        return false;
    }
    if (image.size() != thumbnailSize())
        image = image.scaled(thumbnailSize(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // "JPG" becomes "jpg" to match Qt's lower-case list. For a suffix Qt can't write, PNG data
    // goes under the unchanged name.
    QByteArray format = QFileInfo(thumbPath).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format))
        format = "png";
    if (!image.save(thumbPath, format.constData())) {
        qWarning() << "thumbnail not written:" << thumbPath;
        return false;
    }
    return true;
}
