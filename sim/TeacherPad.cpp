/*
 * Plays tablet-side tools against the teaching program over one MQTT connection, one step at a
 * time while a lesson runs. lessonStarted arms a timer, the timer opens a round, and nextStep
 * begins an entry of m_steps, which ends in stepDone and so leads to the next entry. A step that
 * depends on the other side leaves a handler in m_waiting; MQTT messages, screen playback and
 * fetched photos all arrive through that one handler. Delayed work looks at m_course, which is
 * empty when no lesson runs. start has to succeed before a round can publish.
 */
#include "TeacherPad.h"

#include "FakeTablet.h"
#include "SimEvents.h"
#include "TabletScreens.h"
#include "UploadStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kScreen = QStringLiteral("/edu/scr/screen/");
const QString kCmd = QStringLiteral("/edu/scr/cmd/");
// Generous: a loaded machine may take long to start a capture or a player.
const int kStepSeconds = 120;

// The "data" field comes either as a JSON object or as a string holding JSON text, so both forms
// are read. A missing field or text that does not parse gives an empty object, and lookups in it
// yield empty strings.
QJsonObject dataOf(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (data.isObject())
        return data.toObject();
    return QJsonDocument::fromJson(data.toString().toUtf8()).object();
}
} // namespace

TeacherPad::TeacherPad(TabletScreens *screens, QObject *parent)
    : QObject(parent)
    , m_screens(screens)
{
    m_stepTimeout.setSingleShot(true);
    // Ends a step that hears nothing from the other side as failed, so that one silent tool can't
    // hold up the round. The range check keeps m_steps.at() away from the -1 used between rounds.
    connect(&m_stepTimeout, &QTimer::timeout, this, [this] {
        if (m_step >= 0 && m_step < m_steps.size())
            stepDone(false, QStringLiteral("%1: the program did not answer within %2 s")
                                .arg(m_steps.at(m_step).name).arg(kStepSeconds));
    });
    m_roundTimer.setSingleShot(true);
    // A round starts only with a lesson present and no step under way. m_rounds goes up first
    // because someStudent uses it, and m_step is -1 so that the increment in nextStep lands on
    // entry 0.
    connect(&m_roundTimer, &QTimer::timeout, this, [this] {
        if (m_course.isEmpty() || m_step >= 0)
            return;
        ++m_rounds;
        m_step = -1;
        nextStep();
    });
    connect(m_screens, &TabletScreens::played, this, [this](const QString &uuid, int players) {
        // Playback reaches the waiting step under the made-up topic "played", which can't be
        // mistaken for a broker topic because the subscriptions cover only /edu/scr/. Other
        // students' screens and reports of zero players are ignored.
        if (m_waiting && uuid == m_screenOf && players > 0) {
            const auto waiting = m_waiting; // the handler may replace itself
            waiting(QStringLiteral("played"), QJsonObject{});
        }
    });

    // The order here is the order of a round. The index also feeds the choice in someStudent, so
    // moving an entry changes which student it gets.
    m_steps = {
        {QStringLiteral("broadcast"), [this] { beginBroadcast(); }},
        {QStringLiteral("student screen"), [this] { beginScreen(QStringLiteral("display"), QStringLiteral("screen-shown")); }},
        {QStringLiteral("projection"), [this] { beginScreen(QStringLiteral("share"), QStringLiteral("projection-shown")); }},
        {QStringLiteral("tablet pick"), [this] { beginPadSelect(); }},
        {QStringLiteral("photos"), [this] { beginPhotos(); }},
        {QStringLiteral("bullet comments"), [this] { beginBulletComments(); }},
    };
}

TeacherPad::~TeacherPad() = default;

