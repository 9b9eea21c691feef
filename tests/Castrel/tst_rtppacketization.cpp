// H.264 and AAC packetization into RTP packets and the SDP text of a session.
#include "AACSource.h"
#include "H264Source.h"
#include "MediaSession.h"
#include "rtsptestsupport.h"

#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <memory>
#include <vector>

using namespace xop;
using namespace rtsptest;

namespace {

// Feeds whole encoded frames to the H.264 and AAC sources and inspects the packets that come out.
// A Recorder is set as the source's send callback, HandleFrame() calls it once for each packet,
// and the case then compares the Sent copies with a table. For video, takeDelimiter() has to run
// before packets are counted, since a picture is followed by the delimiter of the next one. The
// session cases join the sources' attributes into one SDP text.
struct Sent {
    MediaChannelId channel;
    std::vector<uint8_t> payload;   // bytes behind the 16 reserved ones
    uint32_t timestamp;
    uint8_t type;
    uint8_t last;
    uint8_t first;
};

// Records every packet a source hands on.
struct Recorder {
    std::vector<Sent> packets;
    // What the callback answers; false makes the source give up the frame, as
    // failingCallbackStopsFrame() shows.
    bool result = true;
    MediaSource::SendFrameCallback callback()
    {
        // Holds a bare pointer to the recorder, which must stay alive and in place for as long as
        // the source may send.
        return [this](MediaChannelId channel, RtpPacket pkt) {
            Sent s{channel, {}, pkt.timestamp, pkt.type, pkt.last, pkt.first};
            // pkt.size counts the reserved bytes too: a 2-byte payload arrives with size 18. The
            // bytes are copied, so the checks do not depend on the packet's buffer later.
            s.payload.assign(pkt.data.get() + RTP_RESERVED_SIZE, pkt.data.get() + pkt.size);
            packets.push_back(s);
            return result;
        };
    }
};

QByteArray payloadOf(const Sent &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.payload.data()), int(s.payload.size()));
}

const QByteArray kSps = QByteArray::fromHex("6742c01e95a0280bfe5401");
const QByteArray kPps = QByteArray::fromHex("68ce3c80");
// The length is given because the literal starts with a zero byte; taken as a C string it would be
// empty.
const QByteArray sc4("\x00\x00\x00\x01", 4);
const QByteArray sc3("\x00\x00\x01", 3);
const QByteArray kDelimiter = QByteArray::fromHex("09f0");

// A picture's packets end with the delimiter that opens the next access
// unit: checks it and takes it off, so that the picture's own remain.
bool takeDelimiter(Recorder &rec)
{
    // back() on an empty vector is undefined, so a frame that sent nothing fails here instead.
    if (rec.packets.empty())
        return false;
    const Sent d = rec.packets.back();
    rec.packets.pop_back();
    // Both flags must be 0: the delimiter neither ends the picture before it nor counts as the
    // start of the next one.
    return payloadOf(d) == kDelimiter && d.last == 0 && d.first == 0;
}

} // namespace

// Cases build sources of their own because an H264Source keeps state between frames: the parameter
// sets it has seen, and the time and pace that the last delimiter promised.
class TestRtpPacketization : public QObject
{
    Q_OBJECT

private slots:
    void singleNalOrFragments_data();
    void singleNalOrFragments();
    void fuHeaderBytes();
    void accessUnitSplitAtStartCodes_data();
    void accessUnitSplitAtStartCodes();
    void delimiterOpensTheNextPicture_data();
    void delimiterOpensTheNextPicture();
    void failingCallbackStopsFrame();
    void withoutCallbackNothingIsSent();
    void aacPackets_data();
    void aacPackets();
    void aacAttribute_data();
    void aacAttribute();
    void h264Attribute();
    void timestamps();
    void sessionSdp();
    void sessionSdpWithoutSources();
};

