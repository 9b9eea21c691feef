// The class list window against the lesson rig: card selection through the
// classroom service's canselect answer, and the start of a lesson with its
// questions and subject choice.
#include <QtTest>

#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTranslator>
#include <QUdpSocket>

#include "AskDlg.h"
#include "CFloatTipsWidget.h"
#include "ClassSession.h"
#include "IpMsgUdpHelper.h"
#include "KvRoomClassingDlg.h"
#include "KvRoomListDelegate.h"
#include "KvRoomListMain.h"
#include "KvRoomListModel.h"
#include "KvSubjectSelectDlg.h"
#include "UrlConfig.h"
#include "LessonRig.h"
#include "ModalAnswerer.h"
#include "PublicUtils.h"
#include "SkipUnlessCi.h"
#include "TestSupport.h"
#include "UserSession.h"

using Reply = FakeHttpServer::Reply;
// Lets a Reply travel through QVariant, which the test data columns need: without it
// addColumn<Reply>() and QFETCH(Reply, reply) do not compile.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

namespace {

// One constant for the route and for the request counts, so that a test counting canselect
// requests cannot drift from the path that is served.
const QString kCanSelect = QStringLiteral("/classroom/v2/class/canselect");

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Builds the service's envelope. The code argument goes into the JSON body, not into the HTTP
// status line: canSelectAnswer({}, 403) is a body with "code":403 and an empty "data" array.
// Replies with a failing HTTP status are made with Reply::withStatus instead.
Reply canSelectAnswer(const QJsonArray &entries, int code = 200)
{
    return Reply::json(json({{QStringLiteral("code"), code}, {QStringLiteral("data"), entries}}));
}

// One element of the "data" array. The type of canSelect is QJsonValue so that three cases can be
// expressed: true, false, and QJsonValue::Undefined, which leaves the can_select key out
// altogether.
QJsonObject entry(const QString &classId, const QJsonValue &canSelect)
{
    QJsonObject e{{QStringLiteral("class_id"), classId},
                  {QStringLiteral("class_name"), QStringLiteral("班级") + classId},
                  {QStringLiteral("user_name"), QStringLiteral("王老师")},
                  {QStringLiteral("mobile"), QStringLiteral("13800000000")}};
    if (!canSelect.isUndefined())
        e.insert(QStringLiteral("can_select"), canSelect);
    return e;
}

// Searches every widget of the application by class name, so a tip is found whatever its parent
// is. The visibility test matters because a hidden tip widget may live on after its text has gone.
bool floatTipShown()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->inherits("CFloatTipsWidget") && w->isVisible())
            return true;
    }
    return false;
}

// Hides the tips without deleting them, as the widget is shared. A tip still visible from an
// earlier test would make floatTipShown() true at once and end the next test's wait too early.
void hideFloatTips()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->inherits("CFloatTipsWidget"))
            w->hide();
    }
}

} // namespace

// Drives the real class list window against servers run by the rig. The tests share the rig, the
// UserSession and ClassSession singletons and canSelectReply. init() resets part of that state
// before each run and cleanup() removes the window and any lesson, but routes changed by a test
// stay changed until that test puts them back.
class TstRoomListMain : public QObject
{
    Q_OBJECT
public slots:
    // Browser opens are caught here instead of starting a browser.
    void openUrl(const QUrl &url) { openedUrls.append(url); }

private slots:
    // Qt Test runs the private slots in the order declared here. initTestCase() runs once, while
    // init() and cleanup() surround each test function and, for data-driven tests, each data row.
    // openUrl() is a public slot and so is not taken for a test.
    void initTestCase();
    void init();
    void cleanup();

    void feedbackCentredOnTheWindow();
    void wholeCardTakesTheClick_data();
    void wholeCardTakesTheClick();
    void cardClick_data();
    void cardClick();
    void secondClickDeselectsWithoutRequest();
    void twoQuickClicksSelectOnce();
    void answerAfterListRefresh();
    void windowGoneWithAnswerInFlight();
    void start_data();
    void start();
    void secondStartClickIgnored();
    void failedBeginAllowsNewStart();
    void canSelectFailsStart_data();
    void canSelectFailsStart();
    void emptyAndFailedClassList();
    void cloudBoxNotice_data();
    void cloudBoxNotice();
    void pagesCarryTheToken();
    void logoutConfirmation();
    void versionUpgradeWaitEnds();
    void closeWithoutTrayMinimises();
    void windowsAsShown();
    void refreshWithLocalServer();

public:
    // The two arguments are read only by refreshWithLocalServer(), which needs a network of its
    // own; the reason text ends up in its skip message.
    TstRoomListMain(bool isolated, const QString &whyNot) : m_isolated(isolated), m_whyNotIsolated(whyNot) {}

private:
    bool m_isolated = false;
    QString m_whyNotIsolated;
    // A window with the class list loaded.
    bool openWindow();
    // Only starts a selection: the card becomes selected when the canselect answer arrives, so
    // callers wait for isSelected(row) before they rely on it.
    void select(int row);
    KvRoomListModel *model() const;
    QCheckBox *localTeaching() const;
    QPushButton *startButton() const;

