/*
 * Offers two ways of grouping, fixed groups loaded over HTTP or a number of groups for
 * face-to-face grouping, and passes the choice on by signals. The constructor builds the widgets
 * and the registration object; init must follow before the buttons do anything. getFixGroupInfo
 * posts the class ids and httpResultCallBack puts the answer into the controller's shared
 * ClassGroupModel, which the list shows. slotSendTheme then registers the groups, and the
 * registered ones leave with sigDistributeTheme. A request counter lets answers that come too late
 * be ignored.
 */
#include "GroupTypeSelect.h"

#include "ClassGroupDelegate.h"
#include "ClassGroupModel.h"
#include "ClassSession.h"
#include "GroupLearnAsk.h"
#include "GroupLearnController.h"
#include "GroupLearnStyle.h"
#include "GroupRegistration.h"
#include "KvNetworkManager.h"
#include "PublicUtils.h"
#include "SelectTipButton.h"
#include "SpinBox.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

const QString GroupTypeSelect::fixedGroupsPath = QStringLiteral("/edu/group/selByClassIds");

namespace {

QFrame *line(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFixedHeight(1);
    frame->setStyleSheet(GroupLearnStyle::separator());
    return frame;
}

QPushButton *redButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFixedSize(133, 41);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(GroupLearnStyle::redButton());
    return button;
}

QLabel *tipLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size:14px;color:#666666;"));
    return label;
}

// The groups of one class of the fixed-group answer; no groups, no class.
GroupLearn::ClassGroupInfo classFromAnswer(const QJsonArray &groups, const QList<ClassInfo> &chosen)
{
    GroupLearn::ClassGroupInfo info;
    for (const QJsonValue &value : groups) {
        const QJsonObject object = value.toObject();
        // The class id comes from the first group that has one, and the name is looked up among
        // the chosen classes. If no chosen class matches, the name stays empty but the groups are
        // still returned.
        if (info.classId.isEmpty()) {
            info.classId = object.value(QStringLiteral("classId")).toString();
            for (const ClassInfo &cls : chosen) {
                // The second test keeps a missing id from matching a chosen class whose id is
                // empty too.
                if (cls.classId() == info.classId && !info.classId.isEmpty()) {
                    info.className = cls.className();
                    break;
                }
            }
        }
        // Missing keys read as an empty string or an empty array, so an incomplete entry still
        // becomes a group, possibly without students.
        GroupLearn::GroupInfo group;
        group.groupId = object.value(QStringLiteral("groupId")).toString();
        group.groupName = object.value(QStringLiteral("groupName")).toString();
        for (const QJsonValue &student : object.value(QStringLiteral("eduGroupStuList")).toArray())
            group.studentIds << student.toObject().value(QStringLiteral("uuid")).toString();
        info.groups << group;
    }
    return info;
}

} // namespace

GroupTypeSelect::GroupTypeSelect(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
}

