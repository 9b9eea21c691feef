// The question bank dialog in a lesson with four tablets: the bank pages on
// the web origin, the chosen questions sent through the answer modes, the
// activity created at the classroom service and announced to the tablets,
// submissions counted, the analysis page, failed creations, comparisons and
// the messages of a stop.
#include "AwardItem.h"
#include "CFloatTipsWidget.h"
#include "FontHelper.h"
#include "LogRecorder.h"
#include "PublicUtils.h"
#include "QuestionBankRig.h"
#include "QuestionBeginAnswerWidget.h"
#include "QuestionDBDlg.h"
#include "QuestionDesignatedAnswerWidget.h"
#include "QuestionRandomAnswerWidget.h"
#include "SpinBox.h"
#include "QuestionRaiseHandWidget.h"
#include "QuestionRushAnswerWidget.h"
#include "QuestionWeb.h"
#include "SaveShot.h"
#include "TestSupport.h"
#include "Toast.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Used both to route the classroom service's answer and to pick the creations out of its request
// log, so a count of requests to this path is a count of attempted creations.
const QString kCreate = QStringLiteral("/classroom/v1/tkques/create");

} // namespace

// The lesson, its servers and its four tablets last for the whole run, while init() makes a new
// dialog for each case. Whatever a case leaves behind in the tablets, the logs or the routes must
// therefore be undone by init() or cleanup().
class TestQuestionBank : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void allStudents();
    void rush();
    void raiseHand();
    void designatedAndRandom_data();
    void designatedAndRandom();
    void randomWithNobody();
    void createFails_data();
    void createFails();
    void secondSendingFails();
    void compare();
    void stopMessages_data();
    void stopMessages();
    void screenshots();

private:
    // Starts the tool, picks the mode and opens "我的题库".
    QuestionWeb *openBank(int mode);
    // Returns once the page has reported its results, which can be before the activity is created,
    // so callers wait for the request or for a window afterwards.
    void sendQuestions(QuestionWeb *web, const QVariantList &ids);
    // Actions ("type/action") of the teacher's messages a tablet got since the mark.
    QStringList received(const QString &uuid = QStringLiteral("p1"));
    QJsonObject lastData(const QString &typeAction, const QString &uuid = QStringLiteral("p1"));
    bool submit(const QString &uuid);
    bool publishFrom(const QString &uuid, const QString &type, const QString &action, const QJsonObject &data = {});

    QuestionBankRig m_rig;
    QTemporaryDir m_loginDir;
    QTranslator m_translator;
    std::unique_ptr<QuestionDBDlg> m_dlg;
    QString m_teacher;
    int m_created = 0;
    // How often the tool was switched on in this case; cleanup() expects as many "bank/end"
    // messages.
    int m_starts = 0;
};

// The order matters: test mode and the path of the login file are set before the rig starts the
// lesson, so nothing in it touches the user's own settings, and the translator is in place before
// the first dialog builds its texts.
void TestQuestionBank::initTestCase()
{
    FontHelper::installApplicationFont();
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_loginDir.isValid());
    PublicUtils::setLoginIniPath(m_loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:35"));
    // Short enough for the waits in compare(), yet long enough that the blank window can usually
    // be seen before its page is asked for.
    QuestionDBDlg::compareDelayMs = 300;
    LogRecorder::install();
    CFloatTipsWidget::installAsFloatTips();
    QString why;
    QVERIFY2(m_rig.start(&why), qPrintable(why));
    // Read only after the rig has started. The message topics and the page routes checked below
    // are built from this id.
    m_teacher = UserSession::instance()->user.uuid;
    // Routed once for the whole run, because no case replaces it, unlike the creation route that
    // init() sets again.
    m_rig.lesson.gateway.route("GET", QStringLiteral("/compare/page.html"),
                               FakeHttpServer::Reply::text("<!doctype html><title>compare</title>", "text/html"));
}

// The dialog goes before the rig, so no window is left talking to servers that have stopped. After
// a normal cleanup() the pointer is already null and the reset does nothing.
void TestQuestionBank::cleanupTestCase()
{
    m_dlg.reset();
    m_rig.stop();
}

