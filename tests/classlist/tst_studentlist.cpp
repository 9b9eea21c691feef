// The roster of a running lesson, its offline list and the evaluation
// dialogs against the lesson rig: thirty tablets, a real broker and the
// classroom service on loopback.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTranslator>

#include "AwardItem.h"
#include "CFloatTipsWidget.h"
#include "ClassSession.h"
#include "KvEvaluateDlg.h"
#include "KvStudentListMain.h"
#include "KvStudentOffLineList.h"
#include "LessonRig.h"
#include "ModalAnswerer.h"
#include "PublicUtils.h"
#include "StudentModel.h"
#include "StudentVariant.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// Runs the roster window inside a real lesson and checks it from both ends: tablets publish joins,
// quits and evaluations through the broker, and clicks on the roster are checked by the messages a
// listening tablet receives. The cases share one roster, one offline list and thirty tablets, made
// in initTestCase(), so a case that sends a tablet away has to bring it back. Messages arrive
// asynchronously, hence the cases wait for a row count or a message before they compare. Ticks,
// buttons and collected messages are reset before each case.
const QString kTeacher = QStringLiteral("t-roster");
// Tied to other numbers: classOf() splits at 15, the rig's class list says 15 for each class, and
// several cases compare with a literal 30 or 15.
const int kStudents = 30;
const int kEarly = 10; // joined before the roster first opens

// Pads to two digits: 7 gives "s07", 12 gives "s12". The same text is the tablet's id, the end of
// its status topic and the uuid that check() compares.
QString sid(int n)
{
    return QStringLiteral("s%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Students 1 to 15 belong to class 1 and 16 to 30 to class 2, the same split the rig's class list
// is built from.
QString classOf(int n)
{
    return n <= 15 ? QStringLiteral("1") : QStringLiteral("2");
}

// A missing key reads as an empty string, so a message of another shape simply does not match.
bool isEnvelope(const FakeTablet::Message &m, const char *type, const char *action)
{
    const QJsonObject o = m.json();
    return o.value(QStringLiteral("type")).toString() == QLatin1String(type)
        && o.value(QStringLiteral("action")).toString() == QLatin1String(action);
}

// Looks at direct children alone, because the pop-up is made as a child of the window it covers.
QList<AwardItem *> awards(QWidget *over)
{
    return over->findChildren<AwardItem *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

class TstStudentList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void headers_data();
    void headers();
    void filterAndCounters();
    void lock_data();
    void lock();
    void shutdownOnlyAfterConfirmation();
    void evaluate_data();
    void evaluate();
    void tabletEvaluationWhileHidden_data();
    void tabletEvaluationWhileHidden();
    void evaluationKinds();
    void offlineListFollowsTablets();
    void offlineListBackAndClose();
    void windowsAsShown();

private:
    bool join(int n);
    bool leave(int n);
    // Gives null for an unknown name, and the callers use the result unchecked: renaming a button
    // in the form crashes the case instead of failing it.
    QPushButton *button(const char *name) const { return roster->findChild<QPushButton *>(QLatin1String(name)); }
    StudentModel *rosterModel() const { return roster->findChild<StudentModel *>(); }
    void check(const QList<int> &numbers);
    KvStudentOffLineList *offlineList() const;

    // Declared first and so destroyed last, after the tablets and the listener that are connected
    // to its broker.
    LessonRig rig;
    QTemporaryDir loginDir;
    QTranslator translator;
    // Student n sits at index n - 1, in the order initTestCase() adds them; join() and leave()
    // rely on that.
    std::vector<std::unique_ptr<FakeTablet>> tablets;
    std::unique_ptr<FakeTablet> listener;
    // Deleted by hand in cleanupTestCase(). The guarded pointer turns null if the window goes
    // earlier, and deleting null is harmless.
    QPointer<KvStudentListMain> roster;
};

void TstStudentList::initTestCase()
{
    // Sends the standard paths to test locations, so it comes before anything that could read or
    // write settings there.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loginDir.isValid());
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:05"));
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // What the start-up does: floating tips are the shared tip widget.
    CFloatTipsWidget::installAsFloatTips();
    // Keeps the waits for a closing pop-up short. The value is static and shared by all cases;
    // windowsAsShown() raises it and sets it back.
    AwardItem::lifeMsecs = 150;

    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    QStringList one, two;
    for (int n = 1; n <= kStudents; ++n)
        (classOf(n) == QLatin1String("1") ? one : two) << sid(n);
    // The 15 is the student count the class list states, separate from the ids behind it. The
    // counters of the roster and the offline list show it when a class is chosen.
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 15, one},
                      {QStringLiteral("2"), QStringLiteral("七年级二班"), 15, two}});
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-roster"), QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("roster"));
    QVERIFY2(rig.beginLesson({QStringLiteral("1"), QStringLiteral("2")}, 2, &why), qPrintable(why));
    listener = rig.tablet(QStringLiteral("listener"));
    // The wildcard takes in every topic below /edu/scr/cmd/, so one subscription collects the
    // lock, shutdown and evaluate commands alike.
    QVERIFY(listener && listener->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));

    // All thirty tablets connect here, but connecting does not list them: a student goes online
    // with the join message sent further down.
    for (int n = 1; n <= kStudents; ++n) {
        auto t = rig.tablet(sid(n), QStringLiteral("学生%1").arg(n));
        QVERIFY(t);
        tablets.push_back(std::move(t));
    }
    for (int n = 1; n <= kEarly; ++n)
        QVERIFY(join(n));
    // The session has to know all ten before the roster is made, otherwise the roster would open
    // with fewer rows than the comparisons expect.
    QVERIFY(TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() == kEarly; }, 10000));
    // The roster opens after ten tablets have joined: they are listed.
    roster = new KvStudentListMain;
    roster->init();
    QCOMPARE(roster->findChild<QLabel *>(QStringLiteral("labelOnlineNum"))->text(), QString::number(kEarly));
    QCOMPARE(rosterModel()->rowCount(), kEarly);
    QCOMPARE(roster->findChild<QStackedWidget *>(QStringLiteral("stackedWidget_2"))->currentWidget()->objectName(),
             QStringLiteral("pageListView"));
    // Nobody is ticked yet, so there is nothing to lock.
    QVERIFY(!button("btnLock")->isEnabled());
    // The offline list, made with it, holds the other twenty.
    QCOMPARE(offlineList()->findChild<StudentModel *>()->rowCount(), kStudents - kEarly);
    // These twenty join while the roster is open. The first ten tested the filling at start, these
    // test the updates that follow.
    for (int n = kEarly + 1; n <= kStudents; ++n)
        QVERIFY(join(n));
    QVERIFY(TestSupport::waitUntil([this] { return rosterModel()->rowCount() == kStudents; }, 10000));
}