bool TeacherPad::start(const QString &brokerHost, quint16 port)
{
    m_mqtt = std::make_unique<FakeTablet>();
    m_mqtt->setStudent(SimRoster::teacherUuid() + QStringLiteral("-pad"), QStringLiteral("演示老师的平板"));
    if (!m_mqtt->connect(brokerHost, port, QStringLiteral("teacher-pad")))
        return false;
    connect(m_mqtt.get(), &FakeTablet::messageReceived, this, [this](const FakeTablet::Message &m) {
        m_mqtt->clearMessages();
        const QJsonObject envelope = QJsonDocument::fromJson(m.payload).object();
        if (!envelope.isEmpty())
            onMessage(m.topic, envelope);
    });
    return m_mqtt->subscribe(kScreen + QLatin1Char('#')) && m_mqtt->subscribe(kCmd + QLatin1Char('#'));
}

void TeacherPad::setUploads(UploadStore *uploads)
{
    // Each call adds a connection, so calling this twice with the same store would count every
    // photo twice. Photos are told from other uploads by their path alone.
    connect(uploads, &UploadStore::served, this, [this](const QString &path) {
        if (m_waiting && path.startsWith(QLatin1String("/files/photo-"))) {
            const auto waiting = m_waiting;
            waiting(QStringLiteral("fetched"), QJsonObject{{QStringLiteral("path"), path}});
        }
    });
}

void TeacherPad::beginBulletComments()
{
    // The teacher's tablet starts the bullet comments; a dozen students send
    // one each; the tablet ends them and the program reports who took part.
    const QString topic = kCmd + QStringLiteral("barrage/") + m_teacher;
    const SimRoster::Student teacher{SimRoster::teacherUuid(), QStringLiteral("演示老师"), SimRoster::demoPhone()};
    const QJsonObject lesson{{QStringLiteral("classroomid"), m_course}};
    publishAs(teacher, topic, QStringLiteral("barrage"), QStringLiteral("start"), lesson);
    SimEvents::say(QStringLiteral("tablet tools: the teacher's tablet starts the bullet comments"));
    static const char *const kSayings[] = {"老师讲得真好！", "这道题我会了", "原来如此", "666", "再讲一遍吧",
                                           "太难了", "我想回答", "下课去打球", "明白了！", "加油加油"};
    const int count = qMin(12, m_students.size());
    for (int i = 0; i < count; ++i) {
        QTimer::singleShot(1500 + i * 700, this, [this, i] {
            if (m_course.isEmpty() || i >= m_students.size())
                return;
            // Strides of 7 spread the senders over the list: with 12 students, i = 0, 1, 2, 3
            // picks 0, 7, 2, 9, and all twelve get one turn.
            const SimRoster::Student who = m_students.at((i * 7) % m_students.size());
            const QString text = QString::fromUtf8(kSayings[i % 10]);
            publishAs(who, kCmd + m_teacher, QStringLiteral("barrage"), QStringLiteral("send"),
                      QJsonObject{{QStringLiteral("content"), text}, {QStringLiteral("fontsize"), 28 + (i % 3) * 6},
                                  {QStringLiteral("fontcolor"), (i % 2) ? 0xDE6F6F : 0x00B0AE}});
            SimEvents::seen(QStringLiteral("bullet-comment"), QStringLiteral("%1: %2").arg(who.name, text));
        });
    }
    // With 12 senders this fires at 1500 + 8400 + 6000 = 15900 ms, 6.7 seconds after the last
    // comment and well inside the step timeout.
    QTimer::singleShot(1500 + count * 700 + 6000, this, [this, topic, teacher, lesson, count] {
        if (m_course.isEmpty())
            return;
        publishAs(teacher, topic, QStringLiteral("barrage"), QStringLiteral("end"), lesson);
        stepDone(true, QStringLiteral("bullet-comments-sent %1").arg(count));
    });
}

