// The results browser against a loopback classroom service that also serves
// the answer files: group information, answers fetched per group and theme,
// their files downloaded and scaled, the QML answer views and the comparison
// of two answers.
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTranslator>
#include <QtTest>

#include "ClassGroupModel.h"
#include "FakeHttpServer.h"
#include "GroupLearnController.h"
#include "GroupSubmitResultListModel.h"
#include "HttpSession.h"
#include "PublicUtils.h"
#include "StudentListModel.h"
#include "StudentSubmitListModel.h"
#include "SubmitResultCompare.h"
#include "SubmitResultCompareListModel.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "ThemeResult.h"
#include "WidgetGrab.h"

using namespace GroupLearn;

namespace {
// Checks a ThemeResult page by letting it send its requests to a FakeHttpServer and reading what
// reaches its models and QML views. init() refills the shared controller and the default routes,
// loadPage() builds the page and waits for the group rows, and the page then asks for the first
// theme's answers and downloads their files. That work is asynchronous, so the tests poll with a
// time limit before they compare. The controller, user session, server and answer table outlive a
// single test, which is why init() sets them up again. cleanup() has to let pictures finish
// loading before it deletes the page.
QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The body carries its own code 200 next to the data, the envelope the page expects around each
// successful answer.
FakeHttpServer::Reply ok(const QJsonValue &data)
{
    return FakeHttpServer::Reply::json(json(QJsonObject{{"code", 200}, {"data", data}}));
}

QByteArray png(int w, int h, QColor colour)
{
    return WidgetGrab::pngBytes(QSize(w, h), colour);
}

// Items of a QML view by object name: delegates hang in the visual tree only.
QList<QQuickItem *> items(QQuickItem *root, const QString &name)
{
    // Walks the tree depth first, each match before its own descendants, and leaves out the root
    // itself. A null root gives an empty list, so callers can poll a view that has not loaded yet.
    QList<QQuickItem *> out;
    if (!root)
        return out;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            out << child;
        out << items(child, name);
    }
    return out;
}

// Each path is wrapped in an object of its own under files. The student and the ansid together
// name an answer, as one student may hand in several.
QJsonObject answer(const QString &student, int ansId, const QString &text, const QStringList &files)
{
    QJsonArray list;
    for (const QString &f : files)
        list.append(QJsonObject{{"filepath", f}});
    return {{"userinfo", QJsonObject{{"userId", student}}}, {"ansid", ansId}, {"content", text}, {"files", list}};
}
} // namespace

class TstThemeResult : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void localAnswerPaths_data();
    void localAnswerPaths();
    void groupInformation_data();
    void groupInformation();
    void failedGroupInformationTips();
    void answerFiles();
    void emptyAnswersAskedAgainLateAnswersCached();
    void ticksAndComparison();
    void answerViews_data();
    void answerViews();
    void markupStaysText();
    void deletedMidDownloadAndScaling();

private:
    // The study as the earlier pages leave it: two classes, three groups,
    // two themes; the page loaded with the server's group information.
    void loadPage(int groupMode = 0);
    QString url(const QString &path) const { return server.url(path); }
    void routeAnswers(const QString &group, const QString &theme, const QJsonArray &answers);

    // Routes stay registered from test to test until the same path is routed again. A test may
    // therefore replace one freely only if init() sets it back or no other test uses it.
    FakeHttpServer server;
    QTranslator translator;
    // Owned by the test and deleted in cleanup(), which QtTest also runs after a failed check. A
    // test that deletes the page itself must set this back to null.
    ThemeResult *page = nullptr;
    QStringList tips;
};

