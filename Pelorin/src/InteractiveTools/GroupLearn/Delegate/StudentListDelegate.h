/*
 * Declares a delegate that draws tiles and reports clicks on their remove icon through a signal,
 * leaving the model unchanged.
 */
#pragma once

#include <QItemDelegate>

#include <memory>

// A forward declaration is enough for the unique_ptr member because constructor and destructor are
// both defined in the .cpp.
class QSvgRenderer;

// The comparison basket: one tile per picked answer with the student's name
// and a remove icon.
class StudentListDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    struct Layout
    {
        QRect tile;
        QRect removeIcon;
        QRect name;
    };

    explicit StudentListDelegate(QWidget *view);
    ~StudentListDelegate() override;

    // Needs no instance: the tile has a fixed size and only its position depends on rect.
    static Layout layout(const QRect &rect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void sigRemoveItem(QString groupId, QString themeId, QString strStudentId, int ansId);

private:
    QWidget *m_view;
    std::unique_ptr<QSvgRenderer> m_removeIcon;
};
