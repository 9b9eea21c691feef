/*
 * Loads the answers of the groups to their themes, shows them and lets two of them be compared.
 * getGroupInfo() starts the flow: its reply fills the group model and selects a first group, and
 * choosing a group or theme shows the stored answers or requests them. Attachments are then
 * downloaded, pictures are scaled, and the results come back in queued calls that end in
 * onImageScaled(). The group model keeps the lasting state, while m_answerModel mirrors just the
 * theme on show, so ticks and local paths are written to both. init() must run before
 * getGroupInfo(), since it creates the group and theme models.
 */
#include "ThemeResult.h"

#include "DownloadLimits.h"
#include "FileListDelegate.h"
#include "FileListModel.h"
#include "GroupLearnAsk.h"
#include "GroupLearnController.h"
#include "GroupSubmitResultDelegate.h"
#include "GroupSubmitResultListModel.h"
#include "HttpSession.h"
#include "ImageScaleThread.h"
#include "KvNetworkManager.h"
#include "PublicUtils.h"
#include "StudentListDelegate.h"
#include "StudentListModel.h"
#include "StudentSubmitListModel.h"
#include "SubmitResultCompare.h"
#include "ThemeDelegate.h"
#include "ThemeListModel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickWidget>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextEdit>
#include <QUrl>

// Both paths serve twice: they address the request, and httpResultCallBack() compares them with
// the path in the reply to pick the handler.
const QString ThemeResult::groupInfoPath = QStringLiteral("/classroom/v1/groupstudy/getgroupinfo");
const QString ThemeResult::answerListPath = QStringLiteral("/classroom/v1/groupstudy/themeanswerlist");

namespace {

// Keeps a reserved character in an id from breaking the query: "a&b" becomes "a%26b" and stays one
// value.
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A reply counts only if the HTTP status is 2xx, the code in the body is 200 and the data type is
// 2. HTTP 200 with code 500 is therefore a failure. Both callers read dataArray straight after
// this test.
bool judged(const HttpResult &result)
{
    return result.httpStatus >= 200 && result.httpStatus < 300 && result.code == 200 && result.dataType == 2;
}

QString answerFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Temp/GroupStudy");
}

} // namespace

// Maps a server address to a fixed place in the answer folder, or to an empty string if it is not
// an http or https address with a host. A path ending in /a/report.pdf gives 16 hex digits, an
// underscore and report.pdf. The same address gives the same file each time.
QString ThemeResult::localAnswerPath(const QString &serverPath)
{
    const QUrl url(serverPath);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    QString name = QFileInfo(url.path()).fileName();
    // fileName() cuts at forward slashes only, but a backslash separates folders on Windows, so it
    // is removed as well.
    name.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
    // A path that ends in a slash has no file name, and the two dot names stand for folders; these
    // get a fixed name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("answer");
    // Two answers whose paths end in one name keep apart by the hash.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(serverPath.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    const QDir folder(answerFolder());
    const QString path = QDir::cleanPath(folder.filePath(hash + QLatin1Char('_') + name));
    // The cleaned path must still lie inside the folder. The added slash matters: without it a
    // sibling folder such as GroupStudy2 would pass as GroupStudy.
    if (!path.startsWith(QDir::cleanPath(folder.absolutePath()) + QLatin1Char('/')))
        return QString();
    return path;
}

ThemeResult::ThemeResult(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
}

// The compare window is created without a parent, so Qt does not delete it along with this page.
ThemeResult::~ThemeResult()
{
    if (m_compare)
        m_compare->deleteLater();
}

SubmitResultCompare *ThemeResult::compareDialog() const
{
    return m_compare;
}

