// The message envelope and the user and student records.
#include "ClassInfo.h"
#include "KvMqttStudent.h"
#include "KvMqttUser.h"
#include "MqttMsgProtocol.h"
#include "ProtocolKeywords.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Checks the JSON text that MqttMsgProtocol writes and reads, and the User, Student and ClassInfo
// records used with it. The envelope is tested in both directions: exact output for ordinary
// keywords, escaping and replacement of unusable parts, then the fallbacks when a received payload
// is broken or incomplete. The record tests pin down which JSON key fills which member, the
// defaults, and what copying and comparing take into account. No broker or network is involved;
// the tests work on strings and objects in memory.
class TstMqttMsgProtocol : public QObject
{
    Q_OBJECT
private slots:
    void toJsonBytes_data();
    void toJsonBytes();
    void toJsonEscapes_data();
    void toJsonEscapes();
    void fromJson_data();
    void fromJson();
    void dataValue();
    void userRecords();
    void studentFromSender_data();
    void studentFromSender();
};

namespace {
// Gives the tests a sender made by User::toJson itself, so it is already a compact object and can
// be expected unchanged inside the envelope.
QString teacherSender()
{
    KvMqtt::User t;
    t.uuid = QStringLiteral("9f3c2a71-0d44-4b8e-9a51-6c2f1e7d8b90");
    t.name = QStringLiteral("王老师");
    t.username = QStringLiteral("13800000000");
    t.nickname = QStringLiteral("王");
    t.headPath = QStringLiteral("http://img.lan/h/1.png");
    return t.toJson();
}
} // namespace

void TstMqttMsgProtocol::toJsonBytes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("data");
    QTest::newRow("classroom start") << TYPE_CLASSROOM << CLASSROOM_START << QStringLiteral("{\"classroomid\":\"42\"}");
    QTest::newRow("lock all") << TYPE_LOCK << LOCK_ALL << QStringLiteral("{\"classroomid\":\"42\",\"studentid\":[]}");
    // In this row qtype stands before qnum. QJsonObject would sort them the other way round, so
    // the exact comparison in toJsonBytes holds only if valid data goes into the envelope as it
    // was given, without being rebuilt.
    QTest::newRow("question send")
        << TYPE_QUESTION << ACTION_SEND
        << QStringLiteral("{\"classroomid\":\"42\",\"qtype\":\"1\",\"qnum\":\"4\",\"url\":\"http://f.lan/q.png\"}");
    QTest::newRow("empty object data") << TYPE_SHUTDOWN << ACTION_ALL << QStringLiteral("{}");
}

void TstMqttMsgProtocol::toJsonBytes()
{
    QFETCH(QString, type);
    QFETCH(QString, action);
    QFETCH(QString, data);
    const QString sender = teacherSender();
    const MqttMsgProtocol msg(type, action, sender, data);
    // The constructor takes neither platform nor source: a message created here carries these two
    // fixed values.
    QCOMPARE(msg.platform(), QStringLiteral("windows"));
    QCOMPARE(msg.source(), QStringLiteral("pc"));
    // The id differs from message to message, so only its form is checked: decimal digits that fit
    // a signed 64-bit number. The expected text below takes the id from the message.
    bool numeric = false;
    msg.id().toLongLong(&numeric);
    QVERIFY(numeric);

    // For keywords and digits the bytes are exactly the plain concatenation.
    const QString expected = QStringLiteral("{\"id\":\"") + msg.id() + QStringLiteral("\",\"platform\":\"windows")
                             + QStringLiteral("\",\"source\":\"pc\",\"type\":\"") + type
                             + QStringLiteral("\",\"action\":\"") + action + QStringLiteral("\",\"sender\":") + sender
                             + QStringLiteral(",\"data\":") + data + QLatin1Char('}');
    // Compares the whole string, so the order of the seven members and the absence of blanks are
    // part of the contract.
    QCOMPARE(msg.toJson(), expected);
    QVERIFY(QJsonDocument::fromJson(msg.toJson().toUtf8()).isObject());
}

void TstMqttMsgProtocol::toJsonEscapes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("data");
    // The two Out columns hold what is left of sender and data after writing and reading back,
    // which differs from the input when the input was no complete JSON object.
    QTest::addColumn<QString>("senderOut");
    QTest::addColumn<QString>("dataOut");
    QTest::newRow("quote in type") << "a\"b" << "{}" << "{}" << "{}" << "{}";
    QTest::newRow("backslash in type") << "a\\b" << "{}" << "{}" << "{}" << "{}";
    QTest::newRow("newline in type") << "a\nb" << "{}" << "{}" << "{}" << "{}";
    QTest::newRow("empty sender and data") << "lock" << "" << "" << "{}" << "{}";
    // Both inputs are valid JSON values but not objects, and each is replaced by an empty object.
    QTest::newRow("sender a string") << "lock" << "\"x\"" << "[1]" << "{}" << "{}";
    // Sender and data are judged separately: the cut-off data becomes {}, while the intact sender
    // is kept.
    QTest::newRow("data cut off") << "lock" << "{\"uuid\":\"1\"}" << "{\"a\":" << "{\"uuid\":\"1\"}" << "{}";
    // Pasted in unchecked, this text would still give valid JSON, with an eighth member x after
    // data. The member count in toJsonEscapes is there to notice that.
    QTest::newRow("data with trailing text") << "lock" << "{}" << "{}, \"x\":1" << "{}" << "{}";
}

