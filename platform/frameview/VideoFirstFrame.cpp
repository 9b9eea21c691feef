/*
 * Opens a media file with libavformat, picks one video stream and feeds its packets to a decoder
 * until a frame comes out that converts to a QImage. Control runs once through opening, probing,
 * choosing the stream, opening the decoder, reading and one final drain, each step building on the
 * one before. Format, decoder, packet, frame and scaler sit in unique_ptrs, so an early return
 * releases whatever exists by then.
 */
#include "VideoFirstFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

// These libav functions take the address of a pointer so that they can null it; the by-value
// parameter supplies one.
struct FormatCloser { void operator()(AVFormatContext* c) const { avformat_close_input(&c); } };
struct CodecFreer { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameFreer { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFreer { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct SwsFreer { void operator()(SwsContext* s) const { sws_freeContext(s); } };

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

QImage toImage(const AVFrame* frame)
{
    if (frame->width <= 0 || frame->height <= 0)
        return {};
    std::unique_ptr<SwsContext, SwsFreer> sws(sws_getContext(
        frame->width, frame->height, AVPixelFormat(frame->format),
        frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws)
        return {};
    // Format_ARGB32 is a 0xAARRGGBB word, stored on a little-endian machine as B, G, R, A, which
    // is the byte order of AV_PIX_FMT_BGRA.
    QImage image(frame->width, frame->height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    uint8_t* dst[4] = { image.bits(), nullptr, nullptr, nullptr };
    int dstStride[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    return image;
}

} // namespace

QImage VideoFirstFrame::read(const QString& path, QString* error, int maxPackets)
{
    // Gives the null image to return along with the reason; on success the caller's error text
    // stays untouched.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };

    AVFormatContext* raw = nullptr;
    // Local files only: the demuxer may not follow references to other protocols.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&raw, path.toUtf8().constData(), nullptr, &options);
    // Opening leaves unused entries in the dictionary, so it is freed before rc is checked, on
    // success and failure alike.
    av_dict_free(&options);
    if (rc < 0)
        return fail(QStringLiteral("cannot open: %1").arg(avError(rc)));
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);

    if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0)
        return fail(QStringLiteral("no stream information: %1").arg(avError(rc)));

    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return fail(QStringLiteral("no video stream"));

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        return fail(QStringLiteral("out of memory"));
    if ((rc = avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar)) < 0
        || (rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0)
        return fail(QStringLiteral("cannot open decoder: %1").arg(avError(rc)));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(QStringLiteral("out of memory"));

    // A null image is no final failure here: the decoder may just need more input (EAGAIN), so the
    // loop reads on.
    auto receive = [&]() -> QImage {
        const int r = avcodec_receive_frame(decoder.get(), frame.get());
        if (r < 0)
            return {};
        QImage image = toImage(frame.get());
        av_frame_unref(frame.get());
        return image;
    };

    // Every packet counts, of whichever stream: a file flooded with packets
    // of other streams ends as quickly as one without a decodable frame.
    int packets = 0;
    // The bound is tested before reading: with maxPackets 3 and packets audio, audio, video, the
    // video packet is still tried and a fourth is never read.
    while (packets < maxPackets && av_read_frame(format.get(), packet.get()) >= 0) {
        ++packets;
        // Taken before av_packet_unref, which resets stream_index.
        const bool video = packet->stream_index == stream;
        if (video)
            rc = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        // A packet the decoder rejects is passed over, so one damaged packet does not end the
        // search.
        if (video && rc >= 0) {
            QImage image = receive();
            if (!image.isNull())
                return image;
        }
    }
    // Frames held back by the decoder (B-frame reordering) come out on drain.
    if (avcodec_send_packet(decoder.get(), nullptr) >= 0) {
        QImage image = receive();
        if (!image.isNull())
            return image;
    }
    return fail(QStringLiteral("no decodable frame in %1 packets").arg(packets));
}
