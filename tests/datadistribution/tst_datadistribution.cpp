// The file distribution dialog against the lesson rig: local files chosen in
// the open-files dialog (limits of count and size), uploaded to the cloud,
// the send-file activity and the tablets' notices; answers that fail and a
// retry; teaching resources downloaded under safe names; the close that asks
// and the forced one that does not.
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include "../classlist/ModalAnswerer.h"
#include "ClassSession.h"
#include "DataDistributionDlg.h"
#include "KvNetworkManager.h"
#include "LessonRig.h"
#include "PublicUtils.h"
#include "ResourceFiles.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

const QString kTeacher = QStringLiteral("t-files");
const QString kLesson = QStringLiteral("guid-files");
// The characters + / = have a meaning in forms and addresses, so a token that is encoded wrongly
// on the way no longer compares equal; a bare + in a form would be read as a space.
const QString kToken = QStringLiteral("tok+en/=1");
const QString kUpload = QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive");
const QString kSendFile = QStringLiteral("/classroom/v1/activity/createsendfile");

// An upload answer with one entry per file, numbered from 0. The names differ from those of the
// local files (f0.pdf against file0.txt), so a test sees whether the activity is built from the
// answer or from the selection.
QByteArray uploadAnswer(int files)
{
    QJsonArray data;
    for (int i = 0; i < files; ++i)
        data.append(QJsonObject{{"fileAccpath", QStringLiteral("http://cdn/f%1.pdf").arg(i)},
                                {"convertPath", QStringLiteral("http://cdn/f%1.png").arg(i)},
                                {"fileName", QStringLiteral("f%1.pdf").arg(i)},
                                {"fileSuffix", "pdf"}});
    return QJsonDocument(QJsonObject{{"code", 200}, {"data", data}}).toJson(QJsonDocument::Compact);
}

const QByteArray sendFileOk = "{\"code\":200,\"data\":{\"url\":\"http://cdn/list.json\"}}";

} // namespace

// Each case gets a new dialog, while the lesson, the servers and the listening tablet are started
// once for all of them. The dialog under test opens modal dialogs that block the calling test: the
// chooser timer serves the open-files dialog and the ModalAnswerer the questions.
class TstDataDistribution : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fileCount_data();
    void fileCount();
    void totalSize_data();
    void totalSize();
    void localSend();
    void failedAnswers_data();
    void failedAnswers();
    void closeWhileUploading_data();
    void closeWhileUploading();
    void deletedMidUpload();
    void resources_data();
    void resources();
    void newSelectionDropsTheOld();
    void resourceNames_data();
    void resourceNames();

private:
    // Files a.txt, b.txt, ... of size bytes each in dir.
    QStringList makeFiles(int count, qint64 size);
    // Answers the next open-files dialog with files.
    void choose(const QStringList &files);
    QList<FakeTablet::Message> fileMessages(const char *action) const;
    // False with the reason in why if the selection is refused or the send does not end; true says
    // only that it ended, as Sent or as Failed.
    bool selectAndWait(const QStringList &files, QString *why);

    LessonRig rig;
    QTemporaryDir loginDir;
    QTemporaryDir filesDir;
    std::unique_ptr<FakeTablet> listener;
    // Owned by the fixture: made in init(), deleted in cleanup(). A case that deletes it has to
    // leave a new one or null here.
    DataDistributionDlg *dlg = nullptr;
    ModalAnswerer *answerer = nullptr;
    QStringList tips;
    QTimer chooser;
    QStringList toChoose;
};