void TestRtpPacketization::singleNalOrFragments_data()
{
    QTest::addColumn<int>("nalSize");
    QTest::addColumn<QVector<int>>("payloadSizes");   // RTP payload bytes per packet
    QTest::newRow("tiny") << 2 << QVector<int>{2};
    QTest::newRow("1420 fits one packet") << 1420 << QVector<int>{1420};
    // A fragment drops the unit's header byte and adds two bytes of its own, so it carries at most
    // 1418 bytes of the unit. Here 1420 bytes remain after the header: 1418 + 2 in the first, and
    // 2 + 2 = 4 in the second.
    QTest::newRow("1421 needs two fragments") << 1421 << QVector<int>{1420, 4};
    QTest::newRow("2837 = 1 + 2 * 1418") << 2837 << QVector<int>{1420, 1420};
    // One byte more than two full fragments hold: 2837 - 2 * 1418 = 1, sent as a payload of 3.
    QTest::newRow("2838 needs three") << 2838 << QVector<int>{1420, 1420, 3};
    // 9999 bytes after the header are 7 * 1418 = 9926 and a rest of 73, which makes 75.
    QTest::newRow("10000") << 10000 << QVector<int>{1420, 1420, 1420, 1420, 1420, 1420, 1420, 75};
}

void TestRtpPacketization::singleNalOrFragments()
{
    QFETCH(int, nalSize);
    QFETCH(QVector<int>, payloadSizes);
    H264Source source;
    Recorder rec;
    source.SetSendFrameCallback(rec.callback());
    QByteArray unit = nal(0x41, nalSize);
    QVERIFY(source.HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(unit, VIDEO_FRAME_OTHER, 777)));
    // Taken off first, or the packet count and the position of the last flag would be off by one.
    QVERIFY(takeDelimiter(rec));

    QCOMPARE(int(rec.packets.size()), payloadSizes.size());
    QByteArray reassembled;
    for (size_t i = 0; i < rec.packets.size(); ++i) {
        const Sent &s = rec.packets[i];
        QCOMPARE(int(s.payload.size()), payloadSizes[int(i)]);
        QVERIFY(s.payload.size() <= MAX_RTP_PAYLOAD_SIZE);
        QCOMPARE(s.last, uint8_t(i + 1 == rec.packets.size()));
        QCOMPARE(s.first, uint8_t(i == 0));
        QCOMPARE(s.timestamp, 777u);
        QCOMPARE(s.type, uint8_t(VIDEO_FRAME_OTHER));
        // A lone packet carries the unit unchanged; a fragment starts with two bytes that were not
        // in the unit.
        if (rec.packets.size() == 1)
            reassembled = payloadOf(s);
        else
            reassembled += payloadOf(s).mid(2);
    }
    // The unit's header byte is not sent as such. Its upper three bits are in the first fragment
    // byte and its type in the second: for 0x41 these are 0x5C and 0x81, and 0x40 | 0x01 gives
    // 0x41 again.
    if (rec.packets.size() > 1)
        reassembled.prepend(char((rec.packets[0].payload[0] & 0xE0) | (rec.packets[0].payload[1] & 0x1F)));
    QCOMPARE(reassembled, unit);
}

void TestRtpPacketization::fuHeaderBytes()
{
    H264Source source;
    Recorder rec;
    source.SetSendFrameCallback(rec.callback());
    QVERIFY(source.HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 4000), VIDEO_FRAME_KEY)));
    QVERIFY(takeDelimiter(rec));
    QCOMPARE(rec.packets.size(), size_t(3));
    // The first byte keeps the upper bits of 0x65 and has type 28: 0x60 | 0x1C = 0x7C. The second
    // holds type 5 with 0x80 added on the first fragment and 0x40 on the last; the middle one has
    // neither.
    const uint8_t expected[3][2] = {{0x7C, 0x85}, {0x7C, 0x05}, {0x7C, 0x45}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rec.packets[i].payload[0], expected[i][0]);
        QCOMPARE(rec.packets[i].payload[1], expected[i][1]);
    }
}

