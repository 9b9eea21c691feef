/*
 * Simulates a class of tablets on an MQTT broker. start() gives each student a pad with its own
 * connection, and onMessage() then runs once per pad for each message that pad receives. It works
 * as a chain: lesson start and end, lock, the helpers for bank, answers, study and files, and last
 * evaluation; helpers that were not set are skipped. m_lesson is shared, so the first pad to hear
 * of a change records it and the others find it done. Call setClassroom() and setBank() before
 * start(), or early messages pass their helpers by.
 */
#include "TabletSwarm.h"

#include "FakeTablet.h"
#include "SimEvents.h"
#include "SimRoster.h"
#include "QuestionBook.h"
#include "TabletAnswers.h"
#include "TabletBank.h"
#include "TabletFiles.h"
#include "TabletHttp.h"
#include "TabletStudy.h"
#include "TeacherPad.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Built in this order at program start; the last two read the first two and have to stay below
// them.
const QString kStatus = QStringLiteral("/edu/scr/status/");
const QString kCmd = QStringLiteral("/edu/scr/cmd/");
const QString kLessonTopic = kStatus + QStringLiteral("classroom/");
const QString kLockTopic = kCmd + QStringLiteral("lock/");
} // namespace

TabletSwarm::TabletSwarm(const QString &classId, QObject *parent)
    : QObject(parent)
    , m_classId(classId)
    , m_random(quint32(qHash(classId)) + 7)
{
    connect(&m_churnTimer, &QTimer::timeout, this, &TabletSwarm::churn);
}

TabletSwarm::~TabletSwarm()
{
    for (Pad *pad : qAsConst(m_pads)) {
        // The quit must go out before the delete, because the pad owns the connection it is sent
        // on.
        if (pad->joined)
            quit(*pad);
        delete pad;
    }
}

void TabletSwarm::setClassroom(QuestionBook *book, UploadStore *uploads)
{
    m_book = book;
    m_answers = new TabletAnswers(book, uploads, this);
    // Created ahead of the study and file helpers, which keep this pointer and share the one
    // client.
    m_http = new TabletHttp(this);
    m_study = new TabletStudy(m_http, this);
    m_files = new TabletFiles(m_http, this);
    // Passed as a function because the number changes when tablets leave and return during a
    // lesson.
    m_files->setClassSize([this] { return joinedCount(); });
}

void TabletSwarm::setBank(BankActivities *activities)
{
    m_bank = new TabletBank(activities, this);
}

bool TabletSwarm::start(const QString &brokerHost, quint16 port, int count)
{
    m_count = count;
    const QList<SimRoster::Student> students = SimRoster::students(m_classId, count);
    for (const SimRoster::Student &s : students) {
        auto *pad = new Pad;
        pad->uuid = s.uuid;
        pad->name = s.name;
        // The size before appending, so indexes run 0, 1, 2; the helpers derive delays and the
        // choice of who answers from it.
        pad->index = m_pads.size();
        pad->mqtt = std::make_unique<FakeTablet>();
        pad->mqtt->setStudent(s.uuid, s.name, s.username, s.name);
        // Appended before connecting, so that a pad whose connection fails is still freed by the
        // destructor.
        m_pads.append(pad);
        if (!pad->mqtt->connect(brokerHost, port, QStringLiteral("pad-") + s.uuid)) {
            SimEvents::say(QStringLiteral("tablet %1 cannot reach the broker %2").arg(s.uuid, brokerHost));
            return false;
        }
        // Connected before subscribing, since a retained lesson start can arrive as soon as the
        // subscription stands. The captured pointer stays valid because pads live on the heap
        // until the destructor.
        connect(pad->mqtt.get(), &FakeTablet::messageReceived, this, [this, pad](const FakeTablet::Message &m) {
            pad->mqtt->clearMessages(); // the rig keeps everything; a long run must not
            onMessage(*pad, m.topic, m.payload);
        });
        // The wildcards bring in the topics of other teachers and classes too, which is why
        // onMessage() filters for itself.
        if (!pad->mqtt->subscribe(kLessonTopic + QLatin1Char('#')) || !pad->mqtt->subscribe(kCmd + QLatin1Char('#')))
            return false;
    }
    if (m_book) {
        QStringList uuids;
        for (const SimRoster::Student &s : students)
            uuids << s.uuid;
        m_book->setStudents(uuids);
    }
    SimEvents::say(QStringLiteral("%1 tablets of class %2 wait for a lesson on %3").arg(count).arg(m_classId, brokerHost));
    // With 60 seconds the timer fires every 30. churn() picks a tablet to leave in about half of
    // its runs, which makes roughly one attempt per 60 seconds.
    if (m_churnSeconds > 0) // 0: every tablet stays for the whole lesson
        m_churnTimer.start(m_churnSeconds * 1000 / 2);
    return true;
}

