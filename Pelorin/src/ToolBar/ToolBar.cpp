#include "ToolBar.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <limits>

#include "ClassSession.h"
#include "IconToolButton.h"
#include "InteractiveToolsPopup.h"
#include "IpMsgUdpHelper.h"
#include "KvNoOperatorMonitorDlg.h"
#include "MoreToolsPopup.h"
#include "MoveToolButton.h"
#include "QuestionPopup.h"
#include "StudentNumTipBtn.h"
#include "ToolBarForm.h"
#include "ToolButtonEntry.h"
#include "ToolBarHelper.h"
#include "ToolId.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {
qint64 g_idleMinuteMs = 60000;
const char kIdleMinutes[] = "noOperatorTime";
} // namespace

ToolBar::ToolBar(QWidget *parent)
    : QWidget(parent)
{
}

ToolBar::~ToolBar()
{
    qApp->removeEventFilter(this);
    clearTemp();
    delete m_form;
}

void ToolBar::setIdleMinuteMs(qint64 msecs)
{
    g_idleMinuteMs = qMax<qint64>(1, msecs);
}

void ToolBar::init()
{
    m_helper = new ToolBarHelper(this);
    m_helper->init();

    readWebDebugSettings();

    m_form = new ToolBarForm;
    m_form->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::NoDropShadowWindowHint);
    resize(110, 724);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0xD9D9D9));
    shadow->setBlurRadius(5);
    m_form->shadowBg->setGraphicsEffect(shadow);

    initToolButtons();
    m_form->btnPackUp->initUI();

    slotUpdateNumTip(UserSession::instance()->onlineStudents().size());
    connect(m_form->numTipWgt, &StudentNumTipBtn::sigBtnClicked, this, [this] { postToolClick(ToolId::Roster, QJsonObject()); });
    connect(UserSession::instance(), &UserSession::userCount, this, &ToolBar::slotUpdateNumTip);

    // The pen's press-and-hold switch of Windows has no counterpart here.
    qApp->installEventFilter(this);
    restartNoOperatorTimer();
}

void ToolBar::initToolButtons()
{
    const ToolButtonEntry buttons[] = {
        {m_form->btnInteractive, ToolId::InteractivePopup, QObject::tr("interactive"), QObject::tr("interactive"), "interactiveTools.svg",
         nullptr, QSize(28, 29)},
        {m_form->btnQuestion, ToolId::QuestionPopup, QObject::tr("question"), QObject::tr("question"), "question.svg", nullptr,
         QSize(28, 29)},
        {m_form->btnRandomSelection, ToolId::RandomPick, QObject::tr("randomSelection"), QObject::tr("endRandomSelection"),
         "randomSelection.svg", nullptr, QSize(27, 29)},
        {m_form->btnMore, ToolId::MorePopup, QObject::tr("more"), QObject::tr("more"), "more.svg", nullptr, QSize(29, 28)},
        {m_form->btnBroadcast, ToolId::ScreenBroadcast, QObject::tr("screenBroadcast"), QObject::tr("endScreenBroadcast"),
         "screenBroadcast.svg", "ScreenBroadcastDisabled.svg", QSize(38, 24)},
        {m_form->btnAnnotate, ToolId::Annotation, QObject::tr("annotate"), QObject::tr("endAnnotate"), "annotate.svg", nullptr,
         QSize(33, 33)},
    };
    for (const ToolButtonEntry &b : buttons)
        initToolButton(b);
}