// expectPhoto raises m_photosPlanned for each photo a tablet will send, and the connection made in
// setUploads reports the fetched ones; the step is over when the second count reaches the first.
// If no photo is announced, the step timeout ends the step as failed.
void TeacherPad::beginPhotos()
{
    // The teacher's tablet starts a photo collection; the students photograph
    // their work; once the program has fetched every photo the tablet stops
    // and ends the collection.
    const QString topic = kCmd + QStringLiteral("photograph/") + m_teacher;
    const SimRoster::Student teacher{SimRoster::teacherUuid(), QStringLiteral("演示老师"), SimRoster::demoPhone()};
    m_photosSent = 0;
    m_photosFetched = 0;
    m_photosPlanned = 0;
    m_waiting = [this, topic, teacher](const QString &t, const QJsonObject &e) {
        const QString action = e.value(QStringLiteral("action")).toString();
        if (t == kCmd + m_teacher && e.value(QStringLiteral("type")).toString() == QLatin1String("photograph")
            && action == QLatin1String("send")) {
            ++m_photosSent;
        } else if (t == QLatin1String("fetched")) {
            ++m_photosFetched;
        } else {
            return;
        }
        // With 3 planned and 2 fetched the step keeps waiting; the third fetch goes on. A plan of
        // 0 is excluded because 0 fetched would already satisfy it at the first "send".
        if (m_photosPlanned == 0 || m_photosFetched < m_photosPlanned)
            return;
        // Every photo is on the teacher's side: shown a moment, then the
        // collection is stopped and ended.
        SimEvents::seen(QStringLiteral("photos-fetched-all"), QString::number(m_photosFetched));
        // Cleared at once so that a further fetch during the next 4 seconds doesn't schedule the
        // ending twice. The running handler and its captures survive this because the callers
        // invoke a copy.
        m_waiting = nullptr;
        QTimer::singleShot(4000, this, [this, topic, teacher] {
            if (m_course.isEmpty())
                return;
            const QJsonObject data{{QStringLiteral("classroomid"), m_course}};
            publishAs(teacher, topic, QStringLiteral("photograph"), QStringLiteral("stop"), data);
            publishAs(teacher, topic, QStringLiteral("photograph"), QStringLiteral("end"), data);
            stepDone(true, QStringLiteral("photos-ended %1 photos").arg(m_photosFetched));
        });
    };
    publishAs(teacher, topic, QStringLiteral("photograph"), QStringLiteral("start"),
              QJsonObject{{QStringLiteral("classroomid"), m_course}});
    SimEvents::say(QStringLiteral("tablet tools: the teacher's tablet starts a photo collection"));
}

void TeacherPad::lessonStarted(const QString &teacher, const QString &courseId, const QList<SimRoster::Student> &students)
{
    m_teacher = teacher;
    m_course = courseId;
    m_students = students;
    m_rounds = 0;
    // A first delay of 0 means no rounds. After setRounds(20, 60) the first round starts 20
    // seconds after this call, and the next one 60 seconds after a round has ended, not after it
    // began.
    if (m_firstSeconds > 0 && m_step < 0)
        m_roundTimer.start(m_firstSeconds * 1000);
}

void TeacherPad::lessonEnded()
{
    // m_course is cleared before the screens stop, so a callback that stopAll sets off finds no
    // lesson and returns. The single-shot timers inside the steps are not cancelled here; they end
    // at the same test when they fire.
    m_course.clear();
    m_waiting = nullptr;
    m_stepTimeout.stop();
    m_roundTimer.stop();
    m_step = -1;
    m_screens->stopAll();
}

void TeacherPad::setRounds(int firstAfterSeconds, int repeatSeconds)
{
    m_firstSeconds = firstAfterSeconds;
    m_repeatSeconds = repeatSeconds;
}

SimRoster::Student TeacherPad::someStudent()
{
    if (m_students.isEmpty())
        return {QStringLiteral("stu-none"), QStringLiteral("无名"), QString()};
    // The pick moves on by one with each step and by three with each round. With 30 students,
    // round 1 gives indexes 4, 5 and 6 for steps 1 to 3, and round 2 gives 7, 8 and 9.
    return m_students.at((m_rounds * 3 + m_step) % m_students.size());
}

void TeacherPad::publishAs(const SimRoster::Student &who, const QString &topic, const QString &type,
                           const QString &action, const QJsonObject &data, bool retain)
{
    // One connection speaks for the teacher and for the students, so the sender is set anew before
    // each publish. It stays set afterwards: a publish that bypassed this method would go out
    // under the last sender.
    m_mqtt->setStudent(who.uuid, who.name, who.username, who.name);
    m_mqtt->publishEnvelope(topic, type, action, data, 2, retain);
}

