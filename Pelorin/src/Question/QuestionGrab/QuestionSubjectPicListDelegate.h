#pragma once

#include <QSize>
#include <QStyledItemDelegate>

struct SubjectPicInfo;

// Paints an answer's pictures as thumbnails from their display copies, grey
// until a copy exists, and turns a click (a release without a move since the
// press) into clickedImage. A drag across a thumbnail scrolls, it opens nothing.
class QuestionSubjectPicListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit QuestionSubjectPicListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    void setSize(const QSize &cell, const QSize &picture);
    QSize cellSize() const { return m_cell; }
    QSize pictureSize() const { return m_picture; }

    static SubjectPicInfo *infoOf(const QModelIndex &index);

signals:
    void clickedCheck(int row);
    void clickedImage(QString path);

private:
    QRect pictureRect(const QStyleOptionViewItem &option) const;

    bool m_moved = false;
    QSize m_cell{310, 205};
    QSize m_picture{298, 186};
};