void ThemeResult::init()
{
    for (QListView *view : {groupListView, themeListView}) {
        QScroller::grabGesture(view->viewport(), QScroller::LeftMouseButtonGesture);
        view->verticalScrollBar()->setSingleStep(5);
    }
    expandLabel->hide();
    if (!groupListView->model()) {
        m_groupModel = new GroupSubmitResultListModel(this);
        auto *delegate = new GroupSubmitResultDelegate(groupListView);
        connect(delegate, &GroupSubmitResultDelegate::sigItemClicked, this, &ThemeResult::slotChangeGroup);
        groupListView->setModel(m_groupModel);
        groupListView->setItemDelegate(delegate);
    }
    if (!themeListView->model()) {
        auto *delegate = new ThemeDelegate(themeListView);
        m_themeModel = new ThemeListModel(this);
        themeListView->setModel(m_themeModel);
        themeListView->setItemDelegate(delegate);
        connect(delegate, &ThemeDelegate::sigItemClicked, this, &ThemeResult::slotChangeTheme);
    }
    // A QLabel has no clicked signal, so eventFilter() turns a mouse release on either label into
    // folding or unfolding the theme.
    expandLabel->installEventFilter(this);
    packUpLabel->installEventFilter(this);
    // Stays disabled until slotEnabledCompareBtn() counts two picked answers.
    compareBtn->setEnabled(false);
    connect(closeBtn, &QPushButton::clicked, this, [this] { closePage(true); });
    connect(maxBtn, &QPushButton::clicked, this, &ThemeResult::sigShowMax);
    connect(minBtn, &QPushButton::clicked, this, &ThemeResult::sigShowMin);
    connect(packUpBtn, &QPushButton::clicked, this, &ThemeResult::slotPackUpTheme);
    connect(compareBtn, &QPushButton::clicked, this, &ThemeResult::slotCompareSubmitResult);
}

// Returns false if the question is not accepted; nothing is emitted then and the page stays. With
// ask false the question is skipped, because the && stops at its first operand.
bool ThemeResult::closePage(bool ask)
{
    if (ask && GroupLearnAsk::ask(this, GroupLearnAsk::endQuestion()) != GroupLearnAsk::Accepted)
        return false;
    emit sigClosed();
    return true;
}

void ThemeResult::getGroupInfo()
{
    // The reply can arrive after the page has been deleted. The QPointer is null by then and the
    // callback does nothing, where a captured this would dangle.
    QPointer<ThemeResult> self(this);
    KvNetworkManager::instance()->httpGet(
        HttpSession::instance()->baseUrl(), groupInfoPath,
        QStringLiteral("actyguid=") + encoded(GroupLearnController::instance()->actyGuid()), QJsonObject(),
        [self](const HttpResult &result) {
            if (self)
                self->httpResultCallBack(result);
        },
        QJsonValue(QString()));
    // Each call replaces the compare window. deleteLater() leaves the old one alive until control
    // returns to the event loop, so events it is still handling can finish.
    if (m_compare)
        m_compare->deleteLater();
    m_compare = new SubmitResultCompare;
    m_compare->init();
}

// Asks for the answers of one group to one theme. Both ids travel along as user data, because the
// user may have moved to another theme before the reply comes, and the current selection would
// then name the wrong one.
void ThemeResult::requestAnswers(const QString &groupId, const QString &themeId)
{
    const QString query = QStringLiteral("actyguid=%1&groupid=%2&themeid=%3")
                              .arg(encoded(GroupLearnController::instance()->actyGuid()), encoded(groupId),
                                   encoded(themeId));
    QPointer<ThemeResult> self(this);
    KvNetworkManager::instance()->httpGet(
        HttpSession::instance()->baseUrl(), answerListPath, query, QJsonObject(),
        [self](const HttpResult &result) {
            if (self)
                self->httpResultCallBack(result);
        },
        QJsonObject{{QStringLiteral("groupid"), groupId}, {QStringLiteral("themeid"), themeId}});
}

void ThemeResult::httpResultCallBack(const HttpResult &result)
{
    if (result.path == groupInfoPath)
        groupInfoAnswered(result);
    else if (result.path == answerListPath)
        answersAnswered(result);
}

