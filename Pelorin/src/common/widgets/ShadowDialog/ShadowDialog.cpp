/*
 * Builds a frameless window from nested widgets: the dialog's layout holds the white background,
 * which carries the shadow effect and holds containWgt. The layout's margins make room for the
 * shadow and are dropped while maximized. The mouse handlers stand in for a title bar: a press
 * stores the point, moves shift the window, and the release ends the drag.
 */
#include "ShadowDialog.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>

ShadowDialog::ShadowDialog(QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // setWindowFlags replaces the whole set, so the flags the dialog already has are merged in.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);

    auto *background = new QWidget(this);
    background->setObjectName(QStringLiteral("background"));
    background->setStyleSheet(
        QStringLiteral("QWidget#background{border-radius:%1px; background-color:#ffffff}").arg(cornerRadius));

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0xd9d9d9));
    shadow->setBlurRadius(5);
    background->setGraphicsEffect(shadow);

    m_layout = new QHBoxLayout;
    m_layout->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    m_layout->setSpacing(0);
    m_layout->addWidget(background);
    setLayout(m_layout);

    containWgt = new QWidget(background);
    containWgt->setObjectName(QStringLiteral("containWgt"));
    containWgt->setStyleSheet(QStringLiteral("QWidget#containWgt{border-radius:%1px;}").arg(cornerRadius));
    auto *inner = new QHBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(containWgt);
    background->setLayout(inner);
}

ShadowDialog::~ShadowDialog() = default;

void ShadowDialog::setMovable(const bool &movable)
{
    m_movable = movable;
}

// Hides the non-virtual QWidget slot, so a call through a QWidget pointer does not reach the
// margin change.
void ShadowDialog::showMaximized()
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    QWidget::showMaximized();
}

void ShadowDialog::showNormal()
{
    m_layout->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    QWidget::showNormal();
}

void ShadowDialog::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = event->pos();
    }
}

void ShadowDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_pressed)
        m_pressed = false;
}

void ShadowDialog::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    // Event positions are relative to the dialog, which moves along, so m_pressPos stays valid:
    // pressed at (10,10) with the dialog at (100,100), a move event at (15,12) puts it at
    // (105,102), and the cursor is over (10,10) again.
    if ((event->buttons() & Qt::LeftButton) && m_pressed && m_movable && !isMaximized())
        move(pos() + event->pos() - m_pressPos);
}