int TabletSwarm::joinedCount() const
{
    int n = 0;
    for (const Pad *pad : m_pads)
        n += pad->joined ? 1 : 0;
    return n;
}

QJsonObject TabletSwarm::dataOf(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (data.isObject())
        return data.toObject();
    // The data may also be JSON packed in a string, such as "{\"mode\":1}". A missing or
    // unreadable value gives an empty object, so later lookups fall back to defaults.
    return QJsonDocument::fromJson(data.toString().toUtf8()).object();
}

void TabletSwarm::onMessage(Pad &pad, const QString &topic, const QByteArray &payload)
{
    const QJsonObject envelope = QJsonDocument::fromJson(payload).object();
    if (envelope.isEmpty())
        return; // cleared retained messages and foreign payloads
    const QString type = envelope.value(QStringLiteral("type")).toString();
    const QString action = envelope.value(QStringLiteral("action")).toString();
    const QString source = envelope.value(QStringLiteral("source")).toString();
    const QJsonObject data = dataOf(envelope);
    if (source == QLatin1String("pad"))
        return; // the other tablets

    if (topic.startsWith(kLessonTopic) && type == QLatin1String("classroom")) {
        // What follows the prefix is the teacher: "classroom/t1" gives "t1".
        const QString teacher = topic.mid(kLessonTopic.size());
        const QString course = data.value(QStringLiteral("classroomid")).toString();
        if (action == QLatin1String("start")) {
            // A lesson is ours when its list names the class. Class "0" also takes lessons of mode
            // 0, and a message without a mode counts as such.
            const bool ours = data.value(QStringLiteral("classid")).toArray().contains(m_classId)
                              || (m_classId == QLatin1String("0") && data.value(QStringLiteral("mode")).toInt() == 0);
            if (!ours)
                return;
            // True for the first pad alone, so the lesson is logged and passed to the teacher pad
            // once. Another course id replaces a running lesson even without an end.
            if (!m_lesson.running || m_lesson.courseId != course) {
                m_lesson = {teacher, course, true};
                m_allJoinedSaid = false;
                SimEvents::seen(QStringLiteral("lesson-start"), course);
                if (m_teacherPad)
                    m_teacherPad->lessonStarted(teacher, course, SimRoster::students(m_classId, m_count));
            }
            // A tablet that churn() sent away ignores a repeated start and waits for churn() to
            // bring it back.
            if (!pad.joined && !pad.away)
                join(pad);
        } else if (action == QLatin1String("end") && course == m_lesson.courseId) {
            // The first pad logs the end. The course id is kept after that, so the remaining pads
            // still match this branch and quit as well.
            if (m_lesson.running) {
                SimEvents::seen(QStringLiteral("lesson-end"), course);
                if (m_teacherPad)
                    m_teacherPad->lessonEnded();
            }
            m_lesson.running = false;
            // Otherwise a tablet that was away at the end would not join the next lesson.
            pad.away = false;
            if (pad.joined)
                quit(pad);
        }
        return;
    }
    // The steps below rely on a known teacher and a pad that takes part.
    if (!m_lesson.running || !pad.joined)
        return;

    if (topic == kLockTopic + m_lesson.teacher && type == QLatin1String("lock")) {
        // Starts from the present state, so a "part" list that does not name this pad changes
        // nothing.
        bool locked = pad.locked;
        if (action == QLatin1String("all")) {
            locked = data.value(QStringLiteral("mode")).toInt() == 1;
        } else if (action == QLatin1String("part")) {
            for (const QJsonValue &v : data.value(QStringLiteral("list")).toArray())
                if (v.toObject().value(QStringLiteral("studentid")).toString() == pad.uuid)
                    locked = v.toObject().value(QStringLiteral("mode")).toInt() == 1;
        } else {
            return;
        }
        // A repeated order is not answered: after joining, a pad is locked already, so "all" with
        // mode 1 brings no report.
        if (locked == pad.locked)
            return;
        pad.locked = locked;
        // The tablet tells the teacher the state it has taken.
        pad.mqtt->publishEnvelope(kCmd + m_lesson.teacher, QStringLiteral("lock"), QStringLiteral("auto"),
                                  QJsonObject{{QStringLiteral("studentid"), pad.uuid},
                                              {QStringLiteral("mode"), locked ? 1 : 0}});
        return;
    }
    // Made for each message and gone after it, so helpers that work later have to copy it. It
    // holds a plain pointer to the pad's connection.
    const TabletAnswers::Tablet who{pad.mqtt.get(), pad.uuid, pad.name, pad.index};
    // The bank is asked before the general answers. A helper that returns false lets the message
    // go on to the next one. endsWith also admits topics with a further level before the teacher.
    if (m_bank && topic.startsWith(kCmd) && topic.endsWith(m_lesson.teacher)
        && m_bank->handle(who, m_lesson.teacher, type, action, data))
        return;
    if (m_answers && topic.startsWith(kCmd) && topic.endsWith(m_lesson.teacher)
        && m_answers->handle(who, m_lesson.teacher, type, action, data))
        return;
    if (m_study && topic == kCmd + QStringLiteral("study/") + m_lesson.teacher
        && m_study->handle(who, m_lesson.teacher, type, action, data))
        return;
    if (m_files && topic == kCmd + QStringLiteral("file/") + m_lesson.teacher
        && m_files->handle(who, type, action, data))
        return;
    if (topic == kCmd + m_lesson.teacher && type == QLatin1String("evaluate")) {
        // "all" reaches each joined pad, "class" those of a listed class and "part" the listed
        // students; another action leaves this false and nothing is reported.
        bool meant = action == QLatin1String("all");
        if (action == QLatin1String("class"))
            meant = data.value(QStringLiteral("classid")).toArray().contains(m_classId);
        if (action == QLatin1String("part"))
            meant = data.value(QStringLiteral("studentid")).toArray().contains(pad.uuid);
        if (meant)
            SimEvents::seen(QStringLiteral("evaluated"), QStringLiteral("%1 kind %2").arg(pad.uuid)
                                                            .arg(data.value(QStringLiteral("evaluate")).toInt()));
    }
}