void TstStudentList::cleanupTestCase()
{
    // The windows go while the lesson and its broker still run.
    delete roster;
    // The offline list, the windows' scrollers and their gesture recognizers
    // go with deferred deletes, each posting the next.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QString why;
    // The outcome is kept and checked last: a failing QVERIFY2 returns at once and would leave the
    // tablets connected.
    const bool ended = rig.endLesson(&why);
    tablets.clear();
    QVERIFY2(ended, qPrintable(why));
}

void TstStudentList::init()
{
    rosterModel()->setAllChecked(false);
    // The buttons do not follow from clearing the model here, so they are switched off in a
    // separate step, as check() switches them on.
    roster->updateButtons(false);
    // Without this, a wait for a lock message could be satisfied by the one from the previous data
    // row.
    listener->clearMessages();
}

void TstStudentList::cleanup()
{
    // Runs after a failed case too, where the pop-up that would have taken the mask away may not
    // have finished.
    PublicUtils::hideMask();
}

// Student 3 publishes on /edu/scr/status/1/s03. True speaks for the publish alone; the roster and
// the offline list change later, so callers wait for their row counts.
bool TstStudentList::join(int n)
{
    return tablets[n - 1]->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(classOf(n), sid(n)),
                                           QStringLiteral("status"), QStringLiteral("join"),
                                           {{"classid", classOf(n)}}, 1);
}

// Uses the same topic as join(); the action "quit" is what tells them apart.
bool TstStudentList::leave(int n)
{
    return tablets[n - 1]->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(classOf(n), sid(n)),
                                           QStringLiteral("status"), QStringLiteral("quit"),
                                           {{"classid", classOf(n)}}, 1);
}