void TestRtpPacketization::accessUnitSplitAtStartCodes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QVector<int>>("nalTypes");   // NAL type of each packet (28 = FU-A)
    const QByteArray idr = nal(0x65, 3000);
    // The frame begins directly with a unit, so the splitter must not wait for a start code. The
    // 3000-byte slice has 2999 bytes after its header, hence three fragments.
    QTest::newRow("key frame as the encoder hands it (first start code cut)")
        << (kSps + sc4 + kPps + sc4 + idr) << QVector<int>{7, 8, 28, 28, 28};
    QTest::newRow("key frame with leading start code")
        << (sc4 + kSps + sc4 + kPps + sc4 + idr) << QVector<int>{7, 8, 28, 28, 28};
    QTest::newRow("three-byte start codes") << (sc3 + kSps + sc3 + kPps + sc3 + nal(0x65, 100))
                                            << QVector<int>{7, 8, 5};
    QTest::newRow("two slices") << (nal(0x41, 50) + sc3 + nal(0x41, 60)) << QVector<int>{1, 1};
    // The two extra zero bytes must not turn into a packet of their own.
    QTest::newRow("trailing zeros belong to the next start code")
        << (nal(0x41, 50) + QByteArray(2, '\0') + sc4 + nal(0x41, 60)) << QVector<int>{1, 1};
}

void TestRtpPacketization::accessUnitSplitAtStartCodes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QVector<int>, nalTypes);
    H264Source source;
    Recorder rec;
    source.SetSendFrameCallback(rec.callback());
    QVERIFY(source.HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(frame, VIDEO_FRAME_KEY)));
    QVERIFY(takeDelimiter(rec));
    QCOMPARE(int(rec.packets.size()), nalTypes.size());
    for (size_t i = 0; i < rec.packets.size(); ++i) {
        QCOMPARE(int(rec.packets[i].payload[0] & 0x1F), nalTypes[int(i)]);
        // The flags belong to the whole access unit and not to each NAL unit: of the five packets
        // of a key frame only the fifth is last and only the SPS is first.
        QCOMPARE(rec.packets[i].last, uint8_t(i + 1 == rec.packets.size()));
        QCOMPARE(rec.packets[i].first, uint8_t(i == 0));
        QCOMPARE(rec.packets[i].type, uint8_t(VIDEO_FRAME_KEY));
    }
    // Only the rows with parameter sets start with type 7. The exact comparison shows that no
    // start code byte stays on either end.
    if (nalTypes.first() == 7) {
        QCOMPARE(payloadOf(rec.packets[0]), kSps);
        QCOMPARE(payloadOf(rec.packets[1]), kPps);
    }
    // No start code travels inside a payload.
    for (const Sent &s : rec.packets)
        QVERIFY(!payloadOf(s).contains(sc3));
}