    LessonRig rig;
    QTranslator translator;
    QTemporaryDir loginDir;
    // A QPointer turns null when the window is deleted, so a test may delete the window itself and
    // the delete in cleanup() then does nothing.
    QPointer<KvRoomListMain> window;
    // What the canselect route returns. The route reads it at the time of each request, so a test
    // can let the card click succeed, change this member and have the later check made by the
    // start button fail.
    Reply canSelectReply;
    QList<QUrl> openedUrls;
};

// Prepares what all tests share. Test mode and the temporary login.ini keep the run away from the
// user's own settings, and the Chinese translation has to be installed because tests compare menu
// texts and the log-out message literally.
void TstRoomListMain::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loginDir.isValid());
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // What the start-up does: floating tips are the shared tip widget.
    CFloatTipsWidget::installAsFloatTips();
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    // [Mqtt] url names the rig's broker.
    MQTT_HOST = rig.broker.host();
    // The teacher id set here is the "uid" that cardClick() expects in the canselect form.
    rig.setTeacher(QStringLiteral("t-0001"), QStringLiteral("13900000000"));
    // The plus sign and the slash are deliberate test characters: the request header must carry
    // them unchanged, while a page address must carry them as tok%2Ben%2F1. A purely alphanumeric
    // token would not show the difference.
    UserSession::instance()->token = QStringLiteral("tok+en/1");
    // Rows 0, 1 and 2 hold the classes "1", "2" and "3". openWindow() insists on three rows, so a
    // test that replaces this list has to restore it for the tests after it.
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 30, {}},
                      {QStringLiteral("2"), QStringLiteral("七年级二班"), 28, {}},
                      {QStringLiteral("3"), QStringLiteral("七年级三班"), 31, {}}});
    rig.routeClassroom(rig.classroom, QStringLiteral("course-1"), QStringLiteral("127.0.0.1"));
    // Registered after routeClassroom(), here and in failedBeginAllowsNewStart(), so that
    // canSelectReply decides the answers. The lambda returns a copy of the member, taken at the
    // time of the request.
    rig.classroom.route("POST", kCanSelect, [this](const FakeHttpServer::Request &) { return canSelectReply; });
    // The handler is looked up by slot name at run time, which is why openUrl() has to be a slot
    // taking a QUrl. It covers the http scheme.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
}

void TstRoomListMain::init()
{
    // The default answer has code 200 and no entries, and the window treats that as permission:
    // tests that do not set a reply still get their card selected.
    canSelectReply = canSelectAnswer({});
    // With empty logs, waitForRequests(1) waits for a request of the current test instead of being
    // satisfied by one from the test before.
    rig.classroom.clearLog();
    rig.gateway.clearLog();
    openedUrls.clear();
    // "0" stands for no subject chosen. start() relies on it: with an empty subject list the id
    // must still be "0" after the lesson has begun.
    UserSession::instance()->subjectId = QStringLiteral("0");
    UserSession::instance()->subjectName = QStringLiteral("0");
    UserSession::instance()->setSubjectList({});
    hideFloatTips();
}

void TstRoomListMain::cleanup()
{
    // Runs after failed tests as well, since a failing QVERIFY merely returns from the test
    // function. The window goes first, then the lesson it may have started.
    delete window;
    // lessonUp is set as the last step of a test that starts a lesson. A test failing before that
    // step can leave a lesson running, and the session's mqtt object gives it away.
    if (rig.lessonUp || ClassSession::instance()->mqtt) {
        QString why;
        rig.endLesson(&why);
    }
}

// Opens the window with refresh(false), because refresh(true) asks a question when there is no
// local server, as cloudBoxNotice() shows. Returns false when no list signal comes within 5
// seconds, when the signal reports failure or when the list does not have three rows; callers wrap
// the call in QVERIFY.
bool TstRoomListMain::openWindow()
{
    window = new KvRoomListMain;
    // The spy is connected before refresh() so that it sees the signal of this very load.
    QSignalSpy listed(ClassSession::instance(), &ClassSession::classListRS);
    window->refresh(false);
    window->show();
    // The order of the conditions counts: listed.at(0) exists only once wait() has returned true.
    return listed.wait(5000) && listed.at(0).at(0).toBool() && model()->rowCount() == 3;
}

KvRoomListModel *TstRoomListMain::model() const
{
    return qobject_cast<KvRoomListModel *>(window->findChild<QListView *>(QStringLiteral("listView"))->model());
}

QCheckBox *TstRoomListMain::localTeaching() const
{
    return window->findChild<QCheckBox *>(QStringLiteral("checkBox"));
}

QPushButton *TstRoomListMain::startButton() const
{
    return window->findChild<QPushButton *>(QStringLiteral("btnStartClass"));
}

void TstRoomListMain::select(int row)
{
    // What the delegate reports on the release of a click on a card.
    window->slotSelectChanged(row);
}