void TstMqttMsgProtocol::toJsonEscapes()
{
    QFETCH(QString, type);
    QFETCH(QString, sender);
    QFETCH(QString, data);
    // The action contains a quote and a closing brace in each row. Written without escaping, it
    // would end the string and the object early.
    const MqttMsgProtocol msg(type, QStringLiteral("start\"}"), sender, data);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(msg.toJson().toUtf8(), &err);
    QCOMPARE(err.error, QJsonParseError::NoError);
    const QJsonObject obj = doc.object();
    // The seven are id, platform, source, type, action, sender and data.
    QCOMPARE(obj.keys().size(), 7);
    QCOMPARE(obj.value(QStringLiteral("type")).toString(), type);
    QCOMPARE(obj.value(QStringLiteral("action")).toString(), QStringLiteral("start\"}"));
    // Round trip through the parser gives the same fields back.
    const MqttMsgProtocol back = MqttMsgProtocol::fromJson(msg.toJson());
    QCOMPARE(back.type(), type);
    QTEST(back.sender(), "senderOut");
    QTEST(back.data(), "dataOut");
    QCOMPARE(back.id(), msg.id());
}

void TstMqttMsgProtocol::fromJson_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("data");

    // The sender arrives with a blank and with uuid first, and is expected compact with name
    // first: reading rebuilds the object, which sorts its keys.
    QTest::newRow("tablet status")
        << "{\"id\":\"1\",\"platform\":\"android\",\"source\":\"pad\",\"type\":\"status\",\"action\":\"join\","
           "\"sender\":{\"uuid\":\"s1\", \"name\":\"李四\"},\"data\":{\"classroomid\":\"42\"}}"
        << "status" << "join" << "android" << "pad" << QStringLiteral("{\"name\":\"李四\",\"uuid\":\"s1\"}")
        << "{\"classroomid\":\"42\"}";
    // Text that does not parse gives a message with the defaults of a new one, windows and pc, and
    // with empty sender and data. Text that parses but lacks fields is different: platform and
    // source stay empty, and sender and data become {}.
    QTest::newRow("bad json") << "{\"type\":" << "" << "" << "windows" << "pc" << "" << "";
    QTest::newRow("not json at all") << "hello" << "" << "" << "windows" << "pc" << "" << "";
    QTest::newRow("sender is a string")
        << "{\"type\":\"raise\",\"action\":\"send\",\"sender\":\"s1\",\"data\":{}}" << "raise" << "send" << "" << ""
        << "{}" << "{}";
    QTest::newRow("sender is a number")
        << "{\"type\":\"raise\",\"action\":\"send\",\"sender\":7,\"data\":{}}" << "raise" << "send" << "" << ""
        << "{}" << "{}";
    QTest::newRow("data missing")
        << "{\"type\":\"race\",\"action\":\"send\",\"sender\":{}}" << "race" << "send" << "" << "" << "{}" << "{}";
    // Values of the wrong kind are not converted: the number 5 does not become the type "5", and
    // the array does not pass as data.
    QTest::newRow("type not a string")
        << "{\"type\":5,\"action\":null,\"sender\":{},\"data\":[]}" << "" << "" << "" << "" << "{}" << "{}";
    // An array is valid JSON, so this follows the rows with missing fields, not those with parse
    // errors.
    QTest::newRow("array document") << "[1,2]" << "" << "" << "" << "" << "{}" << "{}";
}

void TstMqttMsgProtocol::fromJson()
{
    QFETCH(QString, payload);
    // The warning is expected only for payloads that do not parse. Announcing it for the other
    // rows would fail them, since an expected message has to arrive.
    if (QJsonDocument::fromJson(payload.toUtf8()).isNull())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("parse error")));
    const MqttMsgProtocol msg = MqttMsgProtocol::fromJson(payload);
    QTEST(msg.type(), "type");
    QTEST(msg.action(), "action");
    QTEST(msg.platform(), "platform");
    QTEST(msg.source(), "source");
    QTEST(msg.sender(), "sender");
    QTEST(msg.data(), "data");
}