// Ticks students the way the roster holds them, by uuid, because a row's position depends on the
// order of arrival. A student who is not listed is passed over silently, which is why the cases
// first wait for all thirty rows.
void TstStudentList::check(const QList<int> &numbers)
{
    StudentModel *m = rosterModel();
    for (int row = 0; row < m->rowCount(); ++row) {
        const QModelIndex i = m->index(row, 0);
        // This is a copy, so the changed flag counts only once setData() has written it back.
        KvMqtt::Student s = StudentVariant::unwrap(m->data(i, Qt::DisplayRole));
        for (int n : numbers) {
            if (s.uuid == sid(n)) {
                s.checked = true;
                m->setData(i, StudentVariant::wrap(s), Qt::DisplayRole);
            }
        }
    }
    roster->updateButtons(m->checkedCount() > 0);
}

// The offline list is a window of its own, so it is searched among the top-level widgets and not
// below the roster.
KvStudentOffLineList *TstStudentList::offlineList() const
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *list = qobject_cast<KvStudentOffLineList *>(w))
            return list;
    }
    return nullptr;
}

// Mode 0 shows the offline page and the other modes the online one. The digits appear for a code
// of exactly six; five leave all the boxes blank.
void TstStudentList::headers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("digits");
    QTest::newRow("online, cloud") << 2 << QStringLiteral("1") << QStringLiteral("pageOnline") << QString();
    QTest::newRow("online, local") << 1 << QStringLiteral("1") << QStringLiteral("pageOnline") << QString();
    QTest::newRow("offline, six digits") << 0 << QStringLiteral("123456") << QStringLiteral("pageOffline")
                                         << QStringLiteral("123456");
    QTest::newRow("offline, five digits") << 0 << QStringLiteral("12345") << QStringLiteral("pageOffline") << QString();
}

void TstStudentList::headers()
{
    QFETCH(int, mode);
    QFETCH(QString, code);
    QFETCH(QString, page);
    QFETCH(QString, digits);
    ClassSession *cs = ClassSession::instance();
    // The session object is shared with the running lesson, so the mode and the class ids are
    // borrowed and put back.
    const int savedMode = cs->mode;
    const QStringList savedIds = cs->chosenClassIds;
    cs->mode = mode;
    cs->chosenClassIds = QStringList{code};
    KvStudentListMain header;
    header.init();
    // Restored before the first comparison, since a failing QCOMPARE returns and would leave the
    // lesson in the wrong mode. It also shows that init() has already taken what it needs.
    cs->mode = savedMode;
    cs->chosenClassIds = savedIds;
    auto *pages = header.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QCOMPARE(pages->currentWidget()->objectName(), page);
    QCOMPARE(pages->height(), mode == 0 ? 152 : 44);
    // isHidden() and not isVisible(): this window is never shown, so isVisible() would be false in
    // every mode.
    QCOMPARE(header.findChild<QPushButton *>(QStringLiteral("btnOFFLine"))->isHidden(), mode == 0);
    QString shown;
    // Joins the texts of the six digit boxes, so blank boxes add up to the empty string of the
    // data rows.
    for (int i = 1; i <= 6; ++i)
        shown += header.findChild<QPushButton *>(QStringLiteral("btnNum_%1").arg(i))->text();
    QCOMPARE(shown, digits);
}

void TstStudentList::filterAndCounters()
{
    auto *box = roster->findChild<QComboBox *>(QStringLiteral("comboBoxClass"));
    auto *online = roster->findChild<QLabel *>(QStringLiteral("labelOnlineNum"));
    auto *total = roster->findChild<QLabel *>(QStringLiteral("labelOnlineTotalNum"));
    // "All" plus the two classes of the lesson.
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QStringLiteral("全部"));
    QCOMPARE(online->text(), QString::number(kStudents));
    QCOMPARE(total->text(), QStringLiteral("/30"));
    box->setCurrentIndex(2); // 七年级二班
    QCOMPARE(rosterModel()->rowCount(), 15);
    QCOMPARE(online->text(), QStringLiteral("15"));
    QCOMPARE(total->text(), QStringLiteral("/15"));
    // The roster is shared, so a filter left on would hide half the students from the cases that
    // follow.
    box->setCurrentIndex(0);
    QCOMPARE(rosterModel()->rowCount(), kStudents);
}

