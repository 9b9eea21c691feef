/*
 * Stores lists of files under generated guids and reads them back over two routes of a server it
 * does not own. create checks the form, keeps the array as it came and returns an address that
 * leads to list with the new guid. The lists are held in memory for the life of the object.
 */
#include "FileShelf.h"

#include "SimEvents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {
const QString kCreate = QStringLiteral("/classroom/v1/activity/createsendfile");
const QString kList = QStringLiteral("/classroom/v1/activity/sendfilelist");

FakeHttpServer::Reply answer(const QJsonValue &data, int code = 200, const QString &message = QStringLiteral("ok"))
{
    QJsonObject root{{QStringLiteral("code"), code}, {QStringLiteral("msg"), message}, {QStringLiteral("message"), message}};
    if (!data.isUndefined() && !data.isNull())
        root.insert(QStringLiteral("data"), data);
    return FakeHttpServer::Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
}
} // namespace

FileShelf::FileShelf(FakeHttpServer &http, QObject *parent)
    : QObject(parent)
    , m_http(http)
{
    // The handlers keep this pointer, and m_http is a reference, so shelf and server both have to
    // exist for as long as requests are served.
    m_http.route("POST", kCreate, [this](const FakeHttpServer::Request &req) { return create(req); });
    m_http.route("GET", kList, [this](const FakeHttpServer::Request &req) { return list(req); });
}

FakeHttpServer::Reply FileShelf::create(const FakeHttpServer::Request &req)
{
    const QJsonDocument doc = QJsonDocument::fromJson(req.formValue(QStringLiteral("files")).toUtf8());
    const QString course = req.formValue(QStringLiteral("courseguid"));
    // All three are required: text that parses as an array, at least one entry in it, and a lesson
    // guid. Nothing is stored on refusal.
    if (!doc.isArray() || doc.array().isEmpty() || course.isEmpty()) {
        SimEvents::say(QStringLiteral("createsendfile refused: lesson \"%1\", %2").arg(course, doc.isArray() ? QStringLiteral("no files") : QStringLiteral("files are no JSON array")));
        return answer(QJsonValue(), 400, QStringLiteral("no files"));
    }
    // Entries are not removed, so the size gives a fresh number: with two lists stored the next
    // guid is sendfile-3.
    const QString guid = QStringLiteral("sendfile-%1").arg(m_activities.size() + 1);
    m_activities.insert(guid, doc.array());
    QStringList names;
    // The names serve the event line alone; an entry without file_name is still stored and shows
    // up there as an empty name.
    for (const QJsonValue &v : doc.array())
        names << v.toObject().value(QStringLiteral("file_name")).toString();
    SimEvents::seen(QStringLiteral("files-distributed"), QStringLiteral("%1 (actylocal %2): %3")
                                                             .arg(guid, req.formValue(QStringLiteral("actylocal")),
                                                                  names.join(QStringLiteral(", "))));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("actyguid"), guid);
    // The address is complete with its query, so a receiver can fetch it as it stands and needs no
    // knowledge of the guid parameter.
    return answer(QJsonObject{{QStringLiteral("acty_guid"), guid},
                              {QStringLiteral("url"), m_http.url(kList + QLatin1Char('?') + query.toString(QUrl::FullyEncoded))}});
}

FakeHttpServer::Reply FileShelf::list(const FakeHttpServer::Request &req)
{
    const auto it = m_activities.constFind(req.queryValue(QStringLiteral("actyguid")));
    if (it == m_activities.cend())
        return answer(QJsonValue(), 404, QStringLiteral("unknown activity"));
    // The array goes out exactly as create received it, including fields this class does not look
    // at.
    return answer(QJsonObject{{QStringLiteral("files"), *it}});
}
