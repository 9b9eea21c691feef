#pragma once

#include <QImage>
#include <QString>

// Decodes the first video frame of a file. A file without a video stream, one
// that cannot be opened, and one whose first `maxPackets` packets give no frame
// yield a null image and an error text.
class VideoFirstFrame
{
public:
    static constexpr int DefaultMaxPackets = 600;

    static QImage read(const QString& path, QString* error = nullptr, int maxPackets = DefaultMaxPackets);
};
