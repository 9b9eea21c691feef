/*
 * Shows which students have handed in while a discussion runs, and for how long it has been
 * running. init creates the model and starts listening to MQTT, and it has to come before
 * startTiming, which uses that model. From then on a timer drives the clock, and each matching
 * submit message marks the student both in the list and in the shared controller. The stop button
 * halts the clock, tells the rest of the program through a signal and then publishes the end of
 * the discussion.
 */
#include "ThemeStatus.h"

#include "ClassSession.h"
#include "CompactJson.h"
#include "GroupLearnAsk.h"
#include "GroupLearnController.h"
#include "GroupSubmitStatusDelegate.h"
#include "GroupSubmitStatusListModel.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "UserSession.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Name of the dynamic property in which the timer itself carries the number of ticks so far.
const char *const kCount = "timeCount";
// Shared by all pages and read only when startTiming runs, so a change does not reach a timer that
// is already running.
int g_tickMs = 1000;

const char *const kStyle =
    "#titleLabel,#timeLabel{font-size:16px;font-weight:400;color:#333333;}"
    "#stopBtn{background-color:#DE6F6F;border-radius:4px;font-size:14px;font-weight:400;color:#FFFFFF;border:none;}"
    "#stopBtn:hover,#stopBtn:pressed{background-color:#BA5757;}"
    "#stopTipLabel{font-size:12px;font-weight:400;color:#CCCCCC;}"
    "#line,#line_2{border:none;background-color:#E0E0E0;}"
    "#listView{border:none;background-color:#F3F3F3;}"
    "#closeBtn{border:none;background:transparent;image:url(:/ToolbarImage/res/closeUp.svg);}"
    "#closeBtn:hover,#closeBtn:pressed{image:url(:/ToolbarImage/res/closeDown.svg);}"
    "#minBtn{border:none;background:transparent;image:url(:/ToolbarImage/res/minUp.svg);}"
    "#minBtn:hover,#minBtn:pressed{image:url(:/ToolbarImage/res/minDown.svg);}";

QFrame *line(const char *name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFixedHeight(1);
    return frame;
}

} // namespace

// The clock counts ticks and takes each for a second. With 100 ms, for example, it shows 00:10
// after one real second.
void ThemeStatus::setTickInterval(int msecs)
{
    g_tickMs = msecs;
}

// Only the widgets exist after this; the model comes with init and the timer with the first
// startTiming.
ThemeStatus::ThemeStatus(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
}

ThemeStatus::~ThemeStatus()
{
    if (m_timer)
        m_timer->stop();
}

void ThemeStatus::buildForm()
{
    setObjectName(QStringLiteral("ThemeStatus"));
    resize(451, 375);
    setStyleSheet(QString::fromLatin1(kStyle));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QHBoxLayout;
    title->setSpacing(12);
    title->setContentsMargins(15, 8, 10, 9);
    auto *titleLabel = new QLabel(tr("Group learning"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    timeLabel = new QLabel(QStringLiteral("00:00"), this);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setMinimumWidth(90);
    timeLabel->setAlignment(Qt::AlignCenter);
    minBtn = new QPushButton(this);
    minBtn->setObjectName(QStringLiteral("minBtn"));
    closeBtn = new QPushButton(this);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    for (QPushButton *button : {minBtn, closeBtn}) {
        button->setFixedSize(20, 20);
        button->setCursor(Qt::PointingHandCursor);
    }
    title->addWidget(titleLabel);
    title->addStretch();
    title->addWidget(timeLabel);
    title->addStretch();
    title->addWidget(minBtn);
    title->addWidget(closeBtn);
    layout->addLayout(title);
    layout->addWidget(line("line_2", this));
    listView = new QListView(this);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(listView, 1);
    layout->addWidget(line("line", this));
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    bottom->setContentsMargins(9, 10, 9, 10);
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    stopBtn = new QPushButton(tr("Stop the discussion"), this);
    stopBtn->setObjectName(QStringLiteral("stopBtn"));
    stopBtn->setFixedSize(105, 30);
    stopBtn->setCursor(Qt::PointingHandCursor);
    auto *tip = new QWidget(this);
    tip->setObjectName(QStringLiteral("widget_2"));
    auto *tipLayout = new QHBoxLayout(tip);
    tipLayout->setSpacing(0);
    tipLayout->setContentsMargins(0, 0, 0, 5);
    auto *stopTipLabel = new QLabel(tr("Stop the discussion to see the submissions"), tip);
    stopTipLabel->setObjectName(QStringLiteral("stopTipLabel"));
    stopTipLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    tipLayout->addWidget(stopTipLabel);
    // The empty label and the tip have equal stretch, which keeps the button near the middle as
    // far as the tip's text leaves room.
    bottom->addWidget(label, 1);
    bottom->addWidget(stopBtn);
    bottom->addWidget(tip, 1);
    layout->addLayout(bottom);
}

// Call it once per page: a second call would connect every signal again, so one click would act
// twice.
void ThemeStatus::init()
{
    // Lets the list be dragged with the left button as on a touch screen. The gesture goes on the
    // viewport because that is the widget which receives the mouse events.
    QScroller::grabGesture(listView->viewport(), QScroller::LeftMouseButtonGesture);
    listView->verticalScrollBar()->setSingleStep(5);
    m_model = new GroupSubmitStatusListModel(this);
    m_model->setGroups(GroupLearnController::instance()->groupList());
    if (!listView->model()) {
        auto *delegate = new GroupSubmitStatusDelegate(listView);
        listView->setModel(m_model);
        listView->setItemDelegate(delegate);
    }
    connect(closeBtn, &QPushButton::clicked, this, [this] { closePage(true); });
    connect(minBtn, &QPushButton::clicked, this, &ThemeStatus::sigShowMin);
    connect(stopBtn, &QPushButton::clicked, this, &ThemeStatus::slotStopSubmit);
    connect(MqttSession::instance(), &MqttSession::receiveEnvelope, this, &ThemeStatus::slotRcvMqttMsg);
}

// Starts the count from zero, also when a round is already running, since starting an active timer
// restarts it. The timer is created once and reused, so timeout stays connected a single time.
void ThemeStatus::startTiming()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &ThemeStatus::tick);
    }
    m_timer->setProperty(kCount, 0);
    m_timer->start(g_tickMs);
    // Takes the groups afresh from the controller, since they may have changed after init.
    m_model->setGroups(GroupLearnController::instance()->groupList());
}

