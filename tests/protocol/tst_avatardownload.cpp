// Storing head images: only http/https, only inside imageCache/via, and a
// finish signal for every download, stored or not.
#include "EndlessHttpServer.h"
#include "FakeHttpServer.h"
#include "KvMqttUser.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// Runs KvMqtt::User::downloadAvatar against HTTP servers on a loopback address and checks three
// results together: the avatar member, the files below the data folder and the finish signal. The
// servers and their routes are set up once, while the data folder is wiped before each data row,
// so a row can compare the complete list of files rather than look for one name. The download rows
// cover naming and ordinary failures. The hostile rows cover the time, size and pixel limits,
// which are shared by all users and must be put back after a row changes them.
class TstAvatarDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void download_data();
    void download();
    void emptyHeadPathDoesNothing();
    void hostileReplies_data();
    void hostileReplies();

private:
    QStringList filesBelow(const QString &dir) const;
    FakeHttpServer m_http;
    EndlessHttpServer m_endless;
    // Same server type as m_endless, but slowed down by setDrip, so that the time limit is reached
    // long before the size limit.
    EndlessHttpServer m_drip;
    QString m_root; // the application's data folder during the test
};

namespace {
// Encodes a small patterned picture in the given format. The colours come from the coordinates, so
// the bytes are the same in each run: pixel (0, 3) gets red 0, green 273 % 256 = 17 and blue 3 *
// 13 = 39.
QByteArray image(const char *format, int size = 4)
{
    QImage img(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            img.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x ^ y) * 13 % 256));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}
// The CRC-32 that PNG chunks carry, worked out bit by bit, lowest bit first. The register starts
// with all bits set and is inverted at the end; without both steps a decoder would reject the
// chunk.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk: length, type, data, checksum. QDataStream writes big-endian by default, as
// PNG requires, so 13 bytes of data give the length 00 00 00 0D. The length counts the data only.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(data.size());
    out += type + data;
    // The checksum covers type and data but not the length, so it is computed over those two and
    // appended last.
    QByteArray crc;
    QDataStream c(&crc, QIODevice::WriteOnly);
    c << crc32(type + data);
    return out + crc;
}

// A valid PNG header for a picture of width x height pixels, followed by a
// few bytes of pixel data: small to send, enormous once decoded.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr;
    QDataStream s(&ihdr, QIODevice::WriteOnly);
    // These fields make the 13 bytes an IHDR chunk must have: two 4-byte sizes, then 8 bits per
    // channel, colour type 6 (RGBA), and zero for compression, filter and interlace. At 30000 x
    // 30000 this announces 3.6 billion bytes of pixels.
    s << width << height << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    // qCompress puts a 4-byte length of its own before the zlib stream. mid(4) drops it, because
    // IDAT holds the bare stream.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
           + pngChunk("IDAT", qCompress(QByteArray(4096, '\0')).mid(4)) + pngChunk("IEND", QByteArray());
}

} // namespace

