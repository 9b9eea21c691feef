/*
 * Holds the shared state of a group study in one instance and opens the files that belong to it.
 * The lists are handed out as copies and no signal tells of a change, so a caller has to fetch
 * them again after markSubmitted or a setter. The formed groups live in a separate model created
 * on first use, while submissions are counted in m_groupList.
 */
#include "GroupLearnController.h"

#include "ClassGroupModel.h"
#include "KvPhotoPreviewWidget.h"
#include "PublicUtils.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

// Runs on the first instance() call, so the records can travel in a QVariant from then on.
GroupLearnController::GroupLearnController()
{
    GroupLearn::registerMetaTypes();
}

GroupLearnController *GroupLearnController::instance()
{
    static GroupLearnController controller;
    return &controller;
}

// The model is a child of the controller and is never replaced, so its pointer stays valid across
// reset().
ClassGroupModel *GroupLearnController::classGroupModel()
{
    if (!m_classGroupModel)
        m_classGroupModel = new ClassGroupModel(this);
    return m_classGroupModel;
}

int GroupLearnController::groupMode() const
{
    return m_groupMode;
}

void GroupLearnController::setGroupMode(int mode)
{
    // Called for its side effect: the model exists once a mode is set.
    classGroupModel();
    m_groupMode = mode;
}

QString GroupLearnController::actyGuid() const
{
    return m_actyGuid;
}

void GroupLearnController::setActyGuid(const QString &guid)
{
    m_actyGuid = guid;
}

QList<GroupLearn::ThemeInfo> GroupLearnController::themeList() const
{
    return m_themeList;
}

void GroupLearnController::setThemeList(const QList<GroupLearn::ThemeInfo> &list)
{
    m_themeList = list;
}

QList<GroupLearn::ClassSubmitStatus> GroupLearnController::groupList() const
{
    return m_groupList;
}

void GroupLearnController::setGroupList(const QList<GroupLearn::ClassSubmitStatus> &list)
{
    m_groupList = list;
}

// Returns a copy, so changing it does not reach the model. Not const, because the lookup may
// create the model.
GroupLearn::GroupInfo GroupLearnController::findGroupName(const QString &groupId)
{
    const auto classes = classGroupModel()->groups();
    for (const auto &cls : classes) {
        for (const auto &group : cls.groups) {
            if (group.groupId == groupId)
                return group;
        }
    }
    return {};
}

// An empty themeId in the result tells that none matched.
GroupLearn::ThemeInfo GroupLearnController::findTheme(const QString &themeId) const
{
    for (const auto &theme : m_themeList) {
        if (theme.themeId == themeId)
            return theme;
    }
    return {};
}

// Changes only m_groupList. A known member raises the count of its group, say from 2 to 3; an
// unknown group or student changes nothing.
void GroupLearnController::markSubmitted(const QString &groupId, const QString &studentId)
{
    for (auto &cls : m_groupList) {
        for (auto &group : cls.groups) {
            if (group.groupId != groupId)
                continue;
            for (auto &member : group.members) {
                if (member.studentId == studentId) {
                    member.submitted = true;
                    ++group.submittedCount;
                }
            }
        }
    }
}

void GroupLearnController::openFile(const QString &filePath, QWidget *parent)
{
    // Until its download ends an attachment holds the server's path or URL,
    // which names nothing on this disk.
    if (filePath.isEmpty() || !QFileInfo(filePath).isFile()) {
        PublicUtils::showFloatTips(QStringLiteral("文件正在下载中，请稍后再试"), 2000, parent);
        return;
    }

    // Goes by the file name alone and does not read the content; image/png, for example, leads to
    // the preview.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(filePath, QMimeDatabase::MatchExtension);
    if (mime.name().contains(QLatin1String("image"))) {
        // One parentless preview window serves all images. The QPointer turns null if the widget
        // is destroyed elsewhere, and the next image then creates a new one.
        if (!m_imagePreview)
            m_imagePreview = new KvPhotoPreviewWidget(nullptr);
        m_imagePreview->setImagePath(filePath);
        m_imagePreview->show();
        m_imagePreview->activateWindow();
        return;
    }

    // The program's own scale factor would enlarge the opened application too.
    const bool hadScale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    // Has to be read before the unset; a started program inherits the environment as it is at that
    // moment.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR");
    QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
    // Restored only if it was set, as putting back an empty value would define a variable that did
    // not exist.
    if (hadScale)
        qputenv("QT_SCALE_FACTOR", scale);
}

void GroupLearnController::reset()
{
    // A model that was never needed is not created just to be emptied.
    if (m_classGroupModel)
        m_classGroupModel->setGroups({});
    m_groupMode = 0;
    m_actyGuid.clear();
    m_themeList.clear();
    m_groupList.clear();
    if (m_imagePreview) {
        m_imagePreview->hide();
        // Deferred, so a reset triggered from within the preview's own event handling does not
        // destroy it midway.
        m_imagePreview->deleteLater();
        // Cleared at once, since the QPointer would otherwise point to the dying widget until the
        // event loop deletes it.
        m_imagePreview = nullptr;
    }
}

KvPhotoPreviewWidget *GroupLearnController::imagePreview() const
{
    return m_imagePreview;
}
