/*
 * Keeps question activities in memory and serves them over HTTP. The create route stores an
 * activity, submit() adds the answers of a student, and the other routes read them back or record
 * the right answer. Two numberings meet here: answers are stored under the index 1 .. count, while
 * the HTTP side uses activity number * 100 + index, so handlers take qid % 100 before a lookup.
 * The route handlers capture this, so the book must live as long as the server can call them.
 */
#include "QuestionBook.h"

#include "SimEvents.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kApi = QStringLiteral("/classroom/v1/imageques/");

// Gives the first option letters in order: 4 becomes "ABCD", and 0 gives an empty string.
QString letters(int options)
{
    QString s;
    for (int i = 0; i < options; ++i)
        s += QChar('A' + i);
    return s;
}
} // namespace

QuestionBook::QuestionBook(QObject *parent)
    : QObject(parent)
{
}

// Wraps data in the common reply envelope. Without an argument the "data" key is left out
// altogether, while an empty array is still sent as data.
FakeHttpServer::Reply QuestionBook::answer(const QJsonValue &data)
{
    QJsonObject root{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("ok")}};
    if (!data.isUndefined() && !data.isNull())
        root.insert(QStringLiteral("data"), data);
    return Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// The pointer leads into the hash itself, so use it at once and do not keep it across an insert
// into m_activities.
QuestionBook::Activity *QuestionBook::find(const QString &guid)
{
    const auto it = m_activities.find(guid);
    return it == m_activities.end() ? nullptr : &*it;
}

const QuestionBook::Activity *QuestionBook::activity(const QString &guid) const
{
    const auto it = m_activities.constFind(guid);
    return it == m_activities.constEnd() ? nullptr : &*it;
}

// An unknown activity is ignored without a report. A second call for the same student replaces the
// whole earlier set of answers; nothing is merged.
void QuestionBook::submit(const QString &guid, const QString &student, const QHash<int, Answer> &answers)
{
    if (Activity *a = find(guid))
        a->answers[student] = answers;
}