void TstThemeResult::initTestCase()
{
    // Test mode moves writableLocation() to a separate folder. It has to come first, because the
    // next line deletes a folder below that location with everything in it.
    QStandardPaths::setTestModeEnabled(true);
    // Copies left by an earlier run could pass for fresh downloads.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Temp/GroupStudy").removeRecursively();
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    QVERIFY(server.listen(TestSupport::uniqueLoopbackAddress()));
    // The server must be listening before its URL is handed to the session that the page's
    // requests go through.
    HttpSession::instance()->setBaseUrl(server.url());
    PublicUtils::setFloatTipsHandler([this](const QString &text, int, QWidget *) { tips << text; });
    // At 3000 x 2000 this picture exceeds the 1280 x 720 display bounds and has to be scaled. The
    // two small ones share a file name but differ in colour, so a mix-up shows in a single pixel.
    server.route("GET", "/files/big.png", FakeHttpServer::Reply::text(png(3000, 2000, Qt::red), "image/png"));
    server.route("GET", "/files/a/same.png", FakeHttpServer::Reply::text(png(40, 30, Qt::green), "image/png"));
    server.route("GET", "/files/b/same.png", FakeHttpServer::Reply::text(png(40, 30, Qt::blue), "image/png"));
    server.route("GET", "/files/report.pdf", FakeHttpServer::Reply::text("%PDF-1.4 test", "application/pdf"));
    server.route("GET", "/files/missing.png", FakeHttpServer::Reply::withStatus(404));
}

void TstThemeResult::init()
{
    tips.clear();
    // The log is emptied so that the request counts in each test start from zero.
    server.clearLog();
    GroupLearnController *c = GroupLearnController::instance();
    c->reset();
    // The space and the ampersand would break the query string unless they are percent-encoded;
    // the tests compare the value the server decodes.
    c->setActyGuid(QStringLiteral("acty 1&2"));
    ClassGroupInfo one{QStringLiteral("1"), QStringLiteral("七年级一班"),
                       {{QStringLiteral("501"), QStringLiteral("星火组"), {"s1", "s2", "s3"}},
                        {QStringLiteral("502"), QStringLiteral("远航组"), {"s4"}}}};
    ClassGroupInfo two{QStringLiteral("2"), QStringLiteral("七年级二班"),
                       {{QStringLiteral("601"), QStringLiteral("晨曦组"), {"s5", "s6"}}}};
    c->classGroupModel()->setGroups({one, two});
    QList<ClassSubmitStatus> status;
    for (const auto &cls : {one, two}) {
        ClassSubmitStatus s{cls.classId, cls.className, {}};
        for (const auto &g : cls.groups) {
            GroupSubmitStatus row;
            row.type = 1;
            row.classId = cls.classId;
            row.groupId = g.groupId;
            // One member of every group is still missing: 501 has 2 of 3, 502 has 0 of 1 and 601
            // has 1 of 2.
            row.submittedCount = g.studentIds.size() - 1;
            s.groups << row;
        }
        status << s;
    }
    c->setGroupList(status);
    // The session is shared by the whole process, so the roster is filled once. Its ids s1 to s6
    // are the ones used in the groups above.
    if (UserSession::instance()->roster.isEmpty()) {
        QList<KvMqtt::Student> roster;
        for (int n = 1; n <= 6; ++n) {
            KvMqtt::Student s;
            s.uuid = QStringLiteral("s%1").arg(n);
            s.name = QStringLiteral("学生%1").arg(n);
            roster << s;
        }
        UserSession::instance()->setStudents(roster);
    }
    // Before the server has answered, themes carry one-character placeholder ids. The reply below
    // brings 71 and 72 under the same two names.
    c->setThemeList({ThemeInfo{QString(QChar(0)), QStringLiteral("主题一"), QStringLiteral("第一题"), {}},
                     ThemeInfo{QString(QChar(1)), QStringLiteral("主题二"), QStringLiteral("第二题"), {}}});
    // The group ids arrive as numbers while the models use strings. Group 502 is left out, 601 has
    // only the first theme, and the last array entry is an empty object, so the page has to cope
    // with gaps in the reply.
    server.route("GET", ThemeResult::groupInfoPath,
                 ok(QJsonArray{QJsonObject{{"group_theme",
                                            QJsonArray{QJsonObject{{"group_id", 501},
                                                                   {"theme_with_file",
                                                                    QJsonArray{QJsonObject{{"theme_name", "主题一"}, {"themeid", 71}},
                                                                               QJsonObject{{"theme_name", "主题二"}, {"themeid", 72}}}}},
                                                       QJsonObject{{"group_id", 601},
                                                                   {"theme_with_file",
                                                                    QJsonArray{QJsonObject{{"theme_name", "主题一"}, {"themeid", 71}}}}}}}},
                               QJsonObject{}}));
    // Empties the entries that an earlier test may have left in the shared answer table.
    routeAnswers("501", "71", {});
    routeAnswers("501", "72", {});
    routeAnswers("601", "71", {});
}