void TstDataDistribution::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loginDir.isValid() && filesDir.isValid());
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    // Tips land in a list here, so a case can compare their texts.
    PublicUtils::setFloatTipsHandler([this](const QString &text, int, QWidget *) { tips << text; });
    // Bounds the row in which the server does not answer. The delayed answers of the other cases,
    // 500 to 800 ms, have to stay below it or they would turn into failures.
    KvNetworkManager::instance()->setTransferTimeout(1500);
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 0, {}}});
    rig.routeClassroom(rig.classroom, kLesson, QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("files"));
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    UserSession::instance()->token = kToken;
    listener = rig.tablet(QStringLiteral("listener"));
    // The notices for the tablets are published under the teacher's id; the fake tablet subscribes
    // there and keeps what it gets.
    QVERIFY(listener && listener->subscribe(QStringLiteral("/edu/scr/cmd/file/") + kTeacher, 2));
    // selectLocalFiles() does not return while its file dialog is open, so the test cannot operate
    // the dialog itself. A timer still fires in the dialog's own event loop and does it from
    // there.
    chooser.setInterval(5);
    connect(&chooser, &QTimer::timeout, this, [this] {
        QFileDialog *d = PublicUtils::fileDialog;
        if (!d || !d->isVisible())
            return;
        // Stopped before the dialog is accepted, so each choose() serves one dialog.
        chooser.stop();
        QStringList quoted;
        // Qt's file dialog takes several names in its line edit as a quoted list, such as
        // "file0.txt" "file1.txt", relative to the directory set below.
        for (const QString &f : qAsConst(toChoose))
            quoted << QLatin1Char('"') + QFileInfo(f).fileName() + QLatin1Char('"');
        d->setDirectory(filesDir.path());
        // The object name of the line edit in Qt's own dialog; a native dialog has no such child.
        if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(quoted.join(QLatin1Char(' ')));
        // accept() is protected in QFileDialog, but as a slot it can be invoked by name.
        QMetaObject::invokeMethod(d, "accept");
    });
}

void TstDataDistribution::cleanupTestCase()
{
    QString why;
    rig.endLesson(&why);
}

void TstDataDistribution::init()
{
    dlg = new DataDistributionDlg;
    dlg->init();
    answerer = new ModalAnswerer;
    // The open-files dialog is the chooser's.
    answerer->setAnswer([](QDialog *d) {
        if (!qobject_cast<QFileDialog *>(d))
            d->accept();
    });
    tips.clear();
    listener->clearMessages();
    rig.gateway.clearLog();
    rig.classroom.clearLog();
    rig.gateway.route("POST", kUpload, FakeHttpServer::Reply::json(uploadAnswer(2)));
    rig.classroom.route("POST", kSendFile, FakeHttpServer::Reply::json(sendFileOk));
    QDir(filesDir.path()).removeRecursively();
    QDir().mkpath(filesDir.path());
}

void TstDataDistribution::cleanup()
{
    // The close may ask a question, so the answerer still has to be alive; without it the modal
    // question would wait for a user.
    if (dlg && dlg->isVisible())
        dlg->close();
    delete dlg;
    dlg = nullptr;
    delete answerer;
    QDir(ResourceFiles::folder()).removeRecursively();
}

// Makes file0.txt, file1.txt and so on, and returns their full paths in that order, or an empty
// list as soon as one cannot be made.
QStringList TstDataDistribution::makeFiles(int count, qint64 size)
{
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = filesDir.filePath(QStringLiteral("file%1.txt").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size)) // sparse: nothing written
            return {};
        // Small files get a letter each, a for file0.txt and b for file1.txt, so mixed-up parts
        // show in the upload. Larger ones stay sparse, so 100 MiB costs no real writing.
        if (size > 0 && size < 4096) {
            f.seek(0);
            f.write(QByteArray(int(size), char('a' + i)));
        }
        files << path;
    }
    return files;
}

// To be called before the dialog is opened, because the call that opens it blocks. The timer then
// waits for the dialog to become visible.
void TstDataDistribution::choose(const QStringList &files)
{
    toChoose = files;
    chooser.start();
}

QList<FakeTablet::Message> TstDataDistribution::fileMessages(const char *action) const
{
    QList<FakeTablet::Message> found;
    for (const FakeTablet::Message &m : listener->messages()) {
        const QJsonObject o = m.json();
        if (o.value(QStringLiteral("type")).toString() == QLatin1String("file")
            && o.value(QStringLiteral("action")).toString() == QLatin1String(action))
            found << m;
    }
    return found;
}

void TstDataDistribution::fileCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ten") << 10 << true;
    QTest::newRow("eleven") << 11 << false;
}