// A click anywhere on a card selects it, not only on its small check box:
// mouse press and release on the list as the teacher's click gives them.
void TstRoomListMain::wholeCardTakesTheClick_data()
{
    // Fractions keep the points valid whatever size the delegate gives a card. On a card of 200 by
    // 100 pixels, (0.8, 0.85) is the point 160 right and 85 down from the card's top left corner.
    QTest::addColumn<QPointF>("at"); // fraction of the card's rectangle
    QTest::newRow("centre") << QPointF(0.5, 0.5);
    QTest::newRow("top left, on the name") << QPointF(0.2, 0.2);
    QTest::newRow("bottom right, beside the box") << QPointF(0.8, 0.85);
}

void TstRoomListMain::wholeCardTakesTheClick()
{
    QFETCH(QPointF, at);
    QVERIFY(openWindow());
    // The list needs its final layout before visualRect() gives a usable card rectangle, hence the
    // wait until the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    canSelectReply = canSelectAnswer({entry(QStringLiteral("2"), true)});
    auto *list = window->findChild<QListView *>(QStringLiteral("listView"));
    // visualRect() answers in viewport coordinates, so the mouse events below go to the viewport
    // and not to the list view itself.
    const QRect card = list->visualRect(model()->index(1));
    const QPoint p(card.left() + int(card.width() * at.x()), card.top() + int(card.height() * at.y()));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, p, 20);
    QVERIFY2(rig.classroom.waitForRequests(1), "the click on the card asked nothing");
    QTRY_VERIFY(model()->isSelected(1));
    QVERIFY(!model()->isSelected(0) && !model()->isSelected(2));
}

// Each row pairs one answer of the service with its outcome: the card is selected, the dialog
// about classes in a lesson opens, the teacher is logged out, or a tip appears. Exactly one of the
// four flags is true in each row.
void TstRoomListMain::cardClick_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("classingShown");
    QTest::addColumn<bool>("logout");
    QTest::addColumn<bool>("tip");

    // The content is that of a successful answer, so the truncation alone is what has to turn the
    // outcome into a tip.
    Reply cut = canSelectAnswer({entry(QStringLiteral("2"), true)});
    cut.cutAfter = 20;
    QTest::newRow("200 free") << canSelectAnswer({entry(QStringLiteral("2"), true)}) << true << false << false << false;
    QTest::newRow("200 in a lesson") << canSelectAnswer({entry(QStringLiteral("2"), false)}) << false << true << false << false;
    // A missing can_select counts as false: an entry that names a class without saying it is free
    // opens the dialog. The row below differs in that the entry is an empty object, and there the
    // card is selected.
    QTest::newRow("200 without can_select") << canSelectAnswer({entry(QStringLiteral("2"), QJsonValue::Undefined)})
                                            << false << true << false << false;
    QTest::newRow("200 empty object") << canSelectAnswer({QJsonObject()}) << true << false << false << false;
    QTest::newRow("code 403") << canSelectAnswer({}, 403) << false << false << true << false;
    // The HTTP exchange succeeds here and only the code in the body reports the failure; the next
    // row has the failure in the HTTP status. Both must end in a tip.
    QTest::newRow("code 500 without data") << Reply::json(R"({"code":500,"msg":"busy"})") << false << false << false << true;
    QTest::newRow("HTTP 500") << Reply::withStatus(500, "oops") << false << false << false << true;
    QTest::newRow("no JSON") << Reply::text("<html>gateway</html>", "text/html") << false << false << false << true;
    QTest::newRow("cut") << cut << false << false << false << true;
}

void TstRoomListMain::cardClick()
{
    QFETCH(Reply, reply);
    QFETCH(bool, selected);
    QFETCH(bool, classingShown);
    QFETCH(bool, logout);
    QFETCH(bool, tip);
    QVERIFY(openWindow());
    canSelectReply = reply;
    // Has to exist before the click, because the answer may open a modal dialog, which would hold
    // up the test if nobody closed it. The class names of the dialogs are collected in seen.
    ModalAnswerer answers;
    QSignalSpy loggedOut(window.data(), &KvRoomListMain::sigLogout);

    select(1);
    QVERIFY(rig.classroom.waitForRequests(1));
    // value(0) yields a default request if none was logged for this path, so the comparisons below
    // fail cleanly instead of reading past the end of the list.
    const FakeHttpServer::Request req = rig.classroom.requestsTo(kCanSelect).value(0);
    QCOMPARE(req.formValue(QStringLiteral("uid")), QStringLiteral("t-0001"));
    // The class ids travel as JSON text inside one form field: for row 1 the field is ["2"].
    QCOMPARE(QJsonDocument::fromJson(req.formValue(QStringLiteral("classids")).toUtf8()).array(),
             QJsonArray{QStringLiteral("2")});
    QCOMPARE(req.header("access_token"), QByteArray("tok+en/1"));
    QCOMPARE(req.header("device_type"), QByteArray("client"));
    // The answer is handled: a selection, a dialog, a log-out or a tip.
    QVERIFY(TestSupport::waitUntil([&] {
        return model()->isSelected(1) || !answers.seen.isEmpty() || !loggedOut.isEmpty() || floatTipShown();
    }));
    // The wait above ends on whichever outcome comes first. Comparing all of them afterwards also
    // catches a wrong one, such as a card selected although a tip was expected.
    QCOMPARE(model()->isSelected(1), selected);
    QCOMPARE(startButton()->isEnabled(), selected);
    QCOMPARE(answers.seen.contains(QStringLiteral("KvRoomClassingDlg")), classingShown);
    QCOMPARE(!loggedOut.isEmpty(), logout);
    if (logout)
        QCOMPARE(ClassSession::instance()->tipText, QStringLiteral("账号已在其他设备登录"));
    QCOMPARE(floatTipShown(), tip);
}

