/*
 * Lets students pick their group against a countdown and then offers to register the result.
 * startGrouping fills the shared model with empty numbered groups and starts the timer;
 * slotRcvMqttMsg adds picks while it runs; finishGrouping stops it, publishes the members and
 * counts who is left over. From there the teacher can group again or send the groups through
 * GroupRegistration, whose answer leaves as sigDistributeTheme. The question at zero and the end
 * question share m_question, m_questionDismissed and m_ended, because either can open while the
 * other is still waiting. init connects the signals and must run once before use.
 */
#include "GroupSelecting.h"

#include "AskDlg.h"
#include "ClassGroupDelegate.h"
#include "ClassGroupModel.h"
#include "ClassSession.h"
#include "GroupLearnAsk.h"
#include "GroupLearnController.h"
#include "GroupLearnStyle.h"
#include "GroupManager.h"
#include "GroupRegistration.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "UserSession.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The remaining seconds are kept as a property of the timer, not in a member.
const char *const kRemain = "remainTime";
const int kCountdown = 120;
// Shared by all instances and read when a countdown starts, so a change does not affect one
// already running.
int g_tickMs = 1000;

QPushButton *redButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setMinimumSize(133, 41);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(GroupLearnStyle::redButton());
    return button;
}

} // namespace

void GroupSelecting::setTickInterval(int msecs)
{
    g_tickMs = msecs;
}

GroupSelecting::GroupSelecting(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
}

