/*
 * Checks that a colon-separated packet text is split into its fields, and that a packet built in
 * code writes a text which parses back the same. The parse table pairs each text with five string
 * fields, the whole command number and the mode, which is the command's low byte. Malformed texts
 * are rows like the others: parsing them must give empty fields or zero rather than fail.
 */
#include "IpMsgProtocol.h"

#include <QtTest>

class TestIpMsgProtocol : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void freshPacket();
};

void TestIpMsgProtocol::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields"); // version, packet number, user, host, extra
    QTest::addColumn<qint64>("command");
    QTest::addColumn<int>("mode");

    QTest::newRow("answer entry") << "1:1700000000000:server:box:3:10.0.0.5"
                                  << QStringList{"1", "1700000000000", "server", "box", "10.0.0.5"}
                                  << qint64(3) << 3;
    // 259 is 0x103: the low byte 3 is the mode, and the bit above it stays visible only in
    // command().
    QTest::newRow("answer with option bits") << "1:7:u:h:259:x" << QStringList{"1", "7", "u", "h", "x"}
                                             << qint64(0x103) << 3;
    QTest::newRow("entry broadcast") << "1:7:u:h:1:" << QStringList{"1", "7", "u", "h", ""} << qint64(1) << 1;
    // Only the first five colons separate fields. Everything after the fifth belongs to the extra
    // text, including doubled and trailing colons.
    QTest::newRow("extra with colons") << "1:7:u:h:3:a:b::c:" << QStringList{"1", "7", "u", "h", "a:b::c:"}
                                       << qint64(3) << 3;
    QTest::newRow("extra holds an IPv6 address") << "1:7:u:h:3:fe80::1"
                                                 << QStringList{"1", "7", "u", "h", "fe80::1"} << qint64(3) << 3;
    // An unreadable command becomes 0, but the fields around it are kept.
    QTest::newRow("command not a number") << "1:7:u:h:three:x" << QStringList{"1", "7", "u", "h", "x"}
                                          << qint64(0) << 0;
    QTest::newRow("five fields, no extra") << "1:7:u:h:3" << QStringList{"1", "7", "u", "h", ""} << qint64(3) << 3;
    // Fields that are absent come back empty, and an absent command counts as 0.
    QTest::newRow("too few fields") << "1:7:u" << QStringList{"1", "7", "u", "", ""} << qint64(0) << 0;
    QTest::newRow("empty") << "" << QStringList{"", "", "", "", ""} << qint64(0) << 0;
    // 4294967299 is 2^32 + 3, so a 32-bit command would shrink to 3. The mode is 3 either way,
    // which is why the full command is compared as well.
    QTest::newRow("64-bit command") << "1:7:u:h:4294967299:" << QStringList{"1", "7", "u", "h", ""}
                                    << qint64(4294967299LL) << 3;
    QTest::newRow("non-ASCII user") << QString::fromUtf8("1:7:老师:主机:3:x")
                                    << QStringList{"1", "7", QString::fromUtf8("老师"), QString::fromUtf8("主机"), "x"}
                                    << qint64(3) << 3;
}

void TestIpMsgProtocol::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QFETCH(qint64, command);
    QFETCH(int, mode);

    const IpMsgProtocol packet(text);
    QCOMPARE(packet.version(), fields.at(0));
    QCOMPARE(packet.packetNo(), fields.at(1));
    QCOMPARE(packet.user(), fields.at(2));
    QCOMPARE(packet.host(), fields.at(3));
    QCOMPARE(packet.extra(), fields.at(4));
    QCOMPARE(packet.command(), command);
    QCOMPARE(packet.mode(), mode);
}

void TestIpMsgProtocol::freshPacket()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    IpMsgProtocol packet;
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(packet.version(), QStringLiteral("1"));
    QCOMPARE(packet.command(), qint64(0));
    const qint64 number = packet.packetNo().toLongLong();
    // The packet number is the creation time in milliseconds, so it must lie between the clock
    // readings taken just before and just after construction.
    QVERIFY(number >= before && number <= after);

    packet.setUser(QStringLiteral("teacher"));
    packet.setHost(QStringLiteral("pc01"));
    packet.setCommand(IpMsgProtocol::BrEntry);
    packet.setExtra(QStringLiteral("192.168.1.23"));
    // The setters leave version and packet number alone, so the text still carries the number read
    // above.
    QCOMPARE(packet.toString(), QStringLiteral("1:%1:teacher:pc01:1:192.168.1.23").arg(number));

    // What is written parses back to the same fields.
    packet.setExtra(QStringLiteral("a:b"));
    const IpMsgProtocol back(packet.toString());
    QCOMPARE(back.toString(), packet.toString());
    QCOMPARE(back.extra(), QStringLiteral("a:b"));
}

// Nothing here needs a display, so a core application is enough.
QTEST_GUILESS_MAIN(TestIpMsgProtocol)
#include "tst_ipmsgprotocol.moc"