void TstRoomListMain::secondClickDeselectsWithoutRequest()
{
    QVERIFY(openWindow());
    select(0);
    QVERIFY(TestSupport::waitUntil([&] { return model()->isSelected(0); }));
    QVERIFY(startButton()->isEnabled());
    const int before = rig.classroom.requestsTo(kCanSelect).size();
    // Deselecting is a local matter and happens within the call, so the state is checked without
    // waiting and the request count must not have grown.
    select(0);
    QVERIFY(!model()->isSelected(0));
    QVERIFY(!startButton()->isEnabled());
    QCOMPARE(rig.classroom.requestsTo(kCanSelect).size(), before);
}

void TstRoomListMain::twoQuickClicksSelectOnce()
{
    QVERIFY(openWindow());
    // The delay keeps the first answer away until the second click has been made. At that moment
    // the card is still unselected, so the second click asks again instead of deselecting.
    canSelectReply.delayMs = 200;
    select(2);
    select(2); // before the first answer: a second request, not a toggle
    QVERIFY(rig.classroom.waitForRequests(2));
    QVERIFY(TestSupport::waitUntil([&] { return model()->isSelected(2); }));
    // Both answers have come: the card is still selected.
    QTest::qWait(400);
    QVERIFY(model()->isSelected(2));
    // Both answers permit the same card. If each answer toggled it, the second would undo the
    // first; if each added an entry, there would be two selected items.
    QCOMPARE(model()->selectedItems().size(), 1);
}

// Shows that an answer is applied by class id and not by the row that was clicked. Row 2 is
// clicked for class "3"; after the reload the list has just two rows and class "3" is in row 0, so
// a remembered row would point past the end.
void TstRoomListMain::answerAfterListRefresh()
{
    QVERIFY(openWindow());
    canSelectReply.delayMs = 300;
    select(2); // class "3"
    QVERIFY(rig.classroom.waitForRequests(1));
    // The list is fetched again meanwhile, with class "3" now first.
    rig.routeClasses({{QStringLiteral("3"), QStringLiteral("七年级三班"), 31, {}},
                      {QStringLiteral("1"), QStringLiteral("七年级一班"), 30, {}}});
    QSignalSpy listed(ClassSession::instance(), &ClassSession::classListRS);
    ClassSession::instance()->getClassList();
    QVERIFY(listed.wait(5000));
    QVERIFY(TestSupport::waitUntil([&] { return !model()->selectedItems().isEmpty(); }));
    QCOMPARE(model()->selectedItems().size(), 1);
    QCOMPARE(model()->selectedItems().at(0).classId(), QStringLiteral("3"));
    QVERIFY(model()->isSelected(0));
    // Puts the three classes back, which openWindow() expects in the tests that follow.
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 30, {}},
                      {QStringLiteral("2"), QStringLiteral("七年级二班"), 28, {}},
                      {QStringLiteral("3"), QStringLiteral("七年级三班"), 31, {}}});
}

void TstRoomListMain::windowGoneWithAnswerInFlight()
{
    QVERIFY(openWindow());
    canSelectReply.neverAnswer = true;
    select(0);
    QVERIFY(rig.classroom.waitForRequests(1));
    // The request is still open at this point. Deleting the window first and breaking the
    // connection afterwards makes the request's end arrive when its receiver is gone.
    delete window;
    // The connection breaks: the callback finds no window (clean under ASan).
    rig.classroom.dropConnections();
    // Runs the event loop so that the broken connection is noticed and its callback really runs
    // within this test.
    QTest::qWait(100);
}

// With local teaching off, a question comes first in each case and the mode is 2; with it on, the
// question comes only for two classes and the mode is 1. The subject dialog appears in the rows
// with three subjects. A single subject is taken without asking, and refusing the question ends
// the start.
void TstRoomListMain::start_data()
{
    QTest::addColumn<bool>("local");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("subjectCount");
    QTest::addColumn<int>("subjectChoice");
    QTest::addColumn<bool>("acceptQuestions");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<int>("mode"); // 0: no lesson starts

    const QString ask = QStringLiteral("AskDlg");
    const QString subject = QStringLiteral("KvSubjectSelectDlg");
    QTest::newRow("cloud off, one class, one subject") << false << QList<int>{0} << 1 << 0 << true << QStringList{ask} << 2;
    QTest::newRow("cloud off, continue refused") << false << QList<int>{0} << 1 << 0 << false << QStringList{ask} << 0;
    // Rows 0 and 2 mean the class ids "1" and "3", and choice 2 means the subject "s2".
    QTest::newRow("cloud off, two classes, three subjects")
        << false << QList<int>{0, 2} << 3 << 2 << true << QStringList{ask, subject} << 2;
    QTest::newRow("local, one class, no subject") << true << QList<int>{1} << 0 << 0 << true << QStringList{} << 1;
    QTest::newRow("local, two classes, same room confirmed")
        << true << QList<int>{0, 1} << 3 << 1 << true << QStringList{ask, subject} << 1;
    QTest::newRow("local, two classes, same room refused") << true << QList<int>{0, 1} << 3 << 1 << false << QStringList{ask} << 0;
}