void TstDataDistribution::fileCount()
{
    QFETCH(int, count);
    QFETCH(bool, accepted);
    const QStringList files = makeFiles(count, 10);
    QCOMPARE(files.size(), count);
    rig.gateway.route("POST", kUpload, FakeHttpServer::Reply::json(uploadAnswer(count)));
    QSignalSpy status(dlg, &DataDistributionDlg::sigDataDistributeStatusChanged);
    choose(files);
    QCOMPARE(dlg->selectLocalFiles(), accepted);
    if (accepted) {
        // The status signal has been sent by the time selectLocalFiles() returns; the test has not
        // yet waited for the upload.
        QCOMPARE(status.count(), 1);
        QVERIFY(status.first().first().toBool());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->sendState(), int(DataDistributionDlg::Sent), 10000);
        QCOMPARE(dlg->items().size(), 10);
        QCOMPARE(rig.gateway.requestsTo(kUpload).first().parts.size(), 10);
    } else {
        QCOMPARE(tips, QStringList{QStringLiteral("you can choose up to 10 files")});
        QCOMPARE(status.count(), 0);
        // The selection is refused as a whole: the first ten files are not sent either.
        QCOMPARE(rig.gateway.requestCount(), 0);
    }
}

void TstDataDistribution::totalSize_data()
{
    QTest::addColumn<qint64>("extra");
    QTest::addColumn<bool>("accepted");
    // The limit is 200 * 1024 * 1024 = 209,715,200 bytes for the sum of the files, and a selection
    // of exactly that size is still allowed.
    QTest::newRow("exactly 209,715,200 bytes") << qint64(0) << true;
    QTest::newRow("one byte more") << qint64(1) << false;
}

void TstDataDistribution::totalSize()
{
    QFETCH(qint64, extra);
    QFETCH(bool, accepted);
    // Two sparse files of 100 MiB, the second one byte longer in the refused row.
    QStringList files = makeFiles(2, 104857600);
    // 100 MiB is 104,857,600 bytes, so the pair is exactly at the limit with extra 0 and at
    // 209,715,201 bytes with extra 1.
    QVERIFY(QFile::resize(files[1], 104857600 + extra));
    // The server is slow: the accepted upload is ended by the close, not sent.
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(uploadAnswer(2));
    slow.neverAnswer = true;
    rig.gateway.route("POST", kUpload, slow);
    choose(files);
    QCOMPARE(dlg->selectLocalFiles(), accepted);
    QCOMPARE(tips, accepted ? QStringList() : QStringList{QStringLiteral("文件不可超出200M")});
    if (accepted) {
        QCOMPARE(dlg->sendState(), int(DataDistributionDlg::Sending));
        QVERIFY(dlg->isUploading());
        // The start notice goes out although the upload has not been answered.
        QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) {
            return m.json().value(QStringLiteral("action")).toString() == QLatin1String("start");
        }));
    }
    rig.gateway.route("POST", kUpload, FakeHttpServer::Reply::json(uploadAnswer(2)));
}

bool TstDataDistribution::selectAndWait(const QStringList &files, QString *why)
{
    choose(files);
    if (!dlg->selectLocalFiles()) {
        *why = QStringLiteral("refused");
        return false;
    }
    if (!TestSupport::waitUntil([this] { return dlg->sendState() != DataDistributionDlg::Sending; }, 15000)) {
        *why = QStringLiteral("still sending");
        return false;
    }
    return true;
}

