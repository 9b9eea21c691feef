// The feedback dialog against a loopback gateway: what it sends, when it may
// send, and how it ends on the cloud's answer. Grabs go to grabs/ for a look.
#include <QtTest>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "CFloatTipsWidget.h"
#include "CHelper.h"
#include "CTextEdit.h"
#include "ClassSession.h"
#include "FakeHttpServer.h"
#include "FontHelper.h"
#include "KvFeedBackDlg.h"
#include "LoginTestSupport.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

using namespace LoginTestSupport;

namespace {
const QString kFeedbackPath = QStringLiteral("/gateway/basic/feedbackManage/addFeedback");
}

// Each test builds its own dialog on the stack, while the gateway, the user session and the float
// tip are shared by the whole run. init() therefore clears the request log and restores an
// accepting answer, and cleanup() hides the tip. A click on the confirm button goes out as an HTTP
// request to the gateway, and the answer comes back through the event loop, which is why the tests
// wait with timeouts.
class TestFeedBackDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void confirmNeedsFiveCharacters_data();
    void confirmNeedsFiveCharacters();
    void startState();
    void submit_data();
    void submit();
    void everyClickSendsAReport();
    void lateAnswerAfterCancel();
    void modalOverAParent();
    void grab();

private:
    template<typename T> T *child(KvFeedBackDlg &dlg, const char *name)
    {
        T *w = dlg.findChild<T *>(QLatin1String(name));
        // A missing child ends the whole run and prints its name, so callers can use the result
        // without a null check.
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    // Routes an answer held back for a moment, so that the dialog can act
    // before it comes.
    void holdAnswer(const QByteArray &answer);
    FakeHttpServer gateway;
};

// Replaces the immediate answer from init() for the current test. The 300 ms leave time for a
// second click or a close before the answer, and init() puts the immediate answer back for the
// next test.
void TestFeedBackDlg::holdAnswer(const QByteArray &answer)
{
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(answer);
    slow.delayMs = 300;
    gateway.route("POST", kFeedbackPath, slow);
}

void TestFeedBackDlg::initTestCase()
{
    // Qt Test installs its own message handler in qExec: record after it.
    LoginTestSupport::captureLog();
    FontHelper::installSubstitutes();
    CFloatTipsWidget::installAsFloatTips(); // as the start-up does
    QVERIFY(CHelper::installTranslators());
    QVERIFY(serveGateway(gateway));
    // Both values come back in the checks: the token as the access_token header of the request,
    // the user name as the contact already filled in when a dialog is made.
    UserSession::instance()->token = QStringLiteral("tok-feedback");
    UserSession::instance()->user.username = QStringLiteral("13800001111");
}

void TestFeedBackDlg::init()
{
    // waitForRequests() counts from the start of the log, so requests of an earlier test would
    // satisfy it too soon.
    gateway.clearLog();
    gateway.route("POST", kFeedbackPath, FakeHttpServer::Reply::json(R"({"code":200})"));
}

void TestFeedBackDlg::cleanup()
{
    // The tip is shared between dialogs, and one left showing by a failed submit would upset
    // lateAnswerAfterCancel(), which expects none. shared() can be null when no tip exists.
    if (CFloatTipsWidget *tip = CFloatTipsWidget::shared())
        tip->hide();
}

void TestFeedBackDlg::cleanupTestCase()
{
    const QStringList leaks = linesHolding({QStringLiteral("tok-feedback")});
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
}

// The limit is five characters by QString length: a Chinese character counts as one, like a Latin
// letter, and spaces are not trimmed away.
void TestFeedBackDlg::confirmNeedsFiveCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("four latin") << "abcd" << false;
    QTest::newRow("five latin") << "abcde" << true;
    QTest::newRow("four chinese") << "有点问题" << false;
    QTest::newRow("five chinese") << "白板卡住了" << true;
    QTest::newRow("five spaces count too") << "     " << true;
    QTest::newRow("empty") << "" << false;
}

void TestFeedBackDlg::confirmNeedsFiveCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    KvFeedBackDlg dlg;
    CTextEdit *edit = child<CTextEdit>(dlg, "textEditContent");
    QPushButton *confirm = child<QPushButton>(dlg, "btnConfirm");
    edit->setPlainText(text);
    QCOMPARE(confirm->isEnabled(), enabled);
    // Typing one more and deleting it again lands on the same state.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_X);
    QCOMPARE(confirm->isEnabled(), text.length() + 1 >= 5);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(confirm->isEnabled(), enabled);
}