void TeacherPad::nextStep()
{
    m_waiting = nullptr;
    ++m_step;
    if (m_course.isEmpty())
        return;
    if (m_step >= m_steps.size()) {
        m_step = -1;
        SimEvents::say(QStringLiteral("tablet tools: round %1 done").arg(m_rounds));
        if (m_repeatSeconds > 0)
            m_roundTimer.start(m_repeatSeconds * 1000);
        return;
    }
    // The timeout starts before the step does, because a step may fail at once inside begin(), and
    // stepDone must then have a running timer to stop.
    m_stepTimeout.start(kStepSeconds * 1000);
    m_steps.at(m_step).begin();
}

// Common end of a step, good or bad: a failure is printed and the round still goes on. A step
// should get here once, since each call schedules a nextStep and a second one would start another
// tool on top of the running one.
void TeacherPad::stepDone(bool ok, const QString &line)
{
    m_stepTimeout.stop();
    m_waiting = nullptr;
    if (ok)
        SimEvents::seen(line);
    else
        SimEvents::say(QStringLiteral("FAILED ") + line);
    // The next tool a moment later, as a person would.
    QTimer::singleShot(3000, this, [this] { nextStep(); });
}

void TeacherPad::onMessage(const QString &topic, const QJsonObject &envelope)
{
    if (m_waiting) {
        const auto waiting = m_waiting; // the handler may replace itself
        waiting(topic, envelope);
    }
}

void TeacherPad::beginBroadcast()
{
    // The teacher's tablet asks for the broadcast; a student's tablet plays
    // what the program announces and the teacher's tablet ends it again.
    const QString topic = kScreen + QStringLiteral("broadcast/") + m_teacher;
    const SimRoster::Student teacher{SimRoster::teacherUuid(), QStringLiteral("演示老师"), SimRoster::demoPhone()};
    const SimRoster::Student viewer = someStudent();
    // Every waiter is in place before its publish: a publish waits for the
    // broker and lets other messages in meanwhile.
    m_waiting = [this, topic, viewer, teacher](const QString &t, const QJsonObject &e) {
        // The pad is subscribed to the topic it publishes on, so its own "start" can come back to
        // it. Requiring the source "pc" tells the program's announcement from that echo.
        if (t != topic || e.value(QStringLiteral("source")).toString() != QLatin1String("pc")
            || e.value(QStringLiteral("type")).toString() != QLatin1String("pcbroadcast")
            || e.value(QStringLiteral("action")).toString() != QLatin1String("start"))
            return;
        const QString url = dataOf(e).value(QStringLiteral("url")).toString();
        SimEvents::say(QStringLiteral("tablet tools: broadcast announced at %1; %2 plays it").arg(url, viewer.name));
        m_waiting = nullptr; // the reader's end decides
        m_screens->read(url, 50, [this, topic, viewer, teacher](int decoded) {
            if (m_course.isEmpty())
                return;
            if (decoded <= 0) {
                stepDone(false, QStringLiteral("broadcast: the tablet of %1 decoded no frame").arg(viewer.name));
                return;
            }
            SimEvents::seen(QStringLiteral("broadcast-received"),
                            QStringLiteral("%1 decoded %2 frames").arg(viewer.name).arg(decoded));
            m_waiting = [this, topic](const QString &t2, const QJsonObject &e2) {
                if (t2 == topic && e2.value(QStringLiteral("source")).toString() == QLatin1String("pc")
                    && e2.value(QStringLiteral("action")).toString() == QLatin1String("end"))
                    stepDone(true, QStringLiteral("broadcast-ended"));
            };
            publishAs(teacher, topic, QStringLiteral("pcbroadcast"), QStringLiteral("end"),
                      QJsonObject{{QStringLiteral("classroomid"), m_course}});
        });
    };
    publishAs(teacher, topic, QStringLiteral("pcbroadcast"), QStringLiteral("start"),
              QJsonObject{{QStringLiteral("classroomid"), m_course}});
    SimEvents::say(QStringLiteral("tablet tools: the teacher's tablet starts the screen broadcast"));
}