void TstDataDistribution::localSend()
{
    const QStringList files = makeFiles(2, 100);
    QString why;
    QVERIFY2(selectAndWait(files, &why), qPrintable(why));
    QCOMPARE(dlg->sendState(), int(DataDistributionDlg::Sent));
    QCOMPARE(dlg->items(), files);

    const FakeHttpServer::Request up = rig.gateway.requestsTo(kUpload).first();
    QCOMPARE(up.queryValue(QStringLiteral("convertType")), QStringLiteral("1"));
    QCOMPARE(up.queryValue(QStringLiteral("fileType")), QStringLiteral("5"));
    QCOMPARE(QString::fromUtf8(up.header("access_token")), kToken);
    QCOMPARE(up.header("device_type"), QByteArray("client"));
    QCOMPARE(up.parts.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(up.parts[i].name, QStringLiteral("files"));
        // Parts come in the order of the selection, each with the bare file name and, by
        // makeFiles(), 100 times its own letter.
        QCOMPARE(up.parts[i].filename, QFileInfo(files[i]).fileName());
        QCOMPARE(up.parts[i].data, QByteArray(100, char('a' + i)));
    }

    const FakeHttpServer::Request send = rig.classroom.requestsTo(kSendFile).first();
    QCOMPARE(send.formValue(QStringLiteral("uid")), kTeacher);
    QCOMPARE(send.formValue(QStringLiteral("actyname")), QStringLiteral("资料分发"));
    QCOMPARE(send.formValue(QStringLiteral("courseguid")), kLesson);
    QCOMPARE(send.formValue(QStringLiteral("token")), kToken); // "+" and "=" intact
    QCOMPARE(send.formValue(QStringLiteral("actylocal")), QStringLiteral("2"));
    const QJsonArray entries = QJsonDocument::fromJson(send.formValue(QStringLiteral("files")).toUtf8()).array();
    QCOMPARE(entries.size(), 2);
    // Built from the upload's answer: fileAccpath has become filepath, convertPath convert_path
    // and fileSuffix file_suffix. The local name file1.txt does not appear, and resource_type is
    // added by the program.
    QCOMPARE(entries[1].toObject(),
             (QJsonObject{{"filepath", "http://cdn/f1.pdf"}, {"convert_path", "http://cdn/f1.png"},
                          {"file_name", "f1.pdf"}, {"resource_type", 1}, {"file_suffix", "pdf"}}));

    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) {
        return m.json().value(QStringLiteral("action")).toString() == QLatin1String("send");
    }));
    // The start notice goes out before the upload is answered, so it is in the log once the send
    // notice is.
    const FakeTablet::Message start = fileMessages("start").first();
    QCOMPARE(start.qos, 2);
    QCOMPARE(dataOf(start), (QJsonObject{{"classroomid", kLesson}}));
    QCOMPARE(dataOf(fileMessages("send").first()),
             (QJsonObject{{"classroomid", kLesson}, {"url", "http://cdn/list.json"}}));

    // Closing asks, then ends the activity once.
    QSignalSpy status(dlg, &DataDistributionDlg::sigDataDistributeStatusChanged);
    dlg->show();
    dlg->close();
    QCOMPARE(answerer->seen.count(QStringLiteral("AskDlg")), 1);
    QVERIFY(!dlg->isVisible());
    QCOMPARE(status.count(), 1);
    QVERIFY(!status.first().first().toBool());
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) {
        return m.json().value(QStringLiteral("action")).toString() == QLatin1String("end");
    }));
    QCOMPARE(fileMessages("end").size(), 1);
}

void TstDataDistribution::failedAnswers_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("how"); // 0 answer, 1 no answer, 2 cut halfway
    QTest::addColumn<QString>("cause"); // in the one log line of the failure
    QTest::newRow("upload HTTP 500") << "upload" << 500 << uploadAnswer(2) << 0
                                     << "upload failed with network error 401"; // InternalServerError
    // Has an entry in data, so the code is the only sign of failure; the next row is the reverse,
    // code 200 with nothing in data.
    QTest::newRow("upload code 500") << "upload" << 200 << QByteArray("{\"code\":500,\"data\":[{}]}") << 0
                                     << "upload answered code 500";
    QTest::newRow("upload empty data") << "upload" << 200 << QByteArray("{\"code\":200,\"data\":[]}") << 0
                                       << "upload answered code 200 with 0 files";
    QTest::newRow("upload not JSON") << "upload" << 200 << QByteArray("<html>gateway</html>") << 0 << "upload";
    QTest::newRow("upload no answer") << "upload" << 200 << uploadAnswer(2) << 1 << "upload failed with network error";
    QTest::newRow("upload cut halfway") << "upload" << 200 << uploadAnswer(2) << 2 << "upload";
    QTest::newRow("send-file HTTP 500") << "sendfile" << 500 << sendFileOk << 0
                                        << "createsendfile answered HTTP status 500";
    QTest::newRow("send-file code 500") << "sendfile" << 200 << QByteArray("{\"code\":500,\"data\":{\"url\":\"u\"}}") << 0
                                        << "createsendfile answered HTTP status 200, code 500";
    QTest::newRow("send-file without url") << "sendfile" << 200 << QByteArray("{\"code\":200,\"data\":{}}") << 0
                                           << "no url";
}