// Brings each case back to the same start: working creations, empty logs, no old messages and a
// dialog that has not been started.
void TestQuestionBank::init()
{
    m_created = 0;
    // Set for each case, since createFails() and secondSendingFails() put failing answers in its
    // place.
    m_rig.lesson.classroom.route("POST", kCreate, [this](const FakeHttpServer::Request &) {
        // One arg() call fills both places marked %1, so the id and the address carry the same
        // number and the counter rises once per request.
        return FakeHttpServer::Reply::json(QStringLiteral("{\"code\":200,\"data\":{\"acty_guid\":\"tk-%1\",\"url\":\"http://q/%1\"}}")
                                               .arg(++m_created).toUtf8());
    });
    LogRecorder::clear();
    m_rig.lesson.classroom.clearLog();
    m_rig.lesson.gateway.clearLog();
    // The tablets stay connected between cases and only their collected messages are dropped, so
    // received() starts empty.
    for (auto &t : m_rig.tablets)
        t.second->clearMessages();
    m_dlg.reset(new QuestionDBDlg(nullptr));
    // Called before any case starts the tool or clicks a button, since the cases count on the
    // dialog's connections being made.
    m_dlg->initConnect();
    m_starts = 0;
    // The signal reports both directions; only true adds to the count, so a stop leaves it
    // unchanged. The connection ends with the dialog.
    connect(m_dlg.get(), &QuestionDBDlg::sigStatusChanged, this, [this](bool on) { m_starts += on ? 1 : 0; });
}

// Also runs after a case that failed half way, so it stops a tool still running. Without the wait
// below, a late "bank/end" could land in the next case's message list.
void TestQuestionBank::cleanup()
{
    if (m_dlg && m_dlg->running())
        m_dlg->stopDBQuestion();
    // The next case starts when this one's messages are all in: one end per start.
    QTRY_COMPARE(received().count(QStringLiteral("bank/end")), m_starts);
    // compare() starts the tool twice, so two ends must have arrived before its dialog may go.
    m_dlg.reset();
    // Windows given to deleteLater() are destroyed here and not at some point during the next
    // case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// QVERIFY cannot be used in a function that returns a value, so each step that does not go as
// expected gives a null pointer, and the callers verify that.
QuestionWeb *TestQuestionBank::openBank(int mode)
{
    // The spy is attached before the start, so that exactly one signal, carrying true, proves that
    // the tool went on.
    QSignalSpy status(m_dlg.get(), &QuestionDBDlg::sigStatusChanged);
    m_dlg->startDBQuestion();
    if (status.count() != 1 || !status.at(0).at(0).toBool())
        return nullptr;
    // The index is the mode number, the same one that answerMode() returns and that is posted as
    // "anstype": 0 all, 1 designated, 2 raise hand, 3 random, 4 rush. Changing this order would
    // click the wrong button.
    QPushButton *buttons[] = {m_dlg->allBtn, m_dlg->appointBtn, m_dlg->raiseBtn, m_dlg->randomBtn, m_dlg->rushBtn};
    QTest::mouseClick(buttons[mode], Qt::LeftButton);
    // A click need not change the mode: randomWithNobody() shows one that is turned down, with the
    // earlier mode kept.
    if (m_dlg->answerMode() != mode)
        return nullptr;
    QTest::mouseClick(m_dlg->myDBBtn, Qt::LeftButton);
    QuestionWeb *web = m_dlg->webWindow();
    // Page actions need the page's script, so the window is handed out only when the page has
    // reported itself ready.
    if (!web || !QuestionBankRig::waitReady(web->view()))
        return nullptr;
    return web;
}

void TestQuestionBank::sendQuestions(QuestionWeb *web, const QVariantList &ids)
{
    // The page first reports that it has loaded, as a real one would, and then sends its ids as
    // the arguments of one "sendQues" action.
    QuestionBankRig::run(web->view(), {{"loadFinished", {}}, {"sendQues", ids}});
}

// Entries stay in the order of arrival, so comparing the whole list also checks the sequence of
// the messages.
QStringList TestQuestionBank::received(const QString &uuid)
{
    QStringList out;
    for (const FakeTablet::Message &m : m_rig.tablets.at(uuid)->messages()) {
        const QJsonObject o = m.json();
        const QString type = o.value("type").toString();
        // The topic must contain the message's own type: a "race" message counts only on
        // /edu/scr/cmd/race/ followed by the teacher's id. One sent on another type's topic is
        // left out and makes the comparison fail.
        if (m.topic != QStringLiteral("/edu/scr/cmd/%1/%2").arg(type, m_teacher))
            continue;
        // Other lesson traffic is ignored, so the expected lists need to name only the tool's own
        // three types.
        if (type == QLatin1String("bank") || type == QLatin1String("race") || type == QLatin1String("raise"))
            out << type + QLatin1Char('/') + o.value("action").toString();
    }
    return out;
}

// Goes through all messages and keeps the last match; with no match the result is an empty object.
// Unlike received(), it does not look at the topic.
QJsonObject TestQuestionBank::lastData(const QString &typeAction, const QString &uuid)
{
    QJsonObject found;
    for (const FakeTablet::Message &m : m_rig.tablets.at(uuid)->messages()) {
        const QJsonObject o = m.json();
        if (o.value("type").toString() + QLatin1Char('/') + o.value("action").toString() == typeAction) {
            // "data" may be a string that holds JSON or a plain object. For an object toString()
            // is empty, the parse yields nothing, and the value is then read as an object.
            found = QJsonDocument::fromJson(o.value("data").toString().toUtf8()).object();
            if (found.isEmpty())
                found = o.value("data").toObject();
            // A delivery with another QoS than 2 leaves a mark in the result, so a test can check
            // the QoS through the absence of "__qos".
            if (m.qos != 2)
                found.insert(QStringLiteral("__qos"), m.qos);
        }
    }
    return found;
}

// Tablets write to the teacher's own topic, which has no type part, whereas the teacher's messages
// to them are sent on one topic per type.
bool TestQuestionBank::publishFrom(const QString &uuid, const QString &type, const QString &action, const QJsonObject &data)
{
    return m_rig.tablets.at(uuid)->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + m_teacher, type, action, data, 2);
}