void TestRtpPacketization::delimiterOpensTheNextPicture_data()
{
    QTest::addColumn<QVector<uint32_t>>("times");    // the frames' times as the encoder gives them
    QTest::addColumn<QVector<uint32_t>>("sent");     // the pictures' times on the wire
    QTest::addColumn<QVector<uint32_t>>("promised"); // the delimiter's time after each picture
    QTest::addColumn<bool>("ownDelimiter");          // the encoder starts each unit with one
    // The promised time is the picture's own plus the current pace, 3600 ticks or 1/25 s of the 90
    // kHz clock: 7200 + 3600 = 10800.
    QTest::newRow("steady pace") << QVector<uint32_t>{0, 3600, 7200, 10800} << QVector<uint32_t>{0, 3600, 7200, 10800}
                                 << QVector<uint32_t>{3600, 7200, 10800, 14400} << false;
    // 7290 is 90 ticks, one millisecond, behind the promised 7200. The delimiter already went out
    // with 7200, so the picture takes that time too and one access unit does not carry two
    // timestamps.
    QTest::newRow("a picture a millisecond late takes the promised time")
        << QVector<uint32_t>{0, 3600, 7290, 10800} << QVector<uint32_t>{0, 3600, 7200, 10800}
        << QVector<uint32_t>{3600, 7200, 10800, 14400} << false;
    // 14400 is a full 3600 behind the promised 10800, too far to be lateness, so it stands. The
    // gap of 7200 is not learnt as a pace: the next promise is 14400 + 3600 = 18000.
    QTest::newRow("a picture skipped: the next keeps its own time, the pace stays")
        << QVector<uint32_t>{0, 3600, 7200, 14400, 18000} << QVector<uint32_t>{0, 3600, 7200, 14400, 18000}
        << QVector<uint32_t>{3600, 7200, 10800, 18000, 21600} << false;
    // The first promise still uses 3600, as there is no gap to measure yet. The second picture
    // comes earlier, at 3000, and keeps its time; from then on the pace is 3000, giving 6000.
    QTest::newRow("30 per second, learnt from the pictures")
        << QVector<uint32_t>{0, 3000, 6000, 9000} << QVector<uint32_t>{0, 3000, 6000, 9000}
        << QVector<uint32_t>{3600, 6000, 9000, 12000} << false;
    QTest::newRow("the encoder's own delimiters are not repeated")
        << QVector<uint32_t>{0, 3600, 7200} << QVector<uint32_t>{0, 3600, 7200}
        << QVector<uint32_t>{3600, 7200, 10800} << true;
    // The start is 4096 ticks below 2^32, so the third picture, promised at +7200, lands at 3104
    // after the wrap. Comparing the times as plain numbers would take it for one far in the past.
    QTest::newRow("the clock wraps")
        << QVector<uint32_t>{0xFFFFF000u, 0xFFFFF000u + 3600, 0xFFFFF000u + 7290}
        << QVector<uint32_t>{0xFFFFF000u, 0xFFFFF000u + 3600, 0xFFFFF000u + 7200}
        << QVector<uint32_t>{0xFFFFF000u + 3600, 0xFFFFF000u + 7200, 0xFFFFF000u + 10800} << false;
}

void TestRtpPacketization::delimiterOpensTheNextPicture()
{
    QFETCH(QVector<uint32_t>, times);
    QFETCH(QVector<uint32_t>, sent);
    QFETCH(QVector<uint32_t>, promised);
    QFETCH(bool, ownDelimiter);
    H264Source source;
    Recorder rec;
    source.SetSendFrameCallback(rec.callback());
    for (int i = 0; i < times.size(); ++i) {
        // The source is kept from picture to picture while the records are cleared, so each round
        // sees only its own packets.
        rec.packets.clear();
        const QByteArray picture = nal(0x41, 3000, i);
        QVERIFY(source.HandleFrame(MEDIA_CHANNEL_VIDEO,
                                   frameOf(ownDelimiter ? kDelimiter + sc4 + picture : picture,
                                           VIDEO_FRAME_OTHER, times[i])));
        // Without a delimiter before the first picture only: its three
        // fragments, then the next unit's delimiter.
        const int own = ownDelimiter && i == 0 ? 1 : 0;
        // When the encoder sends delimiters, the first unit gives 1 + 3 + 1 = 5 packets. Later
        // units give 4, because theirs went out behind the previous picture.
        QCOMPARE(int(rec.packets.size()), own + 3 + 1);
        for (int k = 0; k < own + 3; ++k)
            QCOMPARE(rec.packets[size_t(k)].timestamp, sent[i]);
        // The marker sits on the last fragment of the picture and not on the delimiter that
        // follows it.
        QCOMPARE(int(rec.packets[size_t(own + 2)].last), 1);
        // Read before takeDelimiter() removes the packet.
        QCOMPARE(rec.packets.back().timestamp, promised[i]);
        QVERIFY(takeDelimiter(rec));
    }
    // A lone delimiter (the end of a stream) adds nothing: the last picture's
    // is out already.
    rec.packets.clear();
    // Accepted with true although nothing is sent; dropping a repeated delimiter is no failure.
    QVERIFY(source.HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(kDelimiter, VIDEO_FRAME_OTHER, promised.last())));
    QCOMPARE(rec.packets.size(), size_t(0));
    // Parameter sets alone are no picture: no delimiter after them.
    QVERIFY(source.HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(kSps + sc4 + kPps, VIDEO_FRAME_OTHER, promised.last())));
    QCOMPARE(rec.packets.size(), size_t(2));
}