// Joins two sources: classes, groups and submission counts come from the controller, theme ids
// from the reply. Themes are matched by name, since the id is what the reply adds. On a failed
// reply the user sees a tip and the models keep what they had.
void ThemeResult::groupInfoAnswered(const HttpResult &result)
{
    if (!judged(result)) {
        qWarning() << "group information not loaded: HTTP" << result.httpStatus << "code" << result.code;
        PublicUtils::showFloatTips(tr("Failed to get the submissions"), 3000, this);
        return;
    }
    GroupLearnController *controller = GroupLearnController::instance();
    QList<GroupLearn::ClassSubmitResult> classes;
    for (const auto &cls : controller->groupList()) {
        GroupLearn::ClassSubmitResult out;
        out.classId = cls.classId;
        out.className = cls.className;
        for (const auto &group : cls.groups) {
            GroupLearn::GroupSubmitResult row;
            // slotChangeGroup() looks for type 1 when it highlights a group, so a row without it
            // would not be selected in the list.
            row.type = 1;
            row.classId = cls.classId;
            row.className = cls.className;
            row.groupId = group.groupId;
            // Counted from the student ids the controller holds for the group; the reply is not
            // consulted for it.
            row.memberCount = controller->findGroupName(group.groupId).studentIds.size();
            row.submittedCount = group.submittedCount;
            out.groups << row;
        }
        classes << out;
    }
    QList<GroupLearn::ThemeInfo> themes = controller->themeList();
    for (const QJsonValue &value : result.dataArray) {
        const QJsonObject entry = value.toObject();
        if (entry.isEmpty())
            continue;
        for (const QJsonValue &groupValue : entry.value(QStringLiteral("group_theme")).toArray()) {
            const QJsonObject groupTheme = groupValue.toObject();
            // The reply carries the id as a number while the rows hold text, so 12 is compared as
            // "12". A missing or non-numeric id becomes "0".
            const QString groupId = QString::number(groupTheme.value(QStringLiteral("group_id")).toInt());
            for (auto &cls : classes) {
                for (auto &row : cls.groups) {
                    if (row.groupId != groupId)
                        continue;
                    for (const QJsonValue &themeValue : groupTheme.value(QStringLiteral("theme_with_file")).toArray()) {
                        const QJsonObject server = themeValue.toObject();
                        const QString name = server.value(QStringLiteral("theme_name")).toString();
                        const QString id = QString::number(server.value(QStringLiteral("themeid")).toInt());
                        for (auto &theme : themes) {
                            // A theme in the reply whose name is not in the controller's list is
                            // dropped.
                            if (theme.themeName != name)
                                continue;
                            GroupLearn::ThemeSubmitResult entryForGroup;
                            entryForGroup.themeId = id;
                            row.themes << entryForGroup;
                            // The id goes into the controller's theme as well as the group's row,
                            // because findTheme() is later asked for the theme by this id.
                            theme.themeId = id;
                        }
                    }
                }
            }
        }
    }
    // Both stores must be filled before selectFirstGroup(): it leads to slotChangeGroup(), which
    // finds the group in the model and the theme's text and files in the controller.
    controller->setThemeList(themes);
    m_groupModel->setGroups(classes);
    selectFirstGroup();
}

// Takes the first group from row 0 in group mode 1 and from row 1 in other modes. With one row in
// another mode, 1 <= 1 holds and nothing is selected. A row without a group id is not opened
// either.
void ThemeResult::selectFirstGroup()
{
    const int row = GroupLearnController::instance()->groupMode() == 1 ? 0 : 1;
    if (m_groupModel->rowCount() <= row)
        return;
    const auto record = m_groupModel->index(row).data(GroupLearn::RecordRole).value<GroupLearn::GroupSubmitResult>();
    if (record.groupId.isEmpty())
        return;
    groupListView->setCurrentIndex(m_groupModel->index(row));
    slotChangeGroup(record.groupId);
}

