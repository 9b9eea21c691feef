// The theme window of a group study whose groups were formed and registered
// through the group dialog, against the broker, the gateway's upload
// service, the classroom service and 20 tablets: sending themes with and
// without attachments, failed uploads and refused themes, the submissions,
// the clock, "停止讨论" and every way out.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include "ClassGroupModel.h"
#include "ClassSession.h"
#include "DistributeTheme.h"
#include "GroupLearnController.h"
#include "GroupManager.h"
#include "GroupSelecting.h"
#include "SelectTipButton.h"
#include "GroupSubmitStatusListModel.h"
#include "GroupTypeSelect.h"
#include "KvNetworkManager.h"
#include "LessonRig.h"
#include "ModalAnswerer.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "ThemeItem.h"
#include "ThemeManager.h"
#include "ThemeSending.h"
#include "ThemeStatus.h"
#include "UserSession.h"
#include "WidgetGrab.h"

namespace {
// Every topic of this test ends in this id: the program's notices go to
// /edu/scr/cmd/<type>/t-theme, while the tablets' submissions go to /edu/scr/cmd/t-theme without a
// type. notices() relies on that difference.
const QString kTeacher = QStringLiteral("t-theme");
// The first ten students belong to class 1 and the rest to class 2. The split at 10 is repeated in
// the rosters, the status topics and the group ranges in init(), so a change here has to be made
// there too.
const int kStudents = 20;
const QString kFixedPath = QStringLiteral("/gateway/edu/group/selByClassIds");
const QString kCreatePath = QStringLiteral("/classroom/v1/groupstudy/createtmp");
const QString kListPath = QStringLiteral("/classroom/v1/groupstudy/grouplist");
const QString kThemePath = QStringLiteral("/classroom/v1/groupstudy/createtheme");
const QString kUploadPath = QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive");

// Student ids count from 1. Rosters, groups, tablets and submissions all take their ids from here,
// so they match by construction.
QString sid(int n) { return QStringLiteral("s%1").arg(n); }

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Wraps data in the services' usual envelope, {"code":200,"data":...}. The data may be an object
// or an array, which is why the parameter is a QJsonValue.
FakeHttpServer::Reply ok(const QJsonValue &data)
{
    return FakeHttpServer::Reply::json(json(QJsonObject{{"code", 200}, {"data", data}}));
}

// Both ends of the range are included: from 1 to 5 gives the five members s1 to s5.
QJsonObject group(const QString &classId, const QString &id, const QString &name, int from, int to)
{
    QJsonArray members;
    for (int n = from; n <= to; ++n)
        members.append(QJsonObject{{"uuid", sid(n)}});
    return {{"classId", classId}, {"groupId", id}, {"groupName", name}, {"eduGroupStuList", members}};
}

// The upload service's answer for the files of one request.
FakeHttpServer::Reply uploaded(const FakeHttpServer::Request &request)
{
    // One entry for each uploaded part, in the order of the request. The paths are built from the
    // file name, so a test can predict them: notes.docx comes back as /files/notes.docx and
    // /conv/notes.docx.
    QJsonArray files;
    for (const auto &part : request.parts)
        files.append(QJsonObject{{"fileAccpath", "/files/" + part.filename},
                                 {"convertPath", "/conv/" + part.filename},
                                 {"fileName", part.filename}});
    return ok(files);
}
} // namespace

// One lesson with 20 online tablets serves all the tests, while init() sets routes, spies and logs
// afresh for each. A typical test calls openThemeWindow(), fills a card, clicks send and waits for
// "study/start", which marks the moment the theme is out and the status page can be examined.
class TstThemeWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void textOnlyTheme();
    void themesWithAttachments();
    void faceToFaceStudyMode();
    void failedUploadAbortsTheSend_data();
    void failedUploadAbortsTheSend();
    void refusedThemes_data();
    void refusedThemes();
    void cardsUpToTwentyFour();
    void submissions();
    void clock_data();
    void clock();
    void ends_data();
    void ends();
    void lessonEndsMidUpload();
    void screenshots();