void TstRoomListMain::start()
{
    QFETCH(bool, local);
    QFETCH(QList<int>, rows);
    QFETCH(int, subjectCount);
    QFETCH(int, subjectChoice);
    QFETCH(bool, acceptQuestions);
    QFETCH(QStringList, dialogs);
    QFETCH(int, mode);

    QList<UserSession::SubjectInfo> subjects;
    for (int i = 0; i < subjectCount; ++i)
        subjects.append({QStringLiteral("s%1").arg(i), QStringLiteral("科目%1").arg(i)});
    UserSession::instance()->setSubjectList(subjects);

    QVERIFY(openWindow());
    for (int row : rows) {
        select(row);
        // Each selection is awaited before the next click, as the start must find all the rows
        // selected.
        QVERIFY(TestSupport::waitUntil([&] { return model()->isSelected(row); }));
    }
    // The box as the discovery of a local classroom server would have left it.
    localTeaching()->setChecked(local);

    ModalAnswerer answers;
    // The subject dialog is answered through its own widgets: the radio button whose "index"
    // property equals subjectChoice, then OK. Every other dialog is a question and is accepted or
    // rejected as the row says.
    answers.setAnswer([&](QDialog *dialog) {
        if (auto *choice = qobject_cast<KvSubjectSelectDlg *>(dialog)) {
            for (QRadioButton *b : choice->findChildren<QRadioButton *>()) {
                if (b->property("index").toInt() == subjectChoice)
                    b->click();
            }
            choice->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        } else if (acceptQuestions) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    QSignalSpy begun(window.data(), &KvRoomListMain::sigClassBegin);
    auto tablet = rig.tablet(QStringLiteral("student-1"));
    // Subscribed before the start button is clicked, so that the start message cannot pass before
    // the tablet listens.
    tablet->subscribe(QStringLiteral("/edu/scr/status/classroom/") + rig.teacherUuid());
    // Drops the requests made by the card clicks. The first canselect request logged from here on
    // is the one the start sends.
    rig.classroom.clearLog();
    startButton()->click();

    if (mode == 0) {
        // Nothing signals that a lesson did not start, so the test allows 300 ms for a wrong start
        // to show itself. The refusal must come before any request: neither canselect nor course
        // creation may have been called.
        QTest::qWait(300);
        QCOMPARE(answers.seen, dialogs);
        QVERIFY(rig.classroom.requestsTo(kCanSelect).isEmpty());
        QVERIFY(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/create")).isEmpty());
        QVERIFY(begun.isEmpty());
        return;
    }
    QVERIFY(begun.wait(10000));
    QCOMPARE(answers.seen, dialogs);
    QStringList expectedIds;
    for (int row : rows)
        expectedIds << model()->classId(row);
    // The start checks all the chosen classes again in a single request, for example ["1","3"] for
    // rows 0 and 2, even though each card was checked when it was clicked.
    const FakeHttpServer::Request check = rig.classroom.requestsTo(kCanSelect).value(0);
    QCOMPARE(QJsonDocument::fromJson(check.formValue(QStringLiteral("classids")).toUtf8()).array(),
             QJsonArray::fromStringList(expectedIds));
    QCOMPARE(ClassSession::instance()->chosenClassIds, expectedIds);
    QCOMPARE(ClassSession::instance()->mode, mode);
    if (subjectCount == 0) {
        QCOMPARE(UserSession::instance()->subjectId, QStringLiteral("0"));
    } else {
        QCOMPARE(UserSession::instance()->subjectId, subjects.at(subjectChoice).subjectId);
        QCOMPARE(UserSession::instance()->subjectName, subjects.at(subjectChoice).subjectName);
    }
    // The tablets hear the lesson.
    QVERIFY(TestSupport::waitUntil([&] {
        // Searches all the messages received so far, because the start message need not be the
        // first one on this topic.
        for (const FakeTablet::Message &m : tablet->messages()) {
            if (m.json().value(QStringLiteral("type")).toString() == QLatin1String("classroom")
                && m.json().value(QStringLiteral("action")).toString() == QLatin1String("start"))
                return true;
        }
        return false;
    }, 10000));
    // Tells cleanup() to end the lesson, so that the next test begins without one.
    rig.lessonUp = true;
}

void TstRoomListMain::secondStartClickIgnored()
{
    QVERIFY(openWindow());
    select(0);
    QVERIFY(TestSupport::waitUntil([&] { return model()->isSelected(0); }));
    // Ticks the box by program. setChecked() does not emit clicked(), so the notice that a real
    // click raises without a local server stays out of the way.
    localTeaching()->setChecked(true);
    // Holds the first start at its canselect request for 300 ms, so the second click falls into a
    // start that is still under way.
    canSelectReply.delayMs = 300;
    QSignalSpy begun(window.data(), &KvRoomListMain::sigClassBegin);
    startButton()->click();
    startButton()->click();
    QVERIFY(begun.wait(10000));
    QCOMPARE(rig.classroom.requestsTo(kCanSelect).size(), 2); // the card's and one start's
    QCOMPARE(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/create")).size(), 1);
    rig.lessonUp = true;
}

void TstRoomListMain::failedBeginAllowsNewStart()
{
    QVERIFY(openWindow());
    select(0);
    QVERIFY(TestSupport::waitUntil([&] { return model()->isSelected(0); }));
    localTeaching()->setChecked(true);
    // canselect still succeeds here; the start fails one step later, when the course is created.
    rig.classroom.route("POST", QStringLiteral("/classroom/v1/course/create"), Reply::json(R"({"code":500})"));
    // classBegin reports failure too, through its first argument, so this spy can wait for the
    // failed start.
    QSignalSpy began(ClassSession::instance(), &ClassSession::classBegin);
    startButton()->click();
    QVERIFY(began.wait(5000));
    QVERIFY(!began.at(0).at(0).toBool());
    QVERIFY(TestSupport::waitUntil(floatTipShown));
    // The start may be tried again.
    rig.routeClassroom(rig.classroom, QStringLiteral("course-1"), QStringLiteral("127.0.0.1"));
    rig.classroom.route("POST", kCanSelect, [this](const FakeHttpServer::Request &) { return canSelectReply; });
    QSignalSpy begun(window.data(), &KvRoomListMain::sigClassBegin);
    startButton()->click();
    QVERIFY(begun.wait(10000));
    rig.lessonUp = true;
}

void TstRoomListMain::canSelectFailsStart_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("logout");
    // Names class "1", the one in row 0 that the test selects.
    QTest::newRow("in a lesson") << canSelectAnswer({entry(QStringLiteral("1"), false)}) << false;
    QTest::newRow("code 403") << canSelectAnswer({}, 403) << true;
    QTest::newRow("code 500") << Reply::json(R"({"code":500})") << false;
    QTest::newRow("HTTP 502") << Reply::withStatus(502) << false;
}

void TstRoomListMain::canSelectFailsStart()
{
    QFETCH(Reply, reply);
    QFETCH(bool, logout);
    QVERIFY(openWindow());
    select(0);
    QVERIFY(TestSupport::waitUntil([&] { return model()->isSelected(0); }));
    localTeaching()->setChecked(true);
    // Changed only after the card is selected, so the card's own check succeeds and it is the
    // check made by the start that fails.
    canSelectReply = reply;
    ModalAnswerer answers;
    QSignalSpy loggedOut(window.data(), &KvRoomListMain::sigLogout);
    startButton()->click();
    // The first request belongs to the card click and the second to the start.
    QVERIFY(rig.classroom.waitForRequests(2));
    QVERIFY(TestSupport::waitUntil([&] { return !answers.seen.isEmpty() || !loggedOut.isEmpty() || floatTipShown(); }));
    QCOMPARE(!loggedOut.isEmpty(), logout);
    // Leaves time for a course creation that should not happen, before the log is searched for it.
    QTest::qWait(100);
    QVERIFY(rig.classroom.requestsTo(QStringLiteral("/classroom/v1/course/create")).isEmpty());
    // The attempt is over: another click asks again.
    canSelectReply = canSelectAnswer({});
    // The count before the click is the baseline, since the log already holds the requests of the
    // card and of the failed start.
    const int asked = rig.classroom.requestsTo(kCanSelect).size();
    startButton()->click();
    QVERIFY(TestSupport::waitUntil([&] { return rig.classroom.requestsTo(kCanSelect).size() > asked; }));
    QSignalSpy begun(window.data(), &KvRoomListMain::sigClassBegin);
    QVERIFY(begun.wait(10000));
    rig.lessonUp = true;
}

void TstRoomListMain::emptyAndFailedClassList()
{
    rig.routeClasses({});
    // openWindow() is of no use here, as it demands three rows and a successful load.
    window = new KvRoomListMain;
    QSignalSpy listed(ClassSession::instance(), &ClassSession::classListRS);
    window->refresh(false);
    QVERIFY(listed.wait(5000));
    auto *pages = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageDefault"));
    QVERIFY(startButton()->isHidden());
    QVERIFY(localTeaching()->isHidden());

    // A failed load emits classListRS as well, so the same spy serves for the second wait; a tip
    // tells the teacher of the failure.
    rig.gateway.route("POST", QStringLiteral("/gateway/basic/edu/cloud/queryAllByLimit"), Reply::withStatus(500));
    window->refresh(false);
    QVERIFY(listed.wait(5000));
    QVERIFY(TestSupport::waitUntil(floatTipShown));
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 30, {}},
                      {QStringLiteral("2"), QStringLiteral("七年级二班"), 28, {}},
                      {QStringLiteral("3"), QStringLiteral("七年级三班"), 31, {}}});
}

