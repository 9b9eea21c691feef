/*
 * Declares a delegate for tabs whose selected state lives in the view rather than in the delegate.
 */
#pragma once

#include <QItemDelegate>

class QAbstractItemView;

// The results browser's theme tabs; pressing another tab picks it.
class ThemeDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit ThemeDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    // Emitted after the view's current index has been set, and not for a press on the current tab.
    void sigItemClicked(QString strThemeId);

private:
    QAbstractItemView *m_view;
};
