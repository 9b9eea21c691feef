#pragma once

#include <QByteArray>
#include <QList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Decoder thread of one open RTSP connection: takes the packets the reader
// queues and emits each decoded picture as packed I420 (chroma planes of
// (w+1)/2 x (h+1)/2), in this thread.
class RtspDecode : public QThread
{
    Q_OBJECT
public:
    // At most this many packets wait; a new one finding them drops them all.
    static constexpr int MaxQueued = 5;
    // Larger pictures are refused ("yuv alloc failed").
    static constexpr int MaxSide = 4096;

    RtspDecode(AVCodecContext* codec, AVFrame* frame, QObject* parent = nullptr);
    ~RtspDecode() override;

    // Takes its own reference of the packet.
    void enqueue(const AVPacket* packet);
    void stopDecode();

    // Packs a decoded frame; an empty array when it cannot ("yuv alloc
    // failed" is logged). Formats other than yuv420p/yuvj420p are converted.
    static QByteArray packI420(const AVFrame* frame, SwsContext** sws);

signals:
    void yuvDataChanged(QByteArray data, int width, int height);

protected:
    void run() override;

private:
    void decodeOne(AVPacket* packet);
    void releaseAll(QList<AVPacket*>& packets);

    AVCodecContext* m_codec;
    AVFrame* m_frame;
    SwsContext* m_sws = nullptr;
    std::atomic<bool> m_running{true};
    bool m_inErrorBurst = false;
    // Standard primitives: the sanitizers see their order, unlike those inside Qt.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<AVPacket*> m_queue;
};
