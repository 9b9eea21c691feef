/*
 * Answers the classroom calls from one HTTP server whose routes are all registered while the
 * object is built, before listen opens the port. Question, bank, upload, theme and file members
 * share that server, and lessons and plain activities are handled here by small lambdas. Most of
 * these accept the request without storing it; what lasts is the counter behind the activity guids
 * and the live server address.
 */
#include "ClassroomServiceSim.h"

#include "GroupRoutes.h"
#include "SimEvents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {
const QString kApi = QStringLiteral("/classroom/v1");
} // namespace

// m_http has to stay declared ahead of the members that receive it, because members are built in
// declaration order.
ClassroomServiceSim::ClassroomServiceSim(const QString &name, QObject *parent)
    : QObject(parent)
    , m_bank(name)
    , m_uploads(m_http, name)
    , m_name(name)
{
    m_questions.addRoutes(m_http);
    m_bank.addRoutes(m_http);
    m_uploads.addLocalRoute();
    GroupRoutes::addRegistration(m_http);
    connect(&m_http, &FakeHttpServer::requestReceived, this, [this](const FakeHttpServer::Request &req) {
        SimEvents::say(QStringLiteral("%1 %2 %3").arg(m_name, QString::fromLatin1(req.method), req.path));
        // The queued call runs once control is back in the event loop, so the log is not emptied
        // while the current request is still being handled.
        QMetaObject::invokeMethod(&m_http, &FakeHttpServer::clearLog, Qt::QueuedConnection);
    });

    m_http.route("POST", kApi + QStringLiteral("/course/create"), [this](const Request &req) {
        ++m_lessons;
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        SimEvents::seen(QStringLiteral("lesson-created"), m_name + QLatin1Char(' ') + req.formValue(QStringLiteral("classes")));
        // The address is read when the lesson is created, so a setLiveServer call made after
        // construction still counts for later lessons.
        return answer(QJsonObject{{QStringLiteral("course_guid"), id},
                                  {QStringLiteral("live_server_ip"), m_liveServer}});
    });
    m_http.route("POST", kApi + QStringLiteral("/course/finish"), [this](const Request &) {
        SimEvents::seen(QStringLiteral("lesson-finished"), m_name);
        return answer();
    });
    m_http.route("POST", kApi + QStringLiteral("/activity/newacty"), [this](const Request &) {
        // This counter is shared with randomselect/create, so the two cannot give out the same
        // guid: acty-1 from here is followed by acty-2 from there.
        return answer(QJsonObject{{QStringLiteral("acty_guid"), QStringLiteral("acty-%1").arg(++m_activities)}});
    });
    m_http.route("POST", kApi + QStringLiteral("/activity/addstudents"), [](const Request &req) {
        // The form field holds a JSON array as text. Text that does not parse becomes an empty
        // array, which is reported as 0 students and still answered with ok.
        const QJsonArray ids = QJsonDocument::fromJson(req.formValue(QStringLiteral("studentids")).toUtf8()).array();
        SimEvents::seen(QStringLiteral("activity-students"),
                        QStringLiteral("%1 %2").arg(req.formValue(QStringLiteral("actyguid"))).arg(ids.size()));
        return answer();
    });
    for (const char *path : {"/course/join", "/activity/finish", "/activity/centerimg",
                             "/manager/evaluate", "/randomselect/evaluate", "/imageques/evaluate"})
        m_http.route("POST", kApi + QLatin1String(path), [](const Request &) { return answer(); });
    m_http.route("POST", kApi + QStringLiteral("/randomselect/create"), [this](const Request &) {
        return answer(QJsonObject{{QStringLiteral("acty_guid"), QStringLiteral("acty-%1").arg(++m_activities)}});
    });
    m_http.route("*", kApi + QStringLiteral("/update/getpcupdate"), [](const Request &) {
        // An empty object is not null, so the reply does carry a data key, with {} in it.
        return answer(QJsonObject{});
    });
    // Every class is free: nobody else teaches in the simulator.
    m_http.route("POST", QStringLiteral("/classroom/v2/class/canselect"), [](const Request &req) {
        // Ids must be JSON strings: toString turns a number into an empty class_id.
        const QJsonArray ids = QJsonDocument::fromJson(req.formValue(QStringLiteral("classids")).toUtf8()).array();
        QJsonArray data;
        for (const QJsonValue &id : ids)
            data.append(QJsonObject{{QStringLiteral("class_id"), id.toString()}, {QStringLiteral("can_select"), true}});
        return answer(data);
    });
}

bool ClassroomServiceSim::listen(const QString &address, quint16 port)
{
    return m_http.listen(address, port);
}

FakeHttpServer::Reply ClassroomServiceSim::answer(const QJsonValue &data)
{
    QJsonObject root{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("ok")}};
    // Without data the key is left out altogether, so answer() gives just code 200 and message ok.
    if (!data.isUndefined() && !data.isNull())
        root.insert(QStringLiteral("data"), data);
    return Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
}
