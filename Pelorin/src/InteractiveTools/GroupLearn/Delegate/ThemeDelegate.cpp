/*
 * Draws fixed-size tabs and switches them on mouse press. The delegate keeps no record of the
 * chosen tab: editorEvent sets the view's current index, and paint compares against it to pick the
 * colour and the bar.
 */
#include "ThemeDelegate.h"

#include "DelegateFonts.h"
#include "GroupLearnController.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>

using namespace GroupLearn;

ThemeDelegate::ThemeDelegate(QAbstractItemView *view)
    : QItemDelegate(view)
    , m_view(view)
{
}

void ThemeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto theme = index.data(RecordRole).value<ThemeSubmitResult>();
    const QRect &r = option.rect;
    painter->save();
    painter->setFont(pixelFont(option.font, 16));
    if (index == m_view->currentIndex()) {
        painter->setPen(QColor("#DE6F6F"));
        // Five pixels high, ending exactly at bottom(): with bottom() 49 it covers 45 to 49.
        painter->fillRect(QRect(r.left(), r.bottom() - 4, r.width(), 5), QColor("#DE6F6F"));
    } else {
        painter->setPen(QColor("#333333"));
    }
    // Tabs are narrow: a long theme name is cut short rather than spilling onto the next tab.
    const QString name = GroupLearnController::instance()->findTheme(theme.themeId).themeName;
    // fontMetrics() follows the font set above, so the text is measured at 16 pixels.
    painter->drawText(r, Qt::AlignCenter, painter->fontMetrics().elidedText(name, Qt::ElideRight, r.width()));
    painter->restore();
}

QSize ThemeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {80, 50};
}

bool ThemeDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &,
                                const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonPress && index != m_view->currentIndex()) {
        // Set before the signal, so a slot reading the view's current index gets the new tab.
        m_view->setCurrentIndex(index);
        emit sigItemClicked(index.data(RecordRole).value<ThemeSubmitResult>().themeId);
    }
    return true;
}
