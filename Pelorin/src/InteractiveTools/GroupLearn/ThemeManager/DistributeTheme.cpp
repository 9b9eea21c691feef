/*
 * Lets a teacher fill in theme cards and send them in one go. slotSendTheme() copies the cards
 * into m_sendList and starts one upload for each theme with attachments; createTheme() posts the
 * whole set once no upload is outstanding, and the reply starts the study over MQTT and emits
 * sigSendThemeFinished. These steps are asynchronous, so a callback carries the value m_send had
 * when its send began and is dropped if the two no longer match. init() has to follow the
 * constructor, since it makes the connections and adds the first card.
 */
#include "DistributeTheme.h"

#include "ClassGroupModel.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "GroupLearnAsk.h"
#include "GroupLearnController.h"
#include "GroupLearnStyle.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "KvNetworkManager.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "ThemeItem.h"
#include "ThemeSending.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>

// httpResultCallBack() compares the reply's path with createThemePath, so the request and that
// check must keep using the same constant.
const QString DistributeTheme::createThemePath = QStringLiteral("/classroom/v1/groupstudy/createtheme");
const QString DistributeTheme::cloudUploadPath = QStringLiteral("/edu/previewWorkUp/uploadInteractive");
const QString DistributeTheme::localUploadPath = QStringLiteral("/edu/previewWorkUp/upload");

namespace {

QFrame *line(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFixedHeight(1);
    frame->setStyleSheet(QStringLiteral("background-color:#E0E0E0;border:none;"));
    return frame;
}

// The disabled colour is part of the page's feedback: it shows that the cards are not ready to
// send or that the theme limit is reached.
QPushButton *sendButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFixedSize(105, 35);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{background-color:#DE6F6F;color:#FFFFFF;font-size:14px;"
                                         "border:none;border-radius:4px;}"
                                         "QPushButton:pressed{background-color:#BA5757;}"
                                         "QPushButton:disabled{background-color:#cccccc;}"));
    return button;
}

} // namespace

// Only builds the widgets; no button reacts and no card exists until init() has run.
DistributeTheme::DistributeTheme(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
}

// Stops what is still uploading for this page. The callbacks hold a QPointer, so one that arrives
// after the page is gone does nothing.
DistributeTheme::~DistributeTheme()
{
    cancelUploads();
}