void TestFeedBackDlg::startState()
{
    KvFeedBackDlg dlg;
    QCOMPARE(dlg.size(), QSize(530, 530));
    // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
    QCOMPARE(dlg.minimumSize(), QSize(530, 530));
    QCOMPARE(dlg.maximumSize(), QSize(530, 530));
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dlg.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("意见反馈"));
    QCOMPARE(child<QLabel>(dlg, "labelTitle")->text(), QStringLiteral("意见反馈"));
    QVERIFY(child<QRadioButton>(dlg, "radioBtnQuestionBack")->isChecked());
    QVERIFY(!child<QRadioButton>(dlg, "radioBtnToolBack")->isChecked());
    QVERIFY(!child<QPushButton>(dlg, "btnConfirm")->isEnabled());
    QCOMPARE(child<QLineEdit>(dlg, "lineEditContact")->text(), QStringLiteral("13800001111"));
    CTextEdit *edit = child<CTextEdit>(dlg, "textEditContent");
    QCOMPARE(edit->maxLength(), 120);
    // The limit also holds for text set by code, not just typed: of 130 characters the first 120
    // stay.
    edit->setPlainText(QString(130, QLatin1Char('a')));
    QCOMPARE(edit->toPlainText().length(), 120);
    QCOMPARE(child<QPushButton>(dlg, "btnCancel")->text(), QStringLiteral("取消"));
    QCOMPARE(child<QPushButton>(dlg, "btnConfirm")->text(), QStringLiteral("确定"));
}

// The dialog closes when both the HTTP status and the "code" in the JSON body are 200. The three
// refusals break this in different ways: code 403 under status 200, a body that is not JSON, and
// code 200 under status 500. An empty contact is accepted.
void TestFeedBackDlg::submit_data()
{
    QTest::addColumn<bool>("feature");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closed");

    QTest::newRow("problem, accepted") << false << "13800001111" << QByteArray(R"({"code":200})") << 200 << true;
    QTest::newRow("feature, accepted") << true << "qq 12345 \"x\"" << QByteArray(R"({"code":200})") << 200 << true;
    QTest::newRow("empty contact, accepted") << false << "" << QByteArray(R"({"code":200})") << 200 << true;
    QTest::newRow("token gone") << false << "a" << QByteArray(R"({"code":403,"msg":"no"})") << 200 << false;
    QTest::newRow("no json") << true << "a" << QByteArray("<html>oops</html>") << 200 << false;
    QTest::newRow("server error") << false << "a" << QByteArray(R"({"code":200})") << 500 << false;
}

void TestFeedBackDlg::submit()
{
    QFETCH(bool, feature);
    QFETCH(QString, contact);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(bool, closed);
    // Takes the place of the accepting answer that init() set, so it has to come before the click.
    gateway.route("POST", kFeedbackPath, FakeHttpServer::Reply::json(answer, status));

    KvFeedBackDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    // Quotes and backslashes must be escaped in JSON; a body put together without escaping would
    // not match the expected one.
    const QString text = QStringLiteral("屏幕广播 \"卡\" \\ 五");
    child<CTextEdit>(dlg, "textEditContent")->setPlainText(text);
    child<QLineEdit>(dlg, "lineEditContact")->setText(contact);
    // Without this click the first radio button stays checked and the type sent is 1; with it the
    // type is 2.
    if (feature)
        QTest::mouseClick(child<QRadioButton>(dlg, "radioBtnToolBack"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dlg, "btnConfirm"), Qt::LeftButton);

    QVERIFY(gateway.waitForRequests(1, 10000));
    const FakeHttpServer::Request req = gateway.requests().first();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, kFeedbackPath);
    QCOMPARE(req.header("content-type"), QByteArray("application/json"));
    QCOMPARE(req.header("access_token"), QByteArray("tok-feedback"));
    QCOMPARE(req.header("device_type"), QByteArray("client"));
    const QJsonObject expected{{QStringLiteral("feedbackInfo"), text},
                               {QStringLiteral("feedbackMobile"), contact},
                               {QStringLiteral("feedbackType"), feature ? 2 : 1},
                               {QStringLiteral("feedbackSource"), QStringLiteral("12")}};
    // The bodies can be compared byte for byte because QJsonObject keeps its keys sorted and the
    // compact form has no spacing. The source is the string "12", quotes included, not a number.
    QCOMPARE(req.body, QJsonDocument(expected).toJson(QJsonDocument::Compact));
    QVERIFY(req.body.contains("\"feedbackSource\":\"12\""));

    if (closed) {
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 10000);
        QVERIFY(!dlg.isVisible());
    } else {
        // The tip may not exist until the refusal arrives, so the null test is part of the
        // condition that is tried again and again.
        QTRY_VERIFY_WITH_TIMEOUT(CFloatTipsWidget::shared() && CFloatTipsWidget::shared()->isVisible(), 10000);
        QCOMPARE(CFloatTipsWidget::shared()->text(), QStringLiteral("反馈提交失败"));
        QCOMPARE(CFloatTipsWidget::shared()->parentWidget(), &dlg);
        QVERIFY(dlg.isVisible());
        QCOMPARE(accepted.count(), 0);
        // After a refusal the text is still there and the button enabled, so the user can send
        // again without retyping.
        QCOMPARE(child<CTextEdit>(dlg, "textEditContent")->toPlainText(), text);
        QVERIFY(child<QPushButton>(dlg, "btnConfirm")->isEnabled());
    }
}