private:
    // The group dialog as the toolbar opens it, on a screen of 1920 x 1080.
    void startStudy();
    // Groups formed and registered through the dialog; the theme window open.
    void openThemeWindow();
    // The first card with its text and every group, plus files.
    void fillCard(ThemeItem *card, const QString &text, const QStringList &files = {});
    QString file(const QString &name, qint64 size = 2048);
    QStringList notices() const;
    void waitForNotice(const QString &notice);
    bool submit(int student, const QJsonValue &groupId, const QString &source = QStringLiteral("pad"),
                const QString &topic = QString());

    // The sending overlay is left to its page; other dialogs get the answer.
    void answer(const std::function<void(QDialog *)> &reply)
    {
        // The reply is captured by value because the answerer keeps the function after this call
        // has returned. ThemeSending is a QDialog too, so without the cast the answerer would also
        // close the overlay in the middle of a send.
        answerer->setAnswer([reply](QDialog *d) {
            if (!qobject_cast<ThemeSending *>(d))
                reply(d);
        });
    }
    // Counts the questions seen since init(), which creates a new answerer for each test.
    int asked() const { return answerer->seen.count(QStringLiteral("AskDlg")); }

    // Needs an existing theme window, so it may be called only after the window has opened and
    // before it is deleted.
    DistributeTheme *page() const { return manager->themeWindow()->distributePage(); }

    LessonRig rig;
    QTranslator translator;
    QTemporaryDir loginDir;
    QTemporaryDir files;
    std::vector<std::unique_ptr<FakeTablet>> tablets;
    std::unique_ptr<FakeTablet> listener;
    // A QPointer turns null when the manager is deleted, so cleanup() can delete it again without
    // harm after a test that has already done so.
    QPointer<GroupManager> manager;
    ModalAnswerer *answerer = nullptr;
    // Records what the teacher's session receives from the broker; submit() searches it to know
    // that a message has arrived.
    QSignalSpy *received = nullptr;
    QStringList tips;
    // Counts on through all the tests and is never reset, which keeps each submission's tag unique
    // in the run.
    int submits = 0;
};

void TstThemeWindow::initTestCase()
{
    // Test mode moves Qt's standard locations to separate folders, so the run leaves the user's
    // own settings and data alone.
    QStandardPaths::setTestModeEnabled(true);
    // Card names and tips are compared in Chinese, for example 主题一, so the translation is
    // installed before the first window is built.
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    QVERIFY(loginDir.isValid() && files.isValid());
    // The login file goes to a temporary folder that disappears with the test object.
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    // Tips are collected as text instead of being shown. The handler captures this object, which
    // is why cleanupTestCase() takes it out again.
    PublicUtils::setFloatTipsHandler([this](const QString &text, int, QWidget *) { tips << text; });
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    QStringList first, second;
    // s1 to s10 go to the first class and s11 to s20 to the second.
    for (int n = 1; n <= kStudents; ++n)
        (n <= 10 ? first : second) << sid(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 10, first},
                      {QStringLiteral("2"), QStringLiteral("七年级二班"), 10, second}});
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-theme"), QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("theme"));
    QVERIFY2(rig.beginLesson({QStringLiteral("1"), QStringLiteral("2")}, 2, &why), qPrintable(why));
    // The listener stands for any client that follows the teacher's commands. It subscribes with
    // QoS 2 because a broker delivers at the lower of the publishing and the subscribing QoS: with
    // less, the check for QoS 2 on the start notice would fail, and repeated deliveries could
    // upset the exact lists of notices.
    listener = rig.tablet(QStringLiteral("listener"));
    QVERIFY(listener && listener->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
    for (int n = 1; n <= kStudents; ++n) {
        auto t = rig.tablet(sid(n), QStringLiteral("学生%1").arg(n));
        QVERIFY(t);
        // The topic carries class and student, so s11 joins on /edu/scr/status/2/s11, and the
        // class id in the data has to agree with it.
        QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(n <= 10 ? 1 : 2).arg(sid(n)),
                                   QStringLiteral("status"), QStringLiteral("join"),
                                   {{"classid", n <= 10 ? "1" : "2"}}, 1));
        tablets.push_back(std::move(t));
    }
    // The joins travel through the broker, so the tests begin only when the session counts all 20
    // students as online.
    QVERIFY(TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() == kStudents; },
                                   10000));
    // Short enough that an upload without an answer fails well within the tests' 5 s waits, yet
    // above the 300 ms by which some answers are held back on purpose.
    KvNetworkManager::instance()->setTransferTimeout(500);
}

void TstThemeWindow::cleanupTestCase()
{
    PublicUtils::setFloatTipsHandler({});
    QString why;
    rig.endLesson(&why);
    tablets.clear();
}