// The tablet's key doubles as the student id, so submit("p1") is p1 handing in their own answer.
bool TestQuestionBank::submit(const QString &uuid)
{
    return publishFrom(uuid, QStringLiteral("bank"), QStringLiteral("submit"), {{"studentid", uuid}});
}

// Follows one sending from the bank page to the analysis page, with the answering ended by the
// last submission and not by the teacher.
void TestQuestionBank::allStudents()
{
    QuestionWeb *web = openBank(0);
    QVERIFY(web);
    // Opening the bank puts the web window in the dialog's place.
    QVERIFY(!m_dlg->isVisible());
    // The part after the bar is the page's location hash, so this checks the route that was really
    // loaded, with the teacher's id in it.
    QCOMPARE(QuestionBankRig::title(web->view()), QStringLiteral("ready|#/pc/quesbucket/%1/1").arg(m_teacher));
    QCOMPARE(web->titleLabel->text(), QStringLiteral("我的题库"));

    // No usable ids: logged, nothing created, the page stays.
    QuestionBankRig::run(web->view(), {{"sendQues", {}}, {"sendQues", {"x"}}});
    QVERIFY(web->isVisible());
    QVERIFY(!m_dlg->answerPanel());

    sendQuestions(web, {11, 12});
    QTRY_COMPARE(m_rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    const FakeHttpServer::Request req = m_rig.lesson.classroom.requestsTo(kCreate).at(0);
    QCOMPARE(req.formValue("actyname"), QStringLiteral("题库出题"));
    QCOMPARE(req.formValue("courseguid"), QStringLiteral("guid-bank"));
    QCOMPARE(req.formValue("anstype"), QStringLiteral("0"));
    // An empty list stands for the whole class in this mode. The panel still expects four answers,
    // one for each joined student.
    QCOMPARE(req.formValue("studentids"), QStringLiteral("[]"));
    QCOMPARE(req.formValue("qids"), QStringLiteral("[11,12]"));
    QVERIFY(!web->isVisible());

    QuestionBeginAnswerWidget *panel = m_dlg->answerPanel();
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->noAnswerNum(), 4);
    // Waiting for the number first makes a failure of the next line show the complete list.
    // "bank/start" is there since the tool was started, "bank/send" only since the creation
    // succeeded.
    QTRY_COMPARE(received().size(), 2);
    QCOMPARE(received(), (QStringList{"bank/start", "bank/send"}));
    const QJsonObject send = lastData("bank/send");
    QCOMPARE(send.value("url").toString(), QStringLiteral("http://q/1"));
    // The id and the address come from the service's answer, here the first one of the case.
    QCOMPARE(send.value("questionid").toString(), QStringLiteral("tk-1"));
    QCOMPARE(send.value("studentid").toArray(), QJsonArray());
    QCOMPARE(send.value("classroomid").toString(), QStringLiteral("guid-bank"));
    QVERIFY(!send.contains("__qos"));
    // Retained: a tablet that comes later still gets the question.
    auto late = m_rig.lesson.tablet(QStringLiteral("p9"), QStringLiteral("迟到"));
    QVERIFY(late && late->subscribe(QStringLiteral("/edu/scr/cmd/bank/") + m_teacher, 2));
    FakeTablet::Message kept;
    QVERIFY(late->waitForTopic(QStringLiteral("/edu/scr/cmd/bank/") + m_teacher, 5000, &kept));
    QVERIFY(kept.retain);
    QCOMPARE(kept.json().value("action").toString(), QStringLiteral("send"));

    // Counting: repeats, an own-client message and a message without id change nothing.
    QVERIFY(submit("p1"));
    QVERIFY(submit("p1"));
    QVERIFY(m_rig.tablets.at("p2")->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + m_teacher, "bank", "submit",
                                                    {{"studentid", "p2"}}, 2, false));
    QTRY_COMPARE(m_dlg->submissions(), (QStringList{"p1", "p2"}));
    // This envelope describes its sender as a Windows PC, so it is passed over although it names a
    // student who was asked.
    QVERIFY(m_rig.tablets.at("p3")->publish(QStringLiteral("/edu/scr/cmd/") + m_teacher,
                                            m_rig.tablets.at("p3")->envelope("bank", "submit", {{"studentid", "p3"}},
                                                                             "windows", "pc"), 2));
    QVERIFY(publishFrom("p3", "bank", "submit", {}));
    QVERIFY(publishFrom("p4", "bank", "submit", {{"studentid", "p4"}}));
    // p4 publishes last and gives the wait something to end on. Had either p3 message counted, all
    // four would be in and the panel would already be closed.
    QTRY_COMPARE(m_dlg->submissions(), (QStringList{"p1", "p2", "p4"}));
    // Four were asked and three different students submitted, which leaves one. p1's repeat does
    // not lower the number, and the late p9 does not raise it.
    QCOMPARE(panel->noAnswerNum(), 1);
    QVERIFY(panel->isVisible());

    QVERIFY(submit("p3"));
    QTRY_VERIFY(!panel->isVisible()); // the last one ends answering
    // The route ends with the activity and the number of submissions, here tk-1 and 4.
    const QUrl analysis(WEB_URL + QStringLiteral("/classroom-pad-front/#/pc/tkanalysis/tk-1/4"));
    // The window knows its new address at once, while the view takes it over only as the page
    // loads, hence the wait on the next line.
    QCOMPARE(web->currentUrl(), analysis);
    QTRY_COMPARE(web->view()->url(), analysis);
    QVERIFY(web->isVisible());
    // Everybody submitted, so the page's only action gets an empty list.
    QCOMPARE(QuestionBankRig::run(web->view(), {{"getNotCommitStudent", {}}}), QStringLiteral("done:[[]]|#/pc/tkanalysis/tk-1/4"));
    QTRY_VERIFY(received().contains("bank/stop"));
}

