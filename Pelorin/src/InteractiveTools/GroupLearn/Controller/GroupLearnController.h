#pragma once

#include "GroupLearnTypes.h"

#include <QObject>
#include <QPointer>

class ClassGroupModel;
class KvPhotoPreviewWidget;
class QWidget;

// The state of the running group study, shared by all its windows: the formed
// groups, the group mode, the activity guid, the sent themes and their
// receivers with their submissions. GUI thread only.
class GroupLearnController : public QObject
{
    Q_OBJECT
public:
    static GroupLearnController *instance();

    ClassGroupModel *classGroupModel();

    int groupMode() const;
    void setGroupMode(int mode);

    QString actyGuid() const;
    void setActyGuid(const QString &guid);

    QList<GroupLearn::ThemeInfo> themeList() const;
    void setThemeList(const QList<GroupLearn::ThemeInfo> &list);

    QList<GroupLearn::ClassSubmitStatus> groupList() const;
    void setGroupList(const QList<GroupLearn::ClassSubmitStatus> &list);

    // The first group with that id in class order; an empty record when none.
    GroupLearn::GroupInfo findGroupName(const QString &groupId);
    GroupLearn::ThemeInfo findTheme(const QString &themeId) const;

    // Counts one submit notice; a repeated notice counts again.
    void markSubmitted(const QString &groupId, const QString &studentId);

    // Shows a downloaded image in the preview or opens another file with the
    // desktop's default application; a file not on disk yet gets a tip.
    void openFile(const QString &filePath, QWidget *parent);

    // Empties the group study; the class-group model object stays.
    void reset();

    // The preview openFile shows images in; null until the first image.
    KvPhotoPreviewWidget *imagePreview() const;

private:
    GroupLearnController();

    ClassGroupModel *m_classGroupModel = nullptr;
    int m_groupMode = 0;
    QString m_actyGuid;
    QList<GroupLearn::ThemeInfo> m_themeList;
    QList<GroupLearn::ClassSubmitStatus> m_groupList;
    QPointer<KvPhotoPreviewWidget> m_imagePreview;
};