void TstRoomListMain::cloudBoxNotice_data()
{
    QTest::addColumn<bool>("afterLogin");
    QTest::newRow("fresh login") << true;
    QTest::newRow("back from a lesson") << false;
}

void TstRoomListMain::cloudBoxNotice()
{
    QFETCH(bool, afterLogin);
    // Created before the window so that a question raised by refresh() finds someone to answer it.
    ModalAnswerer answers;
    window = new KvRoomListMain;
    window->refresh(afterLogin);
    // A fixed wait, because the second data row expects that no dialog comes and there is no event
    // to wait for in that case.
    QTest::qWait(800);
    QCOMPARE(answers.seen, afterLogin ? QStringList{QStringLiteral("AskDlg")} : QStringList{});
    // Ticking local teaching without a local server shows the notice and
    // leaves the box unticked.
    answers.seen.clear();
    // A real click, unlike setChecked() in the other tests, since the notice hangs on the user's
    // action.
    localTeaching()->click();
    QVERIFY(!localTeaching()->isChecked());
    QCOMPARE(answers.seen, QStringList{QStringLiteral("AskDlg")});
}

void TstRoomListMain::pagesCarryTheToken()
{
    QVERIFY(openWindow());
    for (const char *name : {"btnPersonal", "btnPreview", "btnJob"})
        window->findChild<QPushButton *>(QLatin1String(name))->click();
    QCOMPARE(openedUrls.size(), 3);
    // Compared in fully encoded form: the token tok+en/1 has to appear as tok%2Ben%2F1. The page
    // path follows the # sign, which makes it part of the URL's fragment; that is why the two
    // checks below look at fragment().
    QCOMPARE(openedUrls.at(0).toString(QUrl::FullyEncoded),
             QUrl(WEB_URL + QStringLiteral("/educloud/#/group/personal?key=tok%2Ben%2F1")).toString(QUrl::FullyEncoded));
    QVERIFY(openedUrls.at(1).fragment(QUrl::FullyEncoded).startsWith(QStringLiteral("/group/preview?key=")));
    QVERIFY(openedUrls.at(2).fragment(QUrl::FullyEncoded).startsWith(QStringLiteral("/group/task?key=")));
}

