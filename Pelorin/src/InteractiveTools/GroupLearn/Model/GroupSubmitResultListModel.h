#pragma once

#include "GroupLearnTypes.h"

#include <QAbstractListModel>

// The results browser's group list: a heading per named class, then its
// groups with their answers per theme.
class GroupSubmitResultListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit GroupSubmitResultListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setGroups(const QList<GroupLearn::ClassSubmitResult> &classes);
    // The first group row with that id; an empty record when none.
    GroupLearn::GroupSubmitResult findGroupRow(const QString &groupId) const;
    void setThemeResults(const QString &groupId, const QString &themeId,
                         const QList<GroupLearn::StudentSubmitResult> &results);
    void setStudentChecked(const QString &groupId, const QString &themeId, const QString &studentId,
                           bool checked);
    void setPackUp(const QString &groupId, const QString &themeId, bool packUp);
    // Records a finished download; the rows are not repainted for it.
    void setDownloadedFile(const QString &groupId, const QString &themeId, const QString &studentId,
                           const QString &serverPath, const QString &localPath,
                           const QString &displayPath);

private:
    QList<GroupLearn::GroupSubmitResult> m_rows;
};
