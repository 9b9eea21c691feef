#pragma once

#include "ClassItem.h"

#include <QAbstractListModel>
#include <QList>

// The teacher's classes as rows of cards. Rows are selected only by the class
// list window, once the classroom service has agreed.
class KvRoomListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit KvRoomListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setClassList(const QList<ClassItem> &list);
    QString classId(int row) const;
    bool isSelected(int row) const;
    void toggleSelected(int row);
    // Selects a row that is not selected yet; true when the row exists.
    bool select(int row);
    int rowOfClass(const QString &classId) const;
    QList<ClassItem> selectedItems() const;

private:
    QList<ClassItem> m_items;
};