// Turns the count into minutes and seconds: 75 ticks give 75 / 60 = 1 and 75 % 60 = 15, shown as
// 01:15. Two digits are a minimum, so 6000 ticks show as 100:00.
void ThemeStatus::tick()
{
    const int n = m_timer->property(kCount).toInt() + 1;
    m_timer->setProperty(kCount, n);
    timeLabel->setText(
        QStringLiteral("%1:%2").arg(n / 60, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0')));
}

// Returns false only when the user was asked and did not accept; the clock then runs on. Otherwise
// it stops the clock before emitting sigClosed. It does not hide the widget or publish an end
// message itself.
bool ThemeStatus::closePage(bool ask)
{
    if (ask && GroupLearnAsk::ask(this, GroupLearnAsk::endQuestion()) != GroupLearnAsk::Accepted)
        return false;
    if (m_timer)
        m_timer->stop();
    emit sigClosed();
    return true;
}

void ThemeStatus::slotRcvMqttMsg(const QString &topic, const MqttMsgProtocol &envelope, const QString &msg)
{
    // Messages that a PC sent are dropped before their text is parsed.
    if (envelope.source() == SOURCE_PC)
        return;
    if (topic != TOPIC_CMD + UserSession::instance()->user.uuid
        || envelope.type() != QLatin1String("study")
        || envelope.action() != QLatin1String("submit"))
        return;
    // The envelope of our own protocol carries data as an object or as its text.
    QJsonValue dataValue = QJsonDocument::fromJson(msg.toUtf8()).object().value(QStringLiteral("data"));
    // Text that is not valid JSON ends up as an empty object, so the fields below fall back to
    // their defaults.
    const QJsonObject data = dataValue.isObject() ? dataValue.toObject()
                                                  : QJsonDocument::fromJson(dataValue.toString().toUtf8()).object();
    const QString studentId = data.value(QStringLiteral("studentid")).toString();
    // The id arrives as a JSON number and is used as text from here on: 12 becomes "12". A missing
    // or non-numeric value becomes "0".
    const QString groupId = QString::number(data.value(QStringLiteral("groupid")).toInt());
    // The model feeds this list, while the controller is the source startTiming reloads from, so
    // both are told.
    m_model->markSubmitted(groupId, studentId);
    GroupLearnController::instance()->markSubmitted(groupId, studentId);
}

// The signal goes out before the message is published, so directly connected slots finish first.
void ThemeStatus::slotStopSubmit()
{
    if (m_timer && m_timer->isActive())
        m_timer->stop();
    emit sigStopSubmit();
    // Group mode 1 is sent as 1 and any other mode as 0.
    const QJsonObject data{
        {QStringLiteral("classroomid"), ClassSession::instance()->courseGuid},
        {QStringLiteral("groupmode"), GroupLearnController::instance()->groupMode() == 1 ? 1 : 0}};
    UserSession *user = UserSession::instance();
    const MqttMsgProtocol message(QStringLiteral("study"), QStringLiteral("end"), user->user.toJson(),
                                  compactJson(data));
    // The topic has "study/" before the user's uuid, so it differs from the one slotRcvMqttMsg
    // accepts.
    MqttSession::instance()->pushMessage(TOPIC_CMD + QStringLiteral("study/") + user->user.uuid, message.toJson(), 2,
                                         true);
}
