#pragma once

#include "GroupLearnTypes.h"

#include <QAbstractListModel>

// The one answer a side of the comparison dialog shows, read by its QML view.
class SubmitResultCompareListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int GroupNameRole = GroupLearn::RecordRole + 1;   // "groupName"
    static constexpr int StudentNameRole = GroupLearn::RecordRole + 2; // "studentName"
    static constexpr int ResultRole = GroupLearn::RecordRole + 3;      // "result"

    explicit SubmitResultCompareListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list becomes exactly this one row.
    void setItem(const QString &groupName, const GroupLearn::SubmitCompareInfo &info);
    void setDownloadedFile(const QString &groupId, const QString &themeId, const QString &studentId,
                           const QString &serverPath, const QString &localPath,
                           const QString &displayPath);

signals:
    void sigPreviewImage(QString strImagePath);

private:
    struct Row
    {
        QString groupName;
        GroupLearn::SubmitCompareInfo info;
    };
    QList<Row> m_rows;
};
