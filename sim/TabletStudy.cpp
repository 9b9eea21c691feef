/*
 * Plays the tablets' part in a group discussion from the start message to the last answer.
 * handle() asks for a tablet's themes, answer() draws a picture with ffmpeg after a delay, and
 * handIn() uploads it, posts the answer and notifies the teacher. Callbacks compare the study id
 * they captured with m_study to notice that the discussion has ended or another has begun. The
 * counters run over all tablets together, and settled() uses them to find the moment when the last
 * answer is in.
 */
#include "TabletStudy.h"

#include "FakeTablet.h"
#include "SimEvents.h"
#include "TabletHttp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {
const QString kCmd = QStringLiteral("/edu/scr/cmd/");
const char kFont[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Keeps scheme, host and port and replaces the rest: a page at /a/b?x=1 with the path /c gives /c
// on the same server.
QUrl at(const QUrl &server, const QString &path)
{
    QUrl url(server);
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}
} // namespace

TabletStudy::TabletStudy(TabletHttp *http, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_runStamp(QDateTime::currentMSecsSinceEpoch())
{
}

bool TabletStudy::handle(const TabletAnswers::Tablet &tablet, const QString &teacher, const QString &type,
                         const QString &action, const QJsonObject &data)
{
    if (type != QLatin1String("study"))
        return false;
    const QString study = data.value(QStringLiteral("studyid")).toString();
    if (action == QLatin1String("end")) {
        // The first tablet to hear the end logs it. Clearing m_study also tells delayed answers
        // and open requests that their study is over.
        if (!m_study.isEmpty())
            SimEvents::seen(QStringLiteral("study-ended"), m_study);
        m_study.clear();
        return true;
    }
    // Other actions and a start without an id are taken here and ignored, so the caller does not
    // offer them elsewhere.
    if (action != QLatin1String("start") || study.isEmpty())
        return true;
    const QString key = tablet.uuid + QLatin1Char('/') + study;
    if (m_seen.contains(key))
        return true;
    // Entries outlive the study, so a start that is delivered again after the end does not reopen
    // it.
    m_seen.insert(key);
    // The first tablet with a new study id resets the shared counters; the others of the class
    // then add to them.
    if (m_study != study) {
        m_study = study;
        m_pending = m_planned = m_done = 0;
        m_allSaid = false;
        SimEvents::seen(QStringLiteral("study-started"), QStringLiteral("%1 (group mode %2)")
                                                             .arg(study)
                                                             .arg(data.value(QStringLiteral("groupmode")).toInt()));
    }
    const QUrl page(data.value(QStringLiteral("url")).toString());
    if (!page.isValid() || page.scheme() != QLatin1String("http")) {
        SimEvents::say(QStringLiteral("study start without a page address dropped: %1").arg(page.toString()));
        return true;
    }
    // The student id goes into a copy, as page is still needed for resolving attachments and as
    // the server address for answers.
    QUrl mine(page);
    QUrlQuery query(mine);
    query.addQueryItem(QStringLiteral("studentid"), tablet.uuid);
    mine.setQuery(query);
    // Counted before the request leaves, so settled() cannot report completion while this tablet
    // may still add answers.
    ++m_pending;
    m_http->getJson(mine.toString(), [=](bool ok, const QJsonObject &reply) {
        --m_pending;
        const int group = reply.value(QStringLiteral("groupid")).toInt();
        // A reply without "groupid" reads as 0, meaning no group. settled() is called even so,
        // because this may have been the last reply it waited for.
        if (!ok || m_study != study || group <= 0) {
            settled();
            return;
        }
        const QJsonArray themes = reply.value(QStringLiteral("themes")).toArray();
        // Every member reads the themes' attachments, as the tablet shows them.
        for (const QJsonValue &theme : themes) {
            for (const QJsonValue &file : theme.toObject().value(QStringLiteral("files")).toArray()) {
                const QUrl url = page.resolved(QUrl(file.toObject().value(QStringLiteral("filepath")).toString()));
                // Attachments are not part of m_pending, so a slow download does not hold back the
                // report that the answers are in.
                m_http->getBytes(url.toString(), [=](bool got, const QByteArray &body) {
                    if (got)
                        SimEvents::seen(QStringLiteral("theme-file-fetched"),
                                        QStringLiteral("%1 %2 bytes of %3").arg(tablet.name).arg(body.size()).arg(url.path()));
                });
            }
        }
        // Indexes 0 and 1 answer and 2 does not, then 3 and 4 do and 5 does not, so the choice is
        // the same on each run.
        if (tablet.index % 3 != 2) {
            for (const QJsonValue &theme : themes) {
                // Counted when scheduled, ahead of the settled() below. The delay runs from 2000
                // to 5600 ms: index 3 gives 21 % 10 = 1 and so 2400 ms, the same for each of its
                // themes.
                ++m_planned;
                // Each takes a while of its own to write the answer.
                QTimer::singleShot(2000 + (tablet.index * 7 % 10) * 400, this, [=] {
                    answer(tablet, teacher, study, page, group, theme.toObject());
                });
            }
        }
        // Needed for tablets that plan nothing: if such a reply is the last to arrive, no later
        // answer would trigger the check.
        settled();
    });
    return true;
}

void TabletStudy::answer(const TabletAnswers::Tablet &tablet, const QString &teacher, const QString &study,
                         const QUrl &server, int group, const QJsonObject &theme)
{
    // The study ended during the delay. The answer stays planned but not done, so a discussion cut
    // short is not reported as complete.
    if (m_study != study)
        return;
    const int id = theme.value(QStringLiteral("themeid")).toInt();
    // The program keeps downloaded answers by file name: one of this run only.
    const QString path = QDir(m_dir.path()).filePath(
        QStringLiteral("theme-answer-%1-%2-%3.png").arg(m_runStamp).arg(tablet.index).arg(id));
    // Each index shifts the background: index 1 gives 0x306050 + 0x040302 = 346352, padded to six
    // hex digits.
    QString filter = QStringLiteral("color=c=0x%1:size=800x500").arg(0x306050 + tablet.index * 0x040302, 6, 16, QLatin1Char('0'));
    if (QFile::exists(QString::fromLatin1(kFont)))
        filter += QStringLiteral(",drawtext=fontfile=%1:text='%2 第%3组':fontsize=64:fontcolor=white:x=(w-tw)/2:y=(h-th)/2")
                      .arg(QString::fromLatin1(kFont), tablet.name)
                      .arg(group);
    auto *p = new QProcess(this);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [=](int rc) {
        p->deleteLater();
        // A failed drawing passes an empty path, and the answer is then handed in with its text
        // alone.
        handIn(tablet, teacher, study, server, group, id, rc == 0 ? path : QString());
    });
    p->start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter,
                                        "-frames:v", "1", path});
}