void TstMqttMsgProtocol::dataValue()
{
    const MqttMsgProtocol msg(TYPE_QUESTION, ACTION_SEND, QStringLiteral("{}"),
                              QStringLiteral("{\"qnum\":\"4\",\"ids\":[\"a\",\"b\"],\"n\":3}"));
    QCOMPARE(msg.dataValue(QStringLiteral("qnum")).toString(), QStringLiteral("4"));
    // A JSON array comes back as a list that converts to strings, and a number keeps its numeric
    // value.
    QCOMPARE(msg.dataValue(QStringLiteral("ids")).toStringList(), (QStringList{"a", "b"}));
    QCOMPARE(msg.dataValue(QStringLiteral("n")).toInt(), 3);
    // A missing key gives an invalid QVariant, which a caller can tell apart from an empty string.
    QVERIFY(!msg.dataValue(QStringLiteral("missing")).isValid());
    // With data that is no object there is nothing to look up, so the result is the same as for a
    // missing key.
    const MqttMsgProtocol broken(TYPE_QUESTION, ACTION_SEND, QStringLiteral("{}"), QStringLiteral("[1]"));
    QVERIFY(!broken.dataValue(QStringLiteral("qnum")).isValid());
}

void TstMqttMsgProtocol::userRecords()
{
    const KvMqtt::User u = KvMqtt::User::fromJson(QStringLiteral(
        "{\"uuid\":\"t1\",\"role\":1,\"name\":\"王\",\"username\":\"138\",\"nickname\":\"w\",\"headPath\":\"http://i/h.jpg\"}"));
    QCOMPARE(u.uuid, QStringLiteral("t1"));
    QCOMPARE(u.role, 1);
    QCOMPARE(u.headPath, QStringLiteral("http://i/h.jpg"));
    // The address goes to headPath only; the avatar member is not filled by reading a record.
    QVERIFY(u.avatar.isEmpty());
    // Keys in sorted order, headPath written as "avatar", no blanks.
    QCOMPARE(u.toJson(), QStringLiteral("{\"avatar\":\"http://i/h.jpg\",\"name\":\"王\",\"nickname\":\"w\","
                                        "\"username\":\"138\",\"uuid\":\"t1\"}"));
    // Without a role key the role is 0, while unreadable text gives a record with an empty uuid
    // rather than an error.
    QCOMPARE(KvMqtt::User::fromJson(QStringLiteral("{\"uuid\":\"t2\"}")).role, 0);
    QVERIFY(KvMqtt::User::fromJson(QStringLiteral("nope")).uuid.isEmpty());

    // Copies carry every field and no parent; equality is by uuid only.
    QObject parent;
    KvMqtt::User owned;
    owned.setParent(&parent);
    owned = u;
    owned.avatar = QStringLiteral(":/a.png");
    KvMqtt::User copy(owned);
    QCOMPARE(copy.parent(), nullptr);
    QCOMPARE(copy.avatar, QStringLiteral(":/a.png"));
    QCOMPARE(copy.nickname, QStringLiteral("w"));
    copy.name = QStringLiteral("other");
    // The names differ at this point, yet the two are equal; changing the uuid below is what makes
    // them unequal.
    QVERIFY(copy == u);
    copy.uuid = QStringLiteral("t9");
    QVERIFY(copy != u);
    // owned lives on the stack, so it must not remain a child that parent could delete.
    owned.setParent(nullptr);

    ClassInfo c;
    c.setGradeId(QStringLiteral("g7"));
    c.setStudentCount(31);
    // Goes through the copy constructor; a text and a number stand for the copied fields.
    const ClassInfo d = c;
    QCOMPARE(d.gradeId(), QStringLiteral("g7"));
    QCOMPARE(d.studentCount(), 31);
}

void TstMqttMsgProtocol::studentFromSender_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("headPath");
    // For a student the address is taken from the avatar key. The row also has a headPath key with
    // the value x, which must be ignored.
    QTest::newRow("tablet sender") << "{\"uuid\":\"s1\",\"name\":\"李\",\"avatar\":\"http://i/s1.png\",\"headPath\":\"x\"}"
                                   << "s1" << "http://i/s1.png";
    QTest::newRow("no avatar") << "{\"uuid\":\"s2\"}" << "s2" << "";
    QTest::newRow("no json") << "{" << "" << "";
}

void TstMqttMsgProtocol::studentFromSender()
{
    QFETCH(QString, json);
    const KvMqtt::Student s = KvMqtt::Student::fromJson(json);
    QTEST(s.uuid, "uuid");
    QTEST(s.headPath, "headPath");
    // These values do not come from the JSON, so they hold for the unreadable row too: role 2, no
    // class, not checked, and locked from the start.
    QCOMPARE(s.role, 2);
    QVERIFY(s.classId.isEmpty());
    QVERIFY(!s.checked);
    QVERIFY(s.locked);
    QVERIFY(s.avatar.isEmpty());
    // The sender record written by a student reads back as the same student.
    if (!s.uuid.isEmpty())
        QCOMPARE(KvMqtt::Student::fromJson(s.toJson()).headPath, s.headPath);
}

QTEST_GUILESS_MAIN(TstMqttMsgProtocol)
#include "tst_mqttmsgprotocol.moc"
