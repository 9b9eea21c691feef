/*
 * Feeds generated 1 kHz PCM through the resampler and the two AAC encoder classes and judges the
 * results by return codes, block sizes and how much of the output is still that tone. The
 * conversion test sends consecutive blocks through one resampler, because state may carry over
 * from call to call. The encoder test collects packets first and then decodes them with FFmpeg's
 * own decoder, so the encoder is checked against an independent reader. The remaining tests cover
 * refused input and the order of Init and Destroy.
 */
#include <QtTest>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "AACEncoder.h"
#include "AudioResample.h"
#include "FFmpegAACEncoder.h"
#include "PulseServer.h"

using castreltest::sineTone;
using castreltest::toneShare;

class AudioConvertTest : public QObject
{
    Q_OBJECT
private slots:
    void convertBlocks_data();
    void convertBlocks();
    void convertRejectsWrongBlock();
    void aacPacketsDecodeToTone();
    void aacInitTwiceAndFrameSize();
};

void AudioConvertTest::convertBlocks_data()
{
    QTest::addColumn<int>("inChannels");
    QTest::addColumn<int>("inRate");
    QTest::addColumn<int>("minFrames");  // per call after the first
    QTest::addColumn<int>("maxFrames");
    QTest::newRow("48k stereo unchanged") << 2 << 48000 << 480 << 480;
    // 10 ms at 44.1 kHz is 441 frames, and 441 * 48000 / 44100 = 480; rounding between calls may
    // shift a block by one frame, hence 479 to 481.
    QTest::newRow("44.1k mono") << 1 << 44100 << 479 << 481;
    QTest::newRow("48k 5 channels") << 5 << 48000 << 480 << 480;
    QTest::newRow("48k 6 channels") << 6 << 48000 << 480 << 480;
    QTest::newRow("48k 7 channels") << 7 << 48000 << 480 << 480;
    QTest::newRow("48k 8 channels") << 8 << 48000 << 480 << 480;
    QTest::newRow("16k stereo") << 2 << 16000 << 479 << 481;
}

// Every block comes out as 48 kHz stereo of about 10 ms, and a 1 kHz tone
// keeps its frequency.
void AudioConvertTest::convertBlocks()
{
    QFETCH(int, inChannels);
    QFETCH(int, inRate);
    QFETCH(int, minFrames);
    QFETCH(int, maxFrames);
    // The layout describes exactly the channels it is used for.
    QCOMPARE(__builtin_popcountll(AudioResample::LayoutForChannels(inChannels)), inChannels);
    AudioResample r;
    const int inFrames = inRate / 100;
    QCOMPARE(r.Init(inChannels, inRate, inFrames, 2, 48000), 0);
    const std::vector<int16_t> tone = sineTone(static_cast<size_t>(inFrames) * 20, inChannels, inRate, 1000);
    // Interleaved output of all blocks. The tone check skips its first 960 samples, which are 480
    // stereo frames or 10 ms, to leave the start-up out.
    std::vector<int16_t> out;
    std::vector<uint8_t> buf(16384);
    const int inBytes = inFrames * inChannels * 2;
    for (int i = 0; i < 20; ++i) {
        // -2 is neither a size nor the error code -1, so the comparison with n holds only if
        // Convert has written the value itself.
        int outBytes = -2;
        const int n = r.Convert(reinterpret_cast<const uint8_t*>(tone.data()) + i * inBytes, inBytes,
                                buf.data(), &outBytes);
        QCOMPARE(n, outBytes);
        QVERIFY(n > 0);
        // A stereo frame of 16-bit samples takes 4 bytes, so whole frames must come out.
        QCOMPARE(n % 4, 0);
        // The first block is exempt because a resampler may hold samples back to fill its filter.
        if (i > 0) {
            QVERIFY2(n / 4 >= minFrames && n / 4 <= maxFrames, qPrintable(QString::number(n / 4)));
        }
        const int16_t* s = reinterpret_cast<const int16_t*>(buf.data());
        out.insert(out.end(), s, s + n / 2);
    }
    // Without a rate change nothing may be held back, even in the first block: 480 frames * 2
    // channels = 960 samples for each of the 20 calls.
    if (inChannels == 2 && inRate == 48000)
        QCOMPARE(out.size(), size_t(20 * 960));
    // The front-left (or mono) tone reaches the left output channel.
    QVERIFY(toneShare(out.data() + 960, out.size() / 2 - 480, 2, 0, 48000, 1000) > 0.9);
}