void TstThemeResult::cleanup()
{
    // Qt Quick's picture loader drops what it loaded for an item already
    // gone without freeing it: the views finish loading first.
    if (page) {
        QList<QQuickItem *> roots{page->quickWidget->rootObject()};
        // The dialog is missing when the group information did not load, as in the failure test,
        // so its two views are added only if it exists.
        if (page->compareDialog())
            roots << page->compareDialog()->leftQuickWidget->rootObject()
                  << page->compareDialog()->rightQuickWidget->rootObject();
        // The result is not checked: if a picture is still loading when the time runs out, the
        // teardown goes on regardless.
        TestSupport::waitUntil([&] {
            for (QQuickItem *root : qAsConst(roots)) {
                for (const char *name : {"picture", "tick"}) {
                    for (QQuickItem *item : items(root, QString::fromLatin1(name))) {
                        if (item->property("status").toInt() == 2) // Image.Loading
                            return false;
                    }
                }
            }
            return true;
        });
    }
    delete page;
    page = nullptr;
    // The views' delegates go later still, and with them their pictures.
    for (int pass = 0; pass < 3; ++pass) {
        // processEvents() does not by itself handle deletions requested outside an event loop, so
        // they are sent explicitly. Deleting one object may request the deletion of others, hence
        // several passes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void TstThemeResult::routeAnswers(const QString &group, const QString &theme, const QJsonArray &answers)
{
    // One route serves every group and theme; the table below is its memory.
    static QMap<QString, QJsonArray> table;
    table.insert(group + "/" + theme, answers);
    // Registering the route each time also removes a special handler that an earlier test put on
    // this path. A group and theme without an entry get an empty list with code 200, not an error.
    server.route("GET", ThemeResult::answerListPath, FakeHttpServer::Handler([](const FakeHttpServer::Request &r) {
                     return ok(table.value(r.queryValue("groupid") + "/" + r.queryValue("themeid")));
                 }));
}

// The group mode is set before the page is built. On return the group rows are in place, but the
// first answers may still be on their way, so tests that need them wait again.
void TstThemeResult::loadPage(int groupMode)
{
    GroupLearnController::instance()->setGroupMode(groupMode);
    page = new ThemeResult;
    page->init();
    page->resize(1100, 760);
    page->show();
    page->getGroupInfo();
    QVERIFY(TestSupport::waitUntil([&] { return page->groupModel()->rowCount() > 0; }));
}

void TstThemeResult::localAnswerPaths_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("http") << QStringLiteral("http://h/x/a.png") << true;
    QTest::newRow("https") << QStringLiteral("https://h/x/a.png") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://h/a.png") << false;
    // Decoded, the last part reads ../../evil.png. The address is still fetched, but its local
    // name must not climb out of the folder.
    QTest::newRow("dot dot") << QStringLiteral("http://h/x/..%2F..%2Fevil.png") << true;
    // An address that ends in a slash has no file name to borrow, yet it must still get a local
    // one.
    QTest::newRow("no name") << QStringLiteral("http://h/") << true;
    QTest::newRow("relative") << QStringLiteral("/files/a.png") << false;
}

void TstThemeResult::localAnswerPaths()
{
    QFETCH(QString, server);
    QFETCH(bool, fetched);
    const QString local = ThemeResult::localAnswerPath(server);
    // An empty local path is how localAnswerPath() says that an address is not to be fetched; only
    // http and https addresses get a path.
    QCOMPARE(!local.isEmpty(), fetched);
    if (!fetched)
        return;
    const QString folder =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Temp/GroupStudy");
    // The slash is part of the comparison, as a sibling folder whose name merely begins with
    // GroupStudy would match without it.
    QVERIFY2(local.startsWith(folder + "/"), qPrintable(local));
    QVERIFY(!QFileInfo(local).fileName().contains(".."));
    QCOMPARE(QFileInfo(local).absolutePath(), folder);
    // The same name under another path is another file.
    QVERIFY(ThemeResult::localAnswerPath(server + "?v=2") != local);
}

void TstThemeResult::groupInformation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("current");
    // With fixed groups row 0 is the class heading and the first group is row 1. Face to face
    // there is no heading, so the first group is row 0.
    QTest::newRow("fixed groups: below the class heading") << 0 << 1;
    QTest::newRow("face to face") << 1 << 0;
}

