/*
 * Runs the external processes behind the tablets' video. serve() has makeClip() render a clip
 * unless one is on disk, then startFeeder() runs an RTSP server for it and parses its output to
 * learn when it listens and when a player comes. read() goes the other way and counts the frames
 * decoded from a stream. m_feeders is keyed by student; an entry with an empty url belongs to a
 * feeder that has not announced itself yet.
 */
#include "TabletScreens.h"

#include "SimEvents.h"

#include <QFile>
#include <QRegularExpression>

namespace {
const char kFont[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// drawtext needs its own quoting of ':' , '\'' and '\\'.
QString escapedText(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // A bare colon would end the text option inside the filter string, so "3:A" goes in as
        // "3\:A".
        if (c == QLatin1Char(':') || c == QLatin1Char('\'') || c == QLatin1Char('\\') || c == QLatin1Char('%'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
} // namespace

TabletScreens::TabletScreens(const QString &address, QObject *parent)
    : QObject(parent)
    , m_address(address)
{
}

TabletScreens::~TabletScreens()
{
    stopAll();
    for (QProcess *p : qAsConst(m_readers)) {
        // Without this, waitForFinished() would run the finished handler of read(), which changes
        // m_readers during this loop and calls done while the object is being destroyed.
        p->disconnect();
        p->kill();
        p->waitForFinished(5000);
        delete p;
    }
}

void TabletScreens::makeClip(const QString &uuid, const QString &name, const std::function<void(const QString &)> &done)
{
    // The clip is found again by its uuid alone, so a later call with another name still gets the
    // first picture.
    const QString clip = m_dir.filePath(uuid + QStringLiteral(".h264"));
    if (QFile::exists(clip)) {
        done(clip);
        return;
    }
    // A tablet's screen: 1280x800, a moving pattern, the student's name and a clock.
    QString filter = QStringLiteral("testsrc2=size=1280x800:rate=25");
    // Without the font the clip is still made, just without the name.
    if (QFile::exists(QString::fromLatin1(kFont)))
        filter += QStringLiteral(",drawtext=fontfile=%1:text='%2':fontsize=96:fontcolor=white:box=1:boxcolor=black@0.6:"
                                 "x=(w-tw)/2:y=h/3")
                      .arg(QString::fromLatin1(kFont), escapedText(name));
    auto *p = new QProcess(this);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [p, clip, done](int rc, QProcess::ExitStatus st) {
                p->deleteLater();
                // A crashed ffmpeg has no meaningful exit code, so both values are checked; the
                // empty path tells serve() of the failure.
                done(rc == 0 && st == QProcess::NormalExit ? clip : QString());
            });
    // 125 frames at 25 per second make a clip of 5 seconds. A key frame at least every 25 frames,
    // with the stream headers repeated, lets a player that joins midway start decoding within a
    // second of video.
    p->start(QStringLiteral("ffmpeg"),
             {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter, "-frames:v", "125", "-c:v",
              "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-x264-params",
              "repeat-headers=1", "-f", "h264", clip});
}

void TabletScreens::serve(const QString &uuid, const QString &name, const std::function<void(const QString &)> &done)
{
    const auto it = m_feeders.constFind(uuid);
    if (it != m_feeders.constEnd() && !it->url.isEmpty()) {
        done(it->url);
        return;
    }
    makeClip(uuid, name, [this, uuid, done](const QString &clip) {
        if (clip.isEmpty()) {
            SimEvents::say(QStringLiteral("screen of %1: ffmpeg could not make the test picture").arg(uuid));
            done(QString());
            return;
        }
        startFeeder(uuid, clip, done);
    });
}

void TabletScreens::startFeeder(const QString &uuid, const QString &clip, const std::function<void(const QString &)> &done)
{
    // Each start takes a fresh port (8554, 8555 and so on), so a restarted feeder does not depend
    // on the old port being free again.
    const int port = m_nextPort++;
    auto *p = new QProcess(this);
    // Registered before the process starts, so stop() can also end a feeder that does not listen
    // yet.
    m_feeders[uuid].process = p;
    connect(p, &QProcess::readyReadStandardOutput, this, [this, p, uuid, port, done] {
        Feeder &f = m_feeders[uuid];
        // Output arrives in arbitrary pieces; an unfinished line stays in out until its newline
        // comes.
        f.out += p->readAllStandardOutput();
        int nl;
        // For "PLAYING 2" the number starts after 8 characters, the word and its space, which
        // gives 2. The test for an empty url makes the first LISTENING line the one that calls
        // done.
        while ((nl = f.out.indexOf('\n')) >= 0) {
            const QByteArray line = f.out.left(nl).trimmed();
            f.out.remove(0, nl + 1);
            if (line.startsWith("LISTENING") && f.url.isEmpty()) {
                f.url = QStringLiteral("rtsp://%1:%2/live").arg(m_address).arg(port);
                done(f.url);
            } else if (line.startsWith("PLAYING")) {
                // The feeder starts sending once the first player has asked for the stream.
                emit played(uuid, line.mid(8).toInt());
            }
        }
    });
    connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, p, uuid, done] {
        // Read before the entry is removed, since the url is the only sign that done has been
        // called already.
        const bool listened = !m_feeders.value(uuid).url.isEmpty();
        // The entry may by now name a newer process for the same student, which has to stay
        // registered.
        if (m_feeders.value(uuid).process == p)
            m_feeders.remove(uuid);
        p->deleteLater();
        if (!listened) {
            SimEvents::say(QStringLiteral("screen of %1: the RTSP feeder did not start").arg(uuid));
            done(QString());
        }
    });
    // Error output is kept apart so that it cannot break into the lines parsed above.
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // The 25 frames per second repeat the rate used in makeClip(); change both together.
    p->start(QStringLiteral(FEEDER_PATH), {"server", "--ip", m_address, "--port", QString::number(port), "--suffix",
                                           "live", "--h264", clip, "--fps", "25", "--loops", "1000000", "--players",
                                           "1", "--wait-ms", "86400000", "--linger-ms", "0"});
}

void TabletScreens::stop(const QString &uuid)
{
    const Feeder f = m_feeders.take(uuid);
    // An unknown uuid gives a default Feeder with a null process, so stopping twice does no harm.
    if (!f.process)
        return;
    // Otherwise killing a feeder that does not listen yet would be reported as a failed start
    // through done.
    f.process->disconnect(this);
    f.process->kill();
    f.process->waitForFinished(5000);
    f.process->deleteLater();
}

void TabletScreens::stopAll()
{
    // A copy of the keys, because stop() removes entries from the hash during the loop.
    const QStringList ids = m_feeders.keys();
    for (const QString &id : ids)
        stop(id);
}

void TabletScreens::read(const QString &url, int frames, const std::function<void(int)> &done)
{
    auto *p = new QProcess(this);
    // Kept so that the destructor can end readers that are still running.
    m_readers.append(p);
    // ffmpeg writes its statistics to standard error; merging lets the handler read them in one
    // go.
    p->setProcessChannelMode(QProcess::MergedChannels);
    connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, p, done] {
        const QString out = QString::fromUtf8(p->readAll());
        m_readers.removeOne(p);
        p->deleteLater();
        // The last progress line tells how many frames were decoded.
        int decoded = 0;
        // Progress is printed repeatedly: "frame= 20" followed later by "frame= 50" gives 50, and
        // output without a match leaves 0.
        const QRegularExpression re(QStringLiteral("frame=\\s*(\\d+)"));
        for (auto m = re.globalMatch(out); m.hasNext();)
            decoded = m.next().captured(1).toInt();
        done(decoded);
    });
    // -timeout bounds a connection that never answers (microseconds).
    p->start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-loglevel", "error", "-stats", "-rtsp_transport",
                                        "tcp", "-timeout", "20000000", "-i", url, "-frames:v", QString::number(frames),
                                        "-f", "null", "-"});
}