// Turns the reply into answers and download tasks, stores the answers, starts the downloads and
// then refreshes the list if it still shows this group and theme. A failed reply is dropped
// without a tip, and the page stays as it was.
void ThemeResult::answersAnswered(const HttpResult &result)
{
    if (!judged(result))
        return;
    const QJsonObject pass = result.userData.toObject();
    const QString groupId = pass.value(QStringLiteral("groupid")).toString();
    const QString themeId = pass.value(QStringLiteral("themeid")).toString();
    QList<GroupLearn::StudentSubmitResult> answers;
    QList<DownloadFileTask> downloads;
    QPointer<ThemeResult> self(this);
    for (const QJsonValue &value : result.dataArray) {
        const QJsonObject item = value.toObject();
        GroupLearn::StudentSubmitResult answer;
        // Going through a variant accepts the user id as a number or as text; toString() on a
        // numeric JSON value would give an empty string.
        answer.studentId = item.value(QStringLiteral("userinfo")).toObject().value(QStringLiteral("userId")).toVariant().toString();
        answer.answerId = item.value(QStringLiteral("ansid")).toInt();
        answer.resultContext = item.value(QStringLiteral("content")).toString();
        for (const QJsonValue &file : item.value(QStringLiteral("files")).toArray()) {
            const QString serverPath = file.toObject().value(QStringLiteral("filepath")).toString();
            answer.filesPath << serverPath;
            // Both lists start with the server address and grow together, so one position names
            // the same file in each. This happens before the local path is checked, so a file that
            // is not fetched keeps its place in the answer.
            answer.tempFilesPath << serverPath;
            const QString local = localAnswerPath(serverPath);
            if (local.isEmpty()) {
                qWarning() << "answer file not fetched:" << serverPath.left(200);
                continue;
            }
            DownloadFileTask task;
            task.url = serverPath;
            task.filePath = local;
            task.maxBytes = DownloadLimits::maxBytes(DownloadLimits::ThemeFile);
            task.param = QJsonObject{{QStringLiteral("groupid"), groupId},
                                     {QStringLiteral("themeid"), themeId},
                                     {QStringLiteral("studentid"), answer.studentId},
                                     {QStringLiteral("remotePath"), serverPath}};
            // Reports may come on the download thread: the page is reached on its own.
            task.callback = [self](const HttpFileResult &report) {
                // Only a finished report with status 200 goes on, and not if both byte counts are
                // -1. Other reports end here, and the answer keeps its server address.
                const bool done = report.finished && report.status == 200
                                  && !(report.bytesSent == -1 && report.bytesTotal == -1);
                if (!done)
                    return;
                const QJsonObject info = report.param;
                const QString saved = report.filePath;
                // The queued call on the application object runs in the main thread, where the
                // page lives. self is tested inside it, because a test made earlier on another
                // thread could pass just before the page is deleted.
                QMetaObject::invokeMethod(
                    qApp, [self, info, saved] {
                        if (self)
                            self->onAttachmentDownloaded(info, saved);
                    },
                    Qt::QueuedConnection);
            };
            downloads << task;
        }
        answers << answer;
    }
    // Stored first, so that the downloads' reports find their answers.
    m_groupModel->setThemeResults(groupId, themeId, answers);
    for (const DownloadFileTask &task : qAsConst(downloads))
        KvNetworkManager::instance()->downloadFile(task);
    // A reply for a group or theme the user has left is stored above but not shown. An empty reply
    // leaves the stack on the page that showTheme() chose.
    if (currentGroup().groupId == groupId && currentTheme().themeId == themeId && m_answerModel) {
        m_answerModel->setResults(answers);
        if (!answers.isEmpty())
            stackedWidget->setCurrentIndex(0);
    }
}

// Passes a picture through the scaler and any other file straight to onImageScaled(), with an
// empty scaled path. The ids in info are carried along unchanged, since they are the only link
// back to the answer. A file missing on disk ends the chain here.
void ThemeResult::onAttachmentDownloaded(const QJsonObject &info, const QString &savedPath)
{
    if (savedPath.isEmpty() || !QFileInfo(savedPath).isFile())
        return;
    QJsonObject withLocal = info;
    withLocal.insert(QStringLiteral("localPath"), savedPath);
    // canRead() asks whether an image handler accepts the file, without decoding the whole
    // picture.
    if (QImageReader(savedPath).canRead()) {
        QPointer<ThemeResult> self(this);
        ScaleTask task;
        task.sourcePath = savedPath;
        task.targetSize = QSize(1280, 720);
        task.info = withLocal;
        // The result takes the same queued way to the main thread as the download report, again
        // with self tested on arrival.
        task.callback = [self](const QString &scaled, const QJsonObject &scaledInfo) {
            QMetaObject::invokeMethod(
                qApp, [self, scaled, scaledInfo] {
                    if (self)
                        self->onImageScaled(scaled, scaledInfo);
                },
                Qt::QueuedConnection);
        };
        ImageScaleThread::instance()->addTask(task);
        return;
    }
    // Not a picture: it opens from its local copy, nothing is drawn for it.
    onImageScaled(QString(), withLocal);
}

// Common end of the download chain for pictures and other files. The group model keeps the paths
// for later visits, the answer model takes them only if its theme is on show, and the compare
// window is always told, since it can show answers of other groups or themes.
void ThemeResult::onImageScaled(const QString &scaledPath, const QJsonObject &info)
{
    const QString groupId = info.value(QStringLiteral("groupid")).toString();
    const QString themeId = info.value(QStringLiteral("themeid")).toString();
    const QString studentId = info.value(QStringLiteral("studentid")).toString();
    const QString remote = info.value(QStringLiteral("remotePath")).toString();
    const QString local = info.value(QStringLiteral("localPath")).toString();
    m_groupModel->setDownloadedFile(groupId, themeId, studentId, remote, local, scaledPath);
    if (m_answerModel && currentGroup().groupId == groupId && currentTheme().themeId == themeId)
        m_answerModel->setDownloadedFile(studentId, remote, local, scaledPath);
    if (m_compare)
        m_compare->updateFilePath(groupId, themeId, studentId, remote, local, scaledPath);
}