void TstDataDistribution::failedAnswers()
{
    QFETCH(QString, where);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, how);
    QFETCH(QString, cause);
    // Static because a message handler is a plain function pointer: its lambda cannot capture, so
    // it reaches the list and the previous handler this way. Static data survives from row to row,
    // hence the clear().
    static QStringList lines;
    static QtMessageHandler next = nullptr;
    lines.clear();
    next = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        lines << text;
        if (next)
            next(type, context, text);
    });
    // A failed check returns early from the function; the guard puts the previous handler back in
    // that case too.
    auto restore = qScopeGuard([] { qInstallMessageHandler(next); });
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(body, status);
    reply.neverAnswer = how == 1;
    if (how == 2)
        reply.cutAfter = 60;
    // The other step keeps its good answer from init(), so the failure comes from the step under
    // test.
    if (where == QLatin1String("upload"))
        rig.gateway.route("POST", kUpload, reply);
    else
        rig.classroom.route("POST", kSendFile, reply);
    const QStringList files = makeFiles(2, 100);
    QString why;
    QVERIFY2(selectAndWait(files, &why), qPrintable(why));
    // A failed send leaves no items behind and publishes no send notice, so the tablets are not
    // pointed to a list that was not made.
    QCOMPARE(dlg->sendState(), int(DataDistributionDlg::Failed));
    QVERIFY(dlg->items().isEmpty());
    QVERIFY(fileMessages("send").isEmpty());
    // One line names the files and the cause.
    QStringList failures;
    for (const QString &line : qAsConst(lines))
        if (line.contains(QStringLiteral("资料分发发送失败")))
            failures << line;
    QCOMPARE(failures.size(), 1);
    for (const QString &f : files)
        QVERIFY2(failures.first().contains(QFileInfo(f).fileName()), qPrintable(failures.first()));
    QVERIFY2(failures.first().contains(cause), qPrintable(failures.first()));

    // "重试" with the same files, now answered.
    rig.gateway.route("POST", kUpload, FakeHttpServer::Reply::json(uploadAnswer(2)));
    rig.classroom.route("POST", kSendFile, FakeHttpServer::Reply::json(sendFileOk));
    rig.gateway.clearLog();
    // No new selection is made: the dialog has to remember the files, though items() is empty
    // after the failure.
    dlg->findChild<QPushButton *>(QStringLiteral("resendBtn"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(dlg->sendState(), int(DataDistributionDlg::Sent), 10000);
    QCOMPARE(dlg->items(), files);
    QCOMPARE(rig.gateway.requestsTo(kUpload).first().parts.size(), 2);
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) {
        return m.json().value(QStringLiteral("action")).toString() == QLatin1String("send");
    }));
}

void TstDataDistribution::closeWhileUploading_data()
{
    QTest::addColumn<bool>("forced");   // forceClose, else the close button
    QTest::addColumn<bool>("confirm");  // the answer to the question
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("ends");
    QTest::newRow("close button, declined: the upload goes on") << false << false << 1 << false;
    QTest::newRow("close button, confirmed: the upload stops") << false << true << 1 << true;
    // The toolbar's stop and a lost classroom server ask nothing.
    QTest::newRow("forced: stops without a question") << true << false << 0 << true;
}

