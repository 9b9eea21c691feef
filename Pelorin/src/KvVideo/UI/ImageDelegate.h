#pragma once

#include <QStyledItemDelegate>

// Paints a capture's thumbnail with its delete square in the lower right
// corner; a release on the square asks to remove it, one elsewhere to
// preview it. Clicks are handled only when the parent is a QListView.
class ImageDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The delete square of an item.
    static QRect deleteRect(const QRect& item);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void removeImage(QString pix);
    void previewImage(QString pix);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};
