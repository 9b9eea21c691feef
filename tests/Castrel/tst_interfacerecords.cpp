/*
 * Checks how two configuration records, MediaConfig and LiveMediaConfig, start out and what
 * copying or moving them leaves in both target and source, and pins three live type numbers.
 * Overloads of fields() flatten a record to a string list, so a single list comparison covers the
 * whole record and expected lists are positional. In the copy and move table each row stores a
 * lambda. It runs later, in the test function, where it returns the target's fields and writes the
 * source's through the pointer it is given.
 */
#include <QtTest>

#include <functional>
#include <utility>

#include "DesktopShareNet.h"

// Every field of both records as text, in declared order, so one table row
// compares a whole record.
static QStringList fields(const MediaConfig& c)
{
    // The positions are relied on elsewhere: copiesAndMoves_data() clears index 8, the codec, and
    // defaults_data() lists its values in this order. A flag that is true reads "1".
    return {QString::number(c.bitrate), QString::number(c.framerate), QString::number(c.width),
            QString::number(c.height), QString::number(c.subBitrate), QString::number(c.subFramerate),
            QString::number(c.subWidth), QString::number(c.subHeight), QString::fromStdString(c.codec),
            QString::number(c.monitor), QString::number(c.ffmpegPush), QString::number(c.enableMic),
            QString::number(c.enableSoundCard), QString::number(c.enableSubStream)};
}

static QStringList fields(const LiveMediaConfig& c)
{
    // Five strings, then the port: the moved-from expectation of five empty entries and a number
    // depends on this order.
    return {QString::fromStdString(c.url), QString::fromStdString(c.reserved),
            QString::fromStdString(c.suffix), QString::fromStdString(c.subSuffix),
            QString::fromStdString(c.ip), QString::number(c.port)};
}

static MediaConfig customMedia()
{
    // Each value differs from the default checked in defaults_data(), so a member that a copy or
    // move forgets shows up as its default.
    MediaConfig c;
    c.bitrate = 4000000;
    c.framerate = 30;
    c.width = 1920;
    c.height = 1080;
    c.subBitrate = 500000;
    c.subFramerate = 5;
    c.subWidth = 320;
    c.subHeight = 180;
    // Too long for in-place storage, so the text lives on the heap and a move can hand its buffer
    // over.
    c.codec = "h264_nvenc-with-a-name-longer-than-any-small-string-buffer";
    c.monitor = 2;
    c.ffmpegPush = true;
    c.enableMic = false;
    c.enableSoundCard = false;
    c.enableSubStream = true;
    return c;
}

static LiveMediaConfig customLive()
{
    // One long string and several short ones, so both ways a string may store its text are moved.
    LiveMediaConfig c;
    c.url = "rtsp://192.0.2.1:8554/live/teacher-desktop-stream-of-the-lesson";
    c.reserved = "r";
    c.suffix = "a";
    c.subSuffix = "b";
    c.ip = "127.0.0.1";
    c.port = 8554;
    return c;
}

using Op = std::function<QStringList(QStringList* sourceAfter)>;
// Lets Qt's metatype system hold the lambdas, which addColumn<Op>() and QFETCH rely on.
Q_DECLARE_METATYPE(Op)

class TestInterfaceRecords : public QObject
{
    Q_OBJECT
private slots:
    void defaults_data()
    {
        QTest::addColumn<QStringList>("actual");
        QTest::addColumn<QStringList>("expected");
        // In fields() order, the sub stream's 1000000, 10, 640 and 360 follow the main stream's
        // four numbers. Of the five values after the codec, only the microphone and sound card
        // flags are on.
        QTest::newRow("MediaConfig") << fields(MediaConfig())
                                     << QStringList{"8000000", "25", "0", "0", "1000000", "10", "640",
                                                    "360", "x264", "0", "0", "1", "1", "0"};
        QTest::newRow("LiveMediaConfig") << fields(LiveMediaConfig())
                                         << QStringList{"", "", "live/desktop", "live/desktop_sub",
                                                        "0.0.0.0", "554"};
    }
    void defaults()
    {
        QFETCH(QStringList, actual);
        QFETCH(QStringList, expected);
        QCOMPARE(actual, expected);
    }

