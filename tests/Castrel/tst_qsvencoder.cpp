// The Quick Sync encoder on a machine without an Intel graphics device: the
// availability test, the calls of an encoder that is not initialised, and the
// encoding parameters it would ask the Media SDK for.
#include "QsvEncoder.h"

#include <QtTest>

// Checks the encoder from two sides. withoutDevice() drives an object through its calls when
// Init() cannot succeed, while the parameter cases call the static FillParams(), which needs no
// device and so can be compared value by value on any machine. Codec names are checked through
// both FillParams() and Init().
class TestQsvEncoder : public QObject
{
    Q_OBJECT

private slots:
    void withoutDevice();
    void parameters_data();
    void parameters();
    void otherCodecNamesRefused_data();
    void otherCodecNamesRefused();
};

void TestQsvEncoder::withoutDevice()
{
    // The failures expected below hold only where no device can be opened.
    if (QsvEncoder::IsSupported())
        QSKIP("a Quick Sync device is present here");
    QsvEncoder encoder;
    QVERIFY(!encoder.IsInitialized());
    std::vector<uint8_t> bgra(64 * 64 * 4, 0x80), out(1 << 16);
    QCOMPARE(encoder.EncodeFrame(bgra.data(), 64, 64, out.data(), int(out.size())), -1);
    QCOMPARE(encoder.GetSequenceParams(out.data(), int(out.size())), 0);
    // The order is codec, width, height, kbit/s, frames per second and GOP length, as the checks
    // in parameters() show.
    QsvConfig config{"h264", 64, 64, 1000, 25, 50};
    QVERIFY(!encoder.Init(config));
    QVERIFY(!encoder.IsInitialized());
    // These calls return nothing to compare. They must simply be harmless without a successful
    // Init(), and the encoder must still answer -1 after them.
    encoder.ForceIDR();
    encoder.SetBitrate(500);
    encoder.Destroy();
    QCOMPARE(encoder.EncodeFrame(bgra.data(), 64, 64, out.data(), int(out.size())), -1);
}

void TestQsvEncoder::parameters_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("codecId");
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("surfaceWidth");
    QTest::addColumn<int>("surfaceHeight");
    // Surface sizes are rounded up to a multiple of 16: 1366 / 16 = 85.4, so 86 * 16 = 1376, while
    // 768 = 48 * 16 stays.
    QTest::newRow("h264 1366x768") << "h264" << 1366 << 768 << int(MFX_CODEC_AVC)
                                   << int(MFX_PROFILE_AVC_BASELINE) << 1376 << 768;
    // 1080 / 16 = 67.5, so the height becomes 68 * 16 = 1088.
    QTest::newRow("h264 1920x1080") << "h264" << 1920 << 1080 << int(MFX_CODEC_AVC)
                                    << int(MFX_PROFILE_AVC_BASELINE) << 1920 << 1088;
    QTest::newRow("hevc 1280x720") << "hevc" << 1280 << 720 << int(MFX_CODEC_HEVC)
                                   << int(MFX_PROFILE_HEVC_MAIN) << 1280 << 720;
}

void TestQsvEncoder::parameters()
{
    QFETCH(QString, codec);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, codecId);
    QFETCH(int, profile);
    QFETCH(int, surfaceWidth);
    QFETCH(int, surfaceHeight);
    const QsvConfig config{codec.toStdString(), width, height, 2500, 30, 60};
    // Left uninitialised, so FillParams() itself has to set the fields compared below.
    mfxVideoParam p;
    QVERIFY(QsvEncoder::FillParams(config, p));
    QCOMPARE(int(p.mfx.CodecId), codecId);
    QCOMPARE(int(p.mfx.CodecProfile), profile);
    QCOMPARE(int(p.mfx.FrameInfo.Width), surfaceWidth);
    QCOMPARE(int(p.mfx.FrameInfo.Height), surfaceHeight);
    QCOMPARE(int(p.mfx.FrameInfo.CropX), 0);
    QCOMPARE(int(p.mfx.FrameInfo.CropY), 0);
    // The crop keeps the true picture size, so the padding added by the rounding is not shown.
    QCOMPARE(int(p.mfx.FrameInfo.CropW), width);
    QCOMPARE(int(p.mfx.FrameInfo.CropH), height);
    QCOMPARE(p.mfx.FrameInfo.FourCC, mfxU32(MFX_FOURCC_NV12));
    QCOMPARE(int(p.mfx.FrameInfo.FrameRateExtN), 30);
    QCOMPARE(int(p.mfx.FrameInfo.FrameRateExtD), 1);
    QCOMPARE(int(p.mfx.TargetUsage), int(MFX_TARGETUSAGE_BEST_SPEED));
    QCOMPARE(int(p.mfx.GopPicSize), 60);
    QCOMPARE(int(p.mfx.IdrInterval), 60);
    // A distance of 1 means no B-frames, so no picture waits for a later one.
    QCOMPARE(int(p.mfx.GopRefDist), 1);
    QCOMPARE(int(p.mfx.RateControlMethod), int(MFX_RATECONTROL_CBR));
    QCOMPARE(int(p.mfx.TargetKbps), 2500);
    QCOMPARE(int(p.IOPattern), int(MFX_IOPATTERN_IN_VIDEO_MEMORY));
    QCOMPARE(int(p.AsyncDepth), 1);
}

void TestQsvEncoder::otherCodecNamesRefused_data()
{
    QTest::addColumn<QString>("codec");
    QTest::newRow("empty") << "";
    QTest::newRow("h265") << "h265";
    // Names are matched with their case, and HEVC goes only by "hevc".
    QTest::newRow("H264") << "H264";
    QTest::newRow("x264") << "x264";
}

void TestQsvEncoder::otherCodecNamesRefused()
{
    QFETCH(QString, codec);
    mfxVideoParam p;
    QVERIFY(!QsvEncoder::FillParams({codec.toStdString(), 1366, 768, 1000, 25, 50}, p));
    QsvEncoder encoder;
    // Without a device Init() fails for "h264" too, so there it is the FillParams() check that
    // tells names apart.
    QVERIFY(!encoder.Init({codec.toStdString(), 1366, 768, 1000, 25, 50}));
}

QTEST_GUILESS_MAIN(TestQsvEncoder)
#include "tst_qsvencoder.moc"
