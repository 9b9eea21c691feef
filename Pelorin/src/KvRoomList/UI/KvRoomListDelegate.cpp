/*
 * Draws each class as a white card with its name, code, student count and check mark, and turns a
 * mouse release on a card into selectChanged with its row. No selection is kept here: paint()
 * takes it from the ClassItem in the display role, so a click shows only once the model has
 * changed that item. The list view has to be the delegate's parent, because editorEvent() looks
 * for it there and reports nothing without it.
 */
#include "KvRoomListDelegate.h"

#include "ClassItem.h"

#include <QEvent>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

KvRoomListDelegate::KvRoomListDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void KvRoomListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QRect r = option.rect;
    const QFontMetrics fm = painter->fontMetrics();
    const ClassItem item = index.data(Qt::DisplayRole).value<ClassItem>();

    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath card;
    card.addRoundedRect(r, 8, 8);
    painter->fillPath(card, QColor(0xFF, 0xFF, 0xFF));
    if (item.selected) {
        // The whole card shows that it is chosen, not only its small box.
        QPainterPath frame;
        // A 2 px pen straddles its path, so the inset of 1 px keeps the whole stroke inside the
        // card.
        frame.addRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 7, 7);
        painter->setPen(QPen(QColor(0xF0, 0xA8, 0xA8), 2));
        painter->drawPath(frame);
        painter->setPen(Qt::NoPen);
    }

    // The name is centred on its full width and elided to 180 px.
    const int w1 = fm.boundingRect(item.className()).width();
    const QRect a(r.left() + (r.width() - w1) / 2 + 4, r.top() + 56, 180, 22);
    painter->setPen(QColor(0x33, 0x33, 0x33));
    painter->drawText(a, fm.elidedText(item.className(), Qt::ElideRight, 180), QTextOption());

    const QPixmap icon = QIcon(QStringLiteral(":/KvRoomList/res/icon/banji.svg")).pixmap(30, 30);
    painter->drawPixmap(QRect(a.left() - 21, r.top() + 56, 15, 15), icon);

    painter->setPen(QColor(0x66, 0x66, 0x66));
    const QString t2 = QStringLiteral("(") + tr("num:") + item.classCode() + QStringLiteral(")");
    // bottom() is top plus height minus 1. Measured from the card's top, the name runs from 56 to
    // 77, this line from 83 to 102 and the next from 108 to 127.
    const QRect b(r.left() + (r.width() - fm.boundingRect(t2).width()) / 2, a.bottom() + 6, r.width(), 20);
    painter->drawText(b, t2, QTextOption());

    const QString t3 = QStringLiteral("(") + tr("student num:") + QString::number(item.studentCount())
                       + tr("person") + QStringLiteral(")");
    const QRect c(r.left() + (r.width() - fm.boundingRect(t3).width()) / 2, b.bottom() + 6, r.width(), 20);
    painter->drawText(c, t3, QTextOption());

    const QString check = item.selected ? QStringLiteral(":/KvRoomList/res/check/checked.svg")
                                        : QStringLiteral(":/KvRoomList/res/check/unchecked.svg");
    painter->drawPixmap(QRect(r.right() - 25, r.bottom() - 22, 13, 13), QIcon(check).pixmap(26, 26));
    painter->restore();
}

QSize KvRoomListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The fixed offsets in paint() rely on this height: the texts end at 127 and the check mark
    // starts at 157.
    return QSize(295, 180);
}

bool KvRoomListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    QStyledItemDelegate::editorEvent(event, model, option, index);
    if (!index.isValid())
        return false;
    auto *view = qobject_cast<QListView *>(parent());
    if (!view)
        return false;
    view->unsetCursor();
    if (event->type() == QEvent::MouseButtonRelease)
        emit selectChanged(index.row());
    // True marks the event as handled, so the view does not go on to open an editor for it.
    return true;
}
