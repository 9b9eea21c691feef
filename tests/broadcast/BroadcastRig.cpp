/*
 * Sets up and drives lessons in which a teacher's tablet, a fake classroom service and the
 * program's own toolbar meet. initProcess() runs once, then each case goes through begin() and
 * end(); begin() fills teacher, which names the broadcast topic, and pad, which padRequest() and
 * flush() use without a check. What the program does is read back from three places: its messages
 * on the topic, the posts at the fake server, and its log, which a message handler collects.
 */
#include "BroadcastRig.h"

#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include "AskDlg.h"
#include "BroadcastTip.h"
#include "CFloatTipsWidget.h"
#include "ClassSession.h"
#include "IconToolButton.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "ToolBar.h"
#include "ToolBarHelper.h"
#include "ToolId.h"
#include "UserSession.h"

namespace {
QtMessageHandler g_previous = nullptr;
QString g_watched;
std::atomic<bool> *g_watchFlag = nullptr;

// Runs on whichever thread logs. The list behind log() has no lock, so only lines of the main
// thread are kept there; a line of another thread can still set the watched flag, but logged()
// never counts it.
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_watchFlag && text.contains(g_watched))
        g_watchFlag->store(true);
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        BroadcastRig::log() << text;
    if (g_previous)
        g_previous(type, context, text);
}
} // namespace

QStringList &BroadcastRig::log()
{
    static QStringList lines;
    return lines;
}

// Counts lines, not occurrences: a line that holds text twice adds 1.
int BroadcastRig::logged(const QString &text)
{
    int n = 0;
    for (const QString &line : log())
        n += line.contains(text) ? 1 : 0;
    return n;
}

// A null flag ends the watch. A caller whose flag is a local variable has to do that before it
// goes out of scope, since keepMessage() would go on storing into it.
void BroadcastRig::watchFor(const QString &text, std::atomic<bool> *flag)
{
    g_watchFlag = nullptr;
    g_watched = text;
    g_watchFlag = flag;
}

bool BroadcastRig::initProcess(QString *why)
{
    QStandardPaths::setTestModeEnabled(true);
    CFloatTipsWidget::installAsFloatTips();
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no scratch folder");
        return false;
    }
    PublicUtils::setLoginIniPath(m_dir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:1C"));
    if (!m_translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm"))) {
        *why = QStringLiteral("translation not loaded");
        return false;
    }
    QCoreApplication::installTranslator(&m_translator);
    // Cases open and close windows; without this, closing the last one would quit the application
    // in the middle of a run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!rig.start(why))
        return false;
    // Installed last, so the lines of a failed set-up go to the earlier handler alone.
    g_previous = qInstallMessageHandler(keepMessage);
    return true;
}

bool BroadcastRig::begin(int mode, const QString &liveIp, QString *why)
{
    log().clear();
    confirmationsSeen = 0;
    rig.liveIp = liveIp;
    if (!rig.begin(mode, why))
        return false;
    // Read only after the lesson has begun, because the user is new in each one. The topic and the
    // tablet's id below are built from it.
    teacher = UserSession::instance()->user.uuid;
    UserSession::instance()->token = QStringLiteral("tok-%1").arg(rig.lessonNo);
    rig.lesson.gateway.route(
        "POST", QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive"),
        FakeHttpServer::Reply::json(
            R"({"code":200,"data":[{"fileAccpath":"s/1.png","convertPath":"c/1.png","fileName":"1.png"}]})"));
    // Mode 0 talks to the local server, the other modes to the lesson's classroom service.
    // activityBegins() and activityEnds() make the same choice and must stay in step with this
    // line.
    FakeHttpServer &classroom = mode == 0 ? rig.localServer : rig.lesson.classroom;
    classroom.route("POST", QStringLiteral("/classroom/v1/activity/finish"),
                    FakeHttpServer::Reply::json(R"({"code":200})"));
    if (!QTest::qWaitForWindowExposed(rig.bar())) {
        *why = QStringLiteral("toolbar not shown");
        return false;
    }
    pad = subscriber(QStringLiteral("pad-") + teacher);
    if (!pad) {
        *why = QStringLiteral("teacher's tablet not connected");
        return false;
    }
    QCoreApplication::processEvents();
    return true;
}

bool BroadcastRig::end(QString *why)
{
    // The answerer's callback may hold references to variables of the case that has just returned,
    // so it is cut off before anything below runs an event loop.
    m_answerer.stop();
    m_answerer.disconnect();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<AskDlg *>(w))
            w->deleteLater();
    }
    pad.reset();
    if (!rig.end(why))
        return false;
    // An exit a failed case let happen outside the application's loop would
    // end every later wait at once: one pass of the loop clears it.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    TestSupport::waitUntil([this] { return rig.lesson.brokerState == 0; }, 5000);
    return true;
}

