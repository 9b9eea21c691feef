#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Image files from the tablets, read through QImageReader with a bound on
// the pixel count the header claims, so a small file cannot make us decode a
// giant picture. QImage only: these run on the download thread too.
namespace PhotoImages {

// Pictures above this many pixels are not decoded.
constexpr qint64 maxPixels = 64LL * 1000 * 1000;

// Size of the thumbnails of the photo lists.
inline QSize thumbnailSize() { return QSize(458, 332); }

// The picture, read at its size fitted into fit (aspect kept) when fit is
// valid; a null image, with a log line naming the reader's error, when it
// cannot be read or is too large.
QImage read(const QString &path, const QSize &fit = QSize());

// Writes the thumbnail of photoPath (exactly thumbnailSize(), aspect ignored)
// to thumbPath in the format its suffix names (PNG when it names none).
bool writeThumbnail(const QString &photoPath, const QString &thumbPath);

} // namespace PhotoImages
