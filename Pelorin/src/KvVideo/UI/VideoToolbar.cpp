/*
 * Builds a bar with a centred name and a close button, and passes the button's click on as
 * closeVideo.
 */
#include "VideoToolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

VideoToolbar::VideoToolbar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoToolbar"));
    setWindowTitle(QStringLiteral("Form"));
    resize(416, 54);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_3"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bg = new QWidget(this);
    // Spelled differently from the widget's own name; the style sheet selector must match this one
    // exactly, including case.
    bg->setObjectName(QStringLiteral("VideoToolBarBg"));
    bg->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(bg);
    auto* layout = new QHBoxLayout(bg);
    layout->setObjectName(QStringLiteral("horizontalLayout_4"));
    layout->setSpacing(8);
    // The left margin of 26 equals the button's 20 plus the right margin of 6, which keeps the
    // name near the middle between the two stretches.
    layout->setContentsMargins(26, 0, 6, 0);
    layout->addStretch();
    m_name = new QLabel(bg);
    m_name->setObjectName(QStringLiteral("labelName"));
    layout->addWidget(m_name);
    layout->addStretch();
    m_btnClose = new QPushButton(bg);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setFixedSize(20, 20);
    layout->addWidget(m_btnClose);
    setStyleSheet(QStringLiteral(
        "#VideoToolBarBg { background: #FFFFFF; border: 1px solid #DADADA; }"
        "#btnClose { border: none; image: url(:/KvVideo/res/btn/btn_close.svg); }"
        "#btnClose:hover { image: url(:/KvVideo/res/btn/btn_close_hover.svg); }"
        "#labelName { color: #333333; font-size: 12px; }"));
    // Signal to signal: the bar itself hides and stops nothing, so closing is up to whoever
    // listens.
    connect(m_btnClose, &QPushButton::clicked, this, &VideoToolbar::closeVideo);
}

void VideoToolbar::setName(const QString& name)
{
    m_name->setText(name);
}

// The label's text is the only place the name is stored.
QString VideoToolbar::name() const
{
    return m_name->text();
}