// In this mode the activity is created for one student, so nothing may be posted until the race
// has a winner.
void TestQuestionBank::rush()
{
    QuestionWeb *web = openBank(4);
    QVERIFY(web);
    sendQuestions(web, {21});
    QTRY_VERIFY(m_dlg->rushWindow() && m_dlg->rushWindow()->isVisible());
    // The answer panel belongs to the time after the race.
    QVERIFY(!m_dlg->answerPanel());
    QTRY_COMPARE(received(), (QStringList{"bank/start", "race/start"}));
    QVERIFY(publishFrom("p1", "race", "send", {})); // no id: dropped
    QVERIFY(publishFrom("p2", "race", "send", {{"studentid", "p2"}}));
    // p2's was the first message with an id. p3 comes second and must neither replace the winner
    // nor cause another creation.
    QVERIFY(publishFrom("p3", "race", "send", {{"studentid", "p3"}}));
    QTRY_COMPARE(m_rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    QCOMPARE(m_dlg->rushWindow()->getRushStudent(), QStringLiteral("p2"));
    const FakeHttpServer::Request req = m_rig.lesson.classroom.requestsTo(kCreate).at(0);
    QCOMPARE(req.formValue("studentids"), QStringLiteral("[\"p2\"]"));
    QCOMPARE(req.formValue("anstype"), QStringLiteral("4"));
    QTRY_VERIFY(received().contains("bank/send"));
    QCOMPARE(lastData("bank/send").value("studentid").toArray(), QJsonArray{"p2"});

    QVERIFY(submit("p3")); // not the winner
    QVERIFY(submit("p2"));
    QTRY_VERIFY(web->isVisible());
    // The ending 1 counts p2 alone. As p2 was the only one asked, this submission ends the
    // answering without a click by the teacher.
    QCOMPARE(web->currentUrl().toString(), WEB_URL + QStringLiteral("/classroom-pad-front/#/pc/tkanalysis/tk-1/1"));
    // The action is run again on each try, because the analysis page may still be loading at the
    // first one.
    QTRY_COMPARE(QuestionBankRig::run(web->view(), {{"getNotCommitStudent", {}}}),
                 QStringLiteral("done:[[]]|#/pc/tkanalysis/tk-1/1"));
    QTRY_VERIFY(received().contains("bank/stop"));
    // The race is ended before the question goes out, so the tablets have left the race when
    // "bank/send" arrives.
    QCOMPARE(received(), (QStringList{"bank/start", "race/start", "race/end", "bank/send", "bank/stop"}));
    QCOMPARE(m_rig.lesson.classroom.requestsTo(kCreate).size(), 1);
}

// The activity waits for the teacher's choice among the raised hands; the case ends with p3 still
// to answer and leaves the stop to cleanup().
void TestQuestionBank::raiseHand()
{
    QuestionWeb *web = openBank(2);
    QVERIFY(web);
    sendQuestions(web, {31, 32});
    QTRY_VERIFY(m_dlg->raiseWindow() && m_dlg->raiseWindow()->isVisible());
    QVERIFY(publishFrom("p1", "raise", "send", {{"studentid", "p1"}}));
    QVERIFY(publishFrom("p3", "raise", "send", {{"studentid", "p3"}}));
    QuestionRaiseHandWidget *raise = m_dlg->raiseWindow();
    // Both hands must be in the list before the box is ticked, or the choice could cover only one
    // of them.
    QTRY_COMPARE(raise->findChild<QListView *>(QStringLiteral("listView"))->model()->rowCount(), 2);
    raise->findChild<QCheckBox *>(QStringLiteral("allcheckBox"))->setChecked(true);
    QTest::mouseClick(raise->okBtn, Qt::LeftButton);
    QTRY_COMPARE(m_rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    QCOMPARE(m_rig.lesson.classroom.requestsTo(kCreate).at(0).formValue("studentids"), QStringLiteral("[\"p1\",\"p3\"]"));
    QVERIFY(m_dlg->answerPanel());
    QCOMPARE(m_dlg->answerPanel()->noAnswerNum(), 2);
    QVERIFY(submit("p2")); // not asked
    QVERIFY(submit("p1"));
    QTRY_COMPARE(m_dlg->submissions(), QStringList{"p1"});
    QCOMPARE(m_dlg->answerPanel()->noAnswerNum(), 1);
    // "raise/end" has to come before "bank/send", just as the race ends first in rush().
    QTRY_COMPARE(received(), (QStringList{"bank/start", "raise/start", "raise/end", "bank/send"}));
}

void TestQuestionBank::designatedAndRandom_data()
{
    // The values are mode numbers and serve as the index in openBank() too.
    QTest::addColumn<int>("mode");
    QTest::newRow("designated") << 1;
    QTest::newRow("random") << 3;
}

// The mode's window picks who answers; the activity names exactly them and
// the analysis lists those of them who did not submit.
void TestQuestionBank::designatedAndRandom()
{
    QFETCH(int, mode);
    QuestionWeb *web = openBank(mode);
    QVERIFY(web);
    sendQuestions(web, {51});
    QStringList chosen;
    if (mode == 1) {
        // Made when the page's question arrives: asked for while waiting.
        QTRY_VERIFY(m_dlg->designatedWindow() && m_dlg->designatedWindow()->isVisible());
        QuestionDesignatedAnswerWidget *w = m_dlg->designatedWindow();
        // Two rows that are not neighbours, clicked through the viewport, so the list must add to
        // its selection and not replace it or fill the gap.
        for (int row : {0, 2}) {
            const QRect r = w->listView->visualRect(w->listView->model()->index(row, 0));
            QTest::mouseClick(w->listView->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        }
        // Taken from the window itself, so the checks below hold whatever order the list shows the
        // students in.
        chosen = w->getSelectedStudents();
        QCOMPARE(chosen.size(), 2);
        QTest::mouseClick(w->okBtn, Qt::LeftButton);
    } else {
        // Made when the page's question arrives: asked for while waiting.
        QTRY_VERIFY(m_dlg->randomWindow() && m_dlg->randomWindow()->isVisible());
        QuestionRandomAnswerWidget *w = m_dlg->randomWindow();
        // Set as text in the edit field, in place of typing. The three buttons then go in turn:
        // confirm the number, draw the students, begin.
        w->spinWidget->lineEdit()->setText(QStringLiteral("2"));
        QTest::mouseClick(w->okBtn, Qt::LeftButton);
        QTest::mouseClick(w->selectBtn, Qt::LeftButton);
        chosen = w->getSelectedStudents();
        QCOMPARE(chosen.size(), 2);
        QTest::mouseClick(w->beginBtn, Qt::LeftButton);
    }
    QTRY_COMPARE(m_rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    const FakeHttpServer::Request req = m_rig.lesson.classroom.requestsTo(kCreate).at(0);
    QCOMPARE(req.formValue("anstype"), QString::number(mode));
    // Compared as parsed arrays, so spacing does not matter, but the order of the chosen students
    // does.
    QCOMPARE(QJsonDocument::fromJson(req.formValue("studentids").toUtf8()).array(), QJsonArray::fromStringList(chosen));
    QuestionBeginAnswerWidget *panel = m_dlg->answerPanel();
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->noAnswerNum(), 2);
    QTRY_VERIFY(received().contains("bank/send"));
    QCOMPARE(lastData("bank/send").value("studentid").toArray(), QJsonArray::fromStringList(chosen));

    // Someone not chosen submits: not counted. One chosen submits, then the
    // teacher ends: the other chosen one is listed as not submitted.
    QString outsider;
    // Ends with the last student who was not chosen: with p1 and p3 chosen it is p4.
    for (const QString &id : {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p4")})
        if (!chosen.contains(id))
            outsider = id;
    QVERIFY(submit(outsider));
    QVERIFY(submit(chosen.at(0)));
    QTRY_COMPARE(m_dlg->submissions(), QStringList{chosen.at(0)});
    // One answer is still open, so here the teacher's button ends the answering.
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("endBtn")), Qt::LeftButton);
    QTRY_COMPARE(web->currentUrl().toString(), WEB_URL + QStringLiteral("/classroom-pad-front/#/pc/tkanalysis/tk-1/1"));
    const QString missing = QuestionBankRig::run(web->view(), {{"getNotCommitStudent", {}}});
    QVERIFY2(missing.contains(QStringLiteral("\"userId\":\"%1\"").arg(chosen.at(1))), qPrintable(missing));
    // The list must hold neither the student who submitted nor one who was never asked.
    QVERIFY(!missing.contains(QStringLiteral("\"userId\":\"%1\"").arg(chosen.at(0))));
    QVERIFY(!missing.contains(QStringLiteral("\"userId\":\"%1\"").arg(outsider)));
}

void TestQuestionBank::randomWithNobody()
{
    m_dlg->startDBQuestion();
    // Leaves the initial mode first, so that keeping the mode can be told from falling back to 0.
    QTest::mouseClick(m_dlg->appointBtn, Qt::LeftButton);
    QCOMPARE(m_dlg->answerMode(), 1);
    const QList<KvMqtt::Student> joined = UserSession::instance()->online;
    UserSession::instance()->online.clear();
    QTest::mouseClick(m_dlg->randomBtn, Qt::LeftButton);
    // Put back before any check: a failing QCOMPARE leaves the function at once, and the later
    // cases would run without students.
    UserSession::instance()->online = joined;
    QCOMPARE(m_dlg->answerMode(), 1); // kept
    CFloatTipsWidget *tip = CFloatTipsWidget::shared();
    QVERIFY(tip && tip->isVisible());
    bool text = false;
    for (QLabel *l : tip->findChildren<QLabel *>())
        text = text || l->text() == QStringLiteral("还没有学生加入课堂");
    QVERIFY(text);
}

void TestQuestionBank::createFails_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("late"); // the reply comes after the tool stopped
    // Each failing row breaks one thing and keeps the rest usable: here the body is good and only
    // the HTTP status is bad, in the next row it is the other way round.
    QTest::newRow("HTTP 500") << 500 << QByteArray("{\"code\":200,\"data\":{\"acty_guid\":\"x\",\"url\":\"u\"}}") << false;
    QTest::newRow("code 500") << 200 << QByteArray("{\"code\":500,\"data\":{\"acty_guid\":\"x\",\"url\":\"u\"}}") << false;
    QTest::newRow("no JSON") << 200 << QByteArray("<html>") << false;
    QTest::newRow("no acty_guid") << 200 << QByteArray("{\"code\":200,\"data\":{\"url\":\"u\"}}") << false;
    QTest::newRow("no url") << 200 << QByteArray("{\"code\":200,\"data\":{\"acty_guid\":\"x\"}}") << false;
    QTest::newRow("after the stop") << 200 << QByteArray("{\"code\":200,\"data\":{\"acty_guid\":\"x\",\"url\":\"u\"}}") << true;
}

void TestQuestionBank::createFails()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, late);
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(body, status);
    // The delay leaves time to stop the tool after the request has reached the server and before
    // its answer is sent.
    if (late)
        reply.delayMs = 400;
    m_rig.lesson.classroom.route("POST", kCreate, reply);
    QuestionWeb *web = openBank(0);
    QVERIFY(web);
    sendQuestions(web, {41});
    QTRY_COMPARE(m_rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    if (late) {
        m_dlg->stopDBQuestion();
        QTRY_VERIFY(received().contains("bank/end"));
        // Waiting for this line proves that the late reply was handled. Only then does the absence
        // of "bank/send" mean anything.
        QTRY_VERIFY(LogRecorder::contains(QStringLiteral("tkques/create reply of an earlier sending or after the stop dropped")));
        QVERIFY(!received().contains("bank/send"));
        QVERIFY(m_dlg->actyGuid().isEmpty());
        return;
    }
    QTRY_VERIFY(m_dlg->toast()->isVisible());
    bool text = false;
    for (QLabel *l : m_dlg->toast()->findChildren<QLabel *>())
        text = text || l->text() == QStringLiteral("题目发送失败");
    QVERIFY(text);
    QVERIFY(m_dlg->actyGuid().isEmpty());
    // Ending the panel: "bank"/"stop", and the analysis page is shown, of no
    // activity, so the teacher is not left without a window.
    QVERIFY(!web->isVisible());
    m_dlg->answerPanel()->passiveEndAnswer();
    QTRY_VERIFY(received().contains("bank/stop"));
    // No activity id between the two slashes and no submissions, hence the ending //0.
    QCOMPARE(web->currentUrl(), QUrl(WEB_URL + QStringLiteral("/classroom-pad-front/#/pc/tkanalysis//0")));
    QVERIFY(web->isVisible());
    // Checked after "bank/stop" has arrived, when an earlier "bank/send" would have been received
    // as well.
    QVERIFY(!received().contains("bank/send"));
}

// A second sending of the same run whose creation fails: its analysis is of
// no activity, not the first sending's.
void TestQuestionBank::secondSendingFails()
{
    QuestionWeb *web = openBank(0);
    QVERIFY(web);
    sendQuestions(web, {51});
    QTRY_COMPARE(m_dlg->actyGuid(), QStringLiteral("tk-1"));
    QVERIFY(submit("p1"));
    QTRY_COMPARE(m_dlg->submissions(), QStringList{"p1"});
    m_dlg->answerPanel()->passiveEndAnswer();
    QTRY_COMPARE(web->currentUrl(), QUrl(WEB_URL + QStringLiteral("/classroom-pad-front/#/pc/tkanalysis/tk-1/1")));

    // Replaced only now, so the first sending has its activity and one submission that the second
    // could wrongly take over.
    m_rig.lesson.classroom.route("POST", kCreate, FakeHttpServer::Reply::json("{\"code\":500}"));
    sendQuestions(web, {52});
    // The log is cleared per case and not per sending, so the second attempt makes it two.
    QTRY_COMPARE(m_rig.lesson.classroom.requestsTo(kCreate).size(), 2);
    QTRY_VERIFY(m_dlg->toast()->isVisible());
    m_dlg->answerPanel()->passiveEndAnswer();
    // Both parts are back to nothing: a kept id would give tk-1, a kept submission would give 1.
    QTRY_COMPARE(web->currentUrl(), QUrl(WEB_URL + QStringLiteral("/classroom-pad-front/#/pc/tkanalysis//0")));
    QVERIFY(web->isVisible());
    QCOMPARE(received().count(QStringLiteral("bank/send")), 1);
}

void TestQuestionBank::compare()
{
    QuestionWeb *web = openBank(0);
    QVERIFY(web);
    const QString address = m_rig.lesson.gateway.url(QStringLiteral("/compare/page.html"));
    QuestionBankRig::run(web->view(), {{"compare", {address}}});
    QuestionWeb *cmp = m_dlg->compareWindow();
    QVERIFY(cmp && cmp->isVisible());
    // Blank until the delay is over; a busy machine may take longer than
    // the delay to get here, and then the page is already asked for.
    if (cmp->currentUrl() == QUrl(QStringLiteral("about:blank")))
        QCOMPARE(m_rig.lesson.gateway.requestsTo(QStringLiteral("/compare/page.html")).size(), 0);
    else
        QCOMPARE(cmp->currentUrl(), QUrl(address));
    QCOMPARE(cmp->titleLabel->text(), QStringLiteral("全体答题"));
    QTRY_COMPARE(cmp->currentUrl(), QUrl(address));
    QTRY_COMPARE(m_rig.lesson.gateway.requestsTo(QStringLiteral("/compare/page.html")).size(), 1);

    // A stop inside the delay: the window is gone when the timer fires.
    QuestionBankRig::run(web->view(), {{"compare", {address}}});
    m_dlg->stopDBQuestion();
    // Carries out the pending deletion now, so the window is really gone before the timer of the
    // stopped comparison fires.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_dlg->compareWindow());
    // A later comparison's timer fires after the earlier one.
    web = openBank(0);
    QVERIFY(web);
    // The query tells this comparison's address from the first one, while the server still logs it
    // under the same path.
    const QString second = address + QStringLiteral("?second");
    QuestionBankRig::run(web->view(), {{"compare", {second}}});
    QTRY_COMPARE(m_dlg->compareWindow()->currentUrl(), QUrl(second));
    // One request from the first comparison and one from this one. The comparison that was stopped
    // would have made it three.
    QTRY_COMPARE(m_rig.lesson.gateway.requestsTo(QStringLiteral("/compare/page.html")).size(), 2);
}

void TestQuestionBank::stopMessages_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("messages");
    // No question is sent in these rows, so no race or raising was started; the chosen mode alone
    // decides which end message precedes "bank/end".
    QTest::newRow("all") << 0 << QStringList{"bank/start", "bank/end"};
    QTest::newRow("raise hand") << 2 << QStringList{"bank/start", "raise/end", "bank/end"};
    QTest::newRow("rush") << 4 << QStringList{"bank/start", "race/end", "bank/end"};
}