void TestFeedBackDlg::everyClickSendsAReport()
{
    // Both clicks are out before the first answer comes.
    holdAnswer(R"({"code":200})");
    KvFeedBackDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    // Counts the answers as the session reports them, whatever the dialog makes of them.
    QSignalSpy answered(ClassSession::instance(), &ClassSession::feedback);
    child<CTextEdit>(dlg, "textEditContent")->setPlainText(QStringLiteral("twice please"));
    QPushButton *confirm = child<QPushButton>(dlg, "btnConfirm");
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(gateway.waitForRequests(2, 10000));
    // The first answer closes the dialog; the second finds it closed.
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, 10000);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!dlg.isVisible());
}

void TestFeedBackDlg::lateAnswerAfterCancel()
{
    holdAnswer(R"({"code":403})");
    KvFeedBackDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    child<CTextEdit>(dlg, "textEditContent")->setPlainText(QStringLiteral("then cancelled"));
    QTest::mouseClick(child<QPushButton>(dlg, "btnConfirm"), Qt::LeftButton);
    QVERIFY(gateway.waitForRequests(1, 10000));
    QTest::mouseClick(child<QPushButton>(dlg, "btnClose"), Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!dlg.isVisible());
    // The refusal comes in after the close: no tip over a closed dialog.
    QSignalSpy answered(ClassSession::instance(), &ClassSession::feedback);
    QVERIFY(answered.wait(10000));
    QVERIFY(!CFloatTipsWidget::shared() || !CFloatTipsWidget::shared()->isVisible());
    QCOMPARE(accepted.count(), 0);
}

void TestFeedBackDlg::modalOverAParent()
{
    // The class list opens it modally over itself: a window of its own, not
    // a widget embedded in the list.
    QWidget classList;
    classList.resize(1200, 800);
    classList.show();
    QVERIFY(QTest::qWaitForWindowExposed(&classList));
    KvFeedBackDlg dlg(&classList);
    dlg.setMovable(false);
    bool window = false;
    bool modal = false;
    // exec() blocks until the dialog ends, so the look at it is queued beforehand and runs inside
    // exec()'s own event loop.
    QTimer::singleShot(0, &dlg, [&] {
        // The values are stored and checked after exec(). A failed QVERIFY in here would leave
        // just the lambda, skip the cancel click and keep the dialog open for good.
        window = dlg.isWindow();
        modal = dlg.isModal();
        dlg.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QVERIFY(window);
    QVERIFY(modal);
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
}

void TestFeedBackDlg::grab()
{
    KvFeedBackDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    child<CTextEdit>(dlg, "textEditContent")->setPlainText(QStringLiteral("投屏时学生端画面偶尔卡顿"));
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral("grabs"));
    const QImage img = dlg.grab().toImage();
    QVERIFY(img.save(QStringLiteral("grabs/feedback.png")));
    // The frame's corners stay see-through, the content is white.
    QVERIFY(qAlpha(img.pixel(0, 0)) < 8);
    QCOMPARE(QColor(img.pixel(265, 425)).name(), QStringLiteral("#ffffff"));
}

LOGIN_TEST_MAIN(TestFeedBackDlg)
#include "tst_feedbackdlg.moc"