void TstThemeWindow::init()
{
    answerer = new ModalAnswerer(this);
    // Questions are declined unless a test sets another answer, so an unexpected dialog cannot
    // hold up the run.
    answer([](QDialog *d) { d->reject(); });
    received = new QSignalSpy(MqttSession::instance(), &MqttSession::receiveMsg);
    tips.clear();
    // Tests replace some of these routes, so all are set again each time. The gateway answers with
    // one array per class: two groups of five students for class 1 and one group of ten for class
    // 2.
    rig.gateway.route("POST", kFixedPath,
                      ok(QJsonArray{QJsonArray{group("1", "g11", "星火组", 1, 5), group("1", "g12", "远航组", 6, 10)},
                                    QJsonArray{group("2", "g21", "晨曦组", 11, 20)}}));
    rig.gateway.route("POST", kUploadPath, FakeHttpServer::Handler(uploaded));
    rig.classroom.route("POST", kCreatePath, ok(QJsonObject{{"acty_guid", "acty-t"}}));
    // The classroom service gives each group a number of its own: g11 becomes 501, g12 becomes 502
    // and g21 becomes 601. Themes, submissions and the status page use these numbers, not the
    // gateway's ids.
    rig.classroom.route(
        "GET", kListPath,
        ok(QJsonArray{QJsonObject{{"class_info", QJsonObject{{"classId", "1"}}},
                                  {"group_list", QJsonArray{QJsonObject{{"g_cloudid", "g11"}, {"id", 501}},
                                                            QJsonObject{{"g_cloudid", "g12"}, {"id", 502}}}}},
                      QJsonObject{{"class_info", QJsonObject{{"classId", "2"}}},
                                  {"group_list", QJsonArray{QJsonObject{{"g_cloudid", "g21"}, {"id", 601}}}}}}));
    rig.classroom.route("POST", kThemePath, ok(QJsonObject{{"url", "http://study.example/acty-t"}}));
    // Logs are emptied last, so the request counts and notices in a test come from that test
    // alone.
    rig.gateway.clearLog();
    rig.classroom.clearLog();
    listener->clearMessages();
}