void TstAvatarDownload::initTestCase()
{
    // Must come before m_root is read below: init() deletes that folder recursively, and without
    // test mode it would be the real data folder of the user.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_http.listen(TestSupport::uniqueLoopbackAddress()));
    const QByteArray png = image("PNG");
    m_http.route("GET", QStringLiteral("/h/a.png"), FakeHttpServer::Reply::text(png, "image/png"));
    m_http.route("GET", QStringLiteral("/h/b.JPG"), FakeHttpServer::Reply::text(image("JPG"), "image/jpeg"));
    m_http.route("GET", QStringLiteral("/h/noext"), FakeHttpServer::Reply::text(png, "image/png"));
    m_http.route("GET", QStringLiteral("/h/x.exe"), FakeHttpServer::Reply::text(png, "image/png"));
    // The body is PNG data under a GIF name and content type, so this route tests how the name is
    // chosen, not GIF decoding.
    m_http.route("GET", QStringLiteral("/h/anim.gif"), FakeHttpServer::Reply::text(png, "image/gif"));
    m_http.route("GET", QStringLiteral("/h/text.png"), FakeHttpServer::Reply::text("not an image"));
    m_http.route("GET", QStringLiteral("/h/gone.png"), FakeHttpServer::Reply::withStatus(404, "gone"));
    const QByteArray big = image("PNG", 64);
    FakeHttpServer::Reply cut = FakeHttpServer::Reply::text(big, "image/png");
    cut.cutAfter = 200 + big.size() / 2; // the link drops inside the body
    m_http.route("GET", QStringLiteral("/h/cut.png"), cut);
    m_http.route("GET", QStringLiteral("/h/huge.png"), FakeHttpServer::Reply::text(pngHeaderOnly(30000, 30000), "image/png"));
    QVERIFY(m_endless.listen(m_http.address()));
    QVERIFY(m_drip.listen(m_http.address()));
    m_drip.setDrip(20);
    m_root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void TstAvatarDownload::init()
{
    // Runs before each data row. A file left by an earlier row would break the exact list
    // comparisons.
    QDir(m_root).removeRecursively();
    QDir(m_root + QStringLiteral("/../outside")).removeRecursively();
}

// Lists files as sorted paths relative to dir, such as imageCache/via/s-01.png. Hidden files count
// too, so a leftover temporary file shows up; empty folders do not, and a missing folder gives an
// empty list.
QStringList TstAvatarDownload::filesBelow(const QString &dir) const
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

void TstAvatarDownload::download_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("path"); // on the fake server; a full URL when it has a scheme
    QTest::addColumn<QString>("stored"); // file below imageCache/via, empty: nothing stored

    // A uuid with path separators is expected to be stored under its SHA-1 in hex, 40 characters
    // that cannot contain a slash or a dot.
    const QString dotdot = QString::fromLatin1(
        QCryptographicHash::hash("../../x", QCryptographicHash::Sha1).toHex());
    QTest::newRow("png") << "s-01" << "/h/a.png" << "s-01.png";
    QTest::newRow("jpg suffix, upper case") << "s-02" << "/h/b.JPG" << "s-02.jpg";
    QTest::newRow("query after the suffix") << "s-03" << "/h/a.png?v=2" << "s-03.png";
    QTest::newRow("no suffix: png") << "s-04" << "/h/noext" << "s-04.png";
    QTest::newRow("suffix not allowed: png") << "s-05" << "/h/x.exe" << "s-05.png";
    QTest::newRow("gif stored as png") << "s-06" << "/h/anim.gif" << "s-06.png";
    QTest::newRow("uuid climbing out") << "../../x" << "/h/a.png" << dotdot + ".png";
    QTest::newRow("uuid with separator") << "a/b" << "/h/a.png"
                                         << QString::fromLatin1(QCryptographicHash::hash("a/b", QCryptographicHash::Sha1).toHex()) + ".png";
    QTest::newRow("file url") << "s-07" << "file:///etc/hostname" << "";
    QTest::newRow("ftp url") << "s-08" << "ftp://127.0.0.1/a.png" << "";
    QTest::newRow("not found") << "s-09" << "/h/gone.png" << "";
    QTest::newRow("no image") << "s-10" << "/h/text.png" << "";
    QTest::newRow("cut off") << "s-11" << "/h/cut.png" << "";
}