void TstDataDistribution::closeWhileUploading()
{
    QFETCH(bool, forced);
    QFETCH(bool, confirm);
    QFETCH(int, questions);
    QFETCH(bool, ends);
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(uploadAnswer(1));
    // Long enough to close the dialog while the upload runs, and below the 1500 ms transfer
    // time-out, so the declined row can still end as Sent.
    slow.delayMs = 800;
    rig.gateway.route("POST", kUpload, slow);
    choose(makeFiles(1, 100));
    QVERIFY(dlg->selectLocalFiles());
    dlg->show();
    // The close has to meet an upload that has reached the server, not one still about to start.
    QVERIFY(rig.gateway.waitForRequests(1));
    // The clean-up's close may ask once more: the count outlives the case.
    const auto asked = std::make_shared<int>(0);
    answerer->setAnswer([asked, confirm](QDialog *d) {
        if (qobject_cast<QFileDialog *>(d))
            return;
        ++*asked;
        confirm ? d->accept() : d->reject();
    });
    QSignalSpy status(dlg, &DataDistributionDlg::sigDataDistributeStatusChanged);
    if (forced)
        dlg->forceClose();
    else
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("closeBtn")), Qt::LeftButton);
    // The question runs its own event loop inside the click, so it has been answered by now.
    QCOMPARE(*asked, questions);
    QCOMPARE(dlg->isVisible(), !ends);
    QCOMPARE(dlg->isUploading(), !ends);
    if (!ends) {
        QCOMPARE(status.count(), 0);
        // The declined close has not touched the request: its delayed answer arrives and the send
        // is completed, with no end notice.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->sendState(), int(DataDistributionDlg::Sent), 10000);
        QVERIFY(fileMessages("end").isEmpty());
        return;
    }
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toBool(), false);
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) {
        return m.json().value(QStringLiteral("action")).toString() == QLatin1String("end");
    }));
}

void TstDataDistribution::deletedMidUpload()
{
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(uploadAnswer(1));
    // The answer is still outstanding when the dialog is deleted, and may come due while the next
    // dialog is at work.
    slow.delayMs = 500;
    rig.gateway.route("POST", kUpload, slow);
    choose(makeFiles(1, 100));
    QVERIFY(dlg->selectLocalFiles());
    QVERIFY(rig.gateway.waitForRequests(1));
    delete dlg;
    dlg = nullptr;
    // The answer comes to nobody; a fresh dialog sends on.
    dlg = new DataDistributionDlg;
    dlg->init();
    rig.gateway.route("POST", kUpload, FakeHttpServer::Reply::json(uploadAnswer(1)));
    QString why;
    QVERIFY2(selectAndWait(makeFiles(1, 100), &why), qPrintable(why));
    QCOMPARE(dlg->sendState(), int(DataDistributionDlg::Sent));
}

void TstDataDistribution::resources_data()
{
    QTest::addColumn<QJsonArray>("selection");
    QTest::addColumn<QStringList>("listed"); // file names, or names of links
    QTest::addColumn<int>("downloads");
    const auto item = [](const char *path, const char *name) {
        return QJsonObject{{"filepath", path}, {"file_name", name}};
    };
    QTest::newRow("all links: no download")
        << QJsonArray{item("http://w/1", "xurl-a"), item("http://w/2", "xurl-b")} << QStringList{"xurl-a", "xurl-b"} << 0;
    // The name has no suffix, so it gets the one of the path: lesson and a/b.pdf give lesson.pdf.
    QTest::newRow("lesson with a/b.pdf") << QJsonArray{item("a/b.pdf", "lesson")} << QStringList{"lesson.pdf"} << 1;
    // missing.pdf has no route and fails. It counts as a download but is not listed, and the other
    // two are kept.
    QTest::newRow("one 404 among three")
        << QJsonArray{item("a/b.pdf", "one"), item("missing.pdf", "two.pdf"), item("c.txt", "three.txt")}
        << QStringList{"one.pdf", "three.txt"} << 3;
}

void TstDataDistribution::resources()
{
    QFETCH(QJsonArray, selection);
    QFETCH(QStringList, listed);
    QFETCH(int, downloads);
    rig.gateway.route("GET", QStringLiteral("/gateway/resDir/a/b.pdf"), FakeHttpServer::Reply::text("pdf-b", "application/pdf"));
    rig.gateway.route("GET", QStringLiteral("/gateway/resDir/c.txt"), FakeHttpServer::Reply::text("text-c"));
    dlg->slotSendResource(selection);
    QTRY_COMPARE_WITH_TIMEOUT(dlg->sendState(), int(DataDistributionDlg::Sent), 10000);
    QStringList names;
    // An item is either a local path or, for a link, a text whose part before the separator is the
    // name.
    for (const QString &i : dlg->items())
        names << (i.contains(QLatin1String("@#@#@#@")) ? i.section(QStringLiteral("@#@#@#@"), 0, 0) : QFileInfo(i).fileName());
    // Downloads may end in any order; the expected lists are written sorted.
    names.sort();
    QCOMPARE(names, listed);
    int gets = 0;
    for (const FakeHttpServer::Request &r : rig.gateway.requests())
        gets += r.method == "GET";
    QCOMPARE(gets, downloads);
    for (const QString &i : dlg->items()) {
        if (!i.contains(QLatin1String("@#@#@#@")))
            QVERIFY(i.startsWith(ResourceFiles::folder() + QLatin1Char('/')));
    }
    // All are sent, links and failed downloads too.
    const FakeHttpServer::Request send = rig.classroom.requestsTo(kSendFile).first();
    // The selection goes to the service as it came in, without local names or paths, so the entry
    // with missing.pdf is in it too.
    QCOMPARE(QJsonDocument::fromJson(send.formValue(QStringLiteral("files")).toUtf8()).array(), selection);
    QCOMPARE(send.formValue(QStringLiteral("actylocal")), QStringLiteral("2"));
}

