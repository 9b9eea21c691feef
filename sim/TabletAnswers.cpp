/*
 * Plays the part of the tablets when the teacher starts an activity. handle() gets a message once
 * for each tablet, decides from the tablet's index whether it takes part, and leaves the reply to
 * a single-shot timer. Raise, race, barrage, group and photograph replies check the shared run
 * state again when the timer fires, so an end message holds back those still waiting. Questions
 * are answered once per tablet and activity: answer() prepares texts and perhaps a picture, then
 * submit() stores them in the book and tells the teacher.
 */
#include "TabletAnswers.h"

#include "FakeTablet.h"
#include "QuestionBook.h"
#include "SimEvents.h"
#include "UploadStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTimer>

namespace {
// The teacher's id is appended to this to form the topic for replies.
const QString kCmd = QStringLiteral("/edu/scr/cmd/");
const char kFont[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
} // namespace

// The book and the upload store are used by the delayed replies and are not owned here, so both
// must outlive this object.
TabletAnswers::TabletAnswers(QuestionBook *book, UploadStore *uploads, QObject *parent)
    : QObject(parent)
    , m_book(book)
    , m_uploads(uploads)
    , m_runStamp(QDateTime::currentMSecsSinceEpoch())
{
}

int TabletAnswers::delayMs(const Tablet &tablet) const
{
    // Most answer within a few seconds; every seventh tablet takes its time.
    const int base = 1500 + (tablet.index * 7 % 10) * 500;
    return tablet.index % 7 == 3 ? base + 12000 : base;
}

QString TabletAnswers::objectiveAnswer(int type, int options, int question, int index)
{
    // The right answer of question q is the (q-1)-th letter (A for a judge
    // question); about two thirds of the class give it.
    const int right = type == 2 ? 0 : (question - 1) % qMax(2, options);
    // Depends on index and question alone, so it repeats in each run. For question 1, tablet 0
    // gives 1 % 3 = 1 and is right, while tablet 1 gives 6 % 3 = 0 and has to guess.
    const bool correct = (index * 5 + question) % 3 != 0;
    const int n = type == 2 ? 2 : qMax(2, options);
    // The guess can still hit the right letter. The generator has a fixed seed, so the same order
    // of calls brings the same guesses.
    int pick = correct ? right : int(m_random.bounded(quint32(n)));
    if (type == 1) { // multiple choice: the right letter and, now and then, the next one
        QString s(QChar('A' + pick));
        if (!correct || index % 4 == 0)
            s += QChar('A' + (pick + 1) % n);
        // The next letter wraps around, so with four options D is followed by A. Sorting turns
        // "DA" into "AD", since statistics compare answers as text and would count the two
        // separately.
        std::sort(s.begin(), s.end());
        return s;
    }
    return QString(QChar('A' + pick));
}

// True means that the type belongs here, even if this tablet does nothing with the message. The
// tablet is copied into the timers, so its mqtt client must still exist when they fire.
bool TabletAnswers::handle(const Tablet &tablet, const QString &teacher, const QString &type, const QString &action,
                           const QJsonObject &data)
{
    const QJsonObject me{{QStringLiteral("studentid"), tablet.uuid}};
    if (type == QLatin1String("raise")) {
        if (action == QLatin1String("start")) {
            m_raiseOpen = true;
            // About a third of the class raise a hand.
            if (tablet.index % 3 == 1)
                QTimer::singleShot(delayMs(tablet), this, [this, tablet, teacher, me] {
                    // The flag is shared by all tablets, so an end message heard by one of them
                    // keeps the waiting hands down.
                    if (!m_raiseOpen)
                        return;
                    tablet.mqtt->publishEnvelope(kCmd + teacher, QStringLiteral("raise"), QStringLiteral("send"), me);
                    SimEvents::seen(QStringLiteral("raised-hand"), tablet.name);
                });
        } else if (action == QLatin1String("end")) {
            m_raiseOpen = false;
        }
        return true;
    }
    if (type == QLatin1String("race")) {
        if (action == QLatin1String("start")) {
            m_rushOpen = true;
            // Forgets who pressed in the last rush, so that the same tablets can press again.
            m_rushing.clear();
            // A rush is quicker than the other replies: tablet 2 has a delay of 3500 ms and
            // presses after 1750.
            if (tablet.index % 4 == 2)
                QTimer::singleShot(delayMs(tablet) / 2, this, [this, tablet, teacher, me] {
                    if (!m_rushOpen || m_rushing.contains(tablet.uuid))
                        return;
                    m_rushing.insert(tablet.uuid);
                    tablet.mqtt->publishEnvelope(kCmd + teacher, QStringLiteral("race"), QStringLiteral("send"), me);
                    SimEvents::seen(QStringLiteral("rushed"), tablet.name);
                });
        } else if (action == QLatin1String("end")) {
            m_rushOpen = false;
        }
        return true;
    }
    if (type == QLatin1String("barrage")) {
        // The teacher started the bullet comments: a third of the class send
        // a few, each at a pace of its own, until they end.
        if (action == QLatin1String("start")) {
            if (m_barrage == 0) // the first tablet to hear of it opens the run
                m_barrage = ++m_barrageRuns;
            // The timers remember the run they belong to. After an end and a new start the number
            // has changed, so comments left from the old run are dropped.
            const int run = m_barrage;
            // The delay is multiplied for each comment: tablet 1 sends after 5, 10 and 15 seconds.
            if (tablet.index % 3 == 1)
                for (int k = 0; k < 3; ++k)
                    QTimer::singleShot(delayMs(tablet) * (k + 1), this, [this, tablet, teacher, run, k] {
                        if (m_barrage != run)
                            return;
                        const QString text = QStringLiteral("%1：第%2条弹幕").arg(tablet.name).arg(k + 1);
                        tablet.mqtt->publishEnvelope(kCmd + teacher, QStringLiteral("barrage"), QStringLiteral("send"),
                                                     QJsonObject{{QStringLiteral("content"), text},
                                                                 {QStringLiteral("fontsize"), 30},
                                                                 {QStringLiteral("fontcolor"), 0x3366CC}});
                        SimEvents::seen(QStringLiteral("bullet-comment"), text);
                    });
        } else if (action == QLatin1String("end")) {
            // Just the current run is reset. m_barrageRuns keeps counting, so a run number is not
            // used twice.
            m_barrage = 0;
        }
        return true;
    }
    if (type == QLatin1String("group")) {
        // Face-to-face grouping: every tablet but a few picks a group of
        // the ones offered, neighbours alike; "end" closes the run.
        if (action == QLatin1String("start")) {
            // A missing or non-numeric maxnum gives 0, and then no tablet picks a group.
            const int groups = data.value(QStringLiteral("maxnum")).toInt();
            // The first tablet to hear the start opens the run and resets the counters; the others
            // join it.
            if (m_groupRun == 0) {
                m_groupRun = ++m_groupRuns;
                m_groupPicksPlanned = m_groupPicksSent = 0;
            }
            if (groups <= 0 || tablet.index % 10 == 9) // these leave it to the teacher
                return true;
            const int run = m_groupRun;
            // With four groups, tablets 0 and 1 pick group 1, tablets 2 and 3 pick group 2, and
            // tablets 8 and 9 would be back at group 1.
            const int group = 1 + (tablet.index / 2) % groups;
            // Counted before the timer starts, so planned stays ahead of sent while a pick is
            // waiting. The report of all picks depends on the two becoming equal.
            ++m_groupPicksPlanned;
            QTimer::singleShot(delayMs(tablet), this, [this, tablet, teacher, run, group] {
                if (m_groupRun != run)
                    return;
                tablet.mqtt->publishEnvelope(kCmd + teacher, QStringLiteral("group"), QStringLiteral("select"),
                                             QJsonObject{{QStringLiteral("studentid"), tablet.uuid},
                                                         {QStringLiteral("groupid"), QString::number(group)}});
                SimEvents::seen(QStringLiteral("group-picked"), QStringLiteral("%1 group %2").arg(tablet.name).arg(group));
                if (++m_groupPicksSent == m_groupPicksPlanned)
                    SimEvents::seen(QStringLiteral("group-picks-all"), QString::number(m_groupPicksSent));
            });
        } else if (action == QLatin1String("end")) {
            // The end message comes once per tablet. The first one reports and clears the run, so
            // the others print nothing.
            if (m_groupRun != 0) {
                int members = 0;
                // The result is an array of groups, each an array of its members, so the inner
                // sizes add up to the number of students.
                const QJsonArray groups = data.value(QStringLiteral("result")).toArray();
                for (const QJsonValue &g : groups)
                    members += g.toArray().size();
                SimEvents::seen(QStringLiteral("groups-formed"),
                                QStringLiteral("%1 groups, %2 students").arg(groups.size()).arg(members));
            }
            m_groupRun = 0;
        }
        return true;
    }
    if (type == QLatin1String("photograph")) {
        const QString activity = data.value(QStringLiteral("actyguid")).toString();
        if (action == QLatin1String("start")) {
            m_photoActivity = activity;
            // About a third of the class photograph their work.
            if (tablet.index % 3 != 0)
                return true;
            // Emitted at once, before the delay, so a listener can count the photos to expect. A
            // planned photo is still dropped if the collection ends first or the picture cannot be
            // made.
            emit photoPlanned();
            QTimer::singleShot(delayMs(tablet), this, [this, tablet, teacher, activity] {
                    // Comparing the activity, and not just a flag, also drops a photo when a
                    // different collection has started meanwhile.
                    if (m_photoActivity == activity)
                        sendPhoto(tablet, teacher, activity);
                });
        } else {
            // Any action other than start closes the collection.
            m_photoActivity.clear();
        }
        return true;
    }
    if (type != QLatin1String("question"))
        return false;
    if (action == QLatin1String("send"))
        answer(tablet, teacher, data);
    return true;
}

void TabletAnswers::answer(const Tablet &tablet, const QString &teacher, const QJsonObject &data)
{
    const QString guid = data.value(QStringLiteral("questionid")).toString();
    const QJsonArray addressed = data.value(QStringLiteral("studentid")).toArray();
    // An empty list of students means the question is for everybody.
    if (guid.isEmpty() || (!addressed.isEmpty() && !addressed.contains(tablet.uuid)))
        return;
    const QString key = tablet.uuid + QLatin1Char('/') + guid;
    if (m_answered.contains(key))
        return;
    // Noted on receipt and not when the answer goes out, so a repeat that arrives during the delay
    // is ignored as well.
    m_answered.insert(key);
    // These numbers are expected as JSON strings. A real JSON number would give an empty string
    // here and so 0.
    const int type = data.value(QStringLiteral("qtype")).toString().toInt();
    // The same limits as in QuestionBook's create route, so the indexes answered match the stored
    // questions.
    const int count = qBound(1, data.value(QStringLiteral("qnum")).toString().toInt(), 99);
    const int options = data.value(QStringLiteral("onum")).toString().toInt();

    QTimer::singleShot(delayMs(tablet), this, [=] {
        QHash<int, QString> texts;
        if (type != 3) {
            for (int q = 1; q <= count; ++q)
                texts[q] = objectiveAnswer(type, options, q, tablet.index);
            submit(tablet, teacher, guid, texts, QString());
            return;
        }
        // A subjective answer: a text and a picture of the answer sheet.
        for (int q = 1; q <= count; ++q)
            texts[q] = QStringLiteral("%1 的第%2题答案：见图").arg(tablet.name).arg(q);
        // Tablet and activity are both in the name, so pictures being made at the same time do not
        // overwrite each other.
        const QString path = QDir(m_uploads->folder()).filePath(QStringLiteral("answer-%1-%2.png").arg(tablet.uuid, guid));
        // The submission waits for the picture. If ffmpeg reports an error, made is empty and the
        // text is handed in alone.
        makePicture(path, tablet.name + QStringLiteral(" 的答案"), 0x406080 + tablet.index * 0x030507,
                    [=](const QString &made) { submit(tablet, teacher, guid, texts, made); });
    });
}

// Returns at once; done runs later from the event loop, when the process has finished.
void TabletAnswers::makePicture(const QString &path, const QString &text, int colour,
                                const std::function<void(const QString &)> &done)
{
    // The colour is cut to 24 bits and written as six hex digits, with leading zeros kept for the
    // filter.
    QString filter = QStringLiteral("color=c=0x%1:size=800x500").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
    // Without the font file the picture is just the plain colour.
    if (QFile::exists(QString::fromLatin1(kFont)))
        filter += QStringLiteral(",drawtext=fontfile=%1:text='%2':fontsize=64:fontcolor=white:x=(w-tw)/2:y=(h-th)/2")
                      .arg(QString::fromLatin1(kFont), text);
    auto *p = new QProcess(this);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [p, path, done](int rc) {
        // Deleted later, because the process is still emitting its signal at this point.
        p->deleteLater();
        done(rc == 0 ? path : QString());
    });
    // -y overwrites a file left from before instead of asking. The colour source has no end of its
    // own, so the limit of one frame is what makes ffmpeg stop.
    p->start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter,
                                        "-frames:v", "1", path});
}