ToolBarHelper *BroadcastRig::helper() const
{
    return rig.bar()->helper();
}

IconToolButton *BroadcastRig::button() const
{
    return qobject_cast<IconToolButton *>(rig.bar()->toolButton(ToolId::ScreenBroadcast));
}

// Null without a toolbar or once the tip is gone, so callers test it before use.
BroadcastTip *BroadcastRig::tip() const
{
    return rig.bar() ? rig.bar()->broadcastTip.data() : nullptr;
}

void BroadcastRig::clickTool() const
{
    helper()->toolClicked(ToolId::ScreenBroadcast, QJsonObject());
}

std::unique_ptr<FakeTablet> BroadcastRig::subscriber(const QString &uuid)
{
    auto t = rig.lesson.tablet(uuid);
    if (!t || !t->subscribe(broadcastTopic(), 2))
        return nullptr;
    return t;
}

// The sender decides here: the tablet's own requests travel on the same topic with the same type,
// and an "end" it asked for must not pass as the program's announcement.
QList<FakeTablet::Message> BroadcastRig::received(const FakeTablet &tablet, const QString &action) const
{
    QList<FakeTablet::Message> found;
    for (const FakeTablet::Message &m : tablet.messages()) {
        const QJsonObject o = m.json();
        if (o.value(QStringLiteral("sender")).toObject().value(QStringLiteral("uuid")).toString() == teacher
            && o.value(QStringLiteral("type")).toString() == QLatin1String("pcbroadcast")
            && o.value(QStringLiteral("action")).toString() == action)
            found << m;
    }
    return found;
}

bool BroadcastRig::padRequest(const QString &action, const QString &lesson, const QString &source)
{
    // An empty lesson stands for the running one; a case passes another id to send a request that
    // belongs elsewhere.
    const QJsonObject data{{QStringLiteral("classroomid"), lesson.isEmpty() ? rig.guid() : lesson}};
    return pad->publish(broadcastTopic(), pad->envelope(QStringLiteral("pcbroadcast"), action, data,
                                                        QStringLiteral("android"), source),
                        2, false);
}

bool BroadcastRig::flush()
{
    // Counts on through the whole process, giving flush-1, flush-2 and so on, so a marker from an
    // earlier call cannot satisfy this one.
    static int serial = 0;
    const QString marker = QStringLiteral("flush-%1").arg(++serial);
    // The spy has to exist before the marker is sent, or a quick delivery would be missed.
    QSignalSpy program(MqttSession::instance(), &MqttSession::receiveMsg);
    if (!pad->publish(broadcastTopic(), pad->envelope(QStringLiteral("probe"), marker), 2, false))
        return false;
    const bool padGot = pad->waitForMessage(
        [&](const FakeTablet::Message &m) { return m.json().value(QStringLiteral("action")).toString() == marker; });
    return padGot && TestSupport::waitUntil([&] {
               for (const QList<QVariant> &args : program) {
                   if (args.at(1).toString().contains(marker))
                       return true;
               }
               return false;
           });
}

int BroadcastRig::activityBegins() const
{
    const FakeHttpServer &server = rig.mode == 0 ? rig.localServer : rig.lesson.classroom;
    return server.requestsTo(QStringLiteral("/classroom/v1/activity/newacty")).size();
}

int BroadcastRig::activityEnds() const
{
    const FakeHttpServer &server = rig.mode == 0 ? rig.localServer : rig.lesson.classroom;
    return server.requestsTo(QStringLiteral("/classroom/v1/activity/finish")).size();
}

// Has to be called before the click that opens the dialog: that click does not return until the
// dialog is answered, so the answer comes from a timer that fires inside the dialog's own event
// loop.
void BroadcastRig::answerConfirmation(bool accept, std::function<void()> whileOpen)
{
    m_answerer.stop();
    m_answerer.disconnect();
    connect(&m_answerer, &QTimer::timeout, this, [this, accept, whileOpen] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            QPointer<AskDlg> dialog = qobject_cast<AskDlg *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            // Stopped before whileOpen, which may itself wait in an event loop; a running timer
            // would find the same dialog again and count it twice.
            m_answerer.stop();
            ++confirmationsSeen;
            if (whileOpen)
                whileOpen();
            // whileOpen may have closed or destroyed the dialog, hence the QPointer and this
            // second look.
            if (dialog && dialog->isVisible()) {
                if (accept)
                    dialog->accept();
                else
                    dialog->reject();
            }
            return;
        }
    });
    m_answerer.start(10);
}