void ToolBar::readWebDebugSettings()
{
    QSettings config(kvConfigFilePath(), QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    if (config.childGroups().contains(QStringLiteral("WebDebugTools"))) {
        config.beginGroup(QStringLiteral("WebDebugTools"));
        const bool enable = config.value(QStringLiteral("enable")).toBool();
        const QString port = config.value(QStringLiteral("port")).toString();
        config.endGroup();
        if (enable)
            qputenv("QTWEBENGINE_REMOTE_DEBUGGING", port.toLocal8Bit());
        return;
    }
    config.beginGroup(QStringLiteral("WebDebugTools"));
    config.setValue(QStringLiteral("enable"), false);
    config.setValue(QStringLiteral("port"), QStringLiteral("8888"));
    config.endGroup();
}

void ToolBar::showAtRightEdge()
{
    show();
    QRect geometry = this->geometry();
    const QRect area = screenGeometry();
    geometry.moveCenter(area.center());
    geometry.moveRight(area.right() - 134);
    setGeometry(geometry);
    postToolClick(ToolId::Roster, QJsonObject());
    disableToolsByMode();
}

void ToolBar::postToolClick(const int &id, const QJsonObject &data)
{
    const int tool = id;
    const QJsonObject copy = data;
    QTimer::singleShot(0, this, [this, tool, copy] { m_helper->toolClicked(tool, copy); });
}

void ToolBar::registerToolButton(const int &id, QWidget *button)
{
    m_toolButtons.insert(id, button);
}

QRect ToolBar::screenGeometry() const
{
    QScreen *screen = QGuiApplication::screenAt(geometry().bottomLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect ToolBar::popupRect(const int &y, const QSize &size, const int &align) const
{
    QRect rect(QPoint(0, 0), size);
    if (align == Qt::AlignTop)
        rect.moveTop(y);
    else if (align == Qt::AlignBottom)
        rect.moveBottom(y);
    else if (align == Qt::AlignVCenter)
        rect.moveCenter(QPoint(rect.center().x(), y));

    const QRect bar = geometry();
    const QRect area = screenGeometry();
    rect.moveRight(bar.left() - 20);
    if (area.contains(rect))
        return rect;
    rect.moveLeft(bar.right() + 20);
    if (!area.contains(rect))
        rect.moveBottom(area.bottom());
    return rect;
}

void ToolBar::disableToolsByMode()
{
    QList<int> ids;
    switch (ClassSession::instance()->mode) {
    case 0:
        ids = {ToolId::ScreenRecording, ToolId::TaskExplanation, ToolId::QuestionBank, ToolId::PersonCentre,
               ToolId::Feedback, ToolId::VersionUpdate, ToolId::DemoResources, ToolId::TeachingResources};
        break;
    case 2:
        if (!IpMsgUdpHelper::instance()->online())
            ids = {ToolId::ScreenBroadcast, ToolId::Comparison};
        break;
    default:
        break;
    }
    for (int id : qAsConst(ids)) {
        if (auto *button = qobject_cast<IconToolButton *>(toolButton(id)))
            button->setEnabled(false);
    }
}

void ToolBar::slotUpdateNumTip(int online)
{
    int total = ClassSession::instance()->studentCount(QString());
    if (total == 0)
        total = online;
    m_form->numTipWgt->setNum(online, total);
}

bool ToolBar::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        if (m_idleTimer && !m_idleStopped) {
            m_idleTimer->stop();
            restartNoOperatorTimer();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ToolBar::restartNoOperatorTimer()
{
    if (!m_idleTimer) {
        QSettings config(kvConfigFilePath(), QSettings::IniFormat);
        config.setIniCodec("UTF-8");
        const QString key = QStringLiteral("Domain/") + QLatin1String(kIdleMinutes);
        int minutes = 20;
        if (config.contains(key))
            minutes = config.value(key).toInt();
        else
            config.setValue(key, minutes);
        m_idleTimer = new QTimer(this);
        connect(m_idleTimer, &QTimer::timeout, this, &ToolBar::slotNotOperatorTimeOut);
        m_idleTimer->setProperty(kIdleMinutes, minutes);
    }
    int minutes = m_idleTimer->property(kIdleMinutes).toInt();
    if (minutes <= 0)
        minutes = 10;
    // In 64 bits: a large setting must not wrap into a short or negative period.
    qint64 period = qint64(minutes) * g_idleMinuteMs;
    if (period > std::numeric_limits<int>::max()) {
        qWarning() << "idle time of" << minutes << "minutes is longer than a timer can run, the longest is used";
        period = std::numeric_limits<int>::max();
    }
    m_idleTimer->start(int(period));
}

void ToolBar::stopNoOperatorMonitor()
{
    m_idleStopped = true;
    if (m_idleTimer)
        m_idleTimer->stop();
}

void ToolBar::slotNotOperatorTimeOut()
{
    m_idleTimer->stop();
    if (m_idleStopped)
        return;
    // Input inside the dialog restarts the timer; its expiry waits for the dialog.
    if (m_idleDialogOpen)
        return;
    m_idleDialogOpen = true;
    QPointer<ToolBar> self(this);
    auto *dialog = new KvNoOperatorMonitorDlg;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->initUI();
    dialog->startCountdown(300);
    const int result = dialog->exec();
    if (!self)
        return;
    m_idleDialogOpen = false;
    if (result == QDialog::Accepted) {
        m_helper->toolClicked(ToolId::ClassOut, QJsonObject());
        return;
    }
    if (m_idleStopped)
        return;
    m_idleTimer->stop();
    restartNoOperatorTimer();
}

void ToolBar::clearTemp()
{
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Temp/");
    QDir dir(temp);
    if (!dir.exists()) {
        qInfo() << "no lesson temp folder to remove" << temp;
        return;
    }
    qInfo() << "removing the lesson temp folder" << temp;
    dir.removeRecursively();
}