// Builds the widgets and the registration helper; the buttons stay unconnected until init.
void GroupSelecting::buildForm()
{
    setObjectName(QStringLiteral("GroupSelecting"));
    resize(361, 303);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(20, 12, 12, 12);
    auto *titleLabel = new QLabel(tr("Students are choosing groups"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    remainTimeLabel = new QLabel(QStringLiteral("02:00"), this);
    remainTimeLabel->setObjectName(QStringLiteral("remainTimeLabel"));
    remainTimeLabel->setMinimumWidth(70);
    remainTimeLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#DE6F6F;"));
    closeBtn = new QPushButton(this);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(23, 23);
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(GroupLearnStyle::closeButton());
    top->addWidget(titleLabel);
    top->addSpacing(8);
    top->addWidget(remainTimeLabel);
    top->addStretch();
    top->addWidget(closeBtn);
    layout->addLayout(top);
    auto *line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(GroupLearnStyle::separator());
    layout->addWidget(line);

    selectinglistView = new QListView(this);
    selectinglistView->setObjectName(QStringLiteral("selectinglistView"));
    selectinglistView->setStyleSheet(GroupLearnStyle::listView());
    selectinglistView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    selectinglistView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QSizePolicy policy = selectinglistView->sizePolicy();
    policy.setVerticalStretch(2);
    selectinglistView->setSizePolicy(policy);
    layout->addWidget(selectinglistView, 2);

    noGroupedWgt = new QWidget(this);
    noGroupedWgt->setObjectName(QStringLiteral("noGroupedWgt"));
    noGroupedWgt->setFixedHeight(30);
    auto *bar = new QHBoxLayout(noGroupedWgt);
    bar->setContentsMargins(20, 0, 20, 0);
    bar->setSpacing(2);
    auto *label = new QLabel(tr("Not grouped:"), noGroupedWgt);
    numLabel = new QLabel(QStringLiteral("0"), noGroupedWgt);
    numLabel->setObjectName(QStringLiteral("numLabel"));
    numLabel->setStyleSheet(QStringLiteral("color:#DE6F6F;"));
    auto *label4 = new QLabel(tr("people"), noGroupedWgt);
    noGroupedBtn = new QPushButton(noGroupedWgt);
    noGroupedBtn->setObjectName(QStringLiteral("noGroupedBtn"));
    noGroupedBtn->setFixedSize(16, 16);
    noGroupedBtn->setCursor(Qt::PointingHandCursor);
    noGroupedBtn->setStyleSheet(GroupLearnStyle::imageButton(QStringLiteral(":/ToolbarImage/res/goForwardUp.svg"),
                                                             QStringLiteral(":/ToolbarImage/res/goForwardDown.svg")));
    bar->addWidget(label);
    bar->addWidget(numLabel);
    bar->addWidget(label4);
    bar->addStretch();
    bar->addWidget(noGroupedBtn);
    // Stays hidden until finishGrouping finds online students without a group.
    noGroupedWgt->hide();
    layout->addWidget(noGroupedWgt);

    // Page 0 holds the finish button for the time of choosing, page 1 the theme and regroup
    // buttons for the time after.
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setFixedHeight(61);
    auto *page = new QWidget(stackedWidget);
    page->setObjectName(QStringLiteral("page"));
    auto *pageLayout = new QHBoxLayout(page);
    finishGroupBtn = redButton(tr("Complete grouping"), page);
    finishGroupBtn->setObjectName(QStringLiteral("finishGroupBtn"));
    finishGroupBtn->setFixedSize(133, 41);
    pageLayout->addWidget(finishGroupBtn, 0, Qt::AlignCenter);
    stackedWidget->addWidget(page);

    auto *page2 = new QWidget(stackedWidget);
    page2->setObjectName(QStringLiteral("page_2"));
    auto *page2Layout = new QHBoxLayout(page2);
    page2Layout->setSpacing(12);
    // An empty label as large as groupAgainBtn on the other side, so that the theme button stands
    // in the centre.
    auto *spacer = new QLabel(page2);
    spacer->setObjectName(QStringLiteral("label_3"));
    spacer->setFixedSize(21, 21);
    sendTopicalBtn = redButton(tr("Distribute themes"), page2);
    sendTopicalBtn->setObjectName(QStringLiteral("sendTopicalBtn"));
    groupAgainBtn = new QPushButton(page2);
    groupAgainBtn->setObjectName(QStringLiteral("groupAgainBtn"));
    groupAgainBtn->setFixedSize(21, 21);
    groupAgainBtn->setCursor(Qt::PointingHandCursor);
    groupAgainBtn->setToolTip(tr("Group again"));
    groupAgainBtn->setStyleSheet(GroupLearnStyle::imageButton(QStringLiteral(":/ToolbarImage/res/reGroupUp.svg"),
                                                              QStringLiteral(":/ToolbarImage/res/reGroupDown.svg")));
    page2Layout->addStretch();
    page2Layout->addWidget(spacer);
    page2Layout->addWidget(sendTopicalBtn);
    page2Layout->addWidget(groupAgainBtn);
    page2Layout->addStretch();
    stackedWidget->addWidget(page2);
    layout->addWidget(stackedWidget);

    m_registration = new GroupRegistration(this);
    connect(m_registration, &GroupRegistration::registered, this, [this](const QJsonArray &groups) {
        // Released before the signal, because the receiver hides the dialog and the button must be
        // usable when the page is shown again.
        sendTopicalBtn->setEnabled(true);
        emit sigDistributeTheme(groups);
    });
    connect(m_registration, &GroupRegistration::failed, this, [this] { sendTopicalBtn->setEnabled(true); });
}

// Call it once: a second call would connect the clicks again, and one click on the finish button
// would publish the result twice.
void GroupSelecting::init()
{
    selectinglistView->verticalScrollBar()->setSingleStep(5);
    QScroller::grabGesture(selectinglistView->viewport(), QScroller::LeftMouseButtonGesture);
    connect(closeBtn, &QPushButton::clicked, this, [this] { askEnd(); });
    // The argument goes out as "model" in the end message: 1 for this button, 0 after the
    // countdown, 2 after a change on the ungrouped page.
    connect(finishGroupBtn, &QPushButton::clicked, this, [this] { finishGrouping(1); });
    connect(groupAgainBtn, &QPushButton::clicked, this, &GroupSelecting::slotReGroup);
    connect(noGroupedBtn, &QPushButton::clicked, this, &GroupSelecting::sigShowNoGroupedList);
    connect(sendTopicalBtn, &QPushButton::clicked, this, &GroupSelecting::slotSendTheme);
    connect(MqttSession::instance(), &MqttSession::receiveEnvelope, this, &GroupSelecting::slotRcvMqttMsg);
}

void GroupSelecting::showTitleFor(bool running)
{
    // The title says what the grouping is doing: a countdown only while
    // the students choose.
    if (auto *title = findChild<QLabel *>(QStringLiteral("titleLabel")))
        title->setText(running ? tr("Students are choosing groups") : QStringLiteral("分组完成"));
    remainTimeLabel->setVisible(running);
}

// Starts a fresh run with groupCount empty groups, also for a regroup; earlier picks are lost
// because the model is replaced. View, delegate and timer are set up on the first call and reused
// later.
void GroupSelecting::startGrouping(int groupCount)
{
    m_ended = false;
    showTitleFor(true);
    ClassGroupModel *model = GroupLearnController::instance()->classGroupModel();
    if (!m_viewReady) {
        m_viewReady = true;
        selectinglistView->setModel(model);
        auto *delegate = new ClassGroupDelegate(selectinglistView);
        delegate->setHideClassName(true);
        selectinglistView->setItemDelegate(delegate);
        connect(delegate, &ClassGroupDelegate::sigShowGroupMember, this, &GroupSelecting::sigShowGroupInfo);
    }
    GroupLearn::ClassGroupInfo run;
    for (int i = 1; i <= groupCount; ++i) {
        GroupLearn::GroupInfo group;
        // Ids run from "1" to groupCount. Picks from the tablets and the cloud ids of the
        // registration refer to the same numbers.
        group.groupId = QString::number(i);
        group.groupName = QString::number(i) + tr("group");
        run.groups << group;
    }
    // One class with an empty id, the same empty id that slotRcvMqttMsg passes to
    // addStudentToGroup.
    model->setGroups({run});

    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &GroupSelecting::slotTimeOut);
    }
    m_timer->setProperty(kRemain, kCountdown);
    m_timer->start(g_tickMs);

    // Published after the model and the timer are ready, since slotRcvMqttMsg drops picks while no
    // countdown is active.
    GroupManager::publishGroupMessage(QStringLiteral("group"), QStringLiteral("start"),
                                      {{QStringLiteral("classroomid"), ClassSession::instance()->courseGuid},
                                       {QStringLiteral("maxnum"), groupCount}});
}

