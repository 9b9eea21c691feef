/*
 * Wraps one stream view in a borderless top-level window and forwards play, stop and the getters
 * to it.
 */
#include "MiracastWidget.h"

#include "RtspStreamView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

MiracastWidget::MiracastWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_stream = new RtspStreamView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stream);
}

MiracastWidget::~MiracastWidget() = default;

void MiracastWidget::play(const QString& url)
{
    // The work area is read again on each play, so a changed screen or taskbar is followed.
    // Without a primary screen the old geometry stays.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    show();
    raise();
    m_stream->play(url);
}

void MiracastWidget::stopPlay()
{
    // Ends the stream only; the window stays visible.
    m_stream->stopPlay();
}

QString MiracastWidget::url() const
{
    return m_stream->url();
}

FrameView* MiracastWidget::view() const
{
    return m_stream->view();
}

RtspPlayer* MiracastWidget::player() const
{
    return m_stream->player();
}