void TstThemeWindow::cleanup()
{
    delete manager.data();
    delete answerer;
    answerer = nullptr;
    delete received;
    received = nullptr;
    // Objects released with deleteLater() are destroyed here at once. Otherwise they could live on
    // into the next test and react to its messages.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstThemeWindow::startStudy()
{
    manager = new GroupManager;
    manager->initPages();
    // A fixed area stands in for the real screen, which makes the window's geometry and the
    // screenshots independent of the machine.
    manager->setThemeWindowArea([] { return QRect(0, 0, 1920, 1080); });
    manager->reset();
    manager->startGroupLearn();
    manager->show();
}

void TstThemeWindow::openThemeWindow()
{
    startStudy();
    // The groups arrive over HTTP. Two rows mean that both classes are in, and only then does the
    // dialog have groups to register.
    QVERIFY(TestSupport::waitUntil([] { return GroupLearnController::instance()->classGroupModel()->rowCount() == 2; }));
    manager->typePage()->sendTopicalBtn->click();
    QVERIFY(TestSupport::waitUntil([&] { return manager->themeWindow() && manager->themeWindow()->isVisible(); }));
    QVERIFY(manager->isHidden());
    // A new window holds one empty card, and sending stays disabled until that card is filled.
    QCOMPARE(page()->items().size(), 1);
    QVERIFY(!page()->sendThemeBtn->isEnabled());
    // The start notice of the group study is awaited before the list is emptied. If it came in
    // later, it would turn up in the exact lists that the tests compare after their own actions.
    waitForNotice("groupstudy/start");
    listener->clearMessages();
}

// An empty text gives a card that has files only. The click toggles the check box, so the helper
// is used once per card; a second call would not simply select everything again.
void TstThemeWindow::fillCard(ThemeItem *card, const QString &text, const QStringList &paths)
{
    card->textEdit->setPlainText(text);
    if (!paths.isEmpty())
        card->addFiles(paths);
    card->selectAllCheckBox->click();
}

QString TstThemeWindow::file(const QString &name, qint64 size)
{
    const QString path = files.filePath(name);
    // The file is closed when f goes out of scope on return, so its bytes are on disk before an
    // upload reads them. An existing file of the same name is overwritten.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(int(size), 'x'));
    return path;
}

// Lists the program's own notices as "type/action" in order of arrival. A message counts only if
// its topic repeats its type, so a tablet's submission, though of type study, is left out: its
// topic is /edu/scr/cmd/t-theme.
QStringList TstThemeWindow::notices() const
{
    QStringList out;
    for (const auto &m : listener->messages()) {
        const QString type = m.json().value("type").toString();
        if (QStringList{"group", "study", "groupstudy"}.contains(type)
            && m.topic == QStringLiteral("/edu/scr/cmd/%1/%2").arg(type, kTeacher))
            out << type + "/" + m.json().value("action").toString();
    }
    return out;
}

// Returns at once if the notice is already in the list. A test that waits for a new one therefore
// empties the listener first.
void TstThemeWindow::waitForNotice(const QString &notice)
{
    QVERIFY2(TestSupport::waitUntil([&] { return notices().contains(notice); }), qPrintable(notice));
}

// Sends a submission as a tablet would and returns true once the teacher's session has received
// it, whether or not the program counts it. Students count from 1. The group is a JSON value so
// that a test can send a number or a string, and an empty topic stands for the teacher's command
// topic.
bool TstThemeWindow::submit(int student, const QJsonValue &groupId, const QString &source, const QString &topic)
{
    FakeTablet *t = tablets.at(student - 1).get();
    const QString tag = QStringLiteral("submit-%1").arg(++submits);
    if (!t->publish(topic.isEmpty() ? QStringLiteral("/edu/scr/cmd/") + kTeacher : topic,
                    t->envelope(QStringLiteral("study"), QStringLiteral("submit"),
                                {{"studentid", sid(student)}, {"groupid", groupId}, {"tag", tag}},
                                QStringLiteral("android"), source),
                    2))
        return false;
    return TestSupport::waitUntil([&] {
        for (const auto &args : qAsConst(*received)) {
            // Searching for part of the text is enough because the tags only rise: "submit-1" is
            // also contained in "submit-12", but that one is sent later, when the search for
            // "submit-1" is over.
            if (args.at(1).toString().contains(tag))
                return true;
        }
        return false;
    });
}

void TstThemeWindow::textOnlyTheme()
{
    openThemeWindow();
    // The & and + in the text would be misread in a form body that was not percent-encoded, so the
    // comparison of the decoded theme below also checks the encoding.
    fillCard(page()->items().first(), QStringLiteral("讨论 A&B+C"));
    QVERIFY(page()->sendThemeBtn->isEnabled());
    page()->sendThemeBtn->click();
    waitForNotice("study/start");
    // Without files the upload step is skipped altogether.
    QCOMPARE(rig.gateway.requestsTo(kUploadPath).size(), 0);
    const auto creates = rig.classroom.requestsTo(kThemePath);
    QCOMPARE(creates.size(), 1);
    QCOMPARE(creates.first().formValue("uid"), kTeacher);
    QCOMPARE(creates.first().formValue("actyguid"), QStringLiteral("acty-t"));
    const QJsonArray themes = QJsonDocument::fromJson(creates.first().formValue("themes").toUtf8()).array();
    QCOMPARE(themes.size(), 1);
    // The files key is present even when empty, and the groups are JSON numbers in class order:
    // 501 and 502 from class 1, then 601 from class 2.
    QCOMPARE(themes.first().toObject(),
             (QJsonObject{{"themename", "主题一"}, {"themecontent", "讨论 A&B+C"}, {"files", QJsonArray()},
                          {"groupids", QJsonArray{501, 502, 601}}}));

    FakeTablet::Message start;
    QVERIFY(listener->waitForTopic("/edu/scr/cmd/study/" + kTeacher, 5000, &start));
    QCOMPARE(start.qos, 2);
    // The url is the one the classroom service returned for createtheme, so the notice can go out
    // only after that answer.
    QCOMPARE(dataOf(start),
             (QJsonObject{{"classroomid", ClassSession::instance()->courseGuid}, {"groupmode", 0},
                          {"studyid", "acty-t"}, {"url", "http://study.example/acty-t"}}));
    ThemeManager *window = manager->themeWindow();
    // Page 0 is where themes are written, page 1 shows the status and page 2 follows the stop.
    QCOMPARE(window->stackedWidget()->currentIndex(), 1);
    QVERIFY(window->statusPage()->clock()->isActive());
    // The overlay may not have been created at all, so both a null pointer and a hidden overlay
    // pass.
    QVERIFY(!page()->sendingOverlay() || page()->sendingOverlay()->isHidden());
    QCOMPARE(GroupLearnController::instance()->themeList().size(), 1);
    // One entry per class, each with the groups that received a theme. Group 601 keeps its ten
    // members, s11 to s20.
    const auto status = GroupLearnController::instance()->groupList();
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(0).groups.size(), 2);
    QCOMPARE(status.at(1).groups.first().groupId, QStringLiteral("601"));
    QCOMPARE(status.at(1).groups.first().members.size(), 10);
}