void TstDataDistribution::newSelectionDropsTheOld()
{
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::text("old");
    // Keeps the first download open until the second selection comes; the wait for one request
    // makes sure that it has begun.
    slow.delayMs = 600;
    rig.gateway.route("GET", QStringLiteral("/gateway/resDir/old.pdf"), slow);
    rig.gateway.route("GET", QStringLiteral("/gateway/resDir/new.pdf"), FakeHttpServer::Reply::text("new"));
    dlg->slotSendResource({QJsonObject{{"filepath", "old.pdf"}, {"file_name", "old.pdf"}}});
    QVERIFY(rig.gateway.waitForRequests(1));
    dlg->slotSendResource({QJsonObject{{"filepath", "new.pdf"}, {"file_name", "new.pdf"}}});
    QTRY_COMPARE_WITH_TIMEOUT(dlg->sendState(), int(DataDistributionDlg::Sent), 10000);
    QCOMPARE(dlg->items().size(), 1);
    QCOMPARE(QFileInfo(dlg->items().first()).fileName(), QStringLiteral("new.pdf"));
    // One activity, not two: the old selection has been given up before its own was filed.
    QCOMPARE(rig.classroom.requestsTo(kSendFile).size(), 1);
}

void TstDataDistribution::resourceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("file");
    QTest::newRow("../../x.pdf") << "../../x.pdf" << "http://a.b/f.pdf" << "x.pdf";
    // The last part of the name is kept and the suffix of the address added: a/b becomes b.pdf.
    QTest::newRow("a/b") << "a/b" << "http://a.b/f.pdf" << "b.pdf";
    QTest::newRow("empty") << "" << "http://a.b/f.pdf" << "resource.pdf";
    // Neither the name nor the address gives anything usable, so the default name resource stays
    // without a suffix.
    QTest::newRow("..") << ".." << "http://a.b/f" << "resource";
    // The dot in the host a.b must not be taken for a suffix: the last part of the path is x,
    // which has none.
    QTest::newRow("suffix from the path, not the address") << "notes" << "http://a.b/../../x" << "notes";
    // A suffix that differs from the one in the address is kept and the other added after it, so
    // the file ends in the address's suffix.
    QTest::newRow("different suffix appended") << "lesson.doc" << "http://a.b/y.pdf" << "lesson.doc.pdf";
}

void TstDataDistribution::resourceNames()
{
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(QString, file);
    QCOMPARE(ResourceFiles::fileName(name, url), file);
    const QString root = ResourceFiles::folder();
    const QString target = ResourceFiles::targetPath(root, name, url);
    // Whatever the row's name contains, the target has to stay below the folder; for ../../x.pdf
    // the climbing parts are dropped.
    QVERIFY(target.startsWith(root + QLatin1Char('/')));
    QCOMPARE(QFileInfo(target).fileName(), file);
    // The file's own directory has a name of 20 characters. It changes with the address, so equal
    // names from different addresses do not overwrite each other.
    QCOMPARE(QFileInfo(target).dir().dirName().size(), 20);
    // One name from two addresses: two folders.
    QVERIFY(ResourceFiles::targetPath(root, name, url + QStringLiteral("?v=2")) != target);
}

QTEST_MAIN(TstDataDistribution)
#include "tst_datadistribution.moc"