// type is both the message type and the word in the log lines; seen is the marker printed on
// success. The message waits for the stream, since it has to carry the url.
void TeacherPad::beginScreen(const QString &type, const QString &seen)
{
    // A student shows the screen (display: in the teacher's window;
    // share: projected full screen); it counts when the program plays it.
    const SimRoster::Student who = someStudent();
    // Set before serve is called, because both its callback and the playback handler compare
    // against it to drop results for a different student.
    m_screenOf = who.uuid;
    m_screens->serve(who.uuid, who.name, [this, type, seen, who](const QString &url) {
        if (m_course.isEmpty() || m_screenOf != who.uuid)
            return;
        if (url.isEmpty()) {
            stepDone(false, type + QStringLiteral(": no screen stream for ") + who.name);
            return;
        }
        const QString topic = kScreen + m_teacher;
        m_waiting = [this, type, seen, who, topic](const QString &t, const QJsonObject &) {
            if (t != QLatin1String("played"))
                return;
            SimEvents::say(QStringLiteral("tablet tools: the program plays the screen of %1 (%2)").arg(who.name, type));
            // Without this, another playback report would start a second 8 second timer and end
            // the step twice.
            m_waiting = nullptr;
            // Shown for a while, then the student ends it.
            QTimer::singleShot(8000, this, [this, type, seen, who, topic] {
                if (m_course.isEmpty())
                    return;
                // The end is announced while the stream still runs, so the program is told before
                // its source goes away.
                publishAs(who, topic, type, QStringLiteral("end"), QJsonObject{{QStringLiteral("classroomid"), m_course}});
                m_screens->stop(who.uuid);
                stepDone(true, seen + QLatin1Char(' ') + who.name);
            });
        };
        publishAs(who, topic, type, QStringLiteral("start"),
                  QJsonObject{{QStringLiteral("classroomid"), m_course}, {QStringLiteral("url"), url},
                              {QStringLiteral("studentid"), who.uuid}});
        SimEvents::say(QStringLiteral("tablet tools: %1 starts %2 of the screen at %3").arg(who.name, type, url));
    });
}

// Follows the path of beginScreen, but the teacher sends the messages, on the command topic. The
// stream is still served under the student's uuid, because the playback handler matches on that.
void TeacherPad::beginPadSelect()
{
    // The teacher's tablet runs a random pick of its own and shows it.
    const SimRoster::Student who = someStudent();
    const SimRoster::Student teacher{SimRoster::teacherUuid(), QStringLiteral("演示老师"), SimRoster::demoPhone()};
    m_screenOf = who.uuid;
    m_screens->serve(who.uuid, QStringLiteral("随机选人：") + who.name, [this, who, teacher](const QString &url) {
        if (m_course.isEmpty() || m_screenOf != who.uuid)
            return;
        if (url.isEmpty()) {
            stepDone(false, QStringLiteral("tablet pick: no stream"));
            return;
        }
        const QString topic = kCmd + m_teacher;
        m_waiting = [this, who, teacher, topic](const QString &t, const QJsonObject &) {
            if (t != QLatin1String("played"))
                return;
            m_waiting = nullptr;
            QTimer::singleShot(6000, this, [this, who, teacher, topic] {
                if (m_course.isEmpty())
                    return;
                publishAs(teacher, topic, QStringLiteral("padselect"), QStringLiteral("end"),
                          QJsonObject{{QStringLiteral("classroomid"), m_course}});
                m_screens->stop(who.uuid);
                stepDone(true, QStringLiteral("tablet-pick-shown ") + who.name);
            });
        };
        publishAs(teacher, topic, QStringLiteral("padselect"), QStringLiteral("start"),
                  QJsonObject{{QStringLiteral("classroomid"), m_course}, {QStringLiteral("url"), url}});
        SimEvents::say(QStringLiteral("tablet tools: the teacher's tablet picks %1 at random and shows it").arg(who.name));
    });
}
