/*
 * Decodes packets in a thread of its own, so that slow decoding does not hold up the reader.
 * enqueue() puts a reference into a short queue under the mutex, run() takes the whole queue at
 * once and decodes it unlocked, and packI420() turns each frame into one contiguous array for the
 * signal. The codec and frame belong to the creator and must outlive the thread.
 */
#include "RtspDecode.h"

#include <QDebug>

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

RtspDecode::RtspDecode(AVCodecContext* codec, AVFrame* frame, QObject* parent)
    : QThread(parent), m_codec(codec), m_frame(frame)
{
}

RtspDecode::~RtspDecode()
{
    // The thread must have ended before the queue and scaler are freed, since run() uses both.
    stopDecode();
    wait();
    releaseAll(m_queue);
    sws_freeContext(m_sws);
}

void RtspDecode::enqueue(const AVPacket* packet)
{
    AVPacket* ref = av_packet_clone(packet);
    if (!ref)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps the picture close to live instead of letting delay build up: with five packets
    // waiting, a sixth drops them and is queued alone.
    if (m_queue.size() >= MaxQueued)
        releaseAll(m_queue);
    m_queue.append(ref);
    m_wake.notify_one();
}

void RtspDecode::stopDecode()
{
    // The flag is changed under the mutex so that the change cannot fall between run()'s check and
    // its sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_wake.notify_all();
}

void RtspDecode::releaseAll(QList<AVPacket*>& packets)
{
    for (AVPacket* p : packets)
        av_packet_free(&p);
    packets.clear();
}

void RtspDecode::run()
{
    while (m_running) {
        QList<AVPacket*> taken;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.isEmpty() || !m_running; });
            if (!m_running)
                break;
            taken.swap(m_queue);
        }
        while (!taken.isEmpty()) {
            AVPacket* packet = taken.takeFirst();
            // After a stop the remaining packets are no longer decoded but still freed.
            if (m_running)
                decodeOne(packet);
            av_packet_free(&packet);
        }
    }
    qDebug() << "decode stop";
}

void RtspDecode::decodeOne(AVPacket* packet)
{
    int rc = avcodec_send_packet(m_codec, packet);
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
        // A damaged packet is skipped; the next key frame mends the picture.
        if (!m_inErrorBurst)
            qWarning() << "decode error, packets skipped until the decoder takes one again:" << rc;
        m_inErrorBurst = true;
        return;
    }
    m_inErrorBurst = false;
    // One packet may yield no picture or several, so frames are fetched until the decoder reports
    // an error or wants more input.
    while (m_running) {
        rc = avcodec_receive_frame(m_codec, m_frame);
        if (rc < 0)
            break;
        QByteArray picture = packI420(m_frame, &m_sws);
        if (!picture.isEmpty() && m_running)
            emit yuvDataChanged(picture, m_frame->width, m_frame->height);
        av_frame_unref(m_frame);
    }
}

QByteArray RtspDecode::packI420(const AVFrame* frame, SwsContext** sws)
{
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0 || w > MaxSide || h > MaxSide) {
        qWarning() << "yuv alloc failed" << w << h;
        return QByteArray();
    }
    // Odd sides round up: a 5 x 3 picture has 3 x 2 chroma planes, so it takes 15 + 2 * 6 = 27
    // bytes, with the planes starting at 0, 15 and 21.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    QByteArray out;
    try {
        out = QByteArray(int(qint64(w) * h + 2 * qint64(cw) * ch), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        qWarning() << "yuv alloc failed" << w << h;
        return QByteArray();
    }
    uint8_t* dst[3];
    dst[0] = reinterpret_cast<uint8_t*>(out.data());
    dst[1] = dst[0] + qint64(w) * h;
    dst[2] = dst[1] + qint64(cw) * ch;
    const int dstStride[3] = {w, cw, cw};

    const auto format = AVPixelFormat(frame->format);
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        // Copies by plane because FFmpeg's rows may be padded: linesize can exceed the width,
        // while the output has no gaps.
        av_image_copy_plane(dst[0], w, frame->data[0], frame->linesize[0], w, h);
        av_image_copy_plane(dst[1], cw, frame->data[1], frame->linesize[1], cw, ch);
        av_image_copy_plane(dst[2], cw, frame->data[2], frame->linesize[2], cw, ch);
        return out;
    }
    *sws = sws_getCachedContext(*sws, w, h, format, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
    if (!*sws) {
        qWarning() << "picture format" << format << "cannot be converted; dropped";
        return QByteArray();
    }
    sws_scale(*sws, frame->data, frame->linesize, 0, h, dst, dstStride);
    return out;
}