void DistributeTheme::buildForm()
{
    setObjectName(QStringLiteral("Form"));
    resize(400, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(20, 12, 16, 12);
    auto *titleLabel = new QLabel(tr("Distribute themes"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    minBtn = new QPushButton(this);
    minBtn->setObjectName(QStringLiteral("minBtn"));
    closeBtn = new QPushButton(this);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    // The second half of each pair completes the image names: "min" gives minUp.svg and
    // minDown.svg.
    for (const auto &pair : {qMakePair(minBtn, QStringLiteral("min")), qMakePair(closeBtn, QStringLiteral("close"))}) {
        pair.first->setFixedSize(20, 20);
        pair.first->setCursor(Qt::PointingHandCursor);
        pair.first->setStyleSheet(
            GroupLearnStyle::imageButton(QStringLiteral(":/ToolbarImage/res/%1Up.svg").arg(pair.second),
                                         QStringLiteral(":/ToolbarImage/res/%1Down.svg").arg(pair.second)));
    }
    top->addWidget(titleLabel);
    top->addStretch();
    top->addWidget(minBtn);
    top->addSpacing(12);
    top->addWidget(closeBtn);
    layout->addLayout(top);
    layout->addWidget(line(this));
    listWidget = new QListWidget(this);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setContextMenuPolicy(Qt::NoContextMenu);
    listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listWidget->setSpacing(9);
    listWidget->setStyleSheet(QStringLiteral("QListWidget{border:none;background-color:#F3F3F3;}"
                                             "QListWidget::item:hover,QListWidget::item:selected"
                                             "{background-color:#F3F3F3;}"));
    // The stretch of 1 gives the card list all the height the title and button rows leave over.
    layout->addWidget(listWidget, 1);
    layout->addWidget(line(this));
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 12, 0, 12);
    bottom->setSpacing(24);
    addThemeBtn = sendButton(tr("New theme"), this);
    addThemeBtn->setObjectName(QStringLiteral("addThemeBtn"));
    sendThemeBtn = sendButton(tr("Send themes"), this);
    sendThemeBtn->setObjectName(QStringLiteral("sendThemeBtn"));
    bottom->addStretch();
    bottom->addWidget(addThemeBtn);
    bottom->addWidget(sendThemeBtn);
    bottom->addStretch();
    layout->addLayout(bottom);
}

// Call once. A second call would double the connections, so that one click on addThemeBtn would
// add two cards.
void DistributeTheme::init()
{
    sendThemeBtn->setEnabled(false);
    QScroller::grabGesture(listWidget->viewport(), QScroller::LeftMouseButtonGesture);
    listWidget->verticalScrollBar()->setSingleStep(5);
    connect(closeBtn, &QPushButton::clicked, this, [this] { closePage(true); });
    connect(minBtn, &QPushButton::clicked, this, &DistributeTheme::sigShowMin);
    connect(addThemeBtn, &QPushButton::clicked, this, &DistributeTheme::addTheme);
    connect(sendThemeBtn, &QPushButton::clicked, this, &DistributeTheme::slotSendTheme);
    // The page opens with one empty card, which has no delete button because it is the only one.
    addTheme();
}

ThemeSending *DistributeTheme::sendingOverlay() const
{
    return m_overlay;
}

QList<ThemeItem *> DistributeTheme::items() const
{
    QList<ThemeItem *> out;
    for (const auto &pair : m_items)
        out << pair.first;
    return out;
}

// Does nothing at the limit of maxThemes. m_addGuard turns away a nested call made while a card is
// still being built, so m_items is not changed halfway through createThemeItem().
void DistributeTheme::addTheme()
{
    if (!m_addGuard || m_items.size() >= maxThemes)
        return;
    m_addGuard = false;
    createThemeItem();
    m_addGuard = true;
}

// Builds a card, offers it the current class groups, and puts it at the end of both m_items and
// the list widget, which must keep the same order.
void DistributeTheme::createThemeItem()
{
    QList<GroupLearn::ClassGroupSelectStatus> choices;
    for (const auto &cls : GroupLearnController::instance()->classGroupModel()->groups()) {
        // A class without groups offers nothing to tick, so it is left out of the card.
        if (cls.groups.isEmpty())
            continue;
        GroupLearn::ClassGroupSelectStatus status;
        status.classId = cls.classId;
        status.className = cls.className;
        // Groups start unticked; the teacher has to choose them for each theme.
        for (const auto &group : cls.groups)
            status.groups << GroupLearn::GroupSelectItem{group.groupId, false};
        choices << status;
    }
    auto *row = new QListWidgetItem;
    auto *item = new ThemeItem(row, listWidget);
    item->init();
    // The size before the append is the new card's zero-based position. Whether it may be deleted
    // is settled by renumber() below, which also updates the other cards.
    item->setIndex(m_items.size(), false);
    item->setGroups(choices);
    connect(item, &ThemeItem::sigItemDelete, this, &DistributeTheme::slotDeleteTheme);
    connect(item, &ThemeItem::sigThemeDataChanged, this, &DistributeTheme::slotThemeDataChanged);
    m_items.append({item, row});
    // A new card has no group chosen yet, so the set as a whole cannot be ready.
    sendThemeBtn->setEnabled(false);
    renumber();
    // The row is narrowed by the list spacing on both sides: with a spacing of 9, a viewport 600
    // wide gives a row 582 wide.
    row->setSizeHint(QSize(listWidget->viewport()->width() - 2 * listWidget->spacing(), item->sizeHint().height()));
    listWidget->addItem(row);
    listWidget->setItemWidget(row, item);
    listWidget->scrollToItem(row);
    addThemeBtn->setEnabled(m_items.size() < maxThemes);
}

// Gives the cards consecutive positions and lets them be deleted only while there are at least
// two, so the page does not run out of cards. Call it after each change to m_items, because titles
// and theme ids come from the position.
void DistributeTheme::renumber()
{
    for (int i = 0; i < m_items.size(); ++i)
        m_items.at(i).first->setIndex(i, m_items.size() > 1);
}

// Finds the card through sender(), so it works only as the receiver of a card's signal; in a
// direct call no card would match.
void DistributeTheme::slotDeleteTheme()
{
    auto *item = qobject_cast<ThemeItem *>(sender());
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).first != item)
            continue;
        QListWidgetItem *row = m_items.at(i).second;
        m_items.removeAt(i);
        item->hide();
        listWidget->removeItemWidget(row);
        // The signal comes from a button inside this card, so the card must survive until the call
        // has unwound; deleting it at once would destroy the sender in mid-signal.
        item->deleteLater();
        // takeItem() hands ownership of the row to the caller, hence the delete.
        delete listWidget->takeItem(listWidget->row(row));
        break;
    }
    renumber();
    // Below the limit again: another theme may be added.
    addThemeBtn->setEnabled(m_items.size() < maxThemes);
    // Removing an unfinished card can leave only complete ones, so readiness is worked out again.
    slotThemeDataChanged();
}