// With no current row the index is invalid, and value() returns a default record whose group id is
// empty. Callers test that id or compare it, so no separate check for a selection is needed.
GroupLearn::GroupSubmitResult ThemeResult::currentGroup() const
{
    return groupListView->currentIndex().data(GroupLearn::RecordRole).value<GroupLearn::GroupSubmitResult>();
}

// Falls back to a default record in the same way. Use it for the theme id; current answers are
// read from the group model.
GroupLearn::ThemeSubmitResult ThemeResult::currentTheme() const
{
    return themeListView->currentIndex().data(GroupLearn::RecordRole).value<GroupLearn::ThemeSubmitResult>();
}

// Opens a group on its first theme. An unknown group or one without themes changes nothing, which
// also guarantees that first() below has an element. Stored answers are reused; a theme that has
// none is requested again on each visit.
void ThemeResult::slotChangeGroup(QString groupId)
{
    const GroupLearn::GroupSubmitResult group = m_groupModel->findGroupRow(groupId);
    if (group.groupId.isEmpty() || group.themes.isEmpty())
        return;
    // The caller passes only an id, and selectFirstGroup() as well as a click on the list can lead
    // here, so the row to highlight is searched for.
    for (int row = 0; row < m_groupModel->rowCount(); ++row) {
        const auto record = m_groupModel->index(row).data(GroupLearn::RecordRole).value<GroupLearn::GroupSubmitResult>();
        if (record.type == 1 && record.groupId == groupId) {
            groupListView->setCurrentIndex(m_groupModel->index(row));
            break;
        }
    }
    m_themeModel->setThemes(group.themes);
    themeListView->setCurrentIndex(m_themeModel->index(0));
    const GroupLearn::ThemeSubmitResult &first = group.themes.first();
    // Shown before the request goes out: showTheme() creates m_answerModel, which
    // answersAnswered() needs to display the reply.
    showTheme(GroupLearnController::instance()->findTheme(first.themeId), first.results, first.packUp);
    if (first.results.isEmpty())
        requestAnswers(groupId, first.themeId);
}

// Reads the group afresh from the group model, because replies, ticks and the folded state are
// stored there, while the theme list was filled when the group was opened.
void ThemeResult::slotChangeTheme(QString strId)
{
    const GroupLearn::GroupSubmitResult group = m_groupModel->findGroupRow(currentGroup().groupId);
    if (group.groupId.isEmpty())
        return;
    GroupLearn::ThemeSubmitResult chosen;
    for (const auto &theme : group.themes) {
        if (theme.themeId == strId) {
            chosen = theme;
            break;
        }
    }
    for (int row = 0; row < m_themeModel->rowCount(); ++row) {
        if (m_themeModel->index(row).data(GroupLearn::RecordRole).value<GroupLearn::ThemeSubmitResult>().themeId == strId)
            themeListView->setCurrentIndex(m_themeModel->index(row));
    }
    // If the id is not among the group's themes, chosen stays empty and the request is still sent.
    if (chosen.results.isEmpty())
        requestAnswers(group.groupId, strId);
    // A theme the controller does not know comes back with an empty id, and the previous theme's
    // text stays in place.
    const GroupLearn::ThemeInfo info = GroupLearnController::instance()->findTheme(strId);
    if (!info.themeId.isEmpty())
        showTheme(info, chosen.results, chosen.packUp);
}

