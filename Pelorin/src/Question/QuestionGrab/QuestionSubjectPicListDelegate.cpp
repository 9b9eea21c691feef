/*
 * Draws picture cells and recognises clicks on them, for a view whose model gives the address of a
 * SubjectPicInfo as display value. Painting and mouse handling both get the record through infoOf
 * and the thumbnail's place through pictureRect, so what is drawn and what can be clicked stay the
 * same area.
 */
#include "QuestionSubjectPicListDelegate.h"

#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include "SubjectPicInfo.h"
#include "SubjectiveAnswers.h"

QuestionSubjectPicListDelegate::QuestionSubjectPicListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Turns the display value back into a pointer. Anything convertible to a number passes the test,
// so use it only with a model that stores live record addresses.
SubjectPicInfo *QuestionSubjectPicListDelegate::infoOf(const QModelIndex &index)
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.data(Qt::DisplayRole);
    if (!v.canConvert<qlonglong>())
        return nullptr;
    return reinterpret_cast<SubjectPicInfo *>(quintptr(v.toLongLong()));
}

// With the default sizes and a cell at (0, 0), the picture covers x 10 to 307 and y 10 to 195,
// inside the 310 x 205 cell.
QRect QuestionSubjectPicListDelegate::pictureRect(const QStyleOptionViewItem &option) const
{
    return QRect(option.rect.left() + 10, option.rect.top() + 10, m_picture.width(), m_picture.height());
}

void QuestionSubjectPicListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    SubjectPicInfo *info = infoOf(index);
    if (!info)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect rect = pictureRect(option);
    painter->setPen(Qt::NoPen);
    painter->fillRect(rect, QColor(0xD8, 0xD8, 0xD8));

    // Looked up again at every paint, so a copy that appears later is picked up by the next
    // repaint.
    info->displayPath = SubjectiveAnswers::displayPath(info->path);
    // Decoded at the drawn size: the copy is never loaded whole.
    QImageReader reader(info->displayPath);
    const QSize full = reader.size();
    if (full.isValid()) {
        reader.setScaledSize(full.scaled(rect.size(), Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (!image.isNull())
            painter->drawImage(rect, image);
    }
    painter->restore();
}

QSize QuestionSubjectPicListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cell;
}

// With a valid record every event is reported as handled and the base class does not see it.
bool QuestionSubjectPicListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    SubjectPicInfo *info = infoOf(index);
    if (!info)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (event->type() == QEvent::MouseButtonPress) {
        m_moved = false; // a hover before the press is no drag
    } else if (event->type() == QEvent::MouseMove) {
        m_moved = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_moved && pictureRect(option).contains(mouse->pos()))
            emit clickedImage(info->path);
        m_moved = false;
    }
    return true;
}

void QuestionSubjectPicListDelegate::setSize(const QSize &cell, const QSize &picture)
{
    m_cell = cell;
    m_picture = picture;
    // An attached view answers this signal by laying out its items again, which a change of cell
    // size needs.
    emit sizeHintChanged(QModelIndex());
}