    void liveTypeValues()
    {
        QCOMPARE(int(DesktopShareNet::LIVE_RTSP_SERVER), 1);
        QCOMPARE(int(DesktopShareNet::LIVE_RTSP_PUSHER), 2);
        QCOMPARE(int(DesktopShareNet::LIVE_RESERVED), 3);
    }

    // Each row copies or moves a customised record and reports the target's
    // fields and what is left in the source.
    void copiesAndMoves_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QStringList>("expectedTarget");
        QTest::addColumn<QStringList>("expectedSource");

        const QStringList media = fields(customMedia());
        QStringList mediaMoved = media;
        // Moving a number or flag copies it, so those entries stay as they were.
        mediaMoved[8] = QString();  // only the string is emptied
        const QStringList live = fields(customLive());
        // The standard leaves a moved-from string valid but unspecified; these rows demand more,
        // that it be empty.
        const QStringList liveMoved{"", "", "", "", "", "8554"};

        QTest::newRow("MediaConfig copy-construct") << Op([](QStringList* src) {
            MediaConfig a = customMedia();
            MediaConfig b(a);
            *src = fields(a);
            return fields(b);
        }) << media << media;
        QTest::newRow("MediaConfig copy-assign") << Op([](QStringList* src) {
            MediaConfig a = customMedia();
            // The target starts with defaults, so an assignment that skips a member leaves a
            // visible difference.
            MediaConfig b;
            b = a;
            *src = fields(a);
            return fields(b);
        }) << media << media;
        QTest::newRow("MediaConfig move-construct") << Op([](QStringList* src) {
            MediaConfig a = customMedia();
            MediaConfig b(std::move(a));
            *src = fields(a);
            return fields(b);
        }) << media << mediaMoved;
        QTest::newRow("MediaConfig move-assign") << Op([](QStringList* src) {
            MediaConfig a = customMedia();
            MediaConfig b;
            b = std::move(a);
            *src = fields(a);
            return fields(b);
        }) << media << mediaMoved;
        QTest::newRow("LiveMediaConfig copy-construct") << Op([](QStringList* src) {
            LiveMediaConfig a = customLive();
            LiveMediaConfig b(a);
            *src = fields(a);
            return fields(b);
        }) << live << live;
        QTest::newRow("LiveMediaConfig copy-assign") << Op([](QStringList* src) {
            LiveMediaConfig a = customLive();
            LiveMediaConfig b;
            b = a;
            *src = fields(a);
            return fields(b);
        }) << live << live;
        QTest::newRow("LiveMediaConfig move-construct") << Op([](QStringList* src) {
            LiveMediaConfig a = customLive();
            LiveMediaConfig b(std::move(a));
            *src = fields(a);
            return fields(b);
        }) << live << liveMoved;
        QTest::newRow("LiveMediaConfig move-assign") << Op([](QStringList* src) {
            LiveMediaConfig a = customLive();
            LiveMediaConfig b;
            b = std::move(a);
            *src = fields(a);
            return fields(b);
        }) << live << liveMoved;
        QTest::newRow("LiveMediaConfig self-move-assign") << Op([](QStringList* src) {
            LiveMediaConfig a = customLive();
            // The reference makes source and target one object. Expecting every field intact is
            // stricter than what std::string promises for its own self-move.
            LiveMediaConfig& alias = a;
            a = std::move(alias);
            *src = fields(a);
            return fields(a);
        }) << live << live;
    }
    void copiesAndMoves()
    {
        QFETCH(Op, op);
        QFETCH(QStringList, expectedTarget);
        QFETCH(QStringList, expectedSource);
        QStringList source;
        // This call also fills source, so it has to come before the second comparison.
        QCOMPARE(op(&source), expectedTarget);
        QCOMPARE(source, expectedSource);
    }
};

QTEST_APPLESS_MAIN(TestInterfaceRecords)
#include "tst_interfacerecords.moc"
