/*
 * Builds the upload body as a list of segments, memory for the framing and open files for the
 * contents, and hands it out through read() as one continuous stream. addFile() queues three
 * segments per part, and m_current and m_offset mark the next byte to send. Add files before the
 * first read(), because that call queues the closing boundary.
 */
#include "MultipartFormBody.h"

#include <QFile>

#include <cstring>

MultipartFormBody::MultipartFormBody(const QByteArray &boundary) : m_boundary(boundary) {}

MultipartFormBody::~MultipartFormBody() = default;

void MultipartFormBody::appendBytes(const QByteArray &bytes)
{
    Segment s;
    s.bytes = bytes;
    s.size = bytes.size();
    m_segments.push_back(std::move(s));
}

bool MultipartFormBody::addFile(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    auto file = std::make_unique<QFile>(path);
    // A sequential file such as a pipe is refused too, since its size cannot be known in advance
    // and size() must be exact.
    if (!file->open(QIODevice::ReadOnly) || file->isSequential())
        return false;
    // Each part: boundary line, headers, blank line, body, line end.
    QByteArray head = "--" + m_boundary + "\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";
    appendBytes(head);
    Segment body;
    body.size = file->size();
    body.file = std::move(file);
    m_segments.push_back(std::move(body));
    appendBytes("\r\n");
    ++m_parts;
    return true;
}

void MultipartFormBody::close()
{
    if (m_closed)
        return;
    m_closed = true;
    appendBytes("--" + m_boundary + "--\r\n");
}

qint64 MultipartFormBody::size() const
{
    // While the body is still open, the closing line that read() will add is counted ahead: "--",
    // the boundary, "--" and CR LF, so a 20-byte boundary adds 26.
    qint64 total = m_closed ? 0 : m_boundary.size() + 6;
    for (const Segment &s : m_segments)
        total += s.size;
    return total;
}

bool MultipartFormBody::atEnd() const
{
    return m_closed && m_current >= m_segments.size();
}

qint64 MultipartFormBody::read(char *data, qint64 maxSize)
{
    close();
    qint64 done = 0;
    while (done < maxSize && m_current < m_segments.size()) {
        Segment &s = m_segments[m_current];
        // Never asks for more than the size recorded in addFile(), so a file that grows meanwhile
        // still matches size().
        const qint64 want = qMin(maxSize - done, s.size - m_offset);
        if (want > 0) {
            if (s.file) {
                const qint64 n = s.file->read(data + done, want);
                if (n <= 0) {
                    m_error = n < 0 ? s.file->errorString()
                                    : QStringLiteral("%1 became shorter while it was sent").arg(s.file->fileName());
                    return -1;
                }
                done += n;
                m_offset += n;
            } else {
                std::memcpy(data + done, s.bytes.constData() + m_offset, size_t(want));
                done += want;
                m_offset += want;
            }
        }
        // An empty file gets here with nothing copied and is stepped over; closing each file once
        // sent frees its handle early.
        if (m_offset >= s.size) {
            if (s.file)
                s.file->close();
            ++m_current;
            m_offset = 0;
        }
    }
    return done;
}
