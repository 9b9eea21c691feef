#pragma once

#include "GroupLearnTypes.h"

#include <QAbstractListModel>

// The answers of one group to one theme, shown by the answer list's QML view.
class StudentSubmitListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int ResultRole = GroupLearn::RecordRole + 1; // "result"

    explicit StudentSubmitListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Sets an answer's check mark; false when it already had that state.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    void setResults(const QList<GroupLearn::StudentSubmitResult> &results);
    void setCheckedById(const QString &studentId, int answerId, bool checked);
    void setDownloadedFile(const QString &studentId, const QString &serverPath, const QString &localPath,
                           const QString &displayPath);

    // The roster name shown above an answer; empty for a student it lacks.
    Q_INVOKABLE QString getStudentName(const QString &strStudentId) const;

signals:
    void sigPrepareChangeCheckStatus(QString strStudentId, int iSubmitId, bool checked);
    void sigPreviewImage(QString strImagePath);

private:
    QList<GroupLearn::StudentSubmitResult> m_results;
};