// These groups belong to no class, so the service lists them under an empty class id, with "1" and
// "2" as their group ids. They come back as 801 and 802, which the theme must then name.
void TstThemeWindow::faceToFaceStudyMode()
{
    // Face-to-face groups registered through the grouping page: group mode 1.
    rig.classroom.route(
        "GET", kListPath,
        ok(QJsonArray{QJsonObject{{"class_info", QJsonObject{{"classId", ""}}},
                                  {"group_list", QJsonArray{QJsonObject{{"g_cloudid", "1"}, {"id", 801}},
                                                            QJsonObject{{"g_cloudid", "2"}, {"id", 802}}}}}}));
    startStudy();
    GroupTypeSelect *type = manager->typePage();
    type->faceBtn->click();
    type->startGroupBtn->click(); // two groups
    GroupSelecting *grouping = manager->groupingPage();
    grouping->finishGroupBtn->click();
    grouping->sendTopicalBtn->click();
    QVERIFY(TestSupport::waitUntil([&] { return manager->themeWindow() && manager->themeWindow()->isVisible(); }));
    QCOMPARE(GroupLearnController::instance()->groupMode(), 1);
    listener->clearMessages();
    fillCard(page()->items().first(), QStringLiteral("面对面"));
    page()->sendThemeBtn->click();
    FakeTablet::Message start;
    QVERIFY(listener->waitForTopic("/edu/scr/cmd/study/" + kTeacher, 5000, &start));
    QCOMPARE(dataOf(start).value("groupmode"), QJsonValue(1));
    const QJsonArray themes = QJsonDocument::fromJson(
                                  rig.classroom.requestsTo(kThemePath).first().formValue("themes").toUtf8())
                                  .array();
    QCOMPARE(themes.first().toObject().value("groupids").toArray(), (QJsonArray{801, 802}));
    // The status page's stop says so too.
    listener->clearMessages();
    manager->themeWindow()->statusPage()->stopBtn->click();
    // The start notice travelled on this same topic, so the listener had to be emptied before the
    // click for the wait to find the end notice.
    FakeTablet::Message end;
    QVERIFY(listener->waitForTopic("/edu/scr/cmd/study/" + kTeacher, 5000, &end));
    QCOMPARE(dataOf(end).value("groupmode"), QJsonValue(1));
    QCOMPARE(manager->themeWindow()->stackedWidget()->currentIndex(), 2);
}

void TstThemeWindow::themesWithAttachments()
{
    openThemeWindow();
    // The first card has no text: two attachments alone are enough to make it sendable.
    fillCard(page()->items().first(), QString(), {file("plan.pdf"), file("map.png")});
    page()->addTheme();
    QCOMPARE(page()->items().size(), 2);
    // The second theme goes to group 501 only, as the first does: one status row.
    ThemeItem *second = page()->items().at(1);
    second->textEdit->setPlainText(QStringLiteral("第二题"));
    second->addFiles({file("notes.docx")});
    // Ticks a single group through the list's model, without a mouse click. The role after
    // RecordRole takes a map with the class, the group and the new check state.
    second->listView_2->model()->setData(second->listView_2->model()->index(0, 0),
                                          QVariantMap{{"classId", "1"}, {"groupId", "501"}, {"checked", true}},
                                          GroupLearn::RecordRole + 1);
    QVERIFY(page()->sendThemeBtn->isEnabled());
    page()->sendThemeBtn->click();
    QVERIFY(page()->sendingOverlay() && page()->sendingOverlay()->isVisible());
    waitForNotice("study/start");

    const auto uploads = rig.gateway.requestsTo(kUploadPath);
    // Three files travel in two requests, as many as there are themes.
    QCOMPARE(uploads.size(), 2);
    QStringList names;
    for (const auto &u : uploads) {
        QCOMPARE(u.queryValue("fileType"), QStringLiteral("8"));
        QCOMPARE(u.queryValue("convertType"), QStringLiteral("1"));
        QCOMPARE(u.header("access_token"), UserSession::instance()->token.toUtf8());
        for (const auto &part : u.parts) {
            QCOMPARE(part.name, QStringLiteral("files"));
            QCOMPARE(part.data.size(), 2048);
            names << part.filename;
        }
    }
    // The order in which the uploads arrive is not fixed, so the names are sorted before they are
    // compared.
    names.sort();
    QCOMPARE(names, (QStringList{"map.png", "notes.docx", "plan.pdf"}));
    const QJsonArray themes = QJsonDocument::fromJson(
                                  rig.classroom.requestsTo(kThemePath).first().formValue("themes").toUtf8())
                                  .array();
    QCOMPARE(themes.size(), 2);
    QCOMPARE(themes.at(0).toObject().value("files").toArray().size(), 2);
    // The upload service's fileAccpath, convertPath and fileName are passed on to the classroom
    // service as filepath, convert_path and file_name.
    QCOMPARE(themes.at(1).toObject().value("files").toArray().first().toObject(),
             (QJsonObject{{"filepath", "/files/notes.docx"}, {"convert_path", "/conv/notes.docx"},
                          {"file_name", "notes.docx"}}));
    QCOMPARE(themes.at(1).toObject().value("groupids").toArray(), (QJsonArray{501}));
    const auto status = GroupLearnController::instance()->groupList();
    QCOMPARE(status.at(0).groups.size(), 2); // 501 once, 502
    QCOMPARE(status.at(0).groups.first().groupId, QStringLiteral("501"));
}

void TstThemeWindow::failedUploadAbortsTheSend_data()
{
    // Each row makes the upload fail at another level: the HTTP status, the code in the body, a
    // success without files, a body that breaks off, and no answer at all.
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("HTTP 500") << QByteArray("http");
    QTest::newRow("code 500") << QByteArray("code");
    QTest::newRow("empty data") << QByteArray("empty");
    QTest::newRow("body cut halfway") << QByteArray("cut");
    QTest::newRow("no answer") << QByteArray("silent");
}