void TstThemeResult::groupInformation()
{
    QFETCH(int, mode);
    QFETCH(int, current);
    if (mode == 1) {
        // One class without id, as face-to-face grouping makes it.
        auto c = GroupLearnController::instance();
        // groupList() is copied, changed and handed back with setGroupList(), all before the page
        // is built and reads it.
        auto list = c->groupList();
        list.first().classId.clear();
        list.removeLast();
        c->setGroupList(list);
    }
    loadPage(mode);
    const auto request = server.requestsTo(ThemeResult::groupInfoPath).first();
    QCOMPARE(request.queryValue("actyguid"), QStringLiteral("acty 1&2"));
    QVERIFY(request.header("access_token").isEmpty());
    QCOMPARE(page->groupListView->currentIndex().row(), current);
    const auto group = page->groupModel()->findGroupRow("501");
    QCOMPARE(group.themes.size(), 2);
    // The two counts come from different places: 3 is the number of students in the class group
    // model, 2 is the submitted count from the status list.
    QCOMPARE(group.memberCount, 3);
    QCOMPARE(group.submittedCount, 2);
    // The controller finds the theme by the server's id now, where init() had given it a
    // placeholder.
    QCOMPARE(GroupLearnController::instance()->findTheme("72").themeName, QStringLiteral("主题二"));
    // The first theme's answers are asked for at once.
    QVERIFY(TestSupport::waitUntil([&] { return server.requestsTo(ThemeResult::answerListPath).size() == 1; }));
    const auto answers = server.requestsTo(ThemeResult::answerListPath).first();
    QCOMPARE(answers.queryValue("groupid"), QStringLiteral("501"));
    QCOMPARE(answers.queryValue("themeid"), QStringLiteral("71"));
    QCOMPARE(answers.queryValue("actyguid"), QStringLiteral("acty 1&2"));
    QVERIFY(page->compareDialog());
}

void TstThemeResult::failedGroupInformationTips()
{
    server.route("GET", ThemeResult::groupInfoPath, FakeHttpServer::Reply::withStatus(500));
    // loadPage() is not used here, since it waits for group rows that do not come after a status
    // 500.
    page = new ThemeResult;
    page->init();
    page->getGroupInfo();
    QVERIFY(TestSupport::waitUntil([&] { return !tips.isEmpty(); }));
    QCOMPARE(tips, QStringList{QStringLiteral("获取提交结果失败")});
    QCOMPARE(page->groupModel()->rowCount(), 0);
}

