#include "ActivityRecorder.h"

#include "ClassSession.h"
#include "CompactJson.h"
#include "HttpSession.h"
#include "UserSession.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

ActivityRecorder::ActivityRecorder(QObject* parent)
    : QObject(parent)
{
    connect(HttpSession::instance(), &HttpSession::activityRecorded, this, &ActivityRecorder::created);
}

ActivityRecorder::ActivityPtr ActivityRecorder::open(int code)
{
    auto activity = std::make_shared<Activity>();
    activity->code = code;
    m_last.insert(code, activity);
    return activity;
}

QString ActivityRecorder::filesOf(const QJsonObject& stored)
{
    // The server reads the fields in this order.
    return QStringLiteral("[{\"file_name\":%1,\"filepath\":%2,\"convert_path\":%3}]")
        .arg(jsonStringLiteral(stored.value(QStringLiteral("fileName")).toString()),
             jsonStringLiteral(stored.value(QStringLiteral("fileAccpath")).toString()),
             jsonStringLiteral(stored.value(QStringLiteral("convertPath")).toString()));
}

void ActivityRecorder::upload(const QString& path, const char* what, int code,
                              const std::function<void(bool, const QJsonArray&)>& done)
{
    if (path.isEmpty()) {
        qWarning() << what << "path is empty" << code;
        done(false, {});
        return;
    }
    QNetworkReply* reply = HttpSession::instance()->uploadImage(path, UserSession::instance()->token,
                                                                ClassSession::instance()->mode == 0);
    if (!reply) {
        done(false, {});
        return;
    }
    QPointer<ActivityRecorder> self(this);
    ++m_uploads;
    connect(reply, &QNetworkReply::finished, reply, [self, reply, what, code, done] {
        const QByteArray body = reply->readAll();
        qInfo() << what << "upload answer" << code << body.left(500);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        HttpSession::ReplyInfo info;
        const bool ok = reply->error() == QNetworkReply::NoError && status / 100 == 2
            && HttpSession::parseReply(body, info);
        reply->manager()->deleteLater();
        reply->deleteLater();
        if (!ok)
            qWarning() << what << "upload failed" << code << reply->errorString() << info.message << info.errorMsg;
        if (!self)
            return;
        --self->m_uploads;
        done(ok, info.root.value(QStringLiteral("data")).toArray());
    });
}

void ActivityRecorder::begin(const ActivityPtr& activity, const QString& path,
                             const std::function<QByteArray(const QString&)>& form)
{
    upload(path, "httpBeginAction", activity->code, [this, activity, form](bool ok, const QJsonArray& stored) {
        if (!ok || stored.isEmpty()) {
            settle(activity, false, QString());
            return;
        }
        for (const QJsonValue& file : stored)
            create(activity, form(filesOf(file.toObject())));
    });
}

void ActivityRecorder::create(const ActivityPtr& activity, const QByteArray& form)
{
    m_creating[activity->code].append(activity);
    ++m_creatingCount;
    ++m_formsPosted;
    HttpSession::instance()->httpBeginAction(activity->code, form);
}

void ActivityRecorder::afterUpload(const ActivityPtr& activity, const QString& path, const char* what,
                                   const std::function<void(const QString&, const QString&)>& post)
{
    upload(path, what, activity->code, [this, activity, what, post](bool ok, const QJsonArray& stored) {
        if (!ok)
            return;
        for (const QJsonValue& file : stored) {
            const QString files = filesOf(file.toObject());
            withGuid(activity, what, [post, files](const QString& guid) { post(guid, files); });
        }
    });
}

void ActivityRecorder::withGuid(const ActivityPtr& activity, const char* what,
                                const std::function<void(const QString&)>& post)
{
    if (!activity) {
        qWarning() << what << "without an activity: not posted";
        return;
    }
    switch (activity->state) {
    case Activity::Recorded:
        post(activity->guid);
        break;
    case Activity::Starting:
        activity->waiting.append(post);
        break;
    case Activity::Failed:
        qWarning() << what << "not posted: activity" << activity->code << "was not created";
        break;
    }
}

void ActivityRecorder::created(int type, bool ok)
{
    QList<ActivityPtr>& queue = m_creating[type];
    if (queue.isEmpty())
        return;  // another tool's activity
    const ActivityPtr activity = queue.takeFirst();
    --m_creatingCount;
    if (activity->state != Activity::Starting)
        return;  // a second stored file of the same picture
    settle(activity, ok, ok ? HttpSession::instance()->actyGuid(type) : QString());
}

void ActivityRecorder::settle(const ActivityPtr& activity, bool ok, const QString& guid)
{
    if (activity->state != Activity::Starting)
        return;
    activity->state = ok && !guid.isEmpty() ? Activity::Recorded : Activity::Failed;
    activity->guid = guid;
    const auto waiting = activity->waiting;
    activity->waiting.clear();
    if (activity->state == Activity::Failed) {
        if (!waiting.isEmpty())
            qWarning() << waiting.size() << "record(s) of activity" << activity->code
                       << "not posted: it was not created";
        return;
    }
    for (const auto& post : waiting)
        post(guid);
}
