/*
 * Builds a small frameless dialog with a spinner above a caption. The animation lives as long as
 * the object: the constructor starts it as its last step and the destructor stops it. Showing and
 * closing the dialog is left to its user.
 */
#include "ThemeSending.h"

#include "SendingSvgUI.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

ThemeSending::ThemeSending(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ThemeSending"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The dialog's own background is transparent, so only the panel's rounded, half-dark shape is
    // seen and the corners do not show as a square.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(100, 100);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#widget{background-color:rgba(0,0,0,150);border-radius:10px;}"));
    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(0, 0, 0, 12);
    // This spacer and its twin below expand equally, which centres the spinner above the caption.
    inner->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_spinner = new SendingSvgUI(panel);
    m_spinner->setObjectName(QStringLiteral("widget_2"));
    m_spinner->setFixedHeight(36);
    inner->addWidget(m_spinner);
    inner->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *label = new QLabel(tr("Sending"), panel);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setStyleSheet(QStringLiteral("font-size:12px;font-weight:400;color:#FFFFFF;"));
    inner->addWidget(label);
    layout->addWidget(panel, 1);
    m_spinner->start();
}

ThemeSending::~ThemeSending()
{
    m_spinner->stop();
}

void ThemeSending::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}