void TstStudentList::lock_data()
{
    QTest::addColumn<bool>("lockIt");
    QTest::addColumn<bool>("everyone");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("tip");
    QTest::newRow("lock everyone") << true << true << QStringLiteral("all") << QStringLiteral("学生屏幕已锁定");
    QTest::newRow("lock two") << true << false << QStringLiteral("part") << QStringLiteral("学生屏幕已锁定");
    QTest::newRow("unlock everyone") << false << true << QStringLiteral("all") << QStringLiteral("学生屏幕已解锁");
}

void TstStudentList::lock()
{
    QFETCH(bool, lockIt);
    QFETCH(bool, everyone);
    QFETCH(QString, action);
    QVERIFY(TestSupport::waitUntil([this] { return rosterModel()->rowCount() == kStudents; }, 10000));
    if (everyone)
        roster->findChild<QCheckBox *>(QStringLiteral("checkBox"))->click();
    else
        check({3, 20});
    QVERIFY(button("btnLock")->isEnabled());
    // The message may arrive before the wait below starts. That is no loss, as the listener
    // collects messages and init() emptied it before this row.
    button(lockIt ? "btnLock" : "btnUnlock")->click();
    const QString topic = QStringLiteral("/edu/scr/cmd/lock/") + kTeacher;
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message &msg) { return msg.topic == topic; }, 5000, &m));
    QCOMPARE(m.json().value(QStringLiteral("action")).toString(), action);
    const QJsonObject data = m.json().value(QStringLiteral("data")).toObject();
    // For everyone a single mode is sent, 1 to lock and 0 to unlock, instead of a list.
    if (everyone) {
        QCOMPARE(data.value(QStringLiteral("mode")).toInt(), lockIt ? 1 : 0);
    } else {
        // Every student with its own flag; only the checked two changed.
        int locked = 0;
        for (const QJsonValue &v : data.value(QStringLiteral("list")).toArray()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("studentid")).toString() == sid(3)
                || o.value(QStringLiteral("studentid")).toString() == sid(20))
                QCOMPARE(o.value(QStringLiteral("mode")).toInt(), 1);
            locked += o.value(QStringLiteral("mode")).toInt();
        }
        // At least two and not exactly two: the flags are remembered, so students locked by the
        // row before may still count here.
        QVERIFY(locked >= 2);
    }
    // Every action ends with nobody checked and the buttons off.
    QCOMPARE(rosterModel()->checkedCount(), 0);
    QVERIFY(!button("btnLock")->isEnabled());
}

void TstStudentList::shutdownOnlyAfterConfirmation()
{
    QVERIFY(TestSupport::waitUntil([this] { return rosterModel()->rowCount() == kStudents; }, 10000));
    ModalAnswerer answers;
    check({4, 5});
    // The answer has to be set before the click, because click() returns only after the modal
    // dialog has been closed.
    answers.setAnswer([](QDialog *d) { d->reject(); });
    button("btnShutdown")->click();
    QCOMPARE(answers.seen, QStringList{QStringLiteral("AskDlg")});
    // That nothing was sent can be shown only by giving a stray message time to arrive.
    QTest::qWait(200);
    for (const FakeTablet::Message &m : listener->messages())
        QVERIFY(!isEnvelope(m, "shutdown", "part"));
    QCOMPARE(rosterModel()->checkedCount(), 2); // a refusal keeps the selection

    answers.setAnswer([](QDialog *d) { d->accept(); });
    button("btnShutdown")->click();
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &msg) { return msg.json().value("type") == "shutdown"; },
                                     5000, &m));
    // MQTT delivers with the lower of the publisher's and the subscriber's level. The listener
    // subscribed with 2, so the 1 is the level the command was published with.
    QCOMPARE(m.qos, 1);
    QCOMPARE(rosterModel()->checkedCount(), 0);
}

// A button's number is not its kind: btnEvaluate2 stands for kind 3 and btnEvaluate4 for kind 1.
// With several students the shown name ends in a collective form.
void TstStudentList::evaluate_data()
{
    QTest::addColumn<QList<int>>("students");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("one student, think positive") << QList<int>{7} << QStringLiteral("btnEvaluate2") << 3
                                                 << QStringLiteral("学生7") << QStringLiteral("积极思考");
    QTest::newRow("two students, courage") << QList<int>{8, 9} << QStringLiteral("btnEvaluate4") << 1
                                           << QStringLiteral("等同学") << QStringLiteral("勇于提问");
}

