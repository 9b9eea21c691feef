#pragma once

#include <QImage>
#include <QString>

// Decodes the first video frame of a file. A file without a video stream, one
// that cannot be opened, and one whose first `maxPackets` packets (of all its
// streams together) give no frame yield a null image and an error text.
class VideoFirstFrame
{
public:
    // Room for a long first group of pictures with a few other streams beside it.
    static constexpr int DefaultMaxPackets = 2000;

    static QImage read(const QString& path, QString* error = nullptr, int maxPackets = DefaultMaxPackets);
};
