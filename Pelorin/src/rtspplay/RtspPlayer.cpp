/*
 * Runs an RTSP connection in its own thread: it opens and probes the stream, picks the video and
 * its decoder, then reads packets and hands the video ones to an RtspDecode thread. start() stores
 * the address and sets the running flag, stop() clears it, and both the loops and FFmpeg's
 * interrupt callback poll it. A failed first connection is reported and ends the thread; one lost
 * during play is reopened until that works or the player is stopped. When the thread has finished,
 * the player deletes itself.
 */
#include "RtspPlayer.h"

#include "RtspDecode.h"

#include <QDebug>
#include <QUrl>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace {
std::atomic<bool> g_logInstalled{false};
}

void my_logoutput(void*, int level, const char* fmt, va_list args)
{
    if (level == AV_LOG_DEBUG || level == AV_LOG_TRACE || level > av_log_get_level())
        return;
    char text[4096];
    std::vsnprintf(text, sizeof text, fmt, args);
    size_t n = std::strlen(text);
    // Trailing newlines are cut because qDebug() ends the line itself.
    while (n > 0 && text[n - 1] == '\n')
        text[--n] = 0;
    qDebug("ffmpeg:level:%d,  %s", level, text);
}

RtspPlayer::RtspPlayer(QObject* parent)
    : QThread(parent)
{
    // The log callback is global to the process, so exchange() lets just the first player install
    // it, even if two are created at once.
    if (!g_logInstalled.exchange(true)) {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(my_logoutput);
    }
    m_deadline.running = &m_running;
    // Deleted only after its thread has finished, in the thread that made it.
    connect(this, &QThread::finished, this, [this] {
        // finished() is emitted while the thread is still winding down; wait() makes sure it has
        // really ended before the deletion.
        wait();
        qDebug() << "rtsp player released";
        deleteLater();
    });
}

RtspPlayer::~RtspPlayer()
{
    // Clearing the flag also makes interrupted() return 1, which breaks off a blocking FFmpeg
    // call, so the wait below stays short.
    m_running = false;
    wait();
}

bool RtspPlayer::isPlayableUrl(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("rtsp") && !u.host().isEmpty();
}

// On a player that is already running this just replaces the stored address; run() reads it at its
// next connection attempt, and the current stream plays on.
void RtspPlayer::start(const QString& url, bool)
{
    {
        std::lock_guard<std::mutex> lock(m_urlLock);
        m_url = url;
    }
    // Set before the thread starts, because run() would otherwise see a stopped player and have
    // its open call interrupted.
    m_running = true;
    if (!isRunning())
        QThread::start(QThread::InheritPriority);
}

void RtspPlayer::stop()
{
    m_running = false;
}

QString RtspPlayer::currentUrl()
{
    std::lock_guard<std::mutex> lock(m_urlLock);
    return m_url;
}

// FFmpeg calls this during blocking work and gives up on a nonzero result. A limit of 0 means no
// deadline, leaving the running flag as the only reason to abort.
int RtspPlayer::interrupted(void* opaque)
{
    auto* d = static_cast<Deadline*>(opaque);
    if (!d->running->load())
        return 1;
    return d->limitMs > 0 && d->clock.elapsed() > d->limitMs ? 1 : 0;
}

void RtspPlayer::sleepWhileRunning(int ms)
{
    QElapsedTimer t;
    t.start();
    // Sleeps in slices of 20 ms so that stop() takes effect quickly.
    while (m_running && t.elapsed() < ms)
        msleep(20);
}