void TstStudentList::evaluate()
{
    QFETCH(QList<int>, students);
    QFETCH(QString, button);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QVERIFY(TestSupport::waitUntil([this] { return rosterModel()->rowCount() == kStudents; }, 10000));
    check(students);
    const QString managerPath = CLASSROOM_API + PATH_MANAGER_EVALUATE;
    // Counted before the click, so the wait below needs a new request and is not satisfied by one
    // from the previous row.
    const int posts = rig.classroom.requestsTo(managerPath).size();
    ModalAnswerer answers;
    answers.setAnswer([&](QDialog *d) { d->findChild<QPushButton *>(button)->click(); });
    // The fetched column named button hides the helper of the same name, hence the explicit this.
    this->button("btnRemark")->click();
    QCOMPARE(answers.seen, QStringList{QStringLiteral("KvEvaluateDlg")});
    const QList<AwardItem *> shown = awards(roster);
    QCOMPARE(shown.size(), 1);
    // Held at once: the pop-up closes itself while the case waits below.
    QPointer<AwardItem> award(shown.first());
    QVERIFY(award->findChild<QLabel *>(QStringLiteral("labelName"))->text().endsWith(name));
    QCOMPARE(award->findChild<QPushButton *>(QStringLiteral("btnAwardText"))->text(), text);
    QVERIFY(PublicUtils::maskWidget && !PublicUtils::maskWidget->isHidden());
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &msg) { return msg.json().value("type") == "evaluate"; },
                                     5000, &m));
    QCOMPARE(m.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("evaluate")).toInt(), kind);
    QVERIFY(TestSupport::waitUntil([&] { return rig.classroom.requestsTo(managerPath).size() > posts; }));
    // The service gets the same kind as the tablets, here as a text field of a form.
    QCOMPARE(rig.classroom.requestsTo(managerPath).last().formValue(QStringLiteral("result")), QString::number(kind));
    // The pop-up closes itself, and the mask goes with it.
    QVERIFY(QTest::qWaitFor([&] { return award.isNull(); }));
    QVERIFY(!PublicUtils::maskWidget || PublicUtils::maskWidget->isHidden());
    QCOMPARE(rosterModel()->checkedCount(), 0);
}

void TstStudentList::tabletEvaluationWhileHidden_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("shown");
    QTest::newRow("kind 3") << 3 << true;
    QTest::newRow("kind 9 dropped") << 9 << false;
}

void TstStudentList::tabletEvaluationWhileHidden()
{
    QFETCH(int, kind);
    QFETCH(bool, shown);
    // Hidden first, so that a visible roster can only be the work of the incoming report.
    roster->hide();
    QSignalSpy reported(UserSession::instance(), &UserSession::padEvaluate);
    // What the roster shows as the report comes in (after the roster's own
    // handler): its pop-up closes itself after a moment, which may pass while
    // the publish below waits for its acknowledgement.
    QObject watch;
    bool visibleThen = false;
    // Guarded pointers, because a pop-up may have deleted itself by the time they are compared.
    QList<QPointer<AwardItem>> awardsThen;
    // Slots run in the order they were connected, so this one sees the result of the roster's
    // handler. With watch as the context, the connection ends with the case and cannot outlive the
    // locals it captures.
    connect(UserSession::instance(), &UserSession::padEvaluate, &watch, [&] {
        visibleThen = roster->isVisible();
        for (AwardItem *a : awards(roster))
            awardsThen << a;
    });
    // Student 2's tablet sends this on the teacher's own command topic, the direction opposite to
    // evaluate().
    QVERIFY(tablets[1]->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + kTeacher, QStringLiteral("evaluate"),
                                        QStringLiteral("part"),
                                        {{"evaluate", kind}, {"studentid", QJsonArray{sid(2)}}}, 2));
    if (shown) {
        // The publish waits for its acknowledgement, so the report may be in already.
        QVERIFY(!reported.isEmpty() || reported.wait(5000));
        QVERIFY(visibleThen);
        QCOMPARE(awardsThen.size(), 1);
        QPointer<AwardItem> award = awardsThen.first();
        QVERIFY(QTest::qWaitFor([&] { return award.isNull(); }));
    } else {
        // The result is ignored on purpose: the wait only gives the report up to a second to
        // arrive, and whether it does or not, the roster must stay hidden.
        reported.wait(1000);
        QVERIFY(!visibleThen);
        QVERIFY(awardsThen.isEmpty());
        QVERIFY(!roster->isVisible());
        QVERIFY(awards(roster).isEmpty());
    }
}

