// The H.264 facade and its x264 encoder: Annex-B output with the parameter
// sets before key frames, forced key frames, reopening, a width whose rows are
// not a multiple of 32 bytes, and the hardware names falling back to x264.
// Every output is decoded with FFmpeg's H.264 decoder.
#include "FFmpegH264Encoder.h"
#include "H264Encoder.h"
#include "RateControl.h"
#include "RateJudge.h"

#include <QtTest>

#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// NAL unit types of an Annex-B byte stream, in order.
std::vector<int> nalTypes(const std::vector<uint8_t>& au)
{
    std::vector<int> types;
    for (size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            types.push_back(au[i + 3] & 0x1f);
            i += 3;
        }
    }
    return types;
}

bool contains(const std::vector<int>& v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Vertical stripes, `stripe` pixels wide, white and black, BGRA.
std::vector<uint8_t> stripes(int width, int height, int stripe)
{
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t v = (x / stripe) % 2 ? 0 : 255;
            uint8_t* p = &px[(size_t(y) * width + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return px;
}

// FFmpeg's H.264 decoder fed access unit by access unit.
class Decoder
{
public:
    Decoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx_ = avcodec_alloc_context3(codec);
        avcodec_open2(ctx_, codec, nullptr);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~Decoder()
    {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    // True when the unit decoded into a picture (left in frame()).
    bool decode(const std::vector<uint8_t>& au)
    {
        av_packet_unref(packet_);
        if (av_new_packet(packet_, int(au.size())) < 0)
            return false;
        memcpy(packet_->data, au.data(), au.size());
        if (avcodec_send_packet(ctx_, packet_) < 0)
            return false;
        av_frame_unref(frame_);
        return avcodec_receive_frame(ctx_, frame_) == 0;
    }
    const AVFrame* frame() const { return frame_; }

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace

class TestH264Encoder : public QObject
{
    Q_OBJECT

private slots:
    void notInitialised();
    void firstOutputHasParameterSets();
    void forceIdrGivesOneKeyFrame();
    void secondInitClosesOldContext();
    void oddWidthDecodesWithoutShear();
    void coloursKeptThroughConversion_data();
    void coloursKeptThroughConversion();
    void rateHeldOnABusyScene_data();
    void rateHeldOnABusyScene();
    void hardwareNamesFallBackToX264_data();
    void hardwareNamesFallBackToX264();
};

void TestH264Encoder::notInitialised()
{
    H264Encoder facade;
    const std::vector<uint8_t> picture = stripes(64, 64, 8);
    std::vector<uint8_t> out{1, 2, 3};
    QCOMPARE(facade.Encode(picture.data(), 64, 64, int(picture.size()), out), -1);
    QVERIFY(out.empty());
    ffmpeg::H264Encoder x264;
    QVERIFY(!x264.Encode(picture.data(), 64, 64, int(picture.size()), 0));
}

void TestH264Encoder::firstOutputHasParameterSets()
{
    H264Encoder facade;
    QVERIFY(facade.Init(25, 1000, 320, 240));
    const std::vector<uint8_t> picture = stripes(320, 240, 16);
    std::vector<uint8_t> out;
    const int n = facade.Encode(picture.data(), 320, 240, int(picture.size()), out);
    QCOMPARE(n, int(out.size()));
    const std::vector<int> types = nalTypes(out);
    QVERIFY2(types.size() >= 3, "too few NAL units");
    QCOMPARE(types[0], 7);  // SPS
    QCOMPARE(types[1], 8);  // PPS
    QVERIFY(contains(types, 5));
    Decoder decoder;
    QVERIFY(decoder.decode(out));
}

void TestH264Encoder::forceIdrGivesOneKeyFrame()
{
    H264Encoder facade;
    QVERIFY(facade.Init(25, 1000, 320, 240));
    std::vector<uint8_t> picture = stripes(320, 240, 16);
    std::vector<uint8_t> out;
    for (int i = 0; i < 5; ++i) {
        picture[size_t(i) * 4] ^= 0xff;  // a change per frame
        QVERIFY(facade.Encode(picture.data(), 320, 240, int(picture.size()), out) > 0);
    }
    QVERIFY(!contains(nalTypes(out), 5));
    facade.ForceIDR();
    QVERIFY(facade.Encode(picture.data(), 320, 240, int(picture.size()), out) > 0);
    std::vector<int> types = nalTypes(out);
    QCOMPARE(types.front(), 7);
    QVERIFY(contains(types, 5));
    // The flag is cleared: the next frame is an ordinary one.
    QVERIFY(facade.Encode(picture.data(), 320, 240, int(picture.size()), out) > 0);
    types = nalTypes(out);
    QVERIFY(!contains(types, 5));
    QVERIFY(!contains(types, 7));
    QVERIFY(contains(types, 1));
}

void TestH264Encoder::secondInitClosesOldContext()
{
    ffmpeg::H264Encoder x264;
    EncoderParams params;
    params.width = 320;
    params.height = 240;
    QVERIFY(x264.Init(params));
    params.width = 640;
    params.height = 480;
    QVERIFY(x264.Init(params));  // the first context is freed (LeakSanitizer)
    QCOMPARE(x264.GetAVCodecContext()->width, 640);
    const std::vector<uint8_t> picture = stripes(640, 480, 16);
    ffmpeg::AVPacketPtr packet = x264.Encode(picture.data(), 640, 480, int(picture.size()), 0);
    QVERIFY(packet);
    QVERIFY(packet->flags & AV_PKT_FLAG_KEY);
}

void TestH264Encoder::oddWidthDecodesWithoutShear()
{
    const int width = 1366, height = 768, stripe = 40;
    H264Encoder facade;
    QVERIFY(facade.Init(25, 8000, width, height));
    const std::vector<uint8_t> picture = stripes(width, height, stripe);
    std::vector<uint8_t> out;
    Decoder decoder;
    bool decoded = false;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(facade.Encode(picture.data(), width, height, int(picture.size()), out) > 0);
        decoded = decoder.decode(out) || decoded;
    }
    QVERIFY(decoded);
    const AVFrame* f = decoder.frame();
    QCOMPARE(f->width, width);
    QCOMPARE(f->height, height);
    // Sheared rows would move the stripes sideways from one row to the next.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = f->data[0] + size_t(y) * f->linesize[0];
        for (int x = stripe / 2; x < width; x += stripe) {
            const bool white = (x / stripe) % 2 == 0;
            const int luma = row[x];
            if (white ? luma < 200 : luma > 60)
                QFAIL(qPrintable(QString("luma %1 at (%2,%3)").arg(luma).arg(x).arg(y)));
        }
    }
}

// Four coloured quadrants come out of the decoder as BT.601 limited-range
// 4:2:0, whether the picture has the encoder's size (converted in one pass)
// or another (scaled on the way).
void TestH264Encoder::coloursKeptThroughConversion_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("the encoder's size") << 320 << 240;
    QTest::newRow("twice as large") << 640 << 480;
    QTest::newRow("smaller") << 200 << 150;
}

void TestH264Encoder::coloursKeptThroughConversion()
{
    QFETCH(int, width);
    QFETCH(int, height);
    // B, G, R of each quadrant and the Y, U, V that BT.601 gives them.
    const int bgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    const int yuv[4][3] = {{82, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
    std::vector<uint8_t> picture(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            uint8_t* p = &picture[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(bgr[q][0]);
            p[1] = uint8_t(bgr[q][1]);
            p[2] = uint8_t(bgr[q][2]);
            p[3] = 255;
        }
    H264Encoder facade;
    QVERIFY(facade.Init(25, 4000, 320, 240));
    std::vector<uint8_t> out;
    Decoder decoder;
    bool decoded = false;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(facade.Encode(picture.data(), width, height, int(picture.size()), out) > 0);
        decoded = decoder.decode(out) || decoded;
    }
    QVERIFY(decoded);
    const AVFrame* f = decoder.frame();
    QCOMPARE(f->width, 320);
    QCOMPARE(f->height, 240);
    for (int q = 0; q < 4; ++q) {
        const int cx = (q % 2) * 160 + 80, cy = (q / 2) * 120 + 60;  // middle of the quadrant
        const int got[3] = {f->data[0][cy * f->linesize[0] + cx], f->data[1][cy / 2 * f->linesize[1] + cx / 2],
                            f->data[2][cy / 2 * f->linesize[2] + cx / 2]};
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(got[c] - yuv[q][c]) <= 4,
                     qPrintable(QString("quadrant %1 plane %2: %3, expected %4").arg(q).arg(c).arg(got[c]).arg(yuv[q][c])));
    }
}

// Texture that moves every frame asks for far more than the configured rate;
// every second of stream (25 frames at 25 per second) stays within 5 % of
// it, also right after a rate change.
void TestH264Encoder::rateHeldOnABusyScene_data()
{
    QTest::addColumn<int>("kbps");
    QTest::addColumn<int>("changedKbps");  // set after the first 50 frames; 0: none
    QTest::newRow("500 kbit/s") << 500 << 0;
    QTest::newRow("1500 kbit/s") << 1500 << 0;
    QTest::newRow("1500 then 600 kbit/s") << 1500 << 600;
}

void TestH264Encoder::rateHeldOnABusyScene()
{
    QFETCH(int, kbps);
    QFETCH(int, changedKbps);
    constexpr int kWidth = 640, kHeight = 360, kFps = 25, kFrames = 150;
    // A fixed noise texture, scrolled diagonally by a few pixels per frame.
    std::vector<uint8_t> texture(size_t(kWidth) * 2 * kHeight * 2 * 4);
    uint32_t seed = 12345;
    for (uint8_t& b : texture) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    H264Encoder facade;
    QVERIFY(facade.Init(kFps, kbps, kWidth, kHeight));
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 4);
    std::vector<int> bytes;
    std::vector<uint8_t> out;
    for (int n = 0; n < kFrames; ++n) {
        if (n == 50 && changedKbps > 0)
            facade.SetBitrate(changedKbps);
        const int dx = (n * 7) % kWidth, dy = (n * 3) % kHeight;
        for (int y = 0; y < kHeight; ++y)
            memcpy(&picture[size_t(y) * kWidth * 4], &texture[(size_t(y + dy) * kWidth * 2 + size_t(dx)) * 4],
                   size_t(kWidth) * 4);
        bytes.push_back(std::max(0, facade.Encode(picture.data(), kWidth, kHeight, int(picture.size()), out)));
    }
    // The first second settles the rate control; after a change, a second
    // again. Windows across the change are not judged.
    const int64_t buffer = ffmpeg::VbvBufferBits(int64_t(kbps) * 1000, kFps);
    if (changedKbps == 0) {
        const std::string why = castreltest::judgeRate(bytes, kFps, kFrames, kFps, kbps, buffer);
        QVERIFY2(why.empty(), why.c_str());
    } else {
        // Before the change: one second, its peaks only.
        std::string why = castreltest::judgeRate(bytes, 0, 50, kFps, kbps, buffer, false);
        QVERIFY2(why.empty(), why.c_str());
        why = castreltest::judgeRate(bytes, 50 + kFps, kFrames, kFps, changedKbps,
                                     ffmpeg::VbvBufferBits(int64_t(changedKbps) * 1000, kFps));
        QVERIFY2(why.empty(), why.c_str());
    }
}

void TestH264Encoder::hardwareNamesFallBackToX264_data()
{
    QTest::addColumn<QString>("codec");
    QTest::newRow("x264") << "x264";
    QTest::newRow("h264_nvenc") << "h264_nvenc";
    QTest::newRow("h264_qsv") << "h264_qsv";
}

void TestH264Encoder::hardwareNamesFallBackToX264()
{
    QFETCH(QString, codec);
    H264Encoder facade;
    facade.SetCodec(codec.toStdString());
    QVERIFY(facade.Init(25, 1000, 320, 240));
    QCOMPARE(QString::fromStdString(facade.ActiveEncoder()), QString("x264"));
    const std::vector<uint8_t> picture = stripes(320, 240, 16);
    std::vector<uint8_t> out;
    QVERIFY(facade.Encode(picture.data(), 320, 240, int(picture.size()), out) > 0);
    Decoder decoder;
    QVERIFY(decoder.decode(out));
    QCOMPARE(decoder.frame()->width, 320);
}

QTEST_GUILESS_MAIN(TestH264Encoder)
#include "tst_h264encoder.moc"