void GroupTypeSelect::buildForm()
{
    setObjectName(QStringLiteral("GroupTypeSelect"));
    resize(276, 477);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(20, 12, 12, 12);
    auto *titleLabel = new QLabel(tr("Group type"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    closeBtn = new QPushButton(this);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(23, 23);
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(GroupLearnStyle::closeButton());
    top->addWidget(titleLabel);
    top->addStretch();
    top->addWidget(closeBtn);
    layout->addLayout(top);
    layout->addWidget(line(this));

    auto *choice = new QHBoxLayout;
    choice->setContentsMargins(0, 0, 0, 0);
    choice->setSpacing(0);
    const QString choiceStyle = QStringLiteral("QPushButton{border:none;background:transparent;min-height:44px;}"
                                               "QPushButton:checked{border-bottom:4px solid #DE6F6F;}");
    fixedBtn = new SelectTipButton(this);
    fixedBtn->setObjectName(QStringLiteral("fixedBtn"));
    faceBtn = new SelectTipButton(this);
    faceBtn->setObjectName(QStringLiteral("faceBtn"));
    // Both buttons have the same parent, so auto-exclusive makes checking one uncheck the other.
    // httpResultCallBack relies on this when it asks fixedBtn which way is chosen.
    for (SelectTipButton *button : {fixedBtn, faceBtn}) {
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(choiceStyle);
        choice->addWidget(button);
    }
    fixedBtn->setTipText(tr("Fixed groups"));
    faceBtn->setTipText(tr("Face-to-face groups"));
    fixedBtn->setChecked(true);
    layout->addLayout(choice);
    layout->addWidget(line(this));

    // The order in which pages are added gives the indexes used in the other methods: 0 fixed
    // groups, 1 number of groups, 2 no fixed groups. A page inserted between them would shift
    // those numbers.
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(stackedWidget, 1);

    auto *fixedPage = new QWidget(stackedWidget);
    fixedPage->setObjectName(QStringLiteral("fixedPage"));
    auto *fixedLayout = new QVBoxLayout(fixedPage);
    fixedLayout->setContentsMargins(0, 12, 0, 16);
    auto *groupTipLabel = tipLabel(tr("Groups"), fixedPage);
    groupTipLabel->setObjectName(QStringLiteral("groupTipLabel"));
    // Replaces the style set by tipLabel to add the left padding, because this page's layout has
    // no side margins and the list should use the full width.
    groupTipLabel->setStyleSheet(QStringLiteral("font-size:14px;color:#666666;padding-left:20px;"));
    fixedGrouplistView = new QListView(fixedPage);
    fixedGrouplistView->setObjectName(QStringLiteral("fixedGrouplistView"));
    fixedGrouplistView->setSpacing(4);
    fixedGrouplistView->setStyleSheet(GroupLearnStyle::listView());
    fixedGrouplistView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sendTopicalBtn = redButton(tr("Distribute themes"), fixedPage);
    sendTopicalBtn->setObjectName(QStringLiteral("sendTopicalBtn"));
    fixedLayout->addWidget(groupTipLabel);
    fixedLayout->addWidget(fixedGrouplistView, 1);
    fixedLayout->addSpacing(16);
    fixedLayout->addWidget(sendTopicalBtn, 0, Qt::AlignHCenter);
    stackedWidget->addWidget(fixedPage);

    auto *facePage = new QWidget(stackedWidget);
    facePage->setObjectName(QStringLiteral("facePage"));
    auto *faceLayout = new QVBoxLayout(facePage);
    faceLayout->setContentsMargins(20, 24, 20, 16);
    auto *groupNumTipLabel = tipLabel(tr("Number of groups"), facePage);
    groupNumTipLabel->setObjectName(QStringLiteral("groupNumTipLabel"));
    spinBox = new SpinBox(facePage);
    spinBox->setObjectName(QStringLiteral("spinBox"));
    startGroupBtn = redButton(tr("Start grouping"), facePage);
    startGroupBtn->setObjectName(QStringLiteral("startGroupBtn"));
    faceLayout->addWidget(groupNumTipLabel);
    faceLayout->addSpacing(12);
    faceLayout->addWidget(spinBox, 0, Qt::AlignHCenter);
    faceLayout->addStretch();
    faceLayout->addWidget(startGroupBtn, 0, Qt::AlignHCenter);
    stackedWidget->addWidget(facePage);

    auto *noGroupPage = new QWidget(stackedWidget);
    noGroupPage->setObjectName(QStringLiteral("nofixedGroupPage"));
    auto *noLayout = new QVBoxLayout(noGroupPage);
    noLayout->addStretch();
    auto *noGroupTipLabel1 = tipLabel(tr("No fixed groups yet"), noGroupPage);
    noGroupTipLabel1->setObjectName(QStringLiteral("noGroupTipLabel1"));
    noLayout->addWidget(noGroupTipLabel1, 0, Qt::AlignHCenter);
    // Three labels without spacing read as one sentence, of which the middle one works as a link.
    auto *linkLine = new QHBoxLayout;
    linkLine->setSpacing(0);
    auto *noGroupTipLabel2 = tipLabel(tr("Please use"), noGroupPage);
    noGroupTipLabel2->setObjectName(QStringLiteral("noGroupTipLabel2"));
    noGroupBtnTipLabel = new QLabel(tr("the education platform"), noGroupPage);
    noGroupBtnTipLabel->setObjectName(QStringLiteral("noGroupBtnTipLabel"));
    noGroupBtnTipLabel->setCursor(Qt::PointingHandCursor);
    noGroupBtnTipLabel->setStyleSheet(QStringLiteral("font-size:14px;color:#DE6F6F;text-decoration:underline;"));
    auto *noGroupTipLabel3 = tipLabel(tr("to make groups"), noGroupPage);
    noGroupTipLabel3->setObjectName(QStringLiteral("noGroupTipLabel3"));
    linkLine->addStretch();
    linkLine->addWidget(noGroupTipLabel2);
    linkLine->addWidget(noGroupBtnTipLabel);
    linkLine->addWidget(noGroupTipLabel3);
    linkLine->addStretch();
    noLayout->addLayout(linkLine);
    noLayout->addStretch();
    stackedWidget->addWidget(noGroupPage);
    // Until groups have been loaded or reset has run, the page without groups is shown.
    stackedWidget->setCurrentIndex(2);

    // slotSendTheme disables the button before it starts the registration, so both outcomes have
    // to enable it again; on failure that is all that happens here.
    m_registration = new GroupRegistration(this);
    connect(m_registration, &GroupRegistration::registered, this, [this](const QJsonArray &groups) {
        sendTopicalBtn->setEnabled(true);
        emit sigDistributeTheme(groups);
    });
    connect(m_registration, &GroupRegistration::failed, sendTopicalBtn, [this] { sendTopicalBtn->setEnabled(true); });
}

// Call this once per page: a second call would connect the lambdas again, and one click on the
// start button would then emit sigStartGrouping twice.
void GroupTypeSelect::init()
{
    setFocusPolicy(Qt::StrongFocus);
    // QLabel has no clicked signal, so the link is served by eventFilter.
    noGroupBtnTipLabel->installEventFilter(this);
    spinBox->setupUi(QSize(171, 38), QSize(30, 30), 16);
    spinBox->setRange(2, 24);

    // The model belongs to the controller and not to this page; groups set in it elsewhere show up
    // in this list as well.
    ClassGroupModel *model = GroupLearnController::instance()->classGroupModel();
    fixedGrouplistView->setModel(model);
    auto *delegate = new ClassGroupDelegate(fixedGrouplistView);
    delegate->setHideClassName(false);
    fixedGrouplistView->setItemDelegate(delegate);
    connect(delegate, &ClassGroupDelegate::sigShowGroupMember, this, &GroupTypeSelect::sigShowGroupInfo);
    // Scrolling by pixels lets the drag gesture grabbed below move the list smoothly instead of by
    // whole rows.
    fixedGrouplistView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    fixedGrouplistView->verticalScrollBar()->setSingleStep(5);
    QScroller::grabGesture(fixedGrouplistView->viewport(), QScroller::LeftMouseButtonGesture);

    // Runs for a user's click or a call of click(), not for setChecked. The row count is read at
    // the moment of the click, so a model without rows leads to page 2 instead of an empty list.
    connect(fixedBtn, &QPushButton::clicked, this, [this, model] {
        stackedWidget->setCurrentIndex(model->rowCount() > 0 ? 0 : 2);
        GroupLearnController::instance()->setGroupMode(0);
    });
    connect(faceBtn, &QPushButton::clicked, this, [this] {
        stackedWidget->setCurrentIndex(1);
        GroupLearnController::instance()->setGroupMode(1);
    });
    connect(closeBtn, &QPushButton::clicked, this, [this] {
        if (GroupLearnAsk::ask(this, GroupLearnAsk::endQuestion()) == GroupLearnAsk::Accepted)
            emit sigClose();
    });
    // With 2 in the spin box sigStartGrouping(2) goes out; with 1 there is just the tip, and the
    // focus moves to this page.
    connect(startGroupBtn, &QPushButton::clicked, this, [this] {
        const int count = spinBox->value();
        if (count > 1) {
            emit sigStartGrouping(count);
            return;
        }
        PublicUtils::showFloatTips(tr("At least 2 groups"), 3000, this);
        setFocus();
    });
    connect(sendTopicalBtn, &QPushButton::clicked, this, &GroupTypeSelect::slotSendTheme);
}

// Raising the counter makes the callback in getFixGroupInfo skip an answer still on its way: a
// request sent as number 3 no longer matches once the counter is 4. The button is enabled here
// because slotSendTheme may have disabled it for the registration that is now cancelled.
void GroupTypeSelect::dropPendingAnswers()
{
    ++m_fixedRequest;
    m_registration->cancel();
    sendTopicalBtn->setEnabled(true);
}

// Drops pending answers first, so that a late one cannot change the page chosen below. setChecked
// does not run the clicked handler, which is why the page index is set directly.
void GroupTypeSelect::reset()
{
    dropPendingAnswers();
    stackedWidget->setCurrentIndex(0);
    fixedBtn->setEnabled(true);
    fixedBtn->setChecked(true);
    sendTopicalBtn->setEnabled(true);
    // In mode 0 getFixGroupInfo loads nothing, so the fixed choice is turned off. click() is used
    // instead of setChecked because the handler connected in init has to run: it shows page 1 and
    // sets group mode 1. For that reason init must come before reset.
    if (ClassSession::instance()->mode == 0) {
        faceBtn->click();
        fixedBtn->setEnabled(false);
    }
}

// Asks for the fixed groups of all classes of the lesson and returns at once; the result arrives
// later in httpResultCallBack. In mode 0 no request is sent.
void GroupTypeSelect::getFixGroupInfo()
{
    ClassSession *lesson = ClassSession::instance();
    if (lesson->mode == 0)
        return;
    const QJsonArray ids = QJsonArray::fromStringList(lesson->classIds());
    qDebug() << "班级列表:" << ids;
    const QJsonObject headers{{QStringLiteral("access_token"), UserSession::instance()->token},
                              {QStringLiteral("device_type"), QStringLiteral("client")}};
    // The guarded pointer turns null if the page is destroyed before the answer comes, and the
    // copied number ties the answer to this call. After two calls in a row, numbered 1 and 2, the
    // answer to 1 is ignored even if it arrives last.
    QPointer<GroupTypeSelect> self(this);
    const int request = ++m_fixedRequest;
    KvNetworkManager::instance()->httpPost(GATEWAY_URL, fixedGroupsPath, QJsonObject{{QStringLiteral("classIds"), ids}},
                                           headers, [self, request](const HttpResult &result) {
                                               if (self && self->m_fixedRequest == request)
                                                   self->httpResultCallBack(result);
                                           });
}

void GroupTypeSelect::httpResultCallBack(const HttpResult &result)
{
    // The HTTP status, the code in the answer and the data type must all fit. HTTP 200 with code
    // 500, for example, counts as a failure: the user gets a tip, while page and model stay as
    // they were.
    if (result.httpStatus < 200 || result.httpStatus >= 300 || result.code != 200 || result.dataType != 2) {
        qWarning() << "fixed groups not loaded: HTTP" << result.httpStatus << "code" << result.code << result.msg;
        PublicUtils::showFloatTips(tr("Failed to get the fixed groups"), 3000, this);
        return;
    }
    const QList<ClassInfo> chosen = ClassSession::instance()->selectedClasses();
    QList<GroupLearn::ClassGroupInfo> classes;
    // Each entry is itself an array with the groups of one class. An entry that is empty or not an
    // array yields no groups and is left out.
    for (const QJsonValue &value : result.dataArray) {
        const GroupLearn::ClassGroupInfo info = classFromAnswer(value.toArray(), chosen);
        if (!info.groups.isEmpty())
            classes << info;
    }
    // The user may have switched to face-to-face grouping while the request was running; then the
    // shared model and the visible page must not change under them.
    if (!fixedBtn->isChecked())
        return;
    if (classes.isEmpty()) {
        stackedWidget->setCurrentIndex(2);
        return;
    }
    GroupLearnController::instance()->classGroupModel()->setGroups(classes);
    stackedWidget->setCurrentIndex(0);
}

// Asks the same question as closeBtn, but also tells the caller whether the user accepted.
// sigClose has been emitted before true is returned.
bool GroupTypeSelect::confirmEnd()
{
    if (GroupLearnAsk::ask(this, GroupLearnAsk::endQuestion()) != GroupLearnAsk::Accepted)
        return false;
    emit sigClose();
    return true;
}

// The button stays disabled while the registration runs, so a second click cannot start another
// one. It is enabled again when the registration succeeds or fails, or by dropPendingAnswers.
void GroupTypeSelect::slotSendTheme()
{
    sendTopicalBtn->setEnabled(false);
    m_registration->start(true, this);
}

// Reacts to the release of any mouse button on the link label. The event is still handed to the
// base class, so the label goes on to handle it as usual.
bool GroupTypeSelect::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == noGroupBtnTipLabel && event->type() == QEvent::MouseButtonRelease)
        openPlatform();
    return QWidget::eventFilter(watched, event);
}

// Exactly one chosen class opens the route for that class; none or several open the class list.
void GroupTypeSelect::openPlatform()
{
    // Encoding keeps characters such as & or / in a value from being read as part of the address.
    const auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    const QList<ClassInfo> chosen = ClassSession::instance()->selectedClasses();
    const QString token = encoded(UserSession::instance()->token);
    // Both values go into one arg call on purpose. An encoded slash is %2F, and with two chained
    // calls the second would take its %2 for a place marker.
    const QString route = chosen.size() == 1 ? ROUTE_GROUPING_LIST.arg(encoded(chosen.first().classId()), token)
                                             : ROUTE_CLASS_LIST.arg(token);
    QDesktopServices::openUrl(QUrl(WEB_URL + route));
}