// Counts down and shows the new value: 120 becomes 119 and reads "01:59", 65 becomes 64 and reads
// "01:04". The tick that reaches 0 still shows "00:00"; the question follows on the next one, the
// 121st.
void GroupSelecting::slotTimeOut()
{
    const int remain = m_timer->property(kRemain).toInt();
    if (remain > 0) {
        m_timer->setProperty(kRemain, remain - 1);
        remainTimeLabel->setText(QStringLiteral("%1:%2")
                                     .arg((remain - 1) / 60, 2, 10, QLatin1Char('0'))
                                     .arg((remain - 1) % 60, 2, 10, QLatin1Char('0')));
        return;
    }
    // Stopped before asking, because the modal question runs the event loop and further ticks
    // would open it again. From here on picks are dropped too.
    m_timer->stop();
    askAtZero();
}

// Offers a new countdown (accepted) or the end of grouping (rejected). An end request can arrive
// while this waits; askEnd then rejects this question and runs its own inside the waiting call.
// Once that returns, an agreed end leaves through m_ended, and a declined one repeats the loop.
void GroupSelecting::askAtZero()
{
    dismissQuestion();
    for (;;) {
        m_questionDismissed = false;
        const GroupLearnAsk::Answer answer = GroupLearnAsk::ask(this, tr("have you completed the grouping?"),
                                                                tr("reclock"), tr("complete group"), &m_question);
        // Gone has to be tested first: the page is deleted then, and reading m_ended would touch
        // freed memory.
        if (answer == GroupLearnAsk::Gone || m_ended)
            return;
        // An end question took its place and was declined: ask again.
        if (m_questionDismissed)
            continue;
        if (answer == GroupLearnAsk::Accepted) {
            m_timer->setProperty(kRemain, kCountdown);
            m_timer->start(g_tickMs);
            // Starts over with the same number of groups and a full countdown.
            slotReGroup();
        } else {
            finishGrouping(0);
        }
        return;
    }
}

// The flag tells a question withdrawn by the program from one the user rejected, as both return
// the same answer. Without an open question nothing changes.
void GroupSelecting::dismissQuestion()
{
    if (m_question) {
        m_questionDismissed = true;
        m_question->reject();
    }
}

void GroupSelecting::slotRcvMqttMsg(const QString &topic, const MqttMsgProtocol &message, const QString &msg)
{
    // Picks count only while a countdown runs.
    if (!m_timer || !m_timer->isActive())
        return;
    // Messages sent from the PC side are no picks.
    if (message.source() == SOURCE_PC)
        return;
    // Picks arrive on TOPIC_CMD followed directly by the teacher's uuid, without the type segment
    // that publishGroupMessage puts in between.
    const QString expected = TOPIC_CMD + UserSession::instance()->user.uuid;
    if (topic != expected || message.type() != QLatin1String("group"))
        return;
    qDebug() << "group pick on" << topic << "expected" << expected;
    const QString studentId = message.dataValue(QStringLiteral("studentid")).toString();
    if (studentId.isEmpty()) {
        qWarning() << "group pick without a student dropped";
        return;
    }
    const QVariant rawGroup = message.dataValue(QStringLiteral("groupid"));
    // The group number is accepted as a string: "3" gives 3, and "03" is brought to the same id
    // "3". A JSON number or unreadable text gives 0, an id that startGrouping never hands out.
    const int groupNumber = rawGroup.type() == QVariant::String ? rawGroup.toString().toInt() : 0;
    const QString groupId = QString::number(groupNumber);
    GroupLearnController::instance()->classGroupModel()->addStudentToGroup(QString(), groupId, studentId);
    // Lets GroupManager redraw the member page if it is showing this group.
    emit sigGroupMemeberChanged(groupId);
}