void TstStudentList::evaluationKinds()
{
    QString picture = QStringLiteral("keep");
    QString text = QStringLiteral("keep");
    // -1 and 8 lie just outside the known kinds 0 to 7; both strings have to keep what the caller
    // put in.
    for (int bad : {-1, 8}) {
        KvEvaluateDlg::evaluateInfo(bad, picture, text);
        QCOMPARE(picture, QStringLiteral("keep"));
        QCOMPARE(text, QStringLiteral("keep"));
    }
    KvEvaluateDlg::evaluateInfo(6, picture, text);
    QCOMPARE(text, QStringLiteral("好棒呀"));
    // The picture's number is one higher than the kind: kind 6 uses evaluate7.
    QVERIFY(picture.endsWith(QStringLiteral("evaluate7_big.svg")));
    KvEvaluateDlg::evaluateInfo(7, picture, text);
    QCOMPARE(text, QStringLiteral("继续努力"));
    QVERIFY(QFile::exists(picture));
    // Closing gives 0 and leaves the result as it was.
    KvEvaluateDlg dlg;
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    dlg.findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    // A value that is no kind, so the 0 read below must have been written by the call. An empty
    // picture goes with it when nothing was chosen.
    int kind = -5;
    dlg.evaluateResult(picture, text, kind);
    QVERIFY(picture.isEmpty());
    QCOMPARE(kind, 0);
}

void TstStudentList::offlineListFollowsTablets()
{
    QVERIFY(TestSupport::waitUntil([this] { return rosterModel()->rowCount() == kStudents; }, 10000));
    KvStudentOffLineList *list = offlineList();
    QVERIFY(list);
    StudentModel *model = list->findChild<StudentModel *>();
    auto *counter = list->findChild<QLabel *>(QStringLiteral("numLabel"));
    // Made when ten had joined, with the other twenty, who have joined since.
    QVERIFY(TestSupport::waitUntil([&] { return model->rowCount() == 0; }));
    QCOMPARE(counter->text(), QStringLiteral("(0人)"));
    // Two tablets leave while the list is hidden, one comes back.
    QVERIFY(leave(12));
    QVERIFY(leave(25));
    QVERIFY(TestSupport::waitUntil([&] { return model->rowCount() == 2; }));
    QCOMPARE(counter->text(), QStringLiteral("(2人)"));
    QVERIFY(join(12));
    QVERIFY(TestSupport::waitUntil([&] { return model->rowCount() == 1; }));
    // Choosing a class shows that class's student count from the class list
    // (15 each), whatever is listed; a later leave shows the listed number.
    auto *box = list->findChild<QComboBox *>(QStringLiteral("comboBoxClass"));
    QCOMPARE(box->itemText(0), QStringLiteral("全部"));
    box->setCurrentIndex(1); // 七年级一班: student 25 is of the other class
    // Nobody of class 1 is away, yet the counter says 15: after a choice the rows and the counter
    // come from different sources.
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(counter->text(), QStringLiteral("(15人)"));
    box->setCurrentIndex(2);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(counter->text(), QStringLiteral("(15人)"));
    QVERIFY(leave(26));
    QVERIFY(TestSupport::waitUntil([&] { return model->rowCount() == 2; }));
    // Students 25 and 26 are both of class 2, the chosen one. The leave makes the counter change
    // from the class size 15 to the 2 listed.
    QCOMPARE(counter->text(), QStringLiteral("(2人)"));
    QVERIFY(join(26));
    QVERIFY(TestSupport::waitUntil([&] { return model->rowCount() == 1; }));
    box->setCurrentIndex(0);
    // Choosing "all" adds up both class sizes, 15 + 15, although only student 25 is listed.
    QCOMPARE(counter->text(), QStringLiteral("(30人)"));
    // Brings the last absent tablet back, as later cases expect thirty online.
    QVERIFY(join(25));
    QVERIFY(TestSupport::waitUntil([&] { return model->rowCount() == 0; }));
}

