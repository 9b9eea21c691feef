#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "TestSupport.h"

// Tablets' screens for the tests: H.264 clips of one colour each, made by
// ffmpeg, served by the streaming library's RTSP server (castrel_feeder)
// on a loopback address of their own.
class StreamFeeder
{
public:
    ~StreamFeeder() { stopAll(); }

    static bool haveFfmpeg() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

    // The rtsp:// address of a running server showing the colour; empty on failure.
    QString start(const QColor& colour, const QString& size = QStringLiteral("320x240"))
    {
        const QString clip = m_dir.filePath(colour.name().mid(1) + QLatin1Char('_') + size + QStringLiteral(".h264"));
        if (!QFile::exists(clip)) {
            const int rc = QProcess::execute(
                QStringLiteral("ffmpeg"),
                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 QStringLiteral("color=c=0x%1:size=%2:rate=25").arg(colour.name().mid(1), size), "-frames:v", "50",
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-bf", "0", "-x264-params", "repeat-headers=1",
                 "-f", "h264", clip});
            if (rc != 0)
                return QString();
        }
        const QString ip = TestSupport::uniqueLoopbackAddress();
        auto* p = new QProcess;
        m_feeders.append(p);
        p->start(QStringLiteral(FEEDER_PATH), {"server", "--ip", ip, "--port", "8554", "--suffix", "live", "--h264", clip,
                                               "--loops", "100000", "--linger-ms", "0"});
        QByteArray out;
        TestSupport::waitUntil([&] {
            out += p->readAllStandardOutput();
            return out.contains("LISTENING") || p->state() == QProcess::NotRunning;
        }, 10000);
        return out.contains("LISTENING") ? QStringLiteral("rtsp://%1:8554/live").arg(ip) : QString();
    }

    void stopAll()
    {
        for (QProcess* p : m_feeders) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
        m_feeders.clear();
    }

    // The colour of an image's pixel is near the expected one.
    static bool near(const QColor& got, const QColor& want, int tolerance = 40)
    {
        return qAbs(got.red() - want.red()) <= tolerance && qAbs(got.green() - want.green()) <= tolerance
            && qAbs(got.blue() - want.blue()) <= tolerance;
    }

private:
    QTemporaryDir m_dir;
    QList<QProcess*> m_feeders;
};
