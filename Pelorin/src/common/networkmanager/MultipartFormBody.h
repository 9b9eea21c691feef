#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

class QFile;

// A multipart/form-data body read in order from memory (boundaries and part
// headers) and from the files of its parts, which stay on disk: the size is
// known before the first byte is sent and only the caller's buffer holds data.
class MultipartFormBody
{
public:
    explicit MultipartFormBody(const QByteArray &boundary);
    ~MultipartFormBody();
    MultipartFormBody(const MultipartFormBody &) = delete;
    MultipartFormBody &operator=(const MultipartFormBody &) = delete;

    // Adds a part with these headers ("Name: value" lines without the blank
    // line) whose body is the file; false, and nothing added, when the file
    // cannot be opened for reading.
    bool addFile(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers);
    int partCount() const { return m_parts; }

    // Total size in bytes, closing boundary included.
    qint64 size() const;
    // Copies up to maxSize next bytes; 0 at the end, -1 when a file cannot be
    // read or ends before the size it had when it was added.
    qint64 read(char *data, qint64 maxSize);
    bool atEnd() const;
    QString errorString() const { return m_error; }

private:
    struct Segment {
        QByteArray bytes;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
    };
    void appendBytes(const QByteArray &bytes);
    // The closing boundary, once, before the first read.
    void close();

    QByteArray m_boundary;
    std::vector<Segment> m_segments;
    size_t m_current = 0;
    qint64 m_offset = 0; // inside the current segment
    int m_parts = 0;
    bool m_closed = false;
    QString m_error;
};
