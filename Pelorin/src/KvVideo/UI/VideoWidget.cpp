/*
 * Stacks a stream view over a 40-pixel strip and passes calls on: play and stopPlay go to the
 * stream, the name goes to the strip, and the strip's closeVideo comes out again as this widget's
 * own signal.
 */
#include "VideoWidget.h"

#include "RtspStreamView.h"
#include "VideoToolbar.h"

#include <QVBoxLayout>

VideoWidget::VideoWidget(QWidget* parent)
    : QWidget(parent)
{
    m_stream = new RtspStreamView(this);
    m_toolbar = new VideoToolbar(this);
    m_toolbar->setFixedHeight(40);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stream);
    layout->addWidget(m_toolbar);
    connect(m_toolbar, &VideoToolbar::closeVideo, this, &VideoWidget::closeVideo);
}

void VideoWidget::setInfo(const QString& studentId, const QString& name)
{
    m_studentId = studentId;
    m_toolbar->setName(name);
}

void VideoWidget::play(const QString& url)
{
    m_url = url;
    m_stream->play(url);
}

void VideoWidget::stopPlay()
{
    m_stream->stopPlay();
}
