/*
 * Keeps the themes and answers of group study activities and serves them over HTTP to the teaching
 * program and the tablets. An activity gets a study when create accepts themes for it, which needs
 * groups already registered in GroupRoutes; only then does submit take answers. The reading routes
 * combine m_studies with the registered groups by activity id, and an id unknown to both gives
 * empty results, not an error. Theme and answer ids run on across activities.
 */
#include "ThemeBoard.h"

#include "GroupRoutes.h"
#include "SimEvents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrlQuery>

namespace {
const QString kApi = QStringLiteral("/classroom/v1/groupstudy");
} // namespace

ThemeBoard::ThemeBoard(FakeHttpServer &http, QObject *parent)
    : QObject(parent)
    , m_http(http)
{
    // The handlers hold this pointer, so the board has to live as long as the server may call
    // these routes.
    m_http.route("POST", kApi + QStringLiteral("/createtheme"), [this](const Request &req) { return create(req); });
    m_http.route("GET", kApi + QStringLiteral("/getgroupinfo"), [this](const Request &req) { return groupInfo(req); });
    m_http.route("GET", kApi + QStringLiteral("/themeanswerlist"), [this](const Request &req) { return answerList(req); });
    // The tablets' side: the page address of "study"/"start" and the hand-in.
    m_http.route("GET", kApi + QStringLiteral("/studentthemes"), [this](const Request &req) { return studyOfStudent(req); });
    m_http.route("POST", kApi + QStringLiteral("/submitanswer"), [this](const Request &req) { return submit(req); });
}