void TstAvatarDownload::download()
{
    QFETCH(QString, uuid);
    QFETCH(QString, path);
    QFETCH(QString, stored);
    KvMqtt::User user;
    user.uuid = uuid;
    user.headPath = path.contains(QLatin1String("://")) ? path : m_http.url(path);
    user.avatar = QStringLiteral(":/default/avatar.png");
    // wait() below only counts a signal that arrives while it runs, so finish has to come from the
    // event loop, after downloadAvatar has returned, even for a refused URL.
    QSignalSpy finished(&user, &KvMqtt::User::finish);
    // An expected message that never comes fails the test, so this also proves that the failure
    // was logged.
    if (stored.isEmpty()) // every refusal and failure is logged
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^downloadAvatar")));
    user.downloadAvatar();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), uuid);

    const QString cache = KvMqtt::User::avatarCacheDir();
    QVERIFY(cache.startsWith(m_root));
    if (stored.isEmpty()) {
        QCOMPARE(user.avatar, QStringLiteral(":/default/avatar.png"));
        // The list must be empty, so a download that breaks off may not leave a partial file
        // either.
        QCOMPARE(filesBelow(m_root), QStringList());
    } else {
        QCOMPARE(user.avatar, cache + QLatin1Char('/') + stored);
        QCOMPARE(filesBelow(m_root), QStringList{QStringLiteral("imageCache/via/") + stored});
        QVERIFY(!QImage(user.avatar).isNull());
    }
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/../outside")));
    // Seen from imageCache/via, ../../x.png is a file directly in the data folder: the place the
    // climbing uuid would reach if it were used as a name.
    QVERIFY(!QFileInfo::exists(QFileInfo(cache + QStringLiteral("/../../x.png")).absoluteFilePath()));
}

void TstAvatarDownload::emptyHeadPathDoesNothing()
{
    KvMqtt::User user;
    user.uuid = QStringLiteral("s-1");
    QSignalSpy finished(&user, &KvMqtt::User::finish);
    // The server is shared with the other tests, so only the difference in requests counts.
    const int before = m_http.requestCount();
    user.downloadAvatar();
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_http.requestCount(), before);
}

// Any tablet can name the address of its head image: a reply that never
// ends, one that drips, a picture too large to decode and a local file are
// each dropped with a log line, and the download still reports its end.
void TstAvatarDownload::hostileReplies_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("log");
    // 4194304 bytes are 4 * 1024 * 1024, or 4 MiB.
    QTest::newRow("endless body") << "endless" << "sent more than 4194304 bytes";
    QTest::newRow("dripping body") << "drip" << "not complete after 500 ms";
    QTest::newRow("30000 x 30000 png") << "huge" << "image of 30000x30000 pixels";
    QTest::newRow("file url") << "file" << "refused";
}

void TstAvatarDownload::hostileReplies()
{
    QFETCH(QString, source);
    QFETCH(QString, log);
    // A reference to the shared limits, so the change below affects later downloads as well; the
    // copy on the next line is what restores them.
    KvMqtt::User::AvatarLimits &limits = KvMqtt::User::avatarLimits();
    const KvMqtt::User::AvatarLimits saved = limits;
    // The dripping peer sends a byte every 20 ms and is cut off at 500 ms;
    // the others must meet their own limit first, however busy the machine.
    limits.totalMs = source == QLatin1String("drip") ? 500 : 60000;

    KvMqtt::User user;
    user.uuid = QStringLiteral("h-1");
    user.headPath = source == QLatin1String("endless") ? m_endless.url(QStringLiteral("/a.png"))
                    : source == QLatin1String("drip")  ? m_drip.url(QStringLiteral("/a.png"))
                    : source == QLatin1String("huge")  ? m_http.url(QStringLiteral("/h/huge.png"))
                                                       : QStringLiteral("file:///etc/passwd");
    user.avatar = QStringLiteral(":/default/avatar.png");
    QSignalSpy finished(&user, &KvMqtt::User::finish);
    // The text is escaped to be matched literally, and it names the limit that was hit: a row
    // dropped for some other reason fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^downloadAvatar.*") + QRegularExpression::escape(log)));
    user.downloadAvatar();
    // The result is kept instead of checked at once, because a failing QVERIFY returns from the
    // function and would leave the changed limits in place.
    const bool ended = finished.wait(30000);
    limits = saved;
    QVERIFY(ended);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(user.avatar, QStringLiteral(":/default/avatar.png"));
    QCOMPARE(filesBelow(m_root), QStringList());
    if (source == QLatin1String("endless"))
        QTRY_COMPARE(m_endless.openConnections(), 0); // the client hung up
}

QTEST_GUILESS_MAIN(TstAvatarDownload)
#include "tst_avatardownload.moc"