void TabletStudy::handIn(const TabletAnswers::Tablet &tablet, const QString &teacher, const QString &study,
                         const QUrl &server, int group, int theme, const QString &picture)
{
    // Shared by the ways with and without a picture. It captures copies because it may run long
    // after this method has returned, from the upload's callback.
    const auto send = [=](const QJsonArray &files) {
        const QString text = QStringLiteral("%1 对主题%2的回答").arg(tablet.name).arg(theme);
        m_http->postForm(at(server, QStringLiteral("/classroom/v1/groupstudy/submitanswer")).toString(),
                         {{QStringLiteral("actyguid"), study},
                          {QStringLiteral("themeid"), QString::number(theme)},
                          {QStringLiteral("groupid"), QString::number(group)},
                          {QStringLiteral("studentid"), tablet.uuid},
                          {QStringLiteral("content"), text},
                          {QStringLiteral("files"), QString::fromUtf8(QJsonDocument(files).toJson(QJsonDocument::Compact))}},
                         [=](bool ok, const QJsonObject &) {
                             // The notice follows the server's acceptance, so a refused answer is
                             // not announced. tablet.mqtt is a plain pointer, so the connection
                             // must live as long as replies can arrive.
                             if (ok && m_study == study) {
                                 tablet.mqtt->publishEnvelope(kCmd + teacher, QStringLiteral("study"), QStringLiteral("submit"),
                                                              QJsonObject{{QStringLiteral("studentid"), tablet.uuid},
                                                                          {QStringLiteral("groupid"), group}});
                                 SimEvents::seen(QStringLiteral("theme-answer-sent"),
                                                 QStringLiteral("%1 group %2 theme %3 with %4 files")
                                                     .arg(tablet.name)
                                                     .arg(group)
                                                     .arg(theme)
                                                     .arg(files.size()));
                             }
                             // Failed posts count too; otherwise one of them would keep m_done
                             // below m_planned and the final report would not come.
                             ++m_done;
                             settled();
                         });
    };
    if (picture.isEmpty() || m_study != study) {
        send({});
        return;
    }
    m_http->upload(at(server, QStringLiteral("/edu/previewWorkUp/upload")).toString(), picture, "image/png",
                   [=](bool ok, const QJsonObject &file) {
                       QJsonArray files;
                       // After a failed upload the list stays empty and the text is still sent.
                       if (ok)
                           files.append(QJsonObject{{QStringLiteral("filepath"), file.value(QStringLiteral("fileAccpath"))},
                                                    {QStringLiteral("file_name"), file.value(QStringLiteral("fileName"))}});
                       send(files);
                   });
}

void TabletStudy::settled()
{
    // With three tablets and two themes each, indexes 0 and 1 plan 4 answers, and the report comes
    // when 4 are done and no theme request is open. A study in which nobody planned an answer is
    // not reported.
    if (m_allSaid || m_pending != 0 || m_planned == 0 || m_done != m_planned)
        return;
    // Stays set until handle() meets a new study, so the report is not repeated.
    m_allSaid = true;
    SimEvents::seen(QStringLiteral("theme-answers-all"), QStringLiteral("%1: %2 answers").arg(m_study).arg(m_done));
}