void TstThemeResult::answerFiles()
{
    // The dots and slashes are put in after url() has built the address, with the slashes already
    // encoded as %2F. Decoded, the name would be ../../same.png.
    const QString hostile = url("/files/a/same.png").replace("a/same.png", "..%2F..%2Fsame.png");
    routeAnswers("501", "71",
                 {answer("s1", 1, "大图", {url("/files/big.png")}),
                  answer("s2", 2, "文档", {url("/files/report.pdf"), url("/files/missing.png")}),
                  answer("s3", 3, "同名", {url("/files/a/same.png"), url("/files/b/same.png")}),
                  answer("s3", 4, "本地", {"file:///etc/hostname", hostile})});
    loadPage();
    StudentSubmitListModel *answers = nullptr;
    // answerModel() may be null until answers have arrived, so the pointer is fetched again on
    // every poll. The record lambda below refers to the same variable and sees its final value.
    QVERIFY(TestSupport::waitUntil([&] {
        answers = page->answerModel();
        return answers && answers->rowCount() == 4;
    }));
    QCOMPARE(page->stackedWidget->currentIndex(), 0);
    // Each call reads a fresh copy of the record, which lets the waits notice paths that change as
    // downloads finish.
    const auto record = [&](int row) { return answers->index(row).data(RecordRole).value<StudentSubmitResult>(); };
    // tempFilesPath holds what the view shows, as a URL, and filesPath the downloaded file as a
    // plain path. The longer limit leaves time for fetching and scaling the large picture.
    QVERIFY(TestSupport::waitUntil([&] { return record(0).tempFilesPath.first().startsWith("file:///"); }, 10000));
    // The picture is shown from a copy within 1280 x 720; the download itself stays.
    const QImage scaled(QUrl(record(0).tempFilesPath.first()).toLocalFile());
    QVERIFY(!scaled.isNull());
    // Fitted with its 3:2 shape kept, the picture would be 1080 x 720; the check asks only that
    // neither side exceeds its bound.
    QVERIFY(scaled.width() <= 1280 && scaled.height() <= 720);
    QCOMPARE(QImage(record(0).filesPath.first()).size(), QSize(3000, 2000));
    // The PDF opens from its local copy and draws nothing; the 404 stays on the server.
    QVERIFY(TestSupport::waitUntil([&] { return QFileInfo(record(1).filesPath.first()).isFile(); }));
    QCOMPARE(record(1).tempFilesPath.first(), url("/files/report.pdf"));
    QCOMPARE(record(1).filesPath.at(1), url("/files/missing.png"));
    // Two paths ending in one name keep two pictures.
    QVERIFY(TestSupport::waitUntil([&] {
        return record(2).tempFilesPath.at(0).startsWith("file:") && record(2).tempFilesPath.at(1).startsWith("file:");
    }));
    QVERIFY(record(2).filesPath.at(0) != record(2).filesPath.at(1));
    QCOMPARE(QImage(record(2).filesPath.at(0)).pixelColor(0, 0), QColor(Qt::green));
    QCOMPARE(QImage(record(2).filesPath.at(1)).pixelColor(0, 0), QColor(Qt::blue));
    // A file: path is not fetched; the hostile name lands inside the folder.
    QCOMPARE(record(3).filesPath.first(), QStringLiteral("file:///etc/hostname"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Temp/GroupStudy/";
    const QString hostileLocal = record(3).filesPath.at(1);
    // Nothing waits for this download, so the path may still be the server's address. Once it is
    // local, it must lie in the answer folder.
    QVERIFY2(hostileLocal == hostile || hostileLocal.startsWith(folder), qPrintable(hostileLocal));
    // Two levels above Temp/GroupStudy is the application data folder itself, where an unfiltered
    // name would have put the file.
    QVERIFY(!QFile::exists(QDir(folder).filePath("../../same.png")));
    // The group model's cache holds the same.
    const auto cached = page->groupModel()->findGroupRow("501").themes.first().results;
    // The finished download has to reach the cached copy too, otherwise choosing the group again
    // would bring back the server address.
    QCOMPARE(cached.at(1).filesPath.first(), record(1).filesPath.first());
}

void TstThemeResult::emptyAnswersAskedAgainLateAnswersCached()
{
    loadPage();
    QVERIFY(TestSupport::waitUntil([&] { return server.requestsTo(ThemeResult::answerListPath).size() == 1; }));
    // Empty: asked again when the theme is chosen again.
    page->slotChangeTheme("72");
    // One request came from loading the page, one from theme 72 and one from this return to 71,
    // three in all. An empty list therefore does not count as cached.
    page->slotChangeTheme("71");
    QVERIFY(TestSupport::waitUntil([&] { return server.requestsTo(ThemeResult::answerListPath).size() == 3; }));
    // Page 1 of the stack stands for a theme without answers; page 0 shows the answer view.
    QCOMPARE(page->stackedWidget->currentIndex(), 1);

    // The answer for group 601 comes while group 501 is shown: cached, not shown.
    routeAnswers("601", "71", {answer("s5", 9, "晚到的答案", {})});
    FakeHttpServer::Reply late = ok(QJsonArray{answer("s5", 9, "晚到的答案", {})});
    late.delayMs = 200;
    // The reply is captured by value because the server keeps the handler after this function has
    // returned. Only group 601 is held back, by 200 ms.
    server.route("GET", ThemeResult::answerListPath, FakeHttpServer::Handler([late](const FakeHttpServer::Request &r) {
                     return r.queryValue("groupid") == "601" ? late : ok(QJsonArray{});
                 }));
    page->slotChangeGroup("601");
    // Switching back at once leaves the request for 601 open while 501 is the current group.
    page->slotChangeGroup("501");
    QVERIFY(TestSupport::waitUntil(
        [&] { return !page->groupModel()->findGroupRow("601").themes.first().results.isEmpty(); }));
    QCOMPARE(page->answerModel()->rowCount(), 0);
    QCOMPARE(page->stackedWidget->currentIndex(), 1);
    // Chosen again, it comes from the cache.
    const int asked = server.requestsTo(ThemeResult::answerListPath).size();
    // The row is there without any wait and the request count stays the same, which together show
    // that the cache was used.
    page->slotChangeGroup("601");
    QCOMPARE(page->answerModel()->rowCount(), 1);
    QCOMPARE(server.requestsTo(ThemeResult::answerListPath).size(), asked);
}

void TstThemeResult::ticksAndComparison()
{
    routeAnswers("501", "71", {answer("s1", 1, "一", {}), answer("s2", 2, "二", {}), answer("s3", 3, "三", {})});
    loadPage();
    QVERIFY(TestSupport::waitUntil([&] { return page->answerModel() && page->answerModel()->rowCount() == 3; }));
    StudentSubmitListModel *answers = page->answerModel();
    // The model's signal is raised directly, in place of a click on the tick in the view. One tick
    // is not enough for a comparison; the button needs two.
    emit answers->sigPrepareChangeCheckStatus("s1", 1, true);
    QVERIFY(!page->compareBtn->isEnabled());
    emit answers->sigPrepareChangeCheckStatus("s2", 2, true);
    QVERIFY(page->compareBtn->isEnabled());
    QCOMPARE(page->selectionModel()->rowCount(), 2);
    // A third tick: the tip, and the tick goes back.
    emit answers->sigPrepareChangeCheckStatus("s3", 3, true);
    QCOMPARE(tips, QStringList{QStringLiteral("最多同时对比2屏")});
    // The refused tick is also cleared in the model, so the view does not show a third choice that
    // the selection lacks.
    QCOMPARE(answers->index(2).data(RecordRole).value<StudentSubmitResult>().checked, false);
    QCOMPARE(page->selectionModel()->rowCount(), 2);

    page->compareBtn->click();
    SubmitResultCompare *dialog = page->compareDialog();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isMaximized() || dialog->windowState() & Qt::WindowMaximized);
    QVERIFY(!page->compareBtn->isEnabled());
    // The role number is looked up by its name, so the test does not depend on how the model
    // numbers its roles.
    QCOMPARE(dialog->leftModel()->index(0).data(dialog->leftModel()->roleNames().key("groupName")).toString(),
             QStringLiteral("星火组"));
    // Gives the QML views time to draw before the picture is taken.
    QTest::qWait(100);
    WidgetGrab::grabTo(dialog, "themeresult_compare");
    // Closing the dialog ends the comparison: the selection is emptied, all three ticks are
    // cleared and the button stays off until two answers are ticked again.
    dialog->close();
    QCOMPARE(page->selectionModel()->rowCount(), 0);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(answers->index(row).data(RecordRole).value<StudentSubmitResult>().checked, false);
    QVERIFY(!page->compareBtn->isEnabled());
}

void TstThemeResult::answerViews_data()
{
    QTest::addColumn<int>("pictures");
    QTest::newRow("no picture") << 0;
    QTest::newRow("one picture") << 1;
    QTest::newRow("three pictures") << 3;
}

void TstThemeResult::answerViews()
{
    QFETCH(int, pictures);
    QStringList files;
    const QStringList sources{"/files/a/same.png", "/files/b/same.png", "/files/big.png"};
    for (int i = 0; i < pictures; ++i)
        files << url(sources.at(i));
    routeAnswers("501", "71", {answer("s1", 1, "光合作用需要光、水和二氧化碳。", files), answer("s2", 2, "叶绿体", {})});
    loadPage();
    QVERIFY(TestSupport::waitUntil([&] { return page->answerModel() && page->answerModel()->rowCount() == 2; }));
    QVERIFY(TestSupport::waitUntil([&] {
        const auto r = page->answerModel()->index(0).data(RecordRole).value<StudentSubmitResult>();
        // all_of is true for an empty list, so the row without pictures passes at once, while the
        // others wait until every picture has a local copy.
        return std::all_of(r.tempFilesPath.begin(), r.tempFilesPath.end(),
                           [](const QString &p) { return p.startsWith("file:"); });
    }, 10000));
    QQuickItem *root = page->quickWidget->rootObject();
    QVERIFY(root);
    // Delegates are created some time after the model changes, so the count is polled. The second
    // answer has no files, so all pictures found belong to the first.
    QTRY_COMPARE(items(root, "picture").size(), pictures);
    QTest::qWait(100);
    WidgetGrab::grabTo(page, QStringLiteral("themeresult_answers_%1").arg(pictures));

    // A click on the tick changes the answer through the model.
    QQuickItem *tick = items(root, "tick").value(0);
    QVERIFY(tick);
    // The tick's centre is mapped to scene coordinates, which are those of the quick widget it is
    // drawn in, so the click lands on it wherever the layout puts it.
    const QPointF centre = tick->mapToScene(QPointF(tick->width() / 2, tick->height() / 2));
    QTest::mouseClick(page->quickWidget, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTRY_VERIFY(page->answerModel()->index(0).data(RecordRole).value<StudentSubmitResult>().checked);
    QCOMPARE(page->selectionModel()->rowCount(), 1);
    // The same spot is clicked again, so the tick must work as a toggle and stay in place when the
    // selection changes.
    QTest::mouseClick(page->quickWidget, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTRY_VERIFY(!page->answerModel()->index(0).data(RecordRole).value<StudentSubmitResult>().checked);
}

void TstThemeResult::markupStaysText()
{
    // The image address points at the test server. If the view took the answer for rich text,
    // loading the picture would show up there as a request.
    const QString markup = QStringLiteral("<b>粗</b><img src=\"%1\">").arg(url("/tracker.png"));
    routeAnswers("501", "71", {answer("s1", 1, markup, {})});
    loadPage();
    QVERIFY(TestSupport::waitUntil([&] { return page->answerModel() && page->answerModel()->rowCount() == 1; }));
    QQuickItem *root = page->quickWidget->rootObject();
    QTRY_VERIFY(!items(root, "answerText").isEmpty());
    QCOMPARE(items(root, "answerText").first()->property("text").toString(), markup);
    // A missing request can only be judged after some time, so a fetch gets 200 ms to arrive
    // before the log is read.
    QTest::qWait(200);
    QCOMPARE(server.requestsTo("/tracker.png").size(), 0);

    // The comparison view too.
    SubmitCompareInfo info{"501", "71", page->answerModel()->index(0).data(RecordRole).value<StudentSubmitResult>()};
    page->compareDialog()->setLeftResult(QStringLiteral("星火组"), info);
    page->compareDialog()->show();
    QQuickItem *left = page->compareDialog()->leftQuickWidget->rootObject();
    QTRY_VERIFY(left && !items(left, "answerText").isEmpty());
    QCOMPARE(items(left, "answerText").first()->property("text").toString(), markup);
    QTest::qWait(200);
    QCOMPARE(server.requestsTo("/tracker.png").size(), 0);
}

void TstThemeResult::deletedMidDownloadAndScaling()
{
    // One file still on its way, one already down and being scaled.
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::text(png(2000, 1500, Qt::yellow), "image/png");
    slow.delayMs = 300;
    server.route("GET", "/files/slow.png", slow);
    server.route("GET", "/files/fast.png", FakeHttpServer::Reply::text(png(2600, 1800, Qt::cyan), "image/png"));
    routeAnswers("501", "71", {answer("s1", 1, "慢", {url("/files/slow.png"), url("/files/fast.png")})});
    loadPage();
    // The fast file's request has reached the server, while the slow reply is held back for 300
    // ms. Deleting the page now leaves work of both kinds unfinished.
    QVERIFY(TestSupport::waitUntil([&] { return server.requestsTo("/files/fast.png").size() == 1; }));
    delete page;
    // With the pointer null, cleanup() skips its wait for pictures and does not delete the page
    // twice.
    page = nullptr;
    // Both reports come for a page that is gone.
    QVERIFY(TestSupport::waitUntil([&] { return server.requestsTo("/files/slow.png").size() == 1; }));
    // Waiting 500 ms outlasts the 300 ms delay, so the slow reply arrives, and the next line
    // delivers what is still queued. The test passes if nothing reaches for the deleted page and
    // crashes.
    QTest::qWait(500);
    QCoreApplication::sendPostedEvents();
}

QTEST_MAIN(TstThemeResult)
#include "tst_themeresult.moc"