FakeHttpServer::Reply ThemeBoard::answer(const QJsonValue &data, int code, const QString &message)
{
    // Both msg and message carry the same text. data is left out when it is null or undefined, as
    // in refusals, while an empty array is kept and reaches the caller as [].
    QJsonObject root{{QStringLiteral("code"), code}, {QStringLiteral("msg"), message}, {QStringLiteral("message"), message}};
    if (!data.isUndefined() && !data.isNull())
        root.insert(QStringLiteral("data"), data);
    return Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

FakeHttpServer::Reply ThemeBoard::create(const Request &req)
{
    const QString guid = req.formValue(QStringLiteral("actyguid"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(req.formValue(QStringLiteral("themes")).toUtf8(), &error);
    if (guid.isEmpty() || !doc.isArray() || doc.array().isEmpty()) {
        SimEvents::say(QStringLiteral("createtheme refused: activity \"%1\", themes %2").arg(guid, error.errorString()));
        return answer(QJsonValue(), 400, QStringLiteral("no themes"));
    }
    if (GroupRoutes::registeredGroups(guid).isEmpty()) {
        SimEvents::say(QStringLiteral("createtheme refused: no groups registered for %1").arg(guid));
        return answer(QJsonValue(), 404, QStringLiteral("unknown group activity"));
    }
    // Comes after the checks because operator[] creates the entry, and submit takes its presence
    // to mean that the activity was accepted. A second call for the same activity adds to its
    // themes instead of replacing them.
    Study &study = m_studies[guid];
    QStringList said;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        Theme theme;
        theme.id = ++m_themes;
        theme.name = o.value(QStringLiteral("themename")).toString();
        theme.content = o.value(QStringLiteral("themecontent")).toString();
        theme.files = o.value(QStringLiteral("files")).toArray();
        // An id that isn't a whole JSON number becomes 0, which studyOfStudent reads as no group.
        for (const QJsonValue &g : o.value(QStringLiteral("groupids")).toArray())
            theme.groups << g.toInt();
        study.themes << theme;
        QStringList groups;
        for (int g : qAsConst(theme.groups))
            groups << QString::number(g);
        said << QStringLiteral("%1 \"%2\" (%3 files) for groups %4")
                    .arg(theme.id)
                    .arg(theme.name)
                    .arg(theme.files.size())
                    .arg(groups.join(QLatin1Char(',')));
    }
    SimEvents::seen(QStringLiteral("theme-created"), guid + QStringLiteral(": ") + said.join(QStringLiteral("; ")));
    // The link names only the activity; the tablet has to add its own studentid, from which
    // studyOfStudent finds the group.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("actyguid"), guid);
    return answer(QJsonObject{
        {QStringLiteral("url"), m_http.url(kApi + QStringLiteral("/studentthemes?") + query.toString(QUrl::FullyEncoded))}});
}

FakeHttpServer::Reply ThemeBoard::studyOfStudent(const Request &req)
{
    const QString guid = req.queryValue(QStringLiteral("actyguid"));
    const QString student = req.queryValue(QStringLiteral("studentid"));
    // 0 stands for a student in no registered group, who gets an empty theme list. If several
    // groups contain the student, the last one counts. For a student in group 2, a theme for
    // groups [2, 3] is returned and one for [1] is not.
    int group = 0;
    for (const GroupRoutes::Registered &g : GroupRoutes::registeredGroups(guid))
        if (g.members.contains(student))
            group = g.id;
    QJsonArray themes;
    for (const Theme &t : m_studies.value(guid).themes) {
        if (group != 0 && t.groups.contains(group))
            themes.append(QJsonObject{{QStringLiteral("themeid"), t.id},
                                      {QStringLiteral("theme_name"), t.name},
                                      {QStringLiteral("theme_content"), t.content},
                                      {QStringLiteral("files"), t.files}});
    }
    return answer(QJsonObject{{QStringLiteral("groupid"), group}, {QStringLiteral("themes"), themes}});
}

FakeHttpServer::Reply ThemeBoard::submit(const Request &req)
{
    const QString guid = req.formValue(QStringLiteral("actyguid"));
    auto it = m_studies.find(guid);
    const int theme = req.formValue(QStringLiteral("themeid")).toInt();
    const int group = req.formValue(QStringLiteral("groupid")).toInt();
    const QJsonDocument files = QJsonDocument::fromJson(req.formValue(QStringLiteral("files")).toUtf8());
    // A missing or non-numeric id converts to 0 and is refused here. files must be a JSON array:
    // "[]" passes for an answer without files, an absent field does not.
    if (it == m_studies.end() || theme <= 0 || group <= 0 || !files.isArray()) {
        SimEvents::say(QStringLiteral("theme answer refused: activity \"%1\" theme %2 group %3").arg(guid).arg(theme).arg(group));
        return answer(QJsonValue(), 400, QStringLiteral("bad answer"));
    }
    Answer a;
    a.id = ++m_answers;
    a.group = group;
    a.theme = theme;
    a.student = req.formValue(QStringLiteral("studentid"));
    a.content = req.formValue(QStringLiteral("content"));
    a.files = files.array();
    // Answers are appended, so a repeated hand-in by the same student is kept beside the first
    // under its own id.
    it->answers << a;
    return answer(QJsonObject{{QStringLiteral("ansid"), a.id}});
}

FakeHttpServer::Reply ThemeBoard::groupInfo(const Request &req)
{
    const QString guid = req.queryValue(QStringLiteral("actyguid"));
    const Study study = m_studies.value(guid);
    // One entry per class (face-to-face groups share the class ""), each
    // with its groups and the themes they had.
    QMap<QString, QJsonArray> byClass;
    int groups = 0;
    // Groups 1 and 2 in class "A" and group 3 in class "" give two entries, the one for "" first
    // because QMap keeps its keys sorted. A group without themes still appears, with an empty
    // array.
    for (const GroupRoutes::Registered &g : GroupRoutes::registeredGroups(guid)) {
        QJsonArray themes;
        for (const Theme &t : study.themes)
            if (t.groups.contains(g.id))
                themes.append(QJsonObject{{QStringLiteral("themeid"), t.id},
                                          {QStringLiteral("theme_name"), t.name},
                                          {QStringLiteral("theme_content"), t.content},
                                          {QStringLiteral("files"), t.files}});
        byClass[g.classId].append(QJsonObject{{QStringLiteral("group_id"), g.id},
                                              {QStringLiteral("group_name"), g.name},
                                              {QStringLiteral("theme_with_file"), themes}});
        ++groups;
    }
    QJsonArray data;
    for (auto c = byClass.cbegin(); c != byClass.cend(); ++c)
        data.append(QJsonObject{{QStringLiteral("class_info"), QJsonObject{{QStringLiteral("classId"), c.key()}}},
                                {QStringLiteral("group_theme"), c.value()}});
    SimEvents::seen(QStringLiteral("theme-groups-asked"),
                    QStringLiteral("%1: %2 groups, %3 themes").arg(guid).arg(groups).arg(study.themes.size()));
    return answer(data);
}

FakeHttpServer::Reply ThemeBoard::answerList(const Request &req)
{
    const QString guid = req.queryValue(QStringLiteral("actyguid"));
    const int group = req.queryValue(QStringLiteral("groupid")).toInt();
    const int theme = req.queryValue(QStringLiteral("themeid")).toInt();
    QJsonArray data;
    // Matches come in hand-in order: of answers 1 (group 2, theme 1), 2 (group 2, theme 3) and 3
    // (group 2, theme 1), a request for group 2 and theme 1 lists 1 and 3. A missing parameter
    // becomes 0, which submit refuses to store, so the list is then empty.
    for (const Answer &a : m_studies.value(guid).answers) {
        if (a.group != group || a.theme != theme)
            continue;
        data.append(QJsonObject{{QStringLiteral("ansid"), a.id},
                                {QStringLiteral("content"), a.content},
                                {QStringLiteral("userinfo"), QJsonObject{{QStringLiteral("userId"), a.student}}},
                                {QStringLiteral("files"), a.files}});
    }
    SimEvents::seen(QStringLiteral("theme-answers-listed"),
                    QStringLiteral("group %1 theme %2: %3 answers").arg(group).arg(theme).arg(data.size()));
    return answer(data);
}