void TstRoomListMain::logoutConfirmation()
{
    QVERIFY(openWindow());
    QSignalSpy loggedOut(window.data(), &KvRoomListMain::sigLogout);
    ModalAnswerer answers;
    window->findChild<QPushButton *>(QStringLiteral("btnSetting"))->click();
    QMenu *menu = window->findChild<QMenu *>();
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("意见反馈"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("版本升级"));
    QCOMPARE(actions.at(2)->text(), QStringLiteral("退出账号"));
    // The menu is closed and its actions are triggered directly, so the test does not depend on
    // where the popup appears.
    menu->hide();
    // Refused first, then accepted: the first round must leave sigLogout silent and the second
    // must emit it once. The question is asked both times, hence the two entries in seen.
    answers.setAnswer([](QDialog *d) { d->reject(); });
    actions.at(2)->trigger();
    QVERIFY(loggedOut.isEmpty());
    answers.setAnswer([](QDialog *d) { d->accept(); });
    actions.at(2)->trigger();
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(answers.seen, (QStringList{QStringLiteral("AskDlg"), QStringLiteral("AskDlg")}));
}

// "版本升级" checks with update type 2 and waits until the window shown for
// the answer is closed.
void TstRoomListMain::versionUpgradeWaitEnds()
{
    QVERIFY(openWindow());
    rig.classroom.route("GET", PATH_PC_UPDATE,
                        FakeHttpServer::Reply::json(R"({"code":200,"data":{"has_update":false}})"));
    // trigger() below returns only after the answer's window has been closed, so the object that
    // closes it has to be in place beforehand.
    ModalAnswerer answers;
    window->findChild<QPushButton *>(QStringLiteral("btnSetting"))->click();
    QMenu *menu = window->findChild<QMenu *>();
    QVERIFY(menu);
    menu->hide();
    menu->actions().at(1)->trigger(); // returns once the wait has ended
    QCOMPARE(answers.seen, QStringList{QStringLiteral("KvLatestVersionWidget")});
    const QList<FakeHttpServer::Request> checks = rig.classroom.requestsTo(PATH_PC_UPDATE);
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks.first().queryValue(QStringLiteral("updatetype")), QStringLiteral("2"));
}