void AudioConvertTest::convertRejectsWrongBlock()
{
    AudioResample r;
    uint8_t out[4096];
    // A start value other than 0 shows that a failing call resets the size.
    int outBytes = 7;
    QCOMPARE(r.Convert(out, 1920, out, &outBytes), -1);  // not set up
    QCOMPARE(outBytes, 0);
    QCOMPARE(r.Init(2, 48000, 480, 2, 48000), 0);
    QCOMPARE(r.Convert(nullptr, 1920, out, &outBytes), -1);
    std::vector<uint8_t> in(1920);
    // Init fixed the block at 480 frames * 2 channels * 2 bytes = 1920 bytes; a shorter one is
    // refused, not padded.
    QCOMPARE(r.Convert(in.data(), 1000, out, &outBytes), -1);
    QCOMPARE(r.Init(0, 48000, 480, 2, 48000), -1);
}

void AudioConvertTest::aacInitTwiceAndFrameSize()
{
    AACEncoder wrapper;
    QCOMPARE(wrapper.Encoder().GetFrameSize(), -1);
    QVERIFY(wrapper.Init(48000, 2));
    QCOMPARE(wrapper.Encoder().GetFrameSize(), 1024);
    // A second Init is refused even with other settings and leaves the running encoder alone; only
    // after Destroy does the same call succeed.
    QVERIFY(!wrapper.Init(44100, 1));
    QCOMPARE(wrapper.Encoder().GetFrameSize(), 1024);
    wrapper.Encoder().Destroy();
    QCOMPARE(wrapper.Encoder().GetFrameSize(), -1);
    QVERIFY(wrapper.Init(44100, 1));
}

// Empty at first, then one raw access unit per call with pts +1,024; the
// packets decode (AudioSpecificConfig 0x11 0x90: AAC-LC, 48 kHz, stereo)
// back to the tone.
void AudioConvertTest::aacPacketsDecodeToTone()
{
    ffmpeg::AACEncoder enc;
    // The defaults must amount to 48 kHz stereo, as both the tone and the decoder's configuration
    // assume it.
    EncoderParams params;
    QVERIFY(enc.Init(params));
    QVERIFY(!enc.Init(params));
    const std::vector<int16_t> tone = sineTone(1024 * 40, 2, 48000, 1000);
    std::vector<ffmpeg::AVPacketPtr> packets;
    int firstPacket = -1;
    for (int i = 0; i < 40; ++i) {
        // The offset counts samples (1024 frames * 2 channels = 2048), while the length passed
        // counts frames.
        ffmpeg::AVPacketPtr p = enc.Encode(reinterpret_cast<const uint8_t*>(tone.data() + i * 2048), 1024);
        if (p && firstPacket < 0)
            firstPacket = i;
        if (firstPacket >= 0) {
            QVERIFY2(p, qPrintable(QString("call %1 gave no packet").arg(i)));
            QVERIFY(p->size > 0);
            // An ADTS header starts with twelve set bits, so the test looks at the first byte and
            // the upper half of the second.
            QVERIFY(!(p->size >= 2 && p->data[0] == 0xFF && (p->data[1] & 0xF0) == 0xF0));  // no ADTS
            packets.push_back(p);
        }
    }
    // Fails both when no packet came at all (-1) and when the very first call gave one (0).
    QVERIFY(firstPacket > 0);
    for (size_t i = 1; i < packets.size(); ++i)
        QCOMPARE(packets[i]->pts - packets[i - 1]->pts, int64_t(1024));

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    QVERIFY(codec);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    static const uint8_t config[] = {0x11, 0x90};
    // Raw access units don't describe their format, so the decoder needs this before it is opened.
    // It comes from FFmpeg's allocator because avcodec_free_context releases it, and the zeroed
    // padding is there for bit readers that run past the end.
    dec->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(config) + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(dec->extradata, config, sizeof(config));
    dec->extradata_size = sizeof(config);
    QCOMPARE(avcodec_open2(dec, codec, nullptr), 0);
    std::vector<int16_t> pcm;
    AVFrame* frame = av_frame_alloc();
    for (const auto& p : packets) {
        QCOMPARE(avcodec_send_packet(dec, p.get()), 0);
        while (avcodec_receive_frame(dec, frame) == 0) {
            QCOMPARE(frame->ch_layout.nb_channels, 2);
            QCOMPARE(frame->sample_rate, 48000);
            // FFmpeg's AAC decoder gives planar float, so the first plane holds the left channel
            // alone.
            const float* left = reinterpret_cast<const float*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                pcm.push_back(static_cast<int16_t>(left[i] * 32767));
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&dec);
    // 40 blocks of 1024 make 40960 samples; about half is enough, since the decoder is not flushed
    // at the end.
    QVERIFY(pcm.size() > 20000);
    // Skips four AAC frames of 1024 samples, where the codec is still starting up.
    QVERIFY(toneShare(pcm.data() + 4096, pcm.size() - 4096, 1, 0, 48000, 1000) > 0.9);
}

QTEST_GUILESS_MAIN(AudioConvertTest)
#include "tst_audioconvert.moc"