void TstThemeWindow::failedUploadAbortsTheSend()
{
    QFETCH(QByteArray, how);
    // The upload of the file named "bad.pdf" fails; the other succeeds later.
    rig.gateway.route("POST", kUploadPath, FakeHttpServer::Handler([how](const FakeHttpServer::Request &r) {
                          // Each failure starts from the good answer and spoils one thing; "cut",
                          // for instance, keeps the status but ends the body after 40 bytes. The
                          // row's name is captured by value because the route outlives this
                          // function.
                          FakeHttpServer::Reply reply = uploaded(r);
                          // The good upload is held back for 300 ms, so failures that are answered
                          // at once come first. In the "no answer" row the good one is in before
                          // the 500 ms timeout, which covers the opposite order.
                          if (r.parts.isEmpty() || r.parts.first().filename != QLatin1String("bad.pdf")) {
                              reply.delayMs = 300;
                              return reply;
                          }
                          if (how == "http")
                              reply.status = 500;
                          else if (how == "code")
                              reply = FakeHttpServer::Reply::json(json(QJsonObject{{"code", 500}, {"msg", "busy"}}));
                          else if (how == "empty")
                              reply = ok(QJsonArray());
                          else if (how == "cut")
                              reply.cutAfter = 40;
                          else
                              reply.neverAnswer = true;
                          return reply;
                      }));
    openThemeWindow();
    fillCard(page()->items().first(), QString(), {file("bad.pdf")});
    page()->addTheme();
    fillCard(page()->items().at(1), QString(), {file("good.pdf")});
    page()->sendThemeBtn->click();
    QVERIFY(TestSupport::waitUntil([&] { return tips.contains(QStringLiteral("文件上传失败")); }, 5000));
    QVERIFY(page()->sendThemeBtn->isEnabled());
    QVERIFY(page()->sendingOverlay()->isHidden());
    // Give the other upload its time: nothing is created after it either.
    bool probed = false;
    // 400 ms is longer than the 300 ms of the delayed answer. The probe then makes a round trip to
    // the classroom server, so a theme created in reaction to that answer would be in its log by
    // now. What the probe is answered does not matter.
    QTest::qWait(400);
    KvNetworkManager::instance()->httpGet(rig.classroom.url(), QStringLiteral("/probe"), QString(), QJsonObject(),
                                          [&](const HttpResult &) { probed = true; });
    QVERIFY(TestSupport::waitUntil([&] { return probed; }));
    QCOMPARE(rig.classroom.requestsTo(kThemePath).size(), 0);
    QCOMPARE(manager->themeWindow()->stackedWidget()->currentIndex(), 0);
    // Two uploads were under way, but the teacher is told only once.
    QCOMPARE(tips.count(QStringLiteral("文件上传失败")), 1);
}

void TstThemeWindow::refusedThemes_data()
{
    QTest::addColumn<int>("status");
    // An empty tip means that some tip must appear but its wording is not checked. With HTTP 200
    // the service's own msg has to be shown.
    QTest::addColumn<QString>("tip");
    QTest::newRow("HTTP 500") << 500 << QString();
    QTest::newRow("code 500") << 200 << QStringLiteral("主题名称重复");
}

void TstThemeWindow::refusedThemes()
{
    QFETCH(int, status);
    QFETCH(QString, tip);
    // Both rows send the same body and differ only in the HTTP status.
    rig.classroom.route("POST", kThemePath,
                        FakeHttpServer::Reply::json(json(QJsonObject{{"code", 500}, {"msg", "主题名称重复"}}), status));
    openThemeWindow();
    fillCard(page()->items().first(), QStringLiteral("文字"));
    page()->sendThemeBtn->click();
    QVERIFY(TestSupport::waitUntil([&] { return !tips.isEmpty(); }, 5000));
    if (!tip.isEmpty())
        QCOMPARE(tips.first(), tip);
    QVERIFY(page()->sendingOverlay()->isHidden());
    QVERIFY(page()->sendThemeBtn->isEnabled());
    QCOMPARE(manager->themeWindow()->stackedWidget()->currentIndex(), 0);
    // The students must not hear of a theme the service has refused.
    QVERIFY(!notices().contains("study/start"));
}

