/*
 * Paints one question tab; the setters for title and selection schedule a repaint, and paintEvent
 * draws from the stored state.
 */
#include "QuestionTitleItem.h"

#include <QPainter>

QuestionTitleItem::QuestionTitleItem(QWidget *parent)
    : QWidget(parent)
{
}

void QuestionTitleItem::setTitle(const QString &title)
{
    m_title = title;
    update();
}

void QuestionTitleItem::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void QuestionTitleItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QFont f = p.font();
    f.setPixelSize(14);
    p.setFont(f);
    const QColor accent(QStringLiteral("#DE6F6F"));
    p.setPen(m_selected ? accent : QColor(QStringLiteral("#333333")));
    p.drawText(QRect(0, 10, width(), 25), Qt::AlignCenter, m_title);
    // The underline sits just above the bottom edge: at a height of 50 it starts at y = 42 and is
    // 5 pixels thick.
    if (m_selected)
        p.fillRect(QRect(0, height() - 8, width(), 5), accent);
}