// Fills the page for one theme: folded state, text, attachments and answers. The two models are
// created on the first call and kept, so later calls only replace their contents and the
// connections are made once.
void ThemeResult::showTheme(const GroupLearn::ThemeInfo &theme, const QList<GroupLearn::StudentSubmitResult> &results,
                            bool packUp)
{
    // setChecked() does not emit clicked, so slotPackUpTheme() is not run and the stored state is
    // not written back.
    packUpBtn->setChecked(packUp);
    themeWgt->setVisible(!packUp);
    expandLabel->setVisible(packUp);
    packUpLabel->setVisible(!packUp);
    textEdit->setVisible(!theme.themeContent.isEmpty());
    textEdit->setPlainText(theme.themeContent);
    if (!m_attachments) {
        m_attachments = new FileListModel(filePreviewListView, this);
        auto *delegate = new FileListDelegate(2, filePreviewListView);
        filePreviewListView->setModel(m_attachments);
        filePreviewListView->setItemDelegate(delegate);
        connect(delegate, &FileListDelegate::sigOpenFile, this, &ThemeResult::slotOpenFile);
    }
    m_attachments->setItems(theme.files);
    filePreviewListView->setVisible(!theme.files.isEmpty());
    if (!m_answerModel) {
        m_answerModel = new StudentSubmitListModel(this);
        // Ticks arrive through dataChanged, but so can other changes to a row, such as a new local
        // path. slotStudentSelected() must therefore compare states and cannot treat each call as
        // a click.
        connect(m_answerModel, &QAbstractItemModel::dataChanged, this, &ThemeResult::slotStudentSelected);
        connect(m_answerModel, &StudentSubmitListModel::sigPreviewImage, this, &ThemeResult::slotPreviewImage);
        quickWidget->setAttribute(Qt::WA_AcceptTouchEvents);
        quickWidget->setResizeMode(QQuickWidget::SizeRootObjectToView);
        // Set before setSource(), so that the name is already known when the QML file is loaded
        // and its bindings are evaluated.
        quickWidget->rootContext()->setContextProperty(QStringLiteral("studentSubmitListModel"), m_answerModel);
        quickWidget->setSource(QUrl(QStringLiteral("qrc:/GroupLearnQml/qml/StudentSubmitResultList.qml")));
    }
    m_answerModel->setResults(results);
    // Page 0 holds the answer list, and page 1 is shown while there are no answers.
    stackedWidget->setCurrentIndex(results.isEmpty() ? 1 : 0);
}

// Reads the new state from the button and from the argument, so a caller must set the button
// first, as eventFilter() does. The state is stored per group and theme, and is restored when the
// theme is opened again.
void ThemeResult::slotPackUpTheme(bool bPackUp)
{
    themeWgt->setVisible(!packUpBtn->isChecked());
    expandLabel->setVisible(bPackUp);
    packUpLabel->setVisible(!bPackUp);
    const QString groupId = currentGroup().groupId;
    const QString themeId = currentTheme().themeId;
    if (!groupId.isEmpty() && !themeId.isEmpty())
        m_groupModel->setPackUp(groupId, themeId, bPackUp);
}