void TabletSwarm::join(Pad &pad)
{
    // Set before joinedCount() is asked below, so that this pad is included.
    pad.joined = true;
    pad.locked = true; // every tablet starts a lesson locked
    const QJsonObject data{{QStringLiteral("classid"), m_classId}, {QStringLiteral("classroomid"), m_lesson.courseId}};
    pad.mqtt->publishEnvelope(kStatus + m_classId + QLatin1Char('/') + pad.uuid, QStringLiteral("status"),
                              QStringLiteral("join"), data);
    pad.mqtt->publishEnvelope(kStatus + QStringLiteral("pad/") + m_lesson.teacher, QStringLiteral("status"),
                              QStringLiteral("join"), data);
    // Tablets that leave and return would complete the class again; the flag limits the event to
    // once per lesson.
    if (!m_allJoinedSaid && joinedCount() == m_pads.size()) {
        m_allJoinedSaid = true;
        SimEvents::seen(QStringLiteral("all-joined"), QStringLiteral("%1 tablets of class %2").arg(m_pads.size()).arg(m_classId));
    }
}

// Reads the course id from m_lesson, which therefore has to survive the end of a lesson. Whether
// the pad may return is up to the caller, through away.
void TabletSwarm::quit(Pad &pad)
{
    pad.joined = false;
    const QJsonObject data{{QStringLiteral("classid"), m_classId}, {QStringLiteral("classroomid"), m_lesson.courseId}};
    pad.mqtt->publishEnvelope(kStatus + m_classId + QLatin1Char('/') + pad.uuid, QStringLiteral("status"),
                              QStringLiteral("quit"), data);
}

void TabletSwarm::churn()
{
    if (!m_lesson.running || m_pads.isEmpty())
        return;
    // One tablet that is away comes back; now and then another one leaves.
    for (Pad *pad : qAsConst(m_pads)) {
        if (pad->away) {
            pad->away = false;
            join(*pad);
            SimEvents::say(QStringLiteral("tablet %1 is back").arg(pad->uuid));
            // One return per run: with three tablets away it takes three runs to bring them back.
            break;
        }
    }
    // bounded(2) gives 0 or 1, so about half of the runs try to send a tablet away.
    if (m_random.bounded(2) == 0) {
        Pad *pad = m_pads.at(int(m_random.bounded(quint32(m_pads.size()))));
        // The pick may be a tablet that is not in the lesson; then nobody leaves this time.
        if (pad->joined) {
            quit(*pad);
            // Keeps onMessage() from letting it rejoin on a repeated start.
            pad->away = true;
            SimEvents::say(QStringLiteral("tablet %1 left for a while").arg(pad->uuid));
        }
    }
}
