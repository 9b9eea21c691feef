/*
 * Runs each begin or stop as a chain of asynchronous steps: capture the screen, upload the
 * picture, post a form, then answer by signal. A uuid made at the start travels through every step
 * and finds the record and its timer again. The record's presence in its list means the operation
 * is still open; once it is gone, late results find nothing to answer. In mode 0 nothing is filed
 * and the success signal is emitted at once.
 */
#include "ClassRecordController.h"

#include "KvMqttStudent.h" // the session headers need it first
#include "ClassSession.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "KvNetworkManager.h"
#include "ScreenCaptureThread.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

namespace {

// The last two paths also tell the answers apart: httpResultCallBack compares the result's path
// with them.
const QString kUploadPath = QStringLiteral("/edu/previewWorkUp/uploadInteractive");
const QString kNewActyPath = QStringLiteral("/classroom/v1/activity/newacty");
const QString kFinishPath = QStringLiteral("/classroom/v1/activity/finish");

// Turns a list into the text of one form field; an empty list becomes "[]", not an empty field.
QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The stored files as the classroom service wants them described.
QJsonArray fileDescriptions(const QJsonArray &uploaded)
{
    QJsonArray files;
    for (const QJsonValue &v : uploaded) {
        const QJsonObject o = v.toObject();
        // A key missing from the upload's answer becomes an empty string, so each entry has the
        // same three keys.
        files.append(QJsonObject{{"filepath", o.value("fileAccpath").toString()},
                                 {"convert_path", o.value("convertPath").toString()},
                                 {"file_name", o.value("fileName").toString()}});
    }
    return files;
}

// Asked when the post is made, not when the operation begins, so it follows the mode of that
// moment.
QString postBase()
{
    return ClassSession::instance()->mode != 0 ? CLASSROOM_URL : IpMsgUdpHelper::instance()->serverUrl();
}

} // namespace

// Created on first use and never deleted here, so the network callbacks that capture this stay
// valid.
ClassRecordController *ClassRecordController::instance()
{
    static ClassRecordController *controller = new ClassRecordController;
    return controller;
}

ClassRecordController::ClassRecordController() : QObject(nullptr) {}

// While httpResultCallBack, beginError or stopError emits its answer, the record is still listed
// and this is false; wait for sigFinsihed to learn that all is done.
bool ClassRecordController::isIdle() const
{
    return m_beginList.isEmpty() && m_stopList.isEmpty();
}

// In mode 0 sigStartFinished is emitted before this call returns, with an empty activity id. A
// caller must have connected and prepared its user info beforehand.
void ClassRecordController::begin(const QString &actyName, const QStringList &studentIds,
                                  const int &fileType, const QVariant &userInfo)
{
    if (ClassSession::instance()->mode == 0) {
        emit sigStartFinished(true, QString(), userInfo);
        return;
    }
    BeginRecord record;
    record.uuid = QUuid::createUuid().toString();
    record.actyName = actyName;
    record.studentIds = studentIds;
    record.courseGuid = ClassSession::instance()->courseGuid;
    record.userInfo = userInfo;
    m_beginList.append(record);
    startCapture(record.uuid, fileType, 0);
}

void ClassRecordController::stop(const QString &activityId, const int &fileType, const QVariant &userInfo)
{
    if (ClassSession::instance()->mode == 0) {
        emit sigStopFinished(true, QString(), userInfo);
        return;
    }
    StopRecord record;
    record.uuid = QUuid::createUuid().toString();
    record.activityId = activityId;
    record.userInfo = userInfo;
    // Listed before the capture starts, since each later step looks the record up by its uuid.
    m_stopList.append(record);
    startCapture(record.uuid, fileType, 1);
}

// Starts the first step and the operation's timer. type is 0 for a begin and 1 for a stop, and the
// upload's answer is sorted by it.
void ClassRecordController::startCapture(const QString &uuid, int fileType, int type)
{
    // The screen is grabbed here, in the calling thread, before the worker starts; the picture
    // shows the moment of the call.
    auto *thread = new ScreenCaptureThread(ScreenCaptureThread::grabPrimaryScreen());
    // With this as context the handler runs in the controller's thread, so the lists and timers
    // need no lock.
    connect(thread, &ScreenCaptureThread::sigCaptureFinished, this,
            [this, uuid, fileType, type](bool ok, const QString &path) {
                captureFinished(ok, path, uuid, fileType, type);
            });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // slotTimerOut serves all the timers and learns from this property which operation ran out.
    timer->setProperty("uuid", uuid);
    connect(timer, &QTimer::timeout, this, &ClassRecordController::slotTimerOut);
    m_timers.insert(uuid, timer);

    thread->start(QThread::InheritPriority);
    timer->start(m_timeout);
}

