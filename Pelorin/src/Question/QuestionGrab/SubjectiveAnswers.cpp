/*
 * Fetches students' written answers and their pictures. request posts for one student and repeats
 * when no HTTP answer comes; readReply turns the reply into Answer records. picturePath then gives
 * a picture its local place, and downloadPicture fetches it there. When the file is complete, a
 * scaled copy is written beside it and the window is notified on the GUI thread, where itemFor can
 * find the item the picture belongs to.
 */
#include "SubjectiveAnswers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "DownloadLimits.h"
#include "HttpSession.h"
#include "ProtocolKeywords.h"

namespace SubjectiveAnswers {

// Serves both as the request address and as the mark by which readReply recognises its own
// replies.
const QString kAnswersPath = QStringLiteral("/classroom/v1/imageques/subjectiveans");

namespace {

// A name from a peer that can be used as one path segment as it stands.
bool isPlainName(const QString &name)
{
    // An empty name would drop out of the path as a doubled slash, and ".." would climb one folder
    // up, so neither can serve as a segment.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0)) && QFileInfo(name).fileName() == name;
}

bool insideFolder(const QString &path, const QString &folder)
{
    const QString clean = QDir::cleanPath(path);
    // The trailing slash makes the comparison stop at a folder boundary; without it "/data/q2/x"
    // would count as inside "/data/q".
    const QString base = QDir::cleanPath(folder) + QLatin1Char('/');
    return clean.startsWith(base);
}

// One request that got no HTTP answer at all (timed out, refused, reset) is
// sent again, a bounded number of times: it only reads, and a window that gave
// up at once would stay empty for the teacher with nothing to ask again.
constexpr int kTries = 3;
constexpr int kRetryPauseMs = 500;

void send(const QString &acty, const QString &studentId, const HttpCallback &callback,
          const QJsonValue &userData, int triesLeft)
{
    // Captures by value, because send has returned long before the reply arrives. A reply with an
    // HTTP status, even an error, goes straight to the callback; status 0 gets there once the
    // tries are used up.
    auto onReply = [=](const HttpResult &result) {
        if (result.httpStatus == 0 && triesLeft > 1) {
            // The first call has triesLeft = 3, so the first repeat is logged as 3 - 3 + 2 = 2 of
            // 3.
            qWarning().noquote() << "subjective answers of" << studentId << "got no answer, asking again ("
                                     + QString::number(kTries - triesLeft + 2) + " of " + QString::number(kTries) + ")";
            // The network manager is the timer's context object, so the repeat runs in its thread
            // and is dropped if the manager is destroyed during the pause.
            QTimer::singleShot(kRetryPauseMs, KvNetworkManager::instance(),
                               [=]() { send(acty, studentId, callback, userData, triesLeft - 1); });
            return;
        }
        if (callback)
            callback(result);
    };
    KvNetworkManager::instance()->httpPost2(HttpSession::instance()->baseUrl(), kAnswersPath,
                                            requestBody(acty, studentId), onReply, userData);
}

} // namespace

QByteArray requestBody(const QString &acty, const QString &studentId)
{
    // The student ids field is a JSON array even for a single student: id 42 is sent as ["42"],
    // then encoded as a form value.
    const QByteArray ids = QJsonDocument(QJsonArray{studentId}).toJson(QJsonDocument::Compact);
    return HttpSession::formBody({{QStringLiteral("actyguid"), acty},
                                  {QStringLiteral("studentids"), QString::fromUtf8(ids)}});
}

void request(const QString &acty, const QString &studentId, const HttpCallback &callback,
             const QJsonValue &userData)
{
    send(acty, studentId, callback, userData, kTries);
}

// Returns false both for a reply to another request and for a refused one; the latter is logged.
// Answers are appended without clearing the list, and a successful reply without data returns true
// and adds nothing.
bool readReply(const HttpResult &result, QList<Answer> *answers)
{
    if (result.path != kAnswersPath)
        return false;
    if (result.httpStatus != 200 || result.code != 200) {
        qWarning().noquote() << "subjective answers refused: HTTP" << result.httpStatus << "code" << result.code
                             << result.msg << result.errorMsg;
        return false;
    }
    for (const QJsonValue &s : result.dataArray) {
        const QJsonObject student = s.toObject();
        const QString uid = student.value(QStringLiteral("uid")).toString();
        // Flattens the nesting into one Answer per student and question, so two students with
        // three questions give six records. Missing fields become 0 or empty strings.
        for (const QJsonValue &q : student.value(QStringLiteral("queslist")).toArray()) {
            const QJsonObject question = q.toObject();
            Answer a;
            a.uid = uid;
            a.qid = question.value(QStringLiteral("q_id")).toInt(0);
            a.title = question.value(QStringLiteral("q_name")).toString();
            a.text = question.value(QStringLiteral("ans_text")).toString();
            a.evaluate = question.value(QStringLiteral("ans_evaluate")).toInt(0);
            for (const QJsonValue &f : question.value(QStringLiteral("files")).toArray()) {
                const QJsonObject file = f.toObject();
                a.pictures.append({file.value(QStringLiteral("filepath")).toString(),
                                   file.value(QStringLiteral("file_name")).toString()});
            }
            answers->append(a);
        }
    }
    return true;
}

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QLatin1Char('/') + TYPE_QUESTION;
}

