/*
 * Draws the picture by swapping the style sheet of an inner button, while the outer button handles
 * the clicks. setIconPaths stores the three paths, and hover events choose between the normal and
 * the hover one through applyImage. The toggled signal copies the checked state inward, and a
 * resize places the inner button anew.
 */
#include "BkIconButton.h"

#include <QEvent>
#include <QResizeEvent>

BkIconButton::BkIconButton(QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("BkIconButton"));
    m_iconButton = new QPushButton(this);
    m_iconButton->setCheckable(true);
    m_iconButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QPushButton::toggled, m_iconButton, &QPushButton::setChecked);
}

BkIconButton::~BkIconButton() = default;

void BkIconButton::setIconPaths(const QString &normal, const QString &hover, const QString &disabled)
{
    m_normal = normal;
    m_hover = hover;
    // Set before applyImage, which writes m_disabled into the style sheet; without a disabled
    // picture the normal one stands in.
    m_disabled = disabled.isEmpty() ? normal : disabled;
    applyImage(m_normal);
}

void BkIconButton::applyImage(const QString &image)
{
    m_iconButton->setStyleSheet(QStringLiteral("QPushButton{image: url(%1);border: none;}"
                                               "                     QPushButton:disabled{image: url(%2);}")
                                    .arg(image, m_disabled));
}

bool BkIconButton::event(QEvent *e)
{
    if (hoverEnabled) {
        switch (e->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            applyImage(m_hover);
            break;
        case QEvent::HoverLeave:
            applyImage(m_normal);
            break;
        default:
            break;
        }
    }
    return QPushButton::event(e);
}

void BkIconButton::resizeEvent(QResizeEvent *e)
{
    // Centres vertically: a height of 60 and an inner height of 30 give y = 15.
    m_iconButton->move(iconOffset, (height() - m_iconButton->height()) / 2);
    m_iconButton->raise();
    m_iconButton->show();
    QWidget::resizeEvent(e);
}