void TstThemeWindow::cardsUpToTwentyFour()
{
    openThemeWindow();
    // With the card that is already there, the 29 calls ask for 30 cards; those beyond the 24th
    // have no effect.
    for (int i = 1; i < 30; ++i)
        page()->addTheme();
    QCOMPARE(page()->items().size(), 24);
    QVERIFY(!page()->addThemeBtn->isEnabled());
    QCOMPARE(page()->items().last()->themeLabel->text(), QStringLiteral("主题二十四"));
    // Deleting one below the limit lets the teacher add again; the rest renumber.
    emit page()->items().at(3)->sigItemDelete();
    // The card at index 3 is gone. The former fifth card moves into its place and becomes 主题四, and
    // the last one drops from twenty-four to twenty-three.
    QCOMPARE(page()->items().size(), 23);
    QVERIFY(page()->addThemeBtn->isEnabled());
    QCOMPARE(page()->items().at(3)->themeLabel->text(), QStringLiteral("主题四"));
    QCOMPARE(page()->items().last()->themeLabel->text(), QStringLiteral("主题二十三"));
}

void TstThemeWindow::submissions()
{
    openThemeWindow();
    fillCard(page()->items().first(), QStringLiteral("文字"));
    page()->sendThemeBtn->click();
    waitForNotice("study/start");
    ThemeStatus *status = manager->themeWindow()->statusPage();
    // Groups 501 (s1-s5), 502 (s6-s10) and 601 (s11-s20).
    for (int n = 1; n <= 4; ++n)
        QVERIFY(submit(n, 501));
    QVERIFY(submit(6, 502));
    // QJsonValue::toInt() gives 0 for a string, whatever digits it holds, and no group has that
    // number. submit() still waits for the arrival, so a missing count below is the program's
    // decision and not a late message.
    QVERIFY(submit(7, QStringLiteral("502")));                           // a string: group 0
    QVERIFY(submit(8, 502, QStringLiteral("pc")));                       // the teacher's own
    QVERIFY(submit(9, 502, QStringLiteral("pad"), "/edu/scr/cmd/barrage/" + kTeacher)); // another topic
    QVERIFY(submit(11, 601));
    QVERIFY(submit(11, 601)); // repeated: passed on again
    // The model mixes several kinds of rows; only records of type 1 are read as groups here.
    QMap<QString, int> counts;
    const auto *model = status->statusModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto record = model->index(row).data(GroupLearn::RecordRole).value<GroupLearn::GroupSubmitStatus>();
        if (record.type == 1)
            counts.insert(record.groupId, record.submittedCount);
    }
    // Group 501 counts s1 to s4. Group 502 counts s6 only, as the string id, the "pc" source and
    // the other topic are all passed over. Group 601 counts s11 twice, because repeats are not
    // filtered.
    QCOMPARE(counts.value("501"), 4);
    QCOMPARE(counts.value("502"), 1);
    QCOMPARE(counts.value("601"), 2);

    listener->clearMessages();
    status->stopBtn->click();
    QVERIFY(!status->clock()->isActive());
    FakeTablet::Message end;
    QVERIFY(listener->waitForTopic("/edu/scr/cmd/study/" + kTeacher, 5000, &end));
    QCOMPARE(end.json().value("action").toString(), QStringLiteral("end"));
    QCOMPARE(dataOf(end).value("groupmode"), QJsonValue(0));
    QCOMPARE(dataOf(end).value("classroomid").toString(), ClassSession::instance()->courseGuid);
    // Stopping the discussion ends the study only. The group and groupstudy notices are sent when
    // the window is closed, as ends() shows.
    QCOMPARE(notices(), QStringList{"study/end"});
}

void TstThemeWindow::clock_data()
{
    // Minutes run on past 60 without an hours field: 3600 s is 60:00 and 6000 s is 100:00.
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("label");
    QTest::newRow("59") << 59 << QStringLiteral("00:59");
    QTest::newRow("60") << 60 << QStringLiteral("01:00");
    QTest::newRow("3600") << 3600 << QStringLiteral("60:00");
    QTest::newRow("6000") << 6000 << QStringLiteral("100:00");
}

void TstThemeWindow::clock()
{
    QFETCH(int, seconds);
    QFETCH(QString, label);
    // The page works without a window or a lesson. tick() is called directly and the event loop
    // does not run in between, so the real timer adds nothing and an hour passes in an instant.
    ThemeStatus status;
    status.init();
    QCOMPARE(status.timeLabel->text(), QStringLiteral("00:00"));
    status.startTiming();
    for (int i = 0; i < seconds; ++i)
        status.tick();
    QCOMPARE(status.timeLabel->text(), label);
}

void TstThemeWindow::ends_data()
{
    QTest::addColumn<int>("onPage");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("accept");
    // Two pages, three ways to close and two answers make twelve rows.
    for (int p : {0, 1}) {
        for (const char *how : {"close button", "window system", "tool 9"}) {
            for (bool accept : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("page %1, %2, %3").arg(p).arg(how).arg(accept ? "accepted" : "declined")))
                    << p << QString::fromLatin1(how) << accept;
        }
    }
}