// setChecked() emits no clicked signal, so the slot is called by hand here. The event is passed on
// and the label still gets it.
bool ThemeResult::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == packUpLabel) {
            packUpBtn->setChecked(true);
            slotPackUpTheme(true);
        } else if (watched == expandLabel) {
            packUpBtn->setChecked(false);
            slotPackUpTheme(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the compare list in line with the tick of the changed answer. It acts only on a
// difference: ticked but not listed adds, unticked but listed removes. In the other two cases
// nothing happens, so changes made from here cannot set off an endless round of signals.
void ThemeResult::slotStudentSelected(QModelIndex topLeft, QModelIndex)
{
    if (!m_selection) {
        m_selection = new StudentListModel(this);
        auto *delegate = new StudentListDelegate(selectStuentListView);
        selectStuentListView->setModel(m_selection);
        selectStuentListView->setItemDelegate(delegate);
        connect(delegate, &StudentListDelegate::sigRemoveItem, this, &ThemeResult::slotRemoveCompareItem);
        // Connected before the first append(), so the button already hears of the first answer
        // picked.
        connect(m_selection, &QAbstractItemModel::rowsInserted, this, &ThemeResult::slotEnabledCompareBtn);
        connect(m_selection, &QAbstractItemModel::rowsRemoved, this, &ThemeResult::slotEnabledCompareBtn);
    }
    if (!topLeft.isValid())
        return;
    const auto answer = topLeft.data(GroupLearn::RecordRole).value<GroupLearn::StudentSubmitResult>();
    const QString groupId = currentGroup().groupId;
    const QString themeId = currentTheme().themeId;
    bool listed = false;
    // The list can hold answers from different groups and themes, so all four ids must agree for a
    // match.
    for (int row = 0; row < m_selection->rowCount(); ++row) {
        const auto entry = m_selection->index(row).data(GroupLearn::RecordRole).value<GroupLearn::SubmitCompareInfo>();
        listed = listed
                 || (entry.groupId == groupId && entry.themeId == themeId && entry.result.studentId == answer.studentId
                     && entry.result.answerId == answer.answerId);
    }
    if (answer.checked && !listed) {
        // With two answers listed, a third tick is taken back before the group model hears of it.
        // That untick can call this slot again, which then finds the answer neither ticked nor
        // listed and does nothing.
        if (m_selection->rowCount() >= 2) {
            PublicUtils::showFloatTips(tr("At most 2 answers are compared"), 2000, this);
            m_answerModel->setData(topLeft, false, StudentSubmitListModel::ResultRole);
            return;
        }
        // The group model remembers the tick, so it is still there when the user leaves the theme
        // and comes back.
        m_groupModel->setStudentChecked(groupId, themeId, answer.studentId, true);
        m_selection->append(groupId, themeId, answer);
    } else if (!answer.checked && listed) {
        m_groupModel->setStudentChecked(groupId, themeId, answer.studentId, false);
        m_selection->remove(groupId, themeId, answer.studentId, answer.answerId);
    }
}

// Drops an answer from the compare list and clears its tick in both models. The list entry goes
// before the visible tick: when that change reaches slotStudentSelected(), the answer is no longer
// listed and is not removed twice.
void ThemeResult::slotRemoveCompareItem(QString groupId, QString themeId, QString strStudentId, int ansId)
{
    m_groupModel->setStudentChecked(groupId, themeId, strStudentId, false);
    m_selection->remove(groupId, themeId, strStudentId, ansId);
    if (m_answerModel)
        m_answerModel->setCheckedById(strStudentId, ansId, false);
}

// Recounts after each insertion or removal; exactly two answers enable the button.
void ThemeResult::slotEnabledCompareBtn()
{
    compareBtn->setEnabled(m_selection && m_selection->rowCount() == 2);
}

void ThemeResult::slotCompareSubmitResult()
{
    if (!m_selection || m_selection->rowCount() != 2 || !m_compare)
        return;
    // Stays off while the two answers are compared; only a change in the list's rows enables it
    // again.
    compareBtn->setEnabled(false);
    const auto left = m_selection->index(0).data(GroupLearn::RecordRole).value<GroupLearn::SubmitCompareInfo>();
    const auto right = m_selection->index(1).data(GroupLearn::RecordRole).value<GroupLearn::SubmitCompareInfo>();
    GroupLearnController *controller = GroupLearnController::instance();
    m_compare->showMaximized();
    m_compare->setLeftResult(controller->findGroupName(left.groupId).groupName, left);
    m_compare->setRightResult(controller->findGroupName(right.groupId).groupName, right);
    // The same window can be opened many times, and UniqueConnection keeps the slot from running
    // once more for each opening. Connecting here also covers a window newly created by
    // getGroupInfo().
    connect(m_compare, &SubmitResultCompare::sigClosed, this, &ThemeResult::slotCompareCloseed, Qt::UniqueConnection);
}

// Takes the same three steps as slotRemoveCompareItem(), in the same order, for an entry already
// copied out of the list.
void ThemeResult::uncheck(const GroupLearn::SubmitCompareInfo &entry)
{
    m_groupModel->setStudentChecked(entry.groupId, entry.themeId, entry.result.studentId, false);
    m_selection->remove(entry.groupId, entry.themeId, entry.result.studentId, entry.result.answerId);
    if (m_answerModel)
        m_answerModel->setCheckedById(entry.result.studentId, entry.result.answerId, false);
}

void ThemeResult::slotCompareCloseed()
{
    if (!m_selection)
        return;
    // Copied out first, because uncheck() removes rows. Removing row 0 while walking the list
    // would turn row 1 into row 0, and the loop would skip it.
    QList<GroupLearn::SubmitCompareInfo> entries;
    for (int row = 0; row < m_selection->rowCount() && row < 2; ++row)
        entries << m_selection->index(row).data(GroupLearn::RecordRole).value<GroupLearn::SubmitCompareInfo>();
    for (const auto &entry : qAsConst(entries))
        uncheck(entry);
    // The page returns to the first group, not to the one that was open before the comparison.
    selectFirstGroup();
}

void ThemeResult::slotOpenFile(QString strFilePath)
{
    GroupLearnController::instance()->openFile(strFilePath, this);
}

void ThemeResult::slotPreviewImage(QString strImagePath)
{
    GroupLearnController::instance()->openFile(strImagePath, this);
}