void RtspPlayer::run()
{
    // True after a stream was lost during play; a failed attempt is then retried instead of being
    // reported.
    bool reconnect = false;
    for (;;) {
        m_playing = false;
        const QString url = currentUrl();
        AVFormatContext* format = nullptr;
        AVCodecContext* codec = nullptr;
        int videoIndex = -1;
        const char* failure = nullptr;

        if (!isPlayableUrl(url)) {
            qWarning() << "rtsp player: not an rtsp:// address with a host:" << url;
            failure = "bad url";
        }
        if (!failure) {
            format = avformat_alloc_context();
            format->probesize = 102400;
            format->max_analyze_duration = 5000000;
            format->interrupt_callback.callback = &RtspPlayer::interrupted;
            format->interrupt_callback.opaque = &m_deadline;
            AVDictionary* options = nullptr;
            av_dict_set(&options, "timeout", "2000000", 0);
            av_dict_set(&options, "rtsp_transport", "tcp", 0);
            av_dict_set(&options, "protocol_whitelist", "rtsp,rtp,tcp,udp", 0);
            // Each phase sets its own limit and restarts the clock, so time spent opening does not
            // count against probing or reading.
            m_deadline.limitMs = OpenBudgetMs;
            m_deadline.clock.start();
            const QByteArray utf8 = url.toUtf8();
            if (avformat_open_input(&format, utf8.constData(), av_find_input_format("rtsp"), &options) < 0) {
                qWarning() << "can't open the file. \n" << url;
                failure = "open";
                format = nullptr;  // freed by avformat_open_input
            }
            // Options that FFmpeg used are removed from the dictionary; whatever is left was not
            // recognised.
            const AVDictionaryEntry* left = nullptr;
            while (!failure && (left = av_dict_get(options, "", left, AV_DICT_IGNORE_SUFFIX)))
                qWarning() << "rtsp option not taken:" << left->key << left->value;
            av_dict_free(&options);
        }
        if (!failure) {
            m_deadline.limitMs = ProbeBudgetMs;
            m_deadline.clock.start();
            if (avformat_find_stream_info(format, nullptr) < 0) {
                qWarning() << "Could't find stream infomation.\n";
                failure = "stream info";
            }
        }
        if (!failure) {
            // There is no break, so with several video streams the last one is taken.
            for (unsigned i = 0; i < format->nb_streams; ++i)
                if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                    videoIndex = int(i);
            if (videoIndex < 0) {
                qWarning() << "Didn't find a video stream.\n";
                failure = "no video";
            }
        }
        if (!failure) {
            const AVCodecParameters* par = format->streams[videoIndex]->codecpar;
            const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
            if (!decoder) {
                qWarning() << "Codec not found.\n";
                failure = "codec";
            } else {
                codec = avcodec_alloc_context3(decoder);
                if (!codec || avcodec_parameters_to_context(codec, par) < 0
                    || avcodec_open2(codec, decoder, nullptr) < 0) {
                    qWarning() << "Could not open codec.\n";
                    avcodec_free_context(&codec);
                    failure = "codec";
                }
            }
        }

        if (failure) {
            // Accepts the null pointer left by a bad address or a failed open.
            avformat_close_input(&format);
            if (reconnect && m_running) {
                sleepWhileRunning(500);
                if (m_running)
                    continue;
            }
            // Stopped by its owner before anything played: nobody waits for a result.
            if (m_running || reconnect)
                emit playResult(false);
            return;
        }

        qDebug() << "vide:" << codec->width << "height:" << codec->height;
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        reconnect = false;
        // Sent after each successful connection, so listeners get it again after a reconnect.
        emit playResult(true);
        m_playing = true;

        RtspDecode* decode = new RtspDecode(codec, frame);
        // The direct connection passes pictures on in the decoder thread; the default one would
        // queue them for the thread that owns the player.
        connect(decode, &RtspDecode::yuvDataChanged, this, &RtspPlayer::yuvDataChanged, Qt::DirectConnection);
        decode->start(QThread::InheritPriority);

        while (m_running) {
            int rc = 0;
            bool failed = false;
            // A single failed read is tried again and play goes on if that succeeds; a second
            // failure in a row leads to a reconnect. The end of the stream is handled the same
            // way.
            for (int attempt = 0; attempt < 2; ++attempt) {
                m_deadline.limitMs = ReadBudgetMs;
                m_deadline.clock.start();
                rc = av_read_frame(format, packet);
                if (rc >= 0)
                    break;
                if (rc == AVERROR_EOF || (format->pb && avio_feof(format->pb)))
                    qDebug() << "read end";
                if (!m_running)
                    break;
                if (attempt == 1)
                    failed = true;
                else
                    qDebug() << "read failed once:" << rc;
            }
            if (failed) {
                reconnect = true;
                qWarning() << "read error" << rc << "start reconnet";
                sleepWhileRunning(200);
                break;
            }
            // A negative result without failed means that stop() came during the read, so no
            // reconnect is wanted.
            if (rc < 0)
                break;
            if (packet->stream_index == videoIndex)
                decode->enqueue(packet);
            // The decoder holds its own reference, so the packet can be reused for the next read.
            av_packet_unref(packet);
        }

        // Must come before the codec and frame are freed, since the decoder thread works with
        // both.
        delete decode;  // stops and waits for the decoder thread
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_frame_free(&frame);
        av_packet_free(&packet);

        if (m_running && reconnect)
            continue;
        qDebug() << "stop rtsp play";
        return;
    }
}