// Builds folder/uid/qid/file, so uid 42, question 7 and a.png end in /42/7/a.png. An empty result
// means the names were refused and there is no place to store the picture.
QString picturePath(const QString &uid, int qid, const QString &fileName)
{
    if (!isPlainName(uid) || !isPlainName(fileName)) {
        qWarning() << "answer picture skipped, no plain name:" << uid << fileName;
        return QString();
    }
    const QString base = folder();
    const QString path = base + QLatin1Char('/') + uid + QLatin1Char('/') + QString::number(qid)
                         + QLatin1Char('/') + fileName;
    if (!insideFolder(path, base)) {
        qWarning() << "answer picture skipped, outside its folder:" << path;
        return QString();
    }
    return path;
}

// Turns 1.png into 1_p.png in the same folder. Keeping the suffix matters because QImage::save
// picks the format from it.
QString displayPath(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.baseName() + QStringLiteral("_p.") + info.suffix();
}

QSize displaySize()
{
    return QSize(864, 540);
}

void downloadPicture(const QString &url, const QString &localPath, const QString &uid, int qid,
                     QObject *window)
{
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qWarning() << "answer picture not fetched, not an http or https URL:" << url;
        return;
    }
    // The window may be closed while the download runs, so the callback holds a QPointer that
    // turns null instead of a raw pointer.
    const QPointer<QObject> guard(window);
    DownloadFileTask task;
    task.url = url;
    task.filePath = localPath;
    task.maxBytes = DownloadLimits::maxBytes(DownloadLimits::Picture);
    // The student and question travel with the task and come back in the result, which is how the
    // finished file is matched to its answer.
    task.param = QJsonObject{{QStringLiteral("uuid"), uid}, {QStringLiteral("qid"), qid}};
    task.callback = [guard](const HttpFileResult &result) { httpDownFileCallBack(result, guard); };
    KvNetworkManager::instance()->downloadFile(task);
}

void httpDownFileCallBack(const HttpFileResult &result, const QPointer<QObject> &window)
{
    if (result.status != 200 || result.filePath.isEmpty() || !result.finished)
        return; // an error or progress report: the final report follows
    // A finished report with both byte counts at -1 is treated as a failed download, so this test
    // has to come before the file is opened.
    if (result.bytesSent == -1 && result.bytesTotal == -1) {
        qWarning() << "answer picture not downloaded:" << result.filePath;
        return;
    }
    const QString path = result.filePath;
    // QImage, not QPixmap: this may run on the download thread.
    const QImage image(path);
    if (image.isNull()) {
        qWarning() << "answer picture unreadable:" << path;
        return;
    }
    const QString copy = displayPath(path);
    // Stretches the picture to exactly 864 by 540 whatever its proportions. If the copy cannot be
    // written, the window is still notified.
    if (!image.scaled(displaySize(), Qt::IgnoreAspectRatio, Qt::FastTransformation).save(copy))
        qWarning() << "answer picture copy not written:" << copy;
    const QString uid = result.param.value(QStringLiteral("uuid")).toString();
    const int qid = result.param.value(QStringLiteral("qid")).toInt();
    // The window is looked at only on the GUI thread, where it may be deleted.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [window, qid, uid, path]() {
        QObject *w = window.data();
        if (!w) {
            qInfo() << "answer picture of a closed window dropped:" << path;
            return;
        }
        // The method is looked up by name at run time, so the window needs an invokable
        // downloadFinishedAddImage(int, QString, QString), and a changed signature is not caught
        // by the compiler. It receives the path of the original file, not of the copy.
        QMetaObject::invokeMethod(w, "downloadFinishedAddImage", Qt::DirectConnection, Q_ARG(int, qid),
                                  Q_ARG(QString, uid), Q_ARG(QString, path));
    }, Qt::QueuedConnection);
}

// Looks up the student first and the question second. A picture can arrive after the shown answers
// were replaced, so null is an ordinary result that callers must handle.
QuestionSubjectivaItem *itemFor(const ItemMap &items, const QString &uid, int qid)
{
    const auto it = items.constFind(uid);
    if (it == items.constEnd() || !it->contains(qid)) {
        qInfo() << "answer picture of answers no longer shown dropped:" << uid << qid;
        return nullptr;
    }
    return it->value(qid);
}

} // namespace SubjectiveAnswers
