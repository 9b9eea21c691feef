// The local classroom's group work, spoken to as the program speaks to it:
// a group study (groups registered, themes created, the tablets told, their
// answers listed and their pictures fetched) and a data distribution (a file
// uploaded, the send-file activity created, every tablet fetching it); and
// malformed requests and notices, which are refused without harm.
#include "FakeTablet.h"
#include "TestSupport.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

namespace {
// This id ties the two channels together: it is the uid of the form requests, the last level of
// every command topic published here, and the topic on which the tablets' notices come back.
const QString kTeacher = QStringLiteral("teacher-sim-1");
const QString kCmd = QStringLiteral("/edu/scr/cmd/");
// groupStudy gives the first three students to one group and the rest to the other, so this must
// stay above 3 or the second group has no members.
const int kTablets = 6;
// Bounds only against a hang; the machine may be very busy.
const int kHang = 60000;
} // namespace

// The test plays the teacher against a simulator process. HTTP requests through m_net create
// things on the classroom service, MQTT messages through m_teacher announce them to the simulated
// tablets, and the simulator's log shows when the tablets have reacted. All cases share one
// process, one lesson and one log, set up in initTestCase; the usual step is to create over HTTP,
// publish the returned url, wait for a log line, then check the results over HTTP.
class TstSimGroupWork : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    // Everything the simulator has printed since it started. It is not cleared between cases, so a
    // search can also match a line from an earlier case; a line that must belong to one study
    // needs something unique in it, such as the guid.
    QByteArray m_simLog;
    QString m_address;
    QString m_base; // the classroom service
    QNetworkAccessManager m_net;
    FakeTablet m_teacher;
    QStringList m_students;

    // Waits for the reply and parses its body whatever the HTTP status, so the JSON of a refusal
    // reaches the caller too. A body that is not a JSON object, or is empty, gives an empty
    // object, which callers notice through a missing field. The reply may be read after
    // deleteLater because deletion waits for the event loop.
    QJsonObject send(QNetworkReply *reply)
    {
        TestSupport::waitUntil([reply] { return reply->isFinished(); }, kHang);
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    QJsonObject get(const QString &path, const QUrlQuery &query = {})
    {
        QUrl url(m_base + path);
        url.setQuery(query);
        return send(m_net.get(QNetworkRequest(url)));
    }
    // Unlike send, this turns a network or HTTP error into an empty array, so the body of an error
    // page cannot pass for file content.
    QByteArray fetch(const QString &url)
    {
        QNetworkReply *reply = m_net.get(QNetworkRequest(QUrl(url)));
        TestSupport::waitUntil([reply] { return reply->isFinished(); }, kHang);
        reply->deleteLater();
        return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    }
    // Builds the form body by hand. Only the values are escaped, so field names must be plain
    // ASCII without reserved characters. The escaping keeps a separator inside a value from
    // splitting the field: "A & B" travels as "A%20%26%20B", and a plus as "%2B" instead of being
    // read back as a space.
    QJsonObject postForm(const QString &path, const QList<QPair<QString, QString>> &fields)
    {
        QByteArray body;
        for (const auto &f : fields)
            body += (body.isEmpty() ? "" : "&") + f.first.toUtf8() + '=' + QUrl::toPercentEncoding(f.second);
        QNetworkRequest request(QUrl(m_base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        return send(m_net.post(request, body));
    }
    // One file to the classroom server's upload route; the stored file's description.
    QJsonObject upload(const QString &name, const QByteArray &data)
    {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
        part.setBody(data);
        multi->append(part);
        QNetworkReply *reply = m_net.post(QNetworkRequest(QUrl(m_base + QStringLiteral("/edu/previewWorkUp/upload"))), multi);
        // The multipart body must live until the request has been sent; as a child of the reply it
        // is deleted together with it.
        multi->setParent(reply);
        // The description is the first element of the "data" array. If the upload failed, the
        // chain of empty defaults ends in an empty object.
        return send(reply).value("data").toArray().at(0).toObject();
    }
    bool simSaid(const QByteArray &line) const { return m_simLog.contains(line); }
    // Returns at once if the text is already in the log, so a line printed before the wait began
    // is not missed. The match is by substring, and one occurrence is enough even when several
    // tablets print the same line.
    bool waitSim(const QByteArray &line) { return TestSupport::waitUntil([&] { return simSaid(line); }, kHang); }
    // Retained messages are kept per topic, and the topic holds the type but not the action. A
    // "study" "end" therefore replaces the retained "study" "start" on the broker.
    bool publish(const QString &type, const QString &action, const QJsonObject &data)
    {
        // The program's envelope: source "pc"; retained, QoS 2, as it sends them.
        return m_teacher.publish(kCmd + type + QLatin1Char('/') + kTeacher,
                                 m_teacher.envelope(type, action, data, QStringLiteral("windows"), QStringLiteral("pc")), 2,
                                 true);
    }
    // Groups, themes and files travel as JSON text inside a single form field.
    static QString compact(const QJsonArray &a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }

private slots:
    void initTestCase()
    {
        // Requests to the loopback address must go straight to the simulator, not through a proxy
        // configured on the machine.
        m_net.setProxy(QNetworkProxy::NoProxy);
        m_address = TestSupport::uniqueLoopbackAddress();
        QTcpServer probe; // a free port for the classroom service
        QVERIFY(probe.listen(QHostAddress(m_address)));
        const quint16 port = probe.serverPort();
        // The number is read while the probe still listens, and the port is released before the
        // simulator starts, since it has to bind the same one.
        probe.close();
        m_base = QStringLiteral("http://%1:%2").arg(m_address).arg(port);
        m_sim.setProcessChannelMode(QProcess::MergedChannels);
        // Connected before the start so that the first output is collected too; the wait for
        // "ready classroom" depends on it.
        connect(&m_sim, &QProcess::readyRead, this, [this] { m_simLog += m_sim.readAll(); });
        m_sim.start(QStringLiteral(PELORIN_SIM), {"classroom", "--address", m_address, "--http-port", QString::number(port),
                                                  "--tablets", QString::number(kTablets), "--tablet-tools", "0",
                                                  "--churn", "0"});
        QVERIFY2(waitSim("ready classroom"), m_simLog.constData());

        m_teacher.setStudent(kTeacher, QStringLiteral("Teacher"));
        QVERIFY(m_teacher.connect(m_address, 1883));
        // The plus matches exactly one topic level, here the student's id. Subscribing before the
        // lesson is announced lets the joins that follow be seen.
        QVERIFY(m_teacher.subscribe(QStringLiteral("/edu/scr/status/0/+")));
        QVERIFY(m_teacher.subscribe(kCmd + kTeacher));
        const QJsonObject lesson{{QStringLiteral("classroomid"), QStringLiteral("course-1")}, {QStringLiteral("mode"), 0}};
        QVERIFY(m_teacher.publish(QStringLiteral("/edu/scr/status/classroom/") + kTeacher,
                                  m_teacher.envelope(QStringLiteral("classroom"), QStringLiteral("start"), lesson,
                                                     QStringLiteral("windows"), QStringLiteral("pc")),
                                  2, true));
        // A set, because each poll scans all messages again and a tablet may report its status
        // more than once; each id counts once.
        QSet<QString> joined;
        TestSupport::waitUntil([&] {
            for (const FakeTablet::Message &m : m_teacher.messages())
                if (m.topic.startsWith(QLatin1String("/edu/scr/status/0/")))
                    joined.insert(m.topic.section(QLatin1Char('/'), -1));
            return joined.size() == kTablets;
        }, kHang);
        m_students = joined.values();
        // A QSet has no stable order. Sorting fixes which students fall into the first three and
        // so into the first group.
        std::sort(m_students.begin(), m_students.end());
        // The result of the wait above is not checked there; a timeout shows here as too small a
        // count.
        QCOMPARE(m_students.size(), kTablets);
    }

    void cleanupTestCase()
    {
        m_teacher.disconnect();
        m_sim.terminate();
        if (!m_sim.waitForFinished(kHang))
            m_sim.kill();
        // Picks up output that arrived during shutdown, so the failure message below holds the
        // simulator's last lines.
        m_simLog += m_sim.readAll();
        // It ends cleanly on SIGTERM; under the sanitizers a fault or leak would show here.
        QVERIFY2(m_sim.exitStatus() == QProcess::NormalExit && m_sim.exitCode() == 0, m_simLog.right(4000).constData());
    }

    // Two groups; theme 1 for both, theme 2 for the second only. Every
    // "study"/"submit" notice has its answer in the list of its group and
    // theme, and every answer's picture is served.
    void groupStudy()
    {
        const QJsonArray groups{
            QJsonObject{{"groupname", "第1组"}, {"groupcloudid", "1"}, {"classid", ""},
                        {"groupmember", QJsonArray::fromStringList(m_students.mid(0, 3))}},
            QJsonObject{{"groupname", "第2组"}, {"groupcloudid", "2"}, {"classid", ""},
                        {"groupmember", QJsonArray::fromStringList(m_students.mid(3))}}};
        const QJsonObject created = postForm(QStringLiteral("/classroom/v1/groupstudy/createtmp"),
                                             {{"uid", kTeacher}, {"courseguid", "course-1"}, {"actylocal", "0"},
                                              {"groups", compact(groups)}});
        const QString guid = created.value("data").toObject().value("acty_guid").toString();
        QVERIFY2(!guid.isEmpty(), m_simLog.constData());
        // Themes and answers refer to a group by the id the service assigned, not by the
        // groupcloudid sent at registration, so the ids are looked up by name.
        QHash<QString, int> ids; // group name -> the service's id
        for (const QJsonValue &cls : get(QStringLiteral("/classroom/v1/groupstudy/grouplist"), QUrlQuery({{"actyguid", guid}}))
                                         .value("data").toArray())
            for (const QJsonValue &g : cls.toObject().value("group_list").toArray())
                ids.insert(g.toObject().value("g_name").toString(), g.toObject().value("id").toInt());
        QCOMPARE(ids.size(), 2);
        const int first = ids.value(QStringLiteral("第1组")), second = ids.value(QStringLiteral("第2组"));

        // Theme 1 has an attachment, uploaded as the program uploads it.
        const QJsonObject attachment = upload("task.txt", "read this");
        // The content of the first theme holds an ampersand and a plus on purpose: without
        // escaping, the form field would break at the ampersand and the JSON would be cut short.
        const QJsonArray themes{
            QJsonObject{{"themename", "主题一"}, {"themecontent", "A & B + C"},
                        {"files", QJsonArray{QJsonObject{{"filepath", attachment.value("fileAccpath")},
                                                         {"convert_path", attachment.value("convertPath")},
                                                         {"file_name", attachment.value("fileName")}}}},
                        {"groupids", QJsonArray{first, second}}},
            QJsonObject{{"themename", "主题二"}, {"themecontent", "second"}, {"files", QJsonArray()},
                        {"groupids", QJsonArray{second}}}};
        const QJsonObject theme = postForm(QStringLiteral("/classroom/v1/groupstudy/createtheme"),
                                           {{"uid", kTeacher}, {"actyguid", guid}, {"themes", compact(themes)}});
        QCOMPARE(theme.value("code").toInt(), 200);
        const QString url = theme.value("data").toObject().value("url").toString();
        QVERIFY(url.startsWith(QLatin1String("http://")));
        QVERIFY(publish(QStringLiteral("study"), QStringLiteral("start"),
                        {{"classroomid", "course-1"}, {"groupmode", 1}, {"studyid", guid}, {"url", url}}));
        // The guid in the line ties it to this study. The notices and answer lists read below are
        // complete only once all answers are in.
        QVERIFY2(waitSim("seen theme-answers-all " + guid.toUtf8()), m_simLog.constData());
        // Every member of both groups read the attachment of theme 1.
        QVERIFY2(TestSupport::waitUntil([&] { return m_simLog.count("seen theme-file-fetched") == kTablets; }, kHang),
                 m_simLog.constData());

        // One entry per notice, so a student who answers two themes appears twice under the same
        // group. If all six answer every theme of their group, that makes 3 × 1 + 3 × 2 = 9
        // entries.
        QMultiHash<int, QString> submitted; // group -> student, from the notices
        for (const FakeTablet::Message &m : m_teacher.messagesOn(kCmd + kTeacher)) {
            const QJsonObject e = m.json();
            if (e.value("type").toString() == QLatin1String("study") && e.value("action").toString() == QLatin1String("submit")) {
                // The payload may come as a JSON object or as a string containing JSON; both forms
                // are accepted.
                const QJsonObject d = e.value("data").isObject() ? e.value("data").toObject()
                                                                  : QJsonDocument::fromJson(e.value("data").toString().toUtf8()).object();
                // Checked before the conversion, because toInt gives 0 for a string and the answer
                // would be filed under group 0.
                QVERIFY2(d.value("groupid").isDouble(), "the group id of a notice is a number");
                submitted.insert(d.value("groupid").toInt(), d.value("studentid").toString());
            }
        }
        QVERIFY(!submitted.isEmpty());

        // The results page: which themes each group had, then each group's answers.
        QHash<int, QList<int>> themesOf;
        QHash<int, QString> nameOf;
        for (const QJsonValue &cls : get(QStringLiteral("/classroom/v1/groupstudy/getgroupinfo"), QUrlQuery({{"actyguid", guid}}))
                                         .value("data").toArray())
            for (const QJsonValue &g : cls.toObject().value("group_theme").toArray())
                for (const QJsonValue &t : g.toObject().value("theme_with_file").toArray()) {
                    themesOf[g.toObject().value("group_id").toInt()] << t.toObject().value("themeid").toInt();
                    nameOf[t.toObject().value("themeid").toInt()] = t.toObject().value("theme_name").toString();
                }
        // The sizes are checked first because at(0) below needs a non-empty list.
        QCOMPARE(themesOf.value(first).size(), 1);
        QCOMPARE(themesOf.value(second).size(), 2);
        QCOMPARE(nameOf.value(themesOf.value(first).at(0)), QStringLiteral("主题一"));
        int answers = 0;
        for (auto it = themesOf.cbegin(); it != themesOf.cend(); ++it) {
            // themesOf has only the two groups as keys, so a key other than first means the second
            // group.
            const QStringList members = it.key() == first ? m_students.mid(0, 3) : m_students.mid(3);
            for (int themeId : it.value()) {
                const QJsonArray list = get(QStringLiteral("/classroom/v1/groupstudy/themeanswerlist"),
                                            QUrlQuery({{"actyguid", guid},
                                                       {"groupid", QString::number(it.key())},
                                                       {"themeid", QString::number(themeId)}}))
                                            .value("data").toArray();
                QVERIFY2(!list.isEmpty(), qPrintable(QStringLiteral("group %1 theme %2").arg(it.key()).arg(themeId)));
                for (const QJsonValue &v : list) {
                    const QJsonObject a = v.toObject();
                    const QString student = a.value("userinfo").toObject().value("userId").toString();
                    QVERIFY2(members.contains(student), qPrintable(student));
                    QVERIFY(submitted.contains(it.key(), student));
                    QVERIFY(a.value("ansid").toInt() > 0);
                    QVERIFY(!a.value("content").toString().isEmpty());
                    const QJsonArray files = a.value("files").toArray();
                    QCOMPARE(files.size(), 1);
                    // These are the first four bytes of the PNG signature. The hex escape ends at
                    // the P, which is not a hex digit.
                    QVERIFY(fetch(files.at(0).toObject().value("filepath").toString()).startsWith("\x89PNG"));
                    ++answers;
                }
            }
        }
        // The loop showed that every listed answer has a notice from that group and student; equal
        // totals show that no notice lacks its answer.
        QCOMPARE(answers, submitted.size());
        QVERIFY(publish(QStringLiteral("study"), QStringLiteral("end"), {{"classroomid", "course-1"}, {"groupmode", 1}}));
        QVERIFY2(waitSim("seen study-ended " + guid.toUtf8()), m_simLog.constData());
    }

    // One file uploaded to the classroom server, the activity created; every
    // tablet fetches the list and the file.
    void dataDistribution()
    {
        const QJsonObject stored = upload("notes.txt", "chapter 3");
        QCOMPARE(stored.value("fileSuffix").toString(), QStringLiteral("txt"));
        const QJsonArray files{QJsonObject{{"filepath", stored.value("fileAccpath")}, {"convert_path", stored.value("convertPath")},
                                           {"file_name", stored.value("fileName")}, {"resource_type", 1},
                                           {"file_suffix", stored.value("fileSuffix")}}};
        QVERIFY(publish(QStringLiteral("file"), QStringLiteral("start"), {{"classroomid", "course-1"}}));
        const QJsonObject created = postForm(QStringLiteral("/classroom/v1/activity/createsendfile"),
                                             {{"uid", kTeacher}, {"actyname", "资料分发"}, {"courseguid", "course-1"},
                                              {"token", ""}, {"actylocal", "0"}, {"files", compact(files)}});
        const QString url = created.value("data").toObject().value("url").toString();
        QVERIFY2(!url.isEmpty(), m_simLog.constData());
        QVERIFY(publish(QStringLiteral("file"), QStringLiteral("send"), {{"classroomid", "course-1"}, {"url", url}}));
        QVERIFY2(waitSim(QStringLiteral("seen files-received-all %1 tablets").arg(kTablets).toUtf8()), m_simLog.constData());
        // "chapter 3" is 9 bytes long, so the size in the log shows that the content arrived
        // whole.
        QVERIFY(m_simLog.contains("seen file-received") && m_simLog.contains(": 1 files, 9 bytes"));
    }

    // Malformed requests get a refusal, malformed notices are dropped with
    // a line; the simulator goes on (checked by the cases after them).
    void badInput_data()
    {
        // Each row sends one field with a bad value; badInput adds an unknown activity and a
        // course to every request.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("themes not JSON") << "/classroom/v1/groupstudy/createtheme" << "themes" << "{not json";
        QTest::newRow("themes of no registered groups") << "/classroom/v1/groupstudy/createtheme" << "themes"
                                                         << R"([{"themename":"x","groupids":[1]}])";
        QTest::newRow("answer of no study") << "/classroom/v1/groupstudy/submitanswer" << "files" << "[]";
        QTest::newRow("no files to send") << "/classroom/v1/activity/createsendfile" << "files" << "[]";
        QTest::newRow("files not JSON") << "/classroom/v1/activity/createsendfile" << "files" << "[{";
    }
    void badInput()
    {
        QFETCH(QString, path);
        QFETCH(QString, field);
        QFETCH(QString, value);
        const QJsonObject reply = postForm(path, {{"actyguid", "no-such-activity"}, {"courseguid", "course-1"}, {field, value}});
        // Needed before the comparison below: a missing code reads as 0, which also differs from
        // 200, so an empty reply would pass as a refusal.
        QVERIFY2(reply.contains("code"), m_simLog.constData());
        QVERIFY(reply.value("code").toInt() != 200);
        QCOMPARE(m_sim.state(), QProcess::Running);
    }

    // Notices with no usable address: each tablet drops them with a line.
    void badNotices()
    {
        // The url is present but its scheme is not http, so this covers the check of the address
        // itself and not just of a missing field.
        QVERIFY(publish(QStringLiteral("study"), QStringLiteral("start"),
                        {{"classroomid", "course-1"}, {"studyid", "study-x"}, {"url", "file:///etc/passwd"}}));
        QVERIFY2(waitSim("study start without a page address dropped"), m_simLog.constData());
        QVERIFY(publish(QStringLiteral("file"), QStringLiteral("send"), {{"classroomid", "course-1"}, {"url", "ftp://x/y"}}));
        QVERIFY2(waitSim("file notice without an address dropped"), m_simLog.constData());
        QCOMPARE(m_sim.state(), QProcess::Running);
        // Still answering.
        QCOMPARE(get(QStringLiteral("/classroom/v1/groupstudy/themeanswerlist"), QUrlQuery({{"actyguid", "none"}}))
                     .value("code").toInt(),
                 200);
    }
};

// Runs on a QCoreApplication, which gives sockets and the process their event loop without needing
// a display. The slots run in the order they are declared, so the malformed input comes after both
// full lessons.
QTEST_GUILESS_MAIN(TstSimGroupWork)
#include "tst_simgroupwork.moc"