void ClassRecordController::captureFinished(bool ok, const QString &path, const QString &uuid,
                                            int fileType, int type)
{
    if (!ok) {
        qWarning() << "屏幕抓取失败" << path;
        type == 0 ? beginError(uuid) : stopError(uuid);
        return;
    }
    // The upload hands these values back in its result; they are its only link to the record.
    const QJsonObject param{{"fileType", fileType}, {"uuid", uuid}, {"type", type}};
    KvNetworkManager::instance()->httpPostFiles(
        kUploadPath, {path}, UserSession::instance()->token,
        [this](const HttpFileResult &r) { uploadResultCallBack(r); }, GATEWAY_URL, param, nullptr);
}

void ClassRecordController::uploadResultCallBack(const HttpFileResult &result)
{
    // The work is put off to the event loop, when the caller's result may be gone, so the lambda
    // keeps its own copy.
    const HttpFileResult copy = result;
    QTimer::singleShot(0, this, [this, copy]() {
        // A result that is not final, or has another HTTP status, gets no answer here. The
        // operation stays open, and its timer ends it if nothing better follows.
        if (copy.status != 200 || !copy.finished)
            return;
        const int type = copy.param.value("type").toInt(0);
        const QString uuid = copy.param.value("uuid").toString();
        // A transfer that failed, or an upload the service refused.
        if (copy.bytesSent == -1 || copy.bytesTotal == -1 || copy.code != 200) {
            if (type == 0)
                beginError(uuid);
            else if (type == 1)
                stopError(uuid);
            return;
        }
        if (type == 0)
            beginUploadFinished(copy);
        else if (type == 1)
            endUploadFinsihed(copy);
    });
}

// Second half of a begin: posts the activity with the uploaded files. The timer is stopped and
// then restarted in full, so with 5000 ms capture and upload share 5 s and the post gets another 5
// s.
void ClassRecordController::beginUploadFinished(const HttpFileResult &result)
{
    const QString uuid = result.param.value("uuid").toString();
    stopTimer(uuid);
    const QJsonArray files = fileDescriptions(result.dataArray);
    // Stays false when the record has already timed out; then nothing is posted and no timer runs
    // again.
    bool posted = false;
    for (const BeginRecord &record : qAsConst(m_beginList)) {
        if (record.uuid != uuid)
            continue;
        qDebug() << "开始文件个数" << files.size();
        const QByteArray form = HttpSession::formBody(
            {{"uid", UserSession::instance()->user.uuid},
             {"courseguid", record.courseGuid},
             {"actyname", record.actyName},
             {"studentids", compact(QJsonArray::fromStringList(record.studentIds))},
             {"files", compact(files)}});
        KvNetworkManager::instance()->httpPost2(postBase(), kNewActyPath, form,
                                                [this](const HttpResult &r) { httpResultCallBack(r); },
                                                QJsonValue(result.param));
        posted = true;
    }
    if (posted)
        restartTimer(uuid);
}

// The same step for a stop: the form names the activity by its id, and the timer is handled as in
// beginUploadFinished.
void ClassRecordController::endUploadFinsihed(const HttpFileResult &result)
{
    const QString uuid = result.param.value("uuid").toString();
    stopTimer(uuid);
    const QJsonArray files = fileDescriptions(result.dataArray);
    bool posted = false;
    for (const StopRecord &record : qAsConst(m_stopList)) {
        if (record.uuid != uuid)
            continue;
        qDebug() << "结束文件个数" << files.size();
        const QByteArray form = HttpSession::formBody({{"uid", UserSession::instance()->user.uuid},
                                                       {"actyguid", record.activityId},
                                                       {"files", compact(files)}});
        KvNetworkManager::instance()->httpPost2(postBase(), kFinishPath, form,
                                                [this](const HttpResult &r) { httpResultCallBack(r); },
                                                QJsonValue(result.param));
        posted = true;
    }
    if (posted)
        restartTimer(uuid);
}

