#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVector>

#include "PhotoInfo.h"

// The tiles of a photo list. Rows own their records; the display role hands
// the record's address to the delegate. The selection keeps copies of the
// ticked rows in the order they were ticked, or in row order once rebuilt.
class KvPicListModel : public QAbstractListModel
{
public:
    explicit KvPicListModel(QObject *parent = nullptr);
    ~KvPicListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Takes ownership of info.
    void addPhoto(PhotoInfo *info);
    void setPhoto(int row, const PhotoInfo &info);
    PhotoInfo photo(int row) const;
    int rowOfUuid(const QString &uuid) const;

    void toggleCheck(int row);
    void checkPaths(const QStringList &paths);
    void uncheckPaths(const QStringList &paths);
    void setCheckedPaths(const QStringList &paths);
    void clearSelection();
    void setSelectable(bool selectable);

    int selectedCount() const { return m_selected.size(); }
    QStringList selectedPaths() const;
    // Photos chosen for a comparison: ticked rows and the students' own choices.
    int totalSelected() const;
    int totalSelectedExcept(const QString &uuid) const;
    QVector<PhotoInfo> selectedPhotos() const;

    void clear();

private:
    bool validRow(int row) const { return row >= 0 && row < m_rows.size(); }
    void rebuildSelection();

    QVector<PhotoInfo *> m_rows;
    QVector<PhotoInfo> m_selected;
};