void TstThemeWindow::ends()
{
    QFETCH(int, onPage);
    QFETCH(QString, how);
    QFETCH(bool, accept);
    openThemeWindow();
    if (onPage == 1) {
        fillCard(page()->items().first(), QStringLiteral("文字"));
        page()->sendThemeBtn->click();
        waitForNotice("study/start");
    }
    // Watches for the deletion of the window, which the accepted cases check at the end.
    QPointer<ThemeManager> window = manager->themeWindow();
    QCOMPARE(window->stackedWidget()->currentIndex(), onPage);
    listener->clearMessages();
    QSignalSpy stopped(window.data(), &ThemeManager::sigStopGroupLearn);
    QSignalSpy status(manager.data(), &GroupManager::sigGroupLearnStatusChanged);
    answer([accept](QDialog *d) { accept ? d->accept() : d->reject(); });
    // "tool 9" stands for ending the study from outside the window, through the manager; the other
    // two ways start at the window itself.
    if (how == "close button")
        (onPage == 0 ? page()->closeBtn : window->statusPage()->closeBtn)->click();
    else if (how == "window system")
        window->close();
    else
        manager->endGroupLearn(true);
    // Whichever way is taken, the question comes exactly once.
    QVERIFY(TestSupport::waitUntil([&] { return asked() == 1; }));
    if (!accept) {
        QVERIFY(window && window->isVisible());
        QCOMPARE(stopped.count(), 0);
        if (onPage == 1)
            QVERIFY(window->statusPage()->clock()->isActive());
        QVERIFY(submit(1, 501)); // a round trip through the broker
        // The submission itself is not listed, because its topic names no type. An empty list
        // therefore means that declining sent nothing.
        QCOMPARE(notices(), QStringList());
        return;
    }
    // This is the last of the three notices, so once it is here the whole list can be compared.
    waitForNotice("groupstudy/end");
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(status.count(), 1);
    // The same three notices go out from both pages, so "study/end" is sent even when no theme was
    // ever started.
    QCOMPARE(notices(), (QStringList{"group/end", "study/end", "groupstudy/end"}));
    // Deleted later, by itself and by the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    QVERIFY(!manager->themeWindow());
    QCOMPARE(GroupLearnController::instance()->classGroupModel()->rowCount(), 0);
}

void TstThemeWindow::lessonEndsMidUpload()
{
    rig.gateway.route("POST", kUploadPath, FakeHttpServer::Handler([](const FakeHttpServer::Request &r) {
                          // The answer is held back for 300 ms, which leaves time to delete the
                          // manager while the upload is still waiting for it.
                          FakeHttpServer::Reply reply = uploaded(r);
                          reply.delayMs = 300;
                          reply.close = true;
                          return reply;
                      }));
    openThemeWindow();
    fillCard(page()->items().first(), QString(), {file("held.pdf", 1 << 20)});
    page()->sendThemeBtn->click();
    // The server has the request but has not answered yet: this is the moment at which the lesson
    // ends.
    QVERIFY(TestSupport::waitUntil([&] { return rig.gateway.requestsTo(kUploadPath).size() == 1; }));
    QPointer<ThemeManager> window = manager->themeWindow();
    delete manager.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    bool probed = false;
    // Waits past the 300 ms, so the late answer has had its chance to reach code whose window is
    // gone. The probe then confirms that no theme was created from it.
    QTest::qWait(400);
    KvNetworkManager::instance()->httpGet(rig.classroom.url(), QStringLiteral("/probe"), QString(), QJsonObject(),
                                          [&](const HttpResult &) { probed = true; });
    QVERIFY(TestSupport::waitUntil([&] { return probed; }));
    QCOMPARE(rig.classroom.requestsTo(kThemePath).size(), 0);
}

void TstThemeWindow::screenshots()
{
    openThemeWindow();
    fillCard(page()->items().first(), QStringLiteral("请各组讨论：光合作用需要哪些条件？"), {file("实验记录.pdf"), file("叶片.png")});
    page()->addTheme();
    fillCard(page()->items().at(1), QStringLiteral("第二个主题"));
    // Gives the layout and the painting time to settle before the picture is taken.
    QTest::qWait(100);
    WidgetGrab::grabTo(manager->themeWindow(), "themewindow_compose");
    page()->sendThemeBtn->click();
    QVERIFY(page()->sendingOverlay());
    waitForNotice("study/start");
    // One submission each for groups 501 and 601, so the second picture shows counts other than
    // zero.
    QVERIFY(submit(1, 501));
    QVERIFY(submit(12, 601));
    QTest::qWait(50);
    WidgetGrab::grabTo(manager->themeWindow(), "themewindow_status");
}

// Widgets need the QApplication that QTEST_MAIN creates. The moc file is included below because
// the test class is declared in this source file and not in a header.
QTEST_MAIN(TstThemeWindow)
#include "tst_themewindow.moc"