// Ends an operation with the service's answer. Success needs both codes: HTTP 200 with a service
// code of 500 is a failure.
void ClassRecordController::httpResultCallBack(const HttpResult &result)
{
    const QString uuid = result.userData.toObject().value("uuid").toString();
    const bool ok = result.httpStatus == 200 && result.code == 200;
    if (result.path == kNewActyPath) {
        // The matches are copied first, because a receiver may call begin from within the signal
        // and change the list under a running loop.
        QList<BeginRecord> answered;
        for (const BeginRecord &record : qAsConst(m_beginList))
            if (record.uuid == uuid)
                answered.append(record);
        for (BeginRecord record : answered) {
            const QString id = result.data.value("acty_guid").toString();
            // The activity id is what the later stop needs: without it the
            // begin has failed.
            if (ok && !id.isEmpty()) {
                qDebug() << QStringLiteral("添加开启%1课堂记录成功").arg(record.actyName);
                record.activityId = id;
                emit sigStartFinished(true, id, record.userInfo);
            } else {
                emit sigStartFinished(false, QString(), record.userInfo);
                qWarning() << QStringLiteral("添加开启%1堂记录失败").arg(record.actyName) << result.httpStatus
                           << result.code << result.errorMsg;
            }
        }
        // Removed only after the answer is out, so sigFinsihed follows the last start or stop
        // signal.
        removeBeginRecord(uuid);
    } else if (result.path == kFinishPath) {
        QList<StopRecord> answered;
        for (const StopRecord &record : qAsConst(m_stopList))
            if (record.uuid == uuid)
                answered.append(record);
        for (const StopRecord &record : answered) {
            if (ok) {
                emit sigStopFinished(true, record.activityId, record.userInfo);
                qDebug() << "添加关闭课堂记录成功";
            } else {
                emit sigStopFinished(false, record.activityId, record.userInfo);
                qWarning() << "添加关闭课堂记录失败" << result.httpStatus << result.code << result.errorMsg;
            }
        }
        removeStopRecord(uuid);
    }
}

// Ends a begin whose capture or upload failed. An unknown uuid emits nothing, as its timeout has
// already been answered.
void ClassRecordController::beginError(const QString &uuid)
{
    qWarning() << "开启活动失败";
    for (const BeginRecord &record : qAsConst(m_beginList)) {
        if (record.uuid == uuid) {
            const QVariant info = record.userInfo;
            emit sigStartFinished(false, QString(), info);
            removeBeginRecord(uuid);
            // Leaving at once is required: the removal has changed the list being looped over.
            return;
        }
    }
}

// The failure signal carries an empty activity id here and on a timeout, whereas a refused post
// passes the real one. Receivers should identify the operation by its user info.
void ClassRecordController::stopError(const QString &uuid)
{
    qWarning() << "结束活动失败";
    for (const StopRecord &record : qAsConst(m_stopList)) {
        if (record.uuid == uuid) {
            const QVariant info = record.userInfo;
            emit sigStopFinished(false, QString(), info);
            removeStopRecord(uuid);
            return;
        }
    }
}

void ClassRecordController::removeBeginRecord(const QString &uuid)
{
    // Backwards, since removeAt shifts the later entries: after removing index 1 of 3, the old
    // index 2 moves to 1, and it has been checked already.
    for (int i = m_beginList.size() - 1; i >= 0; --i)
        if (m_beginList.at(i).uuid == uuid)
            m_beginList.removeAt(i);
    clearTimer(uuid);
}

void ClassRecordController::removeStopRecord(const QString &uuid)
{
    for (int i = m_stopList.size() - 1; i >= 0; --i)
        if (m_stopList.at(i).uuid == uuid)
            m_stopList.removeAt(i);
    clearTimer(uuid);
}

void ClassRecordController::clearTimer(const QString &uuid)
{
    // The operation has ended: its timer goes, so a late answer cannot
    // start it again.
    if (QTimer *timer = m_timers.take(uuid)) {
        timer->stop();
        timer->deleteLater();
    }
    // Both lists must be empty, so a begin that ends while a stop is still open does not report
    // the end.
    if (isIdle())
        emit sigFinsihed();
}

// Only pauses: the timer stays in the map for restartTimer. An unknown uuid gives null and is
// ignored.
void ClassRecordController::stopTimer(const QString &uuid)
{
    if (QTimer *timer = m_timers.value(uuid))
        timer->stop();
}

void ClassRecordController::restartTimer(const QString &uuid)
{
    if (QTimer *timer = m_timers.value(uuid))
        timer->start(m_timeout);
}

// Answers an operation whose wait ran out with failure. The upload or post is not cancelled; its
// late result finds no record.
void ClassRecordController::slotTimerOut()
{
    const QString uuid = sender() ? sender()->property("uuid").toString() : QString();
    QList<BeginRecord> begins;
    QList<StopRecord> stops;
    // Taken out before any signal is emitted, so receivers may begin or stop again. Walking
    // backwards and prepending keeps the original order.
    for (int i = m_beginList.size() - 1; i >= 0; --i)
        if (m_beginList.at(i).uuid == uuid)
            begins.prepend(m_beginList.takeAt(i));
    for (int i = m_stopList.size() - 1; i >= 0; --i)
        if (m_stopList.at(i).uuid == uuid)
            stops.prepend(m_stopList.takeAt(i));
    for (const BeginRecord &record : begins)
        emit sigStartFinished(false, QString(), record.userInfo);
    for (const StopRecord &record : stops)
        emit sigStopFinished(false, QString(), record.userInfo);
    // The timer is still delivering its timeout here, which is why clearTimer uses deleteLater
    // instead of deleting it directly.
    clearTimer(uuid);
}
