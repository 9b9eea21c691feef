#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The thumbnail paths of the display window's captures, in capture order.
class ImageModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void addImage(const QString& path);
    // Removes the first row holding the path.
    void removeImage(const QString& path);
    void clear();
    QStringList images() const { return m_images; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void countChanged(int count);

private:
    QStringList m_images;
};