// The feedback dialog is a window of its own: it is centred on the class
// list where that stands on the screen, not at the list's window coordinates.
void TstRoomListMain::feedbackCentredOnTheWindow()
{
    QVERIFY(openWindow());
    // Away from the screen's origin on purpose. With the window at 0,0 its own coordinates and the
    // screen's would coincide, and a dialog placed by the wrong ones would still look centred.
    window->move(120, 90);
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    ModalAnswerer answers;
    QRect shown;
    bool isWindow = false;
    answers.setAnswer([&](QDialog *d) {
        // Geometry is taken while the dialog is open, because it may no longer exist once
        // trigger() has returned.
        shown = d->frameGeometry();
        isWindow = d->isWindow();
        if (!qEnvironmentVariableIsEmpty("PELORIN_SCREENSHOT_DIR"))
            d->grab().save(qEnvironmentVariable("PELORIN_SCREENSHOT_DIR") + QStringLiteral("/classlist-feedback.png"));
        d->reject();
    });
    window->findChild<QPushButton *>(QStringLiteral("btnSetting"))->click();
    QMenu *menu = window->findChild<QMenu *>();
    QVERIFY(menu);
    menu->hide();
    menu->actions().at(0)->trigger(); // returns once the dialog is answered
    QCOMPARE(answers.seen, QStringList{QStringLiteral("KvFeedBackDlg")});
    const QPoint centre = window->mapToGlobal(window->rect().center());
    // A top-level dialog has its geometry in screen coordinates. If it were a child widget the
    // geometry would be relative to its parent, so it is mapped before the two centres are
    // compared.
    const QPoint dialogCentre = isWindow ? shown.center() : window->mapToGlobal(shown.center());
    // Tolerates rounding when halving odd sizes: an offset of one pixel in both directions has
    // length 2 and passes, an offset of 2 and 1 has length 3 and fails.
    QVERIFY2((dialogCentre - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("dialog centred at %1,%2, the window at %3,%4")
                            .arg(dialogCentre.x()).arg(dialogCentre.y()).arg(centre.x()).arg(centre.y())));
}

void TstRoomListMain::closeWithoutTrayMinimises()
{
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); // offscreen: no tray host
    QVERIFY(openWindow());
    window->close();
    // To Qt a minimised window still counts as visible, so this tells minimising apart from
    // closing or hiding. The minimised state may arrive later and is waited for.
    QVERIFY(window->isVisible());
    QVERIFY(TestSupport::waitUntil([&] { return window->isMinimized(); }));
}

// Grabs of the window and its dialogs as a teacher sees them (written to
// $PELORIN_SCREENSHOT_DIR when set); every label's text fits its label.
void TstRoomListMain::windowsAsShown()
{
    QVERIFY(openWindow());
    select(1);
    QVERIFY(TestSupport::waitUntil([&] { return model()->isSelected(1); }));
    const QString dir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
    // A QVERIFY in this lambda returns from the lambda alone. The test is then marked as failed
    // but goes on to grab the remaining windows.
    auto save = [&](QWidget *w, const QString &name) {
        const QImage image = w->grab().toImage();
        QVERIFY(!image.isNull());
        if (!dir.isEmpty())
            QVERIFY(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        for (QLabel *label : w->findChildren<QLabel *>()) {
            // Hidden and empty labels have nothing to cut off, and a label with word wrap may be
            // narrower than its text, so the width test does not apply to these.
            if (!label->isVisibleTo(w) || label->text().isEmpty() || label->wordWrap())
                continue;
            // The text's width in the label's own font against the room inside the label: 90 px of
            // text in 80 px is an error unless the horizontal size policy is Ignored, which
            // permits a label narrower than its text.
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(needed <= label->contentsRect().width() || label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored,
                     qPrintable(QStringLiteral("%1 in %2: %3 px for %4 px").arg(label->objectName(), name)
                                    .arg(needed).arg(label->contentsRect().width())));
        }
    };
    save(window, QStringLiteral("roomlist"));

    KvRoomClassingDlg classing(window);
    classing.setClassingInfo({entry(QStringLiteral("2"), false), entry(QStringLiteral("3"), false)});
    // show() returns at once, so this dialog can be grabbed without a ModalAnswerer to close it.
    classing.show();
    save(&classing, QStringLiteral("roomlist-classing"));

    QList<UserSession::SubjectInfo> subjects;
    for (const char *name : {"语文", "数学", "英语", "道德与法治"})
        subjects.append({QString::fromUtf8(name), QString::fromUtf8(name)});
    KvSubjectSelectDlg choice(window);
    choice.initDialog();
    choice.setSubjectList(subjects);
    choice.show();
    save(&choice, QStringLiteral("roomlist-subject"));
}

// With a local classroom server found on the LAN (here: inside the test's own
// network namespace), the window ticks local teaching and asks nothing.
void TstRoomListMain::refreshWithLocalServer()
{
    if (!m_isolated)
        SKIP_UNLESS_CI(QStringLiteral("a local classroom server needs a network namespace: ") + m_whyNotIsolated);
    QVERIFY(announceLocalClassroomServer(rig.address));

    // Both ways of refreshing are covered: refresh(true) is the one that raises a question in
    // cloudBoxNotice(), and with a server found it must stay silent too.
    for (bool afterLogin : {true, false}) {
        ModalAnswerer answers;
        window = new KvRoomListMain;
        window->refresh(afterLogin);
        QTest::qWait(800);
        QVERIFY(answers.seen.isEmpty());
        QVERIFY(localTeaching()->isChecked());
        // Unticking and ticking again asks nothing either.
        localTeaching()->click();
        // The first click unticks the box and this one ticks it again. Without a server the same
        // action is refused and the box stays unticked.
        localTeaching()->click();
        QVERIFY(localTeaching()->isChecked());
        QVERIFY(answers.seen.isEmpty());
        // Removes this round's window before the next one is created; cleanup() runs only once,
        // after both rounds.
        delete window;
    }
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and its
// meta-object code has to be compiled together with it.
PRIVATE_NETWORK_TEST_MAIN(TstRoomListMain)
#include "tst_roomlistmain.moc"

