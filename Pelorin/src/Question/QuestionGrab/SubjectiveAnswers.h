#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QString>

#include "KvNetworkManager.h"

class QObject;
class QuestionSubjectivaItem;

// What the three windows of subjective answers share: the subjectiveans
// request and its reply, the folder of the answer pictures and the end of a
// picture download. Each window sends from its own getStudentAnswer and reads
// the reply in its own HttpCallBack.
namespace SubjectiveAnswers {

extern const QString kAnswersPath; // "/classroom/v1/imageques/subjectiveans"

struct Picture {
    QString url;      // filepath
    QString fileName; // file_name
};

struct Answer {
    QString uid;
    int qid = 0;
    QString title;   // q_name
    QString text;    // ans_text
    int evaluate = 0; // ans_evaluate: 1, 2, 3 or none
    QList<Picture> pictures;
};

// "actyguid=<acty>&studentids=["<id>"]", each value percent-encoded.
QByteArray requestBody(const QString &acty, const QString &studentId);
// Posts the request to the classroom service; userData travels with the reply.
// A request that gets no HTTP answer (time-out, refused, reset) is sent again,
// up to three tries in all; callback sees only the last try's reply.
void request(const QString &acty, const QString &studentId, const HttpCallback &callback,
             const QJsonValue &userData = QJsonValue());

// The answers of a reply, students and questions in reply order. False (and
// logged) for a reply of another path, a status other than 200, a body that is
// no JSON or a code other than 200.
bool readReply(const HttpResult &result, QList<Answer> *answers);

// <DataLocation>/question
QString folder();
// folder()/<uid>/<qid>/<fileName>; empty when uid or fileName is no plain
// name or the path would leave the folder.
QString picturePath(const QString &uid, int qid, const QString &fileName);
// The display copy beside a picture: "a.b.jpg" -> "a_p.jpg".
QString displayPath(const QString &path);
// Size of the display copies.
QSize displaySize();

// Fetches a picture into localPath (only over http and https). At the end of
// a successful download, or at once when the file exists, the display copy is
// written and window's slot downloadFinishedAddImage(int, QString, QString)
// is invoked on the GUI thread while window still exists.
void downloadPicture(const QString &url, const QString &localPath, const QString &uid, int qid,
                     QObject *window);
// The download end: a final report of success only. Runs on the download
// thread; touches window only through a queued call on the GUI thread.
void httpDownFileCallBack(const HttpFileResult &result, const QPointer<QObject> &window);

// The item of a student's answer to a question that a finished picture
// belongs to; null (logged) when those answers are no longer shown.
using ItemMap = QMap<QString, QMap<int, QuestionSubjectivaItem *>>;
QuestionSubjectivaItem *itemFor(const ItemMap &items, const QString &uid, int qid);

} // namespace SubjectiveAnswers
