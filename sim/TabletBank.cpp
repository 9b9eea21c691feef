/*
 * Lets tablets answer the questions of a bank activity. handle() sorts out messages that are not
 * for the tablet or were already taken, then starts one timer per tablet and activity. When it
 * fires, answer() looks up the activity, works out an answer to each known question, stores the
 * set and tells the teacher. The set of answered keys is shared by all tablets, so each key holds
 * the tablet as well as the activity.
 */
#include "TabletBank.h"

#include "BankActivities.h"
#include "BankCatalog.h"
#include "FakeTablet.h"
#include "SimEvents.h"

#include <QJsonArray>
#include <QTimer>

namespace {
const QString kCmd = QStringLiteral("/edu/scr/cmd/");

int delayMs(int index)
{
    // Most answer within a few seconds; every seventh tablet takes its time.
    const int base = 1000 + (index * 7 % 10) * 400;
    return index % 7 == 3 ? base + 8000 : base;
}

// For question id 4, tablet 0 gives 4 % 3 = 1 and is right, while tablet 1 gives 9 % 3 = 0 and is
// wrong. Types other than 3 need a non-empty right answer, because its first letter is read.
QString answerOf(const BankCatalog::Question &q, int index, const QString &name)
{
    if (q.type == 3)
        return QStringLiteral("%1：分数表示把一个整体平均分成几份，取其中的几份。").arg(name);
    const bool right = (index * 5 + int(q.id)) % 3 != 0;
    if (right)
        return q.right;
    // With four options, B leads to C and D wraps around to A.
    const int options = q.type == 2 ? 2 : qMax(2, int(q.options.size()));
    // A wrong answer: the letter after the first right one.
    return QString(QChar('A' + (q.right.at(0).unicode() - 'A' + 1) % options));
}
} // namespace

TabletBank::TabletBank(BankActivities *activities, QObject *parent)
    : QObject(parent)
    , m_activities(activities)
{
}

bool TabletBank::handle(const Tablet &tablet, const QString &teacher, const QString &type, const QString &action,
                        const QJsonObject &data)
{
    if (type != QLatin1String("bank"))
        return false;
    if (action != QLatin1String("send"))
        return true; // start, stop, end: nothing for a tablet to do
    const QString guid = data.value(QStringLiteral("questionid")).toString();
    const QJsonArray addressed = data.value(QStringLiteral("studentid")).toArray();
    if (guid.isEmpty()) {
        SimEvents::say(QStringLiteral("bank send without questionid dropped"));
        return true;
    }
    if (!addressed.isEmpty() && !addressed.contains(tablet.uuid))
        return true;
    const QString key = tablet.uuid + QLatin1Char('/') + guid;
    if (m_answered.contains(key))
        return true;
    // Marked before the timer starts, so a repeated message cannot schedule a second answer.
    m_answered.insert(key);
    // The guid is kept rather than a pointer, and the activity is looked up when the timer fires.
    QTimer::singleShot(delayMs(tablet.index), this, [this, tablet, teacher, guid] { answer(tablet, teacher, guid); });
    return true;
}

void TabletBank::answer(const Tablet &tablet, const QString &teacher, const QString &guid)
{
    const BankActivities::Activity *a = m_activities->activity(guid);
    if (!a) {
        SimEvents::say(QStringLiteral("bank activity %1 unknown here: %2 does not answer").arg(guid, tablet.name));
        return;
    }
    QHash<qint64, QString> answers;
    QStringList shown;
    // Ids not found in the catalog are left out of the submission.
    for (const qint64 id : a->questionIds) {
        if (const BankCatalog::Question *q = BankCatalog::find(id)) {
            answers.insert(id, answerOf(*q, tablet.index, tablet.name));
            shown << (q->type == 3 ? QStringLiteral("(text)") : answers.value(id));
        }
    }
    // Stored first, so the answers are there when the teacher's side reacts to the message.
    m_activities->submit(guid, tablet.uuid, answers);
    tablet.mqtt->publishEnvelope(kCmd + teacher, QStringLiteral("bank"), QStringLiteral("submit"),
                                 QJsonObject{{QStringLiteral("studentid"), tablet.uuid}});
    SimEvents::seen(QStringLiteral("bank-answered"), QStringLiteral("%1 %2: %3").arg(tablet.name, guid, shown.join(QLatin1Char(' '))));
}