void TstStudentList::offlineListBackAndClose()
{
    // An earlier case may have left the roster hidden.
    roster->show();
    button("btnOFFLine")->click();
    KvStudentOffLineList *list = offlineList();
    QVERIFY(list->isVisible());
    QVERIFY(!roster->isVisible());
    list->findChild<QPushButton *>(QStringLiteral("backBtn"))->click();
    QVERIFY(!list->isVisible());
    QVERIFY(roster->isVisible());
    button("btnOFFLine")->click();
    // Closing differs from going back: it hides the list without bringing the roster up, so
    // showOnlinePage() has to do that below.
    list->findChild<QPushButton *>(QStringLiteral("btnOfflineClose"))->click();
    QVERIFY(!list->isVisible());
    QVERIFY(!roster->isVisible());
    roster->showOnlinePage();
    QVERIFY(roster->isVisible());
}

// Grabs of the roster, its dialogs and the offline list as a teacher sees
// them (written to $PELORIN_SCREENSHOT_DIR when set); every label's text fits.
void TstStudentList::windowsAsShown()
{
    const QString dir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
    // A failing check inside this lambda leaves the lambda only. The failure is recorded, and the
    // remaining windows are still grabbed.
    auto save = [&](QWidget *w, const QString &name) {
        const QImage image = w->grab().toImage();
        QVERIFY(!image.isNull());
        if (!dir.isEmpty())
            QVERIFY(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        for (QLabel *label : w->findChildren<QLabel *>()) {
            // Labels on hidden pages are skipped, as their layout may never have been given a
            // width.
            if (!label->isVisibleTo(w) || label->text().isEmpty())
                continue;
            // Measures the text as a single line, in the label's own font, against the room inside
            // its margins.
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(needed <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("%1 in %2: %3 px for %4 px").arg(label->objectName(), name)
                                    .arg(needed).arg(label->contentsRect().width())));
        }
    };
    roster->showOnlinePage();
    check({2, 5});
    save(roster, QStringLiteral("roster"));
    rosterModel()->setAllChecked(false);

    ClassSession *cs = ClassSession::instance();
    const int savedMode = cs->mode;
    const QStringList savedIds = cs->chosenClassIds;
    cs->mode = 0;
    // Six digits, so the header fills its digit boxes, as the data rows of headers() show.
    cs->chosenClassIds = QStringList{QStringLiteral("305718")};
    {
        // The inner scope destroys this window before the session gets the lesson's values back.
        KvStudentListMain offline;
        offline.init();
        offline.show();
        save(&offline, QStringLiteral("roster-offline"));
    }
    cs->mode = savedMode;
    cs->chosenClassIds = savedIds;

    KvEvaluateDlg evaluation(roster);
    evaluation.show();
    save(&evaluation, QStringLiteral("roster-evaluate"));
    AwardItem::lifeMsecs = 2000; // long enough to be seen faded in
    auto *award = new AwardItem(roster);
    award->show();
    award->showAward(QStringLiteral("学生2等同学"), QStringLiteral(":/KvStudentList/res/evaluate/evaluate3_big.svg"),
                     QStringLiteral("帮助同学"));
    QTest::qWait(1100); // faded in
    // The pop-up paints through its opacity effect: grab it as its parent shows it.
    if (!dir.isEmpty())
        QVERIFY(roster->grab(award->geometry()).save(dir + QStringLiteral("/roster-award.png")));
    // Taken after 1100 ms of a 2000 ms life, while the pop-up still exists; it deletes itself and
    // turns the pointer null.
    QPointer<AwardItem> gone(award);
    QVERIFY(QTest::qWaitFor([&] { return gone.isNull(); }));
    AwardItem::lifeMsecs = 150;

    // Gives the offline list one row, so that the grab does not show an empty window.
    QVERIFY(leave(7));
    KvStudentOffLineList *list = offlineList();
    QVERIFY(TestSupport::waitUntil([&] { return list->findChild<StudentModel *>()->rowCount() == 1; }));
    list->show();
    save(list, QStringLiteral("offline-list"));
    list->hide();
    // Student 7 returns, and the wait makes sure the list has taken it in before the lesson is
    // ended.
    QVERIFY(join(7));
    QVERIFY(TestSupport::waitUntil([&] { return list->findChild<StudentModel *>()->rowCount() == 0; }));
}

QTEST_MAIN(TstStudentList)
#include "tst_studentlist.moc"