// Ends the choosing and publishes who is where; it runs again with model 2 when the ungrouped page
// changes the groups. The message is retained, so the latest result replaces the one before.
void GroupSelecting::finishGrouping(int model)
{
    if (m_timer) {
        m_timer->setProperty(kRemain, kCountdown);
        // Also closes the door for picks, which need an active timer.
        m_timer->stop();
    }
    stackedWidget->setCurrentIndex(1);
    showTitleFor(false);

    QSet<QString> grouped;
    QJsonArray result;
    const auto classes = GroupLearnController::instance()->classGroupModel()->groups();
    for (const auto &cls : classes) {
        for (const auto &group : cls.groups) {
            // One array per group in model order, empty ones included, so the position gives the
            // group: a and b in group 1 and nobody in group 2 become [[{a},{b}],[]], with each id
            // under "studentid".
            QJsonArray members;
            for (const QString &id : group.studentIds) {
                members.append(QJsonObject{{QStringLiteral("studentid"), id}});
                grouped.insert(id);
            }
            result.append(members);
        }
    }
    GroupManager::publishGroupMessage(QStringLiteral("group"), QStringLiteral("end"),
                                      {{QStringLiteral("classroomid"), ClassSession::instance()->courseGuid},
                                       {QStringLiteral("model"), model},
                                       {QStringLiteral("result"), result}});

    int ungrouped = 0;
    // Counts online students alone; a grouped student who has gone offline stays in the result but
    // does not matter here.
    for (const auto &student : UserSession::instance()->onlineStudents()) {
        if (!grouped.contains(student.uuid))
            ++ungrouped;
    }
    // Shows the bar but never hides it; slotReGroup, reset and slotUnGroupStudentSizeChanged do
    // that.
    if (ungrouped > 0) {
        noGroupedWgt->show();
        numLabel->setText(QString::number(ungrouped));
    }
}

void GroupSelecting::slotReGroup()
{
    // The number of groups is read before startGrouping replaces the model; an empty model gives
    // 0.
    const auto classes = GroupLearnController::instance()->classGroupModel()->groups();
    const int count = classes.isEmpty() ? 0 : classes.first().groups.size();
    startGrouping(count);
    noGroupedWgt->hide();
    stackedWidget->setCurrentIndex(0);
}

void GroupSelecting::slotUnGroupStudentSizeChanged(int iSize)
{
    numLabel->setText(QString::number(iSize));
    noGroupedWgt->setVisible(iSize != 0);
    // Publishes the changed groups and counts again from the model; a count above 0 overwrites the
    // number set above.
    finishGrouping(2);
}

void GroupSelecting::slotSendTheme()
{
    // Blocks a second registration while one is running. The button comes back with registered,
    // failed or dropPendingAnswers.
    sendTopicalBtn->setEnabled(false);
    m_registration->start(false, this);
}

void GroupSelecting::dropPendingAnswers()
{
    m_registration->cancel();
    // A cancelled registration emits no signal, so the button has to be released here.
    sendTopicalBtn->setEnabled(true);
}

// Brings the page back to its state before a run. The groups in the model are left alone, and the
// timer does not exist before the first startGrouping.
void GroupSelecting::reset()
{
    dropPendingAnswers();
    if (m_timer)
        m_timer->stop();
    m_ended = false;
    remainTimeLabel->setText(QStringLiteral("02:00"));
    showTitleFor(true);
    stackedWidget->setCurrentIndex(0);
    noGroupedWgt->hide();
}

// Asks whether to end the study and returns true after a yes. The countdown goes on while the
// question is open; if it runs out, askAtZero withdraws this question and the result is false.
bool GroupSelecting::askEnd()
{
    dismissQuestion();
    const GroupLearnAsk::Answer answer = GroupLearnAsk::ask(this, GroupLearnAsk::endQuestion(), QString(), QString(),
                                                            &m_question);
    // Covers Gone as well: the page may be deleted, so this path touches no member.
    if (answer != GroupLearnAsk::Accepted)
        return false;
    // Set before the signal, so that an askAtZero still waiting further up the call stack gives up
    // instead of asking again.
    m_ended = true;
    if (m_timer)
        m_timer->stop();
    // GroupManager answers this by closing the dialog, which sends the end notices and resets the
    // controller. No member is used afterwards.
    emit sigClose();
    return true;
}

bool GroupSelecting::confirmEnd()
{
    return askEnd();
}