void TestRtpPacketization::failingCallbackStopsFrame()
{
    H264Source source;
    Recorder rec;
    rec.result = false;
    source.SetSendFrameCallback(rec.callback());
    QVERIFY(!source.HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 5000))));
    // The unit would need four fragments. The one refused is recorded before the answer is given;
    // the rest and the delimiter are not tried.
    QCOMPARE(rec.packets.size(), size_t(1));
}

void TestRtpPacketization::withoutCallbackNothingIsSent()
{
    H264Source h264;
    // Having no listener is not an error: the frame counts as handled.
    QVERIFY(h264.HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(nal(0x65, 5000))));
    AACSource aac(48000, 2, false);
    QVERIFY(aac.HandleFrame(MEDIA_CHANNEL_AUDIO, frameOf(QByteArray(100, 'a'), AUDIO_FRAME)));
    // An empty frame has nothing to send.
    QVERIFY(!h264.HandleFrame(MEDIA_CHANNEL_VIDEO, AVFrame(0)));
}

void TestRtpPacketization::aacPackets_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<bool>("adts");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("auSize");
    // Four header bytes precede the AAC frame, so 1416 + 4 = 1420 just fills a packet. A larger
    // frame is refused and not split.
    QTest::newRow("1416 sent") << 1416 << false << true << 1416;
    QTest::newRow("1417 refused") << 1417 << false << false << 0;
    QTest::newRow("small") << 10 << false << true << 10;
    // The 7 header bytes are cut off before sending: 400 - 7 = 393.
    QTest::newRow("ADTS header not sent") << 400 << true << true << 393;
    QTest::newRow("ADTS 1416") << 1416 << true << true << 1409;
    // With 5 bytes there is no complete header to cut, so the frame is refused.
    QTest::newRow("ADTS shorter than its header") << 5 << true << false << 0;
}

void TestRtpPacketization::aacPackets()
{
    QFETCH(int, frameSize);
    QFETCH(bool, adts);
    QFETCH(bool, accepted);
    QFETCH(int, auSize);
    AACSource source(44100, 2, adts);
    Recorder rec;
    source.SetSendFrameCallback(rec.callback());
    QByteArray bytes(frameSize, '\0');
    for (int i = 0; i < frameSize; ++i)
        bytes[i] = char(i);
    QCOMPARE(source.HandleFrame(MEDIA_CHANNEL_AUDIO, frameOf(bytes, AUDIO_FRAME, 4410)), accepted);
    if (!accepted) {
        // A refused frame must not leave part of itself on the wire.
        QVERIFY(rec.packets.empty());
        return;
    }
    QCOMPARE(rec.packets.size(), size_t(1));
    const Sent &s = rec.packets[0];
    QCOMPARE(int(s.payload.size()), auSize + 4);
    // These two bytes give the length of the header section in bits: 0x0010 = 16, one header of 13
    // size bits and 3 index bits.
    QCOMPARE(s.payload[0], uint8_t(0x00));
    QCOMPARE(s.payload[1], uint8_t(0x10));
    // The size lies across two bytes. For 393 they are 0x0C and 0x48: (12 << 5) | (72 >> 3) = 384
    // + 9.
    QCOMPARE(int((s.payload[2] << 5) | (s.payload[3] >> 3)), auSize);
    QCOMPARE(s.payload[3] & 0x07, 0);
    // The filler counts upwards, so a payload cut at the wrong place would not match.
    QCOMPARE(payloadOf(s).mid(4), bytes.mid(adts ? 7 : 0));
    QCOMPARE(s.last, uint8_t(1));
    QCOMPARE(s.timestamp, 4410u);
    QCOMPARE(s.type, uint8_t(AUDIO_FRAME));
}