// Sending is allowed when each card has at least one chosen group and either text or a file. With
// two cards, one complete and one with text but no group, the button stays off.
void DistributeTheme::slotThemeDataChanged()
{
    bool ready = !m_items.isEmpty();
    for (const auto &pair : qAsConst(m_items)) {
        GroupLearn::ThemeInfo theme;
        QList<GroupLearn::ClassGroupInfo> groups;
        pair.first->themeData(theme, groups);
        bool anyGroup = false;
        for (const auto &cls : groups)
            anyGroup = anyGroup || !cls.groups.isEmpty();
        ready = ready && anyGroup && (!theme.files.isEmpty() || !theme.themeContent.isEmpty());
    }
    sendThemeBtn->setEnabled(ready);
}

// Starts a new send from the cards as they are now. Later steps read m_sendList and not the cards,
// so uploads, request and final theme list all describe the same snapshot.
void DistributeTheme::slotSendTheme()
{
    cancelUploads();
    // From here on, reports that belong to an earlier send no longer match and are ignored.
    ++m_send;
    m_creating = false;
    m_sendList.clear();
    sendThemeBtn->setEnabled(false);
    for (const auto &pair : qAsConst(m_items)) {
        ThemeData data;
        // ThemeData derives from ThemeInfo, so the card fills the base part and the chosen groups
        // of the same object.
        pair.first->themeData(data, data.groups);
        // A theme without attachments counts as uploaded from the start and does not hold back
        // createTheme().
        data.uploaded = data.files.isEmpty();
        m_sendList << data;
    }
    buildGroupList();

    // Captured by value: the callback compares the number of its own send with whatever m_send
    // holds when the report arrives.
    const int send = m_send;
    QPointer<DistributeTheme> self(this);
    const auto report = [self, send](const HttpFileResult &result) {
        if (self && self->m_send == send)
            self->onUploadResult(result);
    };
    ClassSession *lesson = ClassSession::instance();
    for (const ThemeData &theme : qAsConst(m_sendList)) {
        if (theme.uploaded)
            continue;
        // The theme id travels with the upload and comes back in the result, which is how
        // onUploadResult() finds the theme again.
        QJsonObject param{{QStringLiteral("themeId"), theme.themeId}};
        QString task;
        // A lesson with mode 0 uploads to the server address found by IpMsgUdpHelper; other modes
        // go through the gateway with the user's token.
        if (lesson->mode != 0) {
            param.insert(QStringLiteral("fileType"), 8);
            task = KvNetworkManager::instance()->httpPostFiles(cloudUploadPath, theme.files, UserSession::instance()->token,
                                                               report, GATEWAY_URL, param, this);
        } else {
            task = KvNetworkManager::instance()->httpPostFilesForOffline(
                IpMsgUdpHelper::instance()->serverUrl(), localUploadPath, theme.files, report, param, this);
        }
        if (task.isEmpty()) {
            // Not one of its files could be read.
            uploadFailed();
            return;
        }
        m_uploadTasks << task;
    }
    // The overlay is kept and reused by later sends.
    if (!m_overlay)
        m_overlay = new ThemeSending(this);
    // open(), not exec(): a nested loop would return into a page the
    // lesson's end may have deleted.
    m_overlay->setWindowModality(Qt::ApplicationModal);
    m_overlay->open();
    // If no theme has attachments, no upload report will ever come, so this call is what posts the
    // themes. Otherwise it returns at the first theme still uploading and the reports carry on
    // from there.
    createTheme();
}

