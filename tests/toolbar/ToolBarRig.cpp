#include "ToolBarRig.h"

#include <QApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>

#include "ClassRecordController.h"
#include "ClassSession.h"
#include "IpMsgUdpHelper.h"
#include "TestSupport.h"
#include "ToolBar.h"
#include "ToolBarHelper.h"
#include "ToolBarHolder.h"
#include "UserSession.h"

bool ToolBarRig::start(QString *why)
{
    if (!lesson.start(why))
        return false;
    lesson.routeClasses({{QStringLiteral("1"), QStringLiteral("Class One"), 40, {QStringLiteral("s1")}},
                         {QStringLiteral("2"), QStringLiteral("Class Two"), 0, {}}});
    return true;
}

bool ToolBarRig::discover(QString *why)
{
    if (localFound)
        return true;
    if (!localServer.listen(lesson.address, 80)) {
        *why = QStringLiteral("local classroom server not listening");
        return false;
    }
    IpMsgUdpHelper *helper = IpMsgUdpHelper::instance();
    QSignalSpy found(helper, &IpMsgUdpHelper::stateChanged);
    helper->setIntervals(3600000, 3600000, 1000);
    helper->start();
    QUdpSocket server;
    server.bind(QHostAddress(lesson.address), 0);
    const QByteArray answer =
        "1:" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ":server:classroom:3:";
    const bool ok = TestSupport::waitUntil(
        [&] { return server.writeDatagram(answer, QHostAddress::LocalHost, 65503), !found.isEmpty(); }, 10000);
    localFound = ok && found.first().first().toBool();
    if (!localFound)
        *why = QStringLiteral("local classroom server not discovered");
    return localFound;
}

bool ToolBarRig::begin(int lessonMode, QString *why, const QStringList &classIds)
{
    ++lessonNo;
    mode = lessonMode;
    lesson.setTeacher(QStringLiteral("tb%1").arg(lessonNo), QStringLiteral("teacher%1").arg(lessonNo),
                      QStringLiteral("王老师"));
    lesson.routeClassroom(mode == 0 ? localServer : lesson.classroom, guid(), liveIp);
    lesson.classroom.clearLog();
    localServer.clearLog();
    if (!lesson.beginLesson(classIds, mode, why))
        return false;
    auto *bar = new ToolBar;
    ToolBarHolder::instance()->clear();
    ToolBarHolder::instance()->setToolBar(bar);
    bar->init();
    bar->showAtRightEdge();
    m_bar = bar;
    return true;
}

bool ToolBarRig::end(QString *why)
{
    // As the lesson's ways out do: the tool windows go first.
    if (m_bar)
        m_bar->helper()->releaseTools();
    delete m_bar.data();
    ToolBarHolder::instance()->clear();
    // The activity records are process-wide: one still being filed (a
    // broadcast's begin, say) would post to the next case's lesson and be
    // counted there. They are filed while this lesson and its teacher are
    // still there, as the program's exit waits for them; the recorder gives
    // up on an operation by itself, so only a hang ends this wait.
    if (!TestSupport::waitUntil([] { return ClassRecordController::instance()->isIdle(); })) {
        *why = QStringLiteral("activity records still pending after 30 s at the lesson's end");
        return false;
    }
    UserSession::instance()->clear();
    ClassSession::instance()->activities = 0;
    if (lesson.lessonUp && !lesson.endLesson(why))
        return false;
    return true;
}

int ToolBarRig::runUntilExit(int timeoutMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [timeoutMs] {
        qWarning("no exit within %d ms: a hang guard, the exit code reads -99", timeoutMs);
        QCoreApplication::exit(-99);
    });
    guard.start(timeoutMs);
    return QApplication::exec();
}

int ToolBarRig::finishPosts() const
{
    const FakeHttpServer &server = mode == 0 ? localServer : lesson.classroom;
    return server.requestsTo(QStringLiteral("/classroom/v1/course/finish")).size();
}
