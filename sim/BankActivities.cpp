/*
 * Keeps question bank activities in memory and serves them over HTTP. create checks the requested
 * questions against the catalogue and stores an activity under a new guid, the paper route returns
 * its questions, submit records a student's answers from C++ code, and statistics groups those
 * answers for each question. All of them meet in m_activities, keyed by guid. The route handlers
 * capture this object, so it has to live as long as the server may call them.
 */
#include "BankActivities.h"

#include "BankCatalog.h"
#include "SimEvents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {
const QString kApi = QStringLiteral("/classroom/v1/tkques/");
} // namespace

BankActivities::BankActivities(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
}

// The code is a field of the JSON body; the reply's HTTP status is not set here. Null or undefined
// data leaves the "data" field out, so a refusal carries only code and message, and an empty
// message becomes "ok".
FakeHttpServer::Reply BankActivities::answer(int code, const QJsonValue &data, const QString &msg)
{
    QJsonObject root{{QStringLiteral("code"), code}, {QStringLiteral("message"), msg.isEmpty() ? QStringLiteral("ok") : msg}};
    if (!data.isUndefined() && !data.isNull())
        root.insert(QStringLiteral("data"), data);
    Reply reply = Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // The analysis page is the web server's; it reads the statistics from here.
    reply.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
    return reply;
}

// The pointer leads into m_activities, so use it at once and do not keep it across a change to the
// map.
const BankActivities::Activity *BankActivities::activity(const QString &guid) const
{
    const auto it = m_activities.constFind(guid);
    return it == m_activities.constEnd() ? nullptr : &*it;
}

// An unknown guid is ignored. A second submission by the same student replaces the first as a
// whole, so the number of entries is the number of students. Neither the student nor the question
// ids are checked against the activity.
void BankActivities::submit(const QString &guid, const QString &student, const QHash<qint64, QString> &answers)
{
    const auto it = m_activities.find(guid);
    if (it != m_activities.end())
        it->answers[student] = answers;
}

void BankActivities::addRoutes(FakeHttpServer &http)
{
    http.route("POST", kApi + QStringLiteral("create"), [this, &http](const Request &req) { return create(http, req); });
    // The question paper a "bank"/"send" points the tablets to.
    http.route("GET", kApi + QStringLiteral("paper"), [this](const Request &req) {
        const Activity *a = activity(req.queryValue(QStringLiteral("actyguid")));
        if (!a)
            return answer(404, QJsonValue(), QStringLiteral("活动不存在"));
        QJsonArray list;
        // Walking the catalogue rather than the activity puts the paper in catalogue order,
        // whatever order the ids were sent in.
        for (const QJsonValue &q : BankCatalog::toJson())
            if (a->questionIds.contains(q.toObject().value(QStringLiteral("id")).toVariant().toLongLong()))
                list.append(q);
        return answer(200, QJsonObject{{QStringLiteral("acty_guid"), a->guid}, {QStringLiteral("questions"), list}});
    });
    http.route("GET", kApi + QStringLiteral("statistics"), [this](const Request &req) { return statistics(req); });
}

FakeHttpServer::Reply BankActivities::create(const FakeHttpServer &http, const Request &req)
{
    Activity a;
    // A missing or non-numeric value gives mode 0.
    a.mode = req.formValue(QStringLiteral("anstype")).toInt();
    // The form field holds a JSON array as text, and its ids may be numbers or strings: [3,"5"]
    // gives 3 and 5. Text that is not an array yields no ids and ends in the refusal below the
    // loop.
    for (const QJsonValue &v : QJsonDocument::fromJson(req.formValue(QStringLiteral("qids")).toUtf8()).array()) {
        const qint64 id = v.toVariant().toLongLong();
        // One unknown id refuses the whole request. The activity is still a local value here, so
        // nothing has to be undone.
        if (!BankCatalog::find(id)) {
            SimEvents::say(QStringLiteral("bank activity refused: no question %1").arg(v.toVariant().toString()));
            return answer(500, QJsonValue(), QStringLiteral("题目不存在"));
        }
        a.questionIds << id;
    }
    if (a.questionIds.isEmpty()) {
        SimEvents::say(QStringLiteral("bank activity refused: no question ids in %1")
                           .arg(req.formValue(QStringLiteral("qids"))));
        return answer(500, QJsonValue(), QStringLiteral("没有题目"));
    }
    // A missing or empty list is no error: it leaves addressed empty, which the event below
    // reports as "all".
    for (const QJsonValue &v : QJsonDocument::fromJson(req.formValue(QStringLiteral("studentids")).toUtf8()).array())
        a.addressed << v.toString();
    // The counter moves only for accepted requests. With the name x and m_next at 4, the guid is
    // tk-x-5.
    a.guid = QStringLiteral("tk-%1-%2").arg(m_name).arg(++m_next);
    m_activities.insert(a.guid, a);
    SimEvents::seen(QStringLiteral("bank-created"),
                    QStringLiteral("%1 mode %2, %3 question(s), %4 addressed")
                        .arg(a.guid).arg(a.mode).arg(a.questionIds.size())
                        .arg(a.addressed.isEmpty() ? QStringLiteral("all") : QString::number(a.addressed.size())));
    return answer(200, QJsonObject{{QStringLiteral("acty_guid"), a.guid},
                                   {QStringLiteral("url"), http.url(kApi + QStringLiteral("paper?actyguid=") + a.guid)}});
}

FakeHttpServer::Reply BankActivities::statistics(const Request &req) const
{
    const Activity *a = activity(req.queryValue(QStringLiteral("actyguid")));
    if (!a)
        return answer(404, QJsonValue(), QStringLiteral("活动不存在"));
    QJsonArray questions;
    for (const qint64 id : a->questionIds) {
        // The result is used without a null check because create stores only ids that the
        // catalogue knows.
        const BankCatalog::Question *q = BankCatalog::find(id);
        QMap<QString, QStringList> byAnswer;
        // Students are grouped by their answer text, in sorted order: answers B, A, A give a bar A
        // with 2 students and a bar B with 1. For type 3 everyone who answered falls under one
        // label, so the texts themselves are not shown. A student who left the question out is in
        // no bar, but still counts in "submitted" below.
        for (auto it = a->answers.cbegin(); it != a->answers.cend(); ++it)
            if (it->contains(id))
                byAnswer[q->type == 3 ? QStringLiteral("已作答") : it->value(id)] << it.key();
        QJsonArray bars;
        for (auto it = byAnswer.cbegin(); it != byAnswer.cend(); ++it)
            bars.append(QJsonObject{{QStringLiteral("answer"), it.key()},
                                    {QStringLiteral("num"), it.value().size()},
                                    {QStringLiteral("students"), QJsonArray::fromStringList(it.value())}});
        questions.append(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("type"), q->type},
                                     {QStringLiteral("stem"), q->stem},
                                     {QStringLiteral("right"), q->right},
                                     {QStringLiteral("answers"), bars}});
    }
    SimEvents::seen(QStringLiteral("bank-statistics"), QStringLiteral("%1: %2 answers").arg(a->guid).arg(a->answers.size()));
    return answer(200, QJsonObject{{QStringLiteral("acty_guid"), a->guid},
                                   {QStringLiteral("mode"), a->mode},
                                   {QStringLiteral("submitted"), a->answers.size()},
                                   {QStringLiteral("questions"), questions}});
}