// Merges the chosen groups of all themes into one list per class and hands it to the controller. A
// group chosen for several themes appears once: if one theme has groups 1 and 2 of a class and
// another has 2 and 3, the class ends up with 1, 2, 3. Classes and groups keep the order in which
// they are first met.
void DistributeTheme::buildGroupList()
{
    QList<GroupLearn::ClassSubmitStatus> classes;
    for (const ThemeData &theme : qAsConst(m_sendList)) {
        for (const auto &cls : theme.groups) {
            int at = -1;
            for (int i = 0; i < classes.size(); ++i) {
                if (classes.at(i).classId == cls.classId)
                    at = i;
            }
            if (at < 0) {
                GroupLearn::ClassSubmitStatus status;
                status.classId = cls.classId;
                status.className = cls.className;
                classes << status;
                at = classes.size() - 1;
            }
            for (const auto &group : cls.groups) {
                bool known = false;
                for (const auto &row : qAsConst(classes.at(at).groups))
                    known = known || row.groupId == group.groupId;
                if (known)
                    continue;
                GroupLearn::GroupSubmitStatus row;
                row.type = 1;
                row.classId = cls.classId;
                row.className = cls.className;
                row.groupId = group.groupId;
                for (const QString &member : group.studentIds)
                    row.members << GroupLearn::MemberSubmitState{member, false};
                classes[at].groups << row;
            }
        }
    }
    GroupLearnController::instance()->setGroupList(classes);
}

// Handles both progress and the end of a theme's upload. An unfinished report with status 200 is
// progress; anything else must be finished, have status and code 200, show a byte count and carry
// file descriptions, or the whole send is given up.
void DistributeTheme::onUploadResult(const HttpFileResult &result)
{
    if (!result.finished && result.status == 200)
        return; // progress
    // A result whose two counts are both -1 is treated as nothing having been sent, even if its
    // status is 200.
    const bool transferred = result.bytesSent != -1 || result.bytesTotal != -1;
    if (!result.finished || result.status != 200 || result.code != 200 || !transferred || result.dataArray.isEmpty()) {
        qWarning() << "theme upload failed: status" << result.status << "code" << result.code << result.path;
        uploadFailed();
        return;
    }
    const QString themeId = result.param.value(QStringLiteral("themeId")).toString();
    for (ThemeData &theme : m_sendList) {
        if (theme.themeId == themeId) {
            theme.uploaded = true;
            theme.uploadedFiles = result.dataArray;
        }
    }
    // Tried after each finished theme; only the call that finds them all uploaded gets as far as
    // posting.
    createTheme();
}

void DistributeTheme::uploadFailed()
{
    // The whole send stops: nothing is created with a theme's files missing.
    cancelUploads();
    // Cancelling alone does not cover reports already on their way; raising the number makes their
    // check fail, so one failure gives one message.
    ++m_send;
    PublicUtils::showFloatTips(tr("File upload failed"), 3000, this);
    closeOverlay();
    // The cards are untouched, so the teacher can press send again.
    sendThemeBtn->setEnabled(true);
}

// Forgets the task ids after cancelling, so a repeated call has nothing left to do.
void DistributeTheme::cancelUploads()
{
    for (const QString &task : qAsConst(m_uploadTasks))
        KvNetworkManager::instance()->cancelUpload(task);
    m_uploadTasks.clear();
}

void DistributeTheme::closeOverlay()
{
    // The overlay does not exist yet if the first send fails before any upload could start.
    if (m_overlay)
        m_overlay->accept();
}