void TestRtpPacketization::aacAttribute_data()
{
    QTest::addColumn<uint>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("attribute");
    const QString fmtp = "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;"
                         "indexdeltalength=3;config=";
    // The config packs object type 2 in 5 bits, the rate's index 3 in 4 bits, 2 channels in 4 bits
    // and three zero bits: 0001 0001 1001 0000, or 1190.
    QTest::newRow("48 kHz stereo") << 48000u << 2 << ("a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n" + fmtp + "1190");
    QTest::newRow("44.1 kHz mono") << 44100u << 1 << ("a=rtpmap:97 MPEG4-GENERIC/44100/1\r\n" + fmtp + "1208");
    QTest::newRow("8 kHz stereo") << 8000u << 2 << ("a=rtpmap:97 MPEG4-GENERIC/8000/2\r\n" + fmtp + "1590");
    // A rate without an index has no config value, so the whole attribute is empty, while
    // GetClockRate() still returns the rate given.
    QTest::newRow("not in the table") << 45000u << 2 << QString();
}

void TestRtpPacketization::aacAttribute()
{
    QFETCH(uint, rate);
    QFETCH(int, channels);
    QFETCH(QString, attribute);
    AACSource source(rate, uint8_t(channels), false);
    QCOMPARE(QString::fromStdString(source.GetAttribute()), attribute);
    QCOMPARE(source.GetClockRate(), rate);
    QCOMPARE(source.GetPayloadType(), 97u);
    QCOMPARE(source.GetMediaType(), int(MEDIA_AAC));
    QCOMPARE(QString::fromStdString(source.GetMediaDescription(0)), QString("m=audio 0 RTP/AVP 97"));
}

void TestRtpPacketization::h264Attribute()
{
    H264Source source;
    // Before any parameter sets are seen only the packetization mode can be stated. This text
    // brings its own final line end and the AAC one does not, yet sessionSdp() expects exactly one
    // after each.
    QCOMPARE(QString::fromStdString(source.GetAttribute()),
             QString("a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"));
    // The parameter sets are picked up from the frame even though no callback is set. The
    // profile-level-id is then bytes 1 to 3 of the SPS in upper-case hex.
    QVERIFY(source.HandleFrame(MEDIA_CHANNEL_VIDEO, frameOf(kSps + sc4 + kPps + sc4 + nal(0x65, 200), VIDEO_FRAME_KEY)));
    QCOMPARE(QString::fromStdString(source.GetAttribute()),
             QString("a=rtpmap:96 H264/90000\r\n"
                     "a=fmtp:96 packetization-mode=1;profile-level-id=42C01E;"
                     "sprop-parameter-sets=%1,%2\r\n")
                 .arg(QString(kSps.toBase64()), QString(kPps.toBase64())));
    QCOMPARE(QString::fromStdString(source.GetMediaDescription(0)), QString("m=video 0 RTP/AVP 96"));
    QCOMPARE(source.GetClockRate(), 90000u);
    QCOMPARE(source.GetPayloadType(), 96u);
}

void TestRtpPacketization::timestamps()
{
    using namespace std::chrono;
    auto nowMs = [] {
        auto us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
        // Rounds to the nearest millisecond, 1499 to 1 and 1500 to 2. The sources have to round
        // alike: one that cut off could answer a millisecond below `before`, and the unsigned
        // distance would become huge.
        return uint64_t((us + 500) / 1000);
    };
    uint64_t before = nowMs();
    uint32_t video = H264Source::GetTimestamp();
    uint32_t audio = AACSource::GetTimestamp(48000);
    uint32_t audio8k = AACSource::GetTimestamp(8000);
    uint64_t after = nowMs();
    // 90 kHz: 90 ticks per millisecond; audio: rate / 1000 per millisecond.
    // RTP timestamps wrap at 2^32 (the 90 kHz clock after 13.25 hours of the
    // machine's uptime), so each is judged by its distance from the clock at
    // `before`, counted modulo 2^32 as a receiver counts it.
    const auto since = [before](uint32_t ts, uint64_t ticksPerMs) {
        // Both sides are cut to 32 bits before subtracting, so a wrap in between cancels out: a
        // clock at 2^32 - 90 and a timestamp of 0 are 90 apart.
        return uint32_t(ts - uint32_t(before * ticksPerMs));
    };
    const uint32_t spanMs = uint32_t(after - before);
    // The calls fall between the two clock readings, so a distance beyond the span means a wrong
    // rate or a wrong clock.
    QVERIFY2(since(video, 90) <= spanMs * 90, qPrintable(QString::number(video)));
    QVERIFY2(since(audio, 48) <= spanMs * 48, qPrintable(QString::number(audio)));
    QVERIFY2(since(audio8k, 8) <= spanMs * 8, qPrintable(QString::number(audio8k)));
    // The video clock moves in whole milliseconds.
    QCOMPARE(since(video, 90) % 90, 0u);
}