void TabletAnswers::sendPhoto(const Tablet &tablet, const QString &teacher, const QString &activity)
{
    const QString path = QDir(m_uploads->folder()).filePath(QStringLiteral("photo-%1-%2.jpg").arg(tablet.uuid, activity));
    makePicture(path, tablet.name + QStringLiteral(" 的作业"), 0x705030 + tablet.index * 0x020305,
                [this, tablet, teacher](const QString &made) {
                    // With no picture there is nothing to send, so neither a message nor an event
                    // follows.
                    if (made.isEmpty())
                        return;
                    const QString url = m_uploads->serveFile(made, "image/jpeg");
                    tablet.mqtt->publishEnvelope(kCmd + teacher, QStringLiteral("photograph"), QStringLiteral("send"),
                                                 QJsonObject{{QStringLiteral("url"), url}});
                    SimEvents::seen(QStringLiteral("photo-sent"), QStringLiteral("%1 %2").arg(tablet.name, url));
                });
}

void TabletAnswers::submit(const Tablet &tablet, const QString &teacher, const QString &guid,
                           const QHash<int, QString> &texts, const QString &picture)
{
    QHash<int, QuestionBook::Answer> answers;
    QString url;
    // Served once per submission: all questions of the activity share this address and differ only
    // in the file name.
    if (!picture.isEmpty())
        url = m_uploads->serveFile(picture, "image/png");
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        // The program keeps answer pictures by student, question and this name:
        // a name of this run only, so that a picture of an earlier run is not taken for it.
        answers[it.key()] = {it.value(), url,
                             url.isEmpty() ? QString() : QStringLiteral("answer-%1-%2-%3.png").arg(m_runStamp).arg(guid).arg(it.key())};
    // Stored before the message goes out, so that a query made in response to it already finds the
    // answer.
    m_book->submit(guid, tablet.uuid, answers);
    tablet.mqtt->publishEnvelope(kCmd + teacher, QStringLiteral("question"), QStringLiteral("submit"),
                                 QJsonObject{{QStringLiteral("studentid"), tablet.uuid}});
    QStringList shown;
    // The event shows at most the first three answers, which keeps the line short for long
    // activities.
    for (int q = 1; q <= texts.size() && q <= 3; ++q)
        shown << texts.value(q);
    SimEvents::seen(QStringLiteral("answered"), QStringLiteral("%1 %2: %3%4").arg(tablet.name, guid, shown.join(QLatin1Char(' ')),
                                                                                 url.isEmpty() ? QString() : QStringLiteral(" + picture")));
}