// Posts all themes in one request, once each is uploaded. It may be called at any point of a send,
// since it returns without effect while a theme is outstanding or the request is already running.
void DistributeTheme::createTheme()
{
    if (m_creating)
        return;
    for (const ThemeData &theme : qAsConst(m_sendList)) {
        if (!theme.uploaded)
            return;
    }
    m_creating = true;
    // All uploads have finished, so a later cancelUploads() has nothing to stop.
    m_uploadTasks.clear();
    QJsonArray themes;
    for (const ThemeData &theme : qAsConst(m_sendList)) {
        QJsonArray files;
        for (const QJsonValue &value : theme.uploadedFiles) {
            // The upload reply and the create request name the same values differently, so they
            // are copied field by field.
            const QJsonObject file = value.toObject();
            files.append(QJsonObject{{QStringLiteral("filepath"), file.value(QStringLiteral("fileAccpath"))},
                                     {QStringLiteral("convert_path"), file.value(QStringLiteral("convertPath"))},
                                     {QStringLiteral("file_name"), file.value(QStringLiteral("fileName"))}});
        }
        QJsonArray groupIds;
        for (const auto &cls : theme.groups) {
            // The groups of all classes go into one flat list of numbers, so "12" is sent as 12.
            // An id that is not a number would become 0.
            for (const auto &group : cls.groups)
                groupIds.append(group.groupId.toInt());
        }
        themes.append(QJsonObject{{QStringLiteral("themename"), theme.themeName},
                                  {QStringLiteral("themecontent"), theme.themeContent},
                                  {QStringLiteral("files"), files},
                                  {QStringLiteral("groupids"), groupIds}});
    }
    const QByteArray body =
        HttpSession::formBody({{QStringLiteral("uid"), UserSession::instance()->user.uuid},
                               {QStringLiteral("actyguid"), GroupLearnController::instance()->actyGuid()},
                               {QStringLiteral("themes"), compactJson(themes)}});
    // Same check as for the uploads: the reply is dropped if the page is gone or another send has
    // started.
    const int send = m_send;
    QPointer<DistributeTheme> self(this);
    KvNetworkManager::instance()->httpPost2(HttpSession::instance()->baseUrl(), createThemePath, body,
                                            [self, send](const HttpResult &result) {
                                                if (self && self->m_send == send)
                                                    self->httpResultCallBack(result);
                                            });
}

// Ends the send. On failure it shows a message and leaves the cards for another try; on success it
// announces the study, stores the themes and then reports that sending is finished.
void DistributeTheme::httpResultCallBack(const HttpResult &result)
{
    m_creating = false;
    sendThemeBtn->setEnabled(true);
    if (result.path != createThemePath)
        return;
    closeOverlay();
    if (result.httpStatus != 200 || result.code != 200) {
        // The server's own message comes first, then the transport error, then a general text, so
        // the tip is not left blank.
        QString text = result.msg;
        if (text.isEmpty())
            text = result.errorMsg;
        if (text.isEmpty())
            text = tr("Failed to create the themes");
        PublicUtils::showFloatTips(text, 2000, nullptr);
        return;
    }
    ClassSession *lesson = ClassSession::instance();
    GroupLearnController *controller = GroupLearnController::instance();
    // groupmode is narrowed to two values: a controller mode of 1 is sent as 1, and any other,
    // such as 2, as 0.
    const QJsonObject data{{QStringLiteral("classroomid"), lesson->courseGuid},
                           {QStringLiteral("groupmode"), controller->groupMode() == 1 ? 1 : 0},
                           {QStringLiteral("studyid"), controller->actyGuid()},
                           {QStringLiteral("url"), result.data.value(QStringLiteral("url")).toString()}};
    UserSession *user = UserSession::instance();
    const MqttMsgProtocol message(QStringLiteral("study"), QStringLiteral("start"), user->user.toJson(),
                                  compactJson(data));
    MqttSession::instance()->pushMessage(TOPIC_CMD + QStringLiteral("study/") + user->user.uuid, message.toJson(), 2,
                                         true);
    QList<GroupLearn::ThemeInfo> themes;
    // Copies only the ThemeInfo part; the chosen groups and upload replies stay behind in
    // m_sendList.
    for (const ThemeData &theme : qAsConst(m_sendList))
        themes << static_cast<const GroupLearn::ThemeInfo &>(theme);
    controller->setThemeList(themes);
    // Emitted last, so that receivers already find the new theme list in the controller.
    emit sigSendThemeFinished();
}

// Does not hide or delete the page itself; that is left to whoever receives sigClosed. With ask
// set to false it goes straight through and returns true.
bool DistributeTheme::closePage(bool ask)
{
    if (ask && GroupLearnAsk::ask(this, tr("Close group learning?")) != GroupLearnAsk::Accepted)
        return false;
    cancelUploads();
    emit sigClosed();
    return true;
}