void TestQuestionBank::stopMessages()
{
    QFETCH(int, mode);
    QFETCH(QStringList, messages);
    QuestionWeb *web = openBank(mode);
    QVERIFY(web);
    // Attached after the start, so the signal from switching on is not counted.
    QSignalSpy status(m_dlg.get(), &QuestionDBDlg::sigStatusChanged);
    // The web window's own close button stops the whole tool.
    QTest::mouseClick(web->closeBtn, Qt::LeftButton);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), false);
    QTRY_COMPARE(received(), messages);
    m_dlg->stopDBQuestion(); // a second stop ends nothing more
    // No second signal; cleanup() also checks that the tablets got a single "bank/end".
    QCOMPARE(status.count(), 1);
}

void TestQuestionBank::screenshots()
{
    m_dlg->startDBQuestion();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    QVERIFY(saveShot(m_dlg.get(), QStringLiteral("questionbank-dialog.png")));
    QTest::mouseClick(m_dlg->onLineBtn, Qt::LeftButton);
    QuestionWeb *web = m_dlg->webWindow();
    QVERIFY(web);
    QVERIFY(QTest::qWaitForWindowExposed(web));
    QCOMPARE(web->titleLabel->text(), QStringLiteral("在线选题"));
    // Taken before the page is waited for, to show the window in its loading state.
    QVERIFY(saveShot(web, QStringLiteral("questionbank-loading.png")));
    QVERIFY(QuestionBankRig::waitReady(web->view()));
    // The last part of the route appears percent-encoded in the location hash.
    QCOMPARE(QuestionBankRig::title(web->view()), QStringLiteral("ready|#/pc/selectques/%E6%95%B0%E5%AD%A6"));
}

// QTEST_MAIN supplies the application object the widgets need. The .moc include below it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestQuestionBank)
#include "tst_questionbank.moc"