void TestRtpPacketization::sessionSdp()
{
    std::unique_ptr<MediaSession> session(MediaSession::Create("live/desktop", 2));
    QVERIFY(session->AddSource(MEDIA_CHANNEL_VIDEO, H264Source::Create()));
    QVERIFY(session->AddSource(MEDIA_CHANNEL_AUDIO, AACSource::Create(48000, 2, false)));
    std::unique_ptr<MediaSource> refused(H264Source::Create());  // not adopted: stays ours
    // The session has two channels, 0 and 1, so 2 is out of range. get() leaves ownership with the
    // pointer, which deletes the source once.
    QVERIFY(!session->AddSource(MediaChannelId(2), refused.get()));

    QString sdp = QString::fromStdString(session->GetSdpMessage("192.168.1.20", "", false));
    // The number after the 9 differs between runs and may be negative, so it is matched by pattern
    // and replaced with a fixed N before the texts are compared.
    QRegularExpression origin("^v=0\r\no=- 9(-?\\d+) 1 IN IP4 192\\.168\\.1\\.20\r\n");
    QVERIFY2(origin.match(sdp).hasMatch(), qPrintable(sdp));
    sdp.replace(origin, "v=0\r\no=- 9N 1 IN IP4 192.168.1.20\r\n");
    const QString golden =
        "v=0\r\n"
        "o=- 9N 1 IN IP4 192.168.1.20\r\n"
        "s=-\r\n"
        "t=0 0\r\n"
        "a=control:*\r\n"
        "m=video 0 RTP/AVP 96\r\n"
        "a=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1\r\n"
        "a=control:track0\r\n"
        "m=audio 0 RTP/AVP 97\r\n"
        "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
        "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1190\r\n"
        "a=control:track1\r\n";
    QCOMPARE(sdp, golden);

    QString named = QString::fromStdString(session->GetSdpMessage("::1", "Castrel", true));
    // An address in IPv6 form changes the address type to IP6, and a given name takes the place of
    // the dash.
    QVERIFY(named.contains(" IN IP6 ::1\r\ns=Castrel\r\nt=0 0\r\n"));
}

void TestRtpPacketization::sessionSdpWithoutSources()
{
    std::unique_ptr<MediaSession> session(MediaSession::Create("live", 2));
    // Only the address is passed, so the session name falls back to the dash.
    QStringList lines = QString::fromStdString(session->GetSdpMessage("10.0.0.1")).split("\r\n");
    QCOMPARE(lines.size(), 6);   // five lines and the empty rest after the last line end
    QCOMPARE(lines[0], QString("v=0"));
    QCOMPARE(lines[2], QString("s=-"));
    QCOMPARE(lines[4], QString("a=control:*"));
    std::unique_ptr<MediaSession> none(MediaSession::Create("x", 0));
    // With no channels there is no description at all, unlike a session whose channels are merely
    // empty.
    QVERIFY(none->GetSdpMessage("10.0.0.1").empty());
    // Ids rise by one with each session created, so no other may be created between these two.
    QCOMPARE(none->GetMediaSessionId(), session->GetMediaSessionId() + 1);
}

QTEST_APPLESS_MAIN(TestRtpPacketization)
#include "tst_rtppacketization.moc"