void QuestionBook::addRoutes(FakeHttpServer &http)
{
    http.route("POST", kApi + QStringLiteral("create"), [this](const Request &req) {
        Activity a;
        // The counter is raised before use, so the first activity is "ques-1" and its questions
        // are 101, 102 and so on. Other routes read the number back out of this text, so the dash
        // and the number must stay.
        a.guid = QStringLiteral("ques-%1").arg(++m_next);
        a.type = req.formValue(QStringLiteral("qtype")).toInt();
        a.mode = req.formValue(QStringLiteral("qanstype")).toInt();
        // A missing or unreadable count becomes 0 and is raised to 1. The upper limit of 99 keeps
        // the index within two digits; question 100 of activity 1 would otherwise get id 200 and %
        // 100 would lose it.
        a.count = qBound(1, req.formValue(QStringLiteral("qcount")).toInt(), 99);
        a.options = qBound(2, req.formValue(QStringLiteral("qSelectCount")).toInt(), 6);
        // Only the first file is used. With an empty or unreadable list the picture address stays
        // empty.
        const QJsonArray files = QJsonDocument::fromJson(req.formValue(QStringLiteral("files")).toUtf8()).array();
        a.pictureUrl = files.first().toObject().value(QStringLiteral("filepath")).toString();
        for (const QJsonValue &v : QJsonDocument::fromJson(req.formValue(QStringLiteral("studentids")).toUtf8()).array())
            a.addressed << v.toString();
        // Setting the right answer names just a question id, so the way back to its activity is
        // noted here.
        for (int q = 1; q <= a.count; ++q)
            m_questionActy[m_next * 100 + q] = a.guid;
        m_activities.insert(a.guid, a);
        SimEvents::seen(QStringLiteral("question-created"), QStringLiteral("%1 type %2 mode %3, %4 question(s), %5 addressed")
                                                            .arg(a.guid).arg(a.type).arg(a.mode).arg(a.count)
                                                            .arg(a.addressed.isEmpty() ? QStringLiteral("all")
                                                                                       : QString::number(a.addressed.size())));
        return answer(QJsonObject{{QStringLiteral("url"), a.pictureUrl}, {QStringLiteral("acty_guid"), a.guid}});
    });
    // Question ids are unique over the lesson: activity number * 100 + index.
    http.route("GET", kApi + QStringLiteral("queslist"), [this](const Request &req) {
        const QString guid = req.queryValue(QStringLiteral("actyguid"));
        const Activity *a = activity(guid);
        QJsonArray list;
        // The number after the dash gives the id base: "ques-12" leads to 1200, so its third
        // question is 1203. For an unknown activity the loop does not run and the list is empty.
        const int base = guid.section(QLatin1Char('-'), 1).toInt() * 100;
        for (int q = 1; a && q <= a->count; ++q)
            list.append(QJsonObject{{QStringLiteral("id"), base + q}, {QStringLiteral("q_name"), QStringLiteral("第%1题").arg(q)}});
        return answer(list);
    });
    http.route("GET", kApi + QStringLiteral("quesanalysis"), [this](const Request &req) {
        const Activity *a = activity(req.queryValue(QStringLiteral("actyguid")));
        const int qid = req.queryValue(QStringLiteral("qid")).toInt();
        QMap<QString, int> counts;
        // Multiple choice starts without bars, because each combination given, such as "AC", gets
        // a bar of its own when it first occurs. A judge question has just A and B.
        if (a && a->type != 1) // single choice and judge: a bar for every option
            for (const QChar c : letters(a->type == 2 ? 2 : a->options))
                counts[QString(c)] = 0;
        int total = 0;
        if (a)
            for (const auto &perStudent : a->answers)
                if (perStudent.contains(qid % 100)) {
                    // Question 1203 is looked up as 3 in the student's answers. The map is ordered
                    // by its keys, so the bars come out sorted by letter.
                    ++counts[perStudent.value(qid % 100).text];
                    ++total;
                }
        QJsonArray bars;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            bars.append(QJsonObject{{QStringLiteral("ans_objective"), it.key()}, {QStringLiteral("num"), it.value()}});
        SimEvents::seen(QStringLiteral("question-statistics"), QStringLiteral("question %1: %2 answers").arg(qid).arg(total));
        return answer(QJsonObject{{QStringLiteral("ques_analy"), bars}});
    });
    http.route("GET", kApi + QStringLiteral("useranslist"), [this](const Request &req) {
        const Activity *a = activity(req.queryValue(QStringLiteral("actyguid")));
        const int qid = req.queryValue(QStringLiteral("qid")).toInt() % 100;
        // Compared with the whole answer, so asking for "A" does not list a student who answered
        // "AC".
        const QString chosen = req.queryValue(QStringLiteral("selectStr"));
        QJsonArray list;
        if (a)
            for (auto it = a->answers.cbegin(); it != a->answers.cend(); ++it)
                if (it->value(qid).text == chosen)
                    list.append(QJsonObject{{QStringLiteral("userId"), it.key()}});
        SimEvents::seen(QStringLiteral("answer-students"), QStringLiteral("%1: %2").arg(chosen).arg(list.size()));
        return answer(list);
    });
    http.route("GET", kApi + QStringLiteral("notcommitstu"), [this](const Request &req) {
        const Activity *a = activity(req.queryValue(QStringLiteral("actyguid")));
        // With nobody addressed by name, the list from setStudents() is the class to check. A
        // student counts as having answered once a submission is stored, whichever questions it
        // covers.
        QJsonArray list;
        if (a)
            for (const QString &s : a->addressed.isEmpty() ? m_students : a->addressed)
                if (!a->answers.contains(s))
                    list.append(QJsonObject{{QStringLiteral("userId"), s}});
        SimEvents::seen(QStringLiteral("not-answered"), QString::number(list.size()));
        return answer(list);
    });
    http.route("POST", kApi + QStringLiteral("setimgqsans"), [this](const Request &req) {
        const int qid = req.formValue(QStringLiteral("qid")).toInt();
        // An unknown id gives an empty guid, which matches no activity; nothing is stored then,
        // though the reply is still ok.
        if (Activity *a = find(m_questionActy.value(qid)))
            a->right[qid % 100] = req.formValue(QStringLiteral("answer"));
        SimEvents::seen(QStringLiteral("right-answer"), QStringLiteral("question %1: %2").arg(qid).arg(req.formValue(QStringLiteral("answer"))));
        return answer();
    });
    http.route("POST", kApi + QStringLiteral("subjectiveans"), [this](const Request &req) {
        const Activity *a = activity(req.formValue(QStringLiteral("actyguid")));
        const QJsonArray ids = QJsonDocument::fromJson(req.formValue(QStringLiteral("studentids")).toUtf8()).array();
        QJsonArray data;
        const int base = req.formValue(QStringLiteral("actyguid")).section(QLatin1Char('-'), 1).toInt() * 100;
        // Each requested student gets an entry, even one who has not answered; with an unknown
        // activity its question list is empty.
        for (const QJsonValue &id : ids) {
            const QString uid = id.toString();
            QJsonArray questions;
            for (int q = 1; a && q <= a->count; ++q) {
                // Missing students or questions give a default answer here, so the question is
                // still listed, with an empty text and no files.
                const Answer ans = a->answers.value(uid).value(q);
                QJsonArray files;
                if (!ans.fileUrl.isEmpty())
                    files.append(QJsonObject{{QStringLiteral("filepath"), ans.fileUrl}, {QStringLiteral("file_name"), ans.fileName}});
                questions.append(QJsonObject{{QStringLiteral("q_id"), base + q}, {QStringLiteral("q_name"), QStringLiteral("第%1题").arg(q)},
                                             {QStringLiteral("ans_text"), ans.text}, {QStringLiteral("ans_evaluate"), 0},
                                             {QStringLiteral("files"), files}});
            }
            data.append(QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("queslist"), questions}});
            SimEvents::seen(QStringLiteral("subjective-answer"), uid);
        }
        return answer(data);
    });
}
