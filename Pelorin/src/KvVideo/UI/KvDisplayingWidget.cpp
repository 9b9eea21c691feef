/*
 * Shows a live stream in a frameless window and saves single pictures of it as captures. Each
 * capture is written twice, as a thumbnail for the side column and in full for the preview window,
 * and the two are linked only by the "_p.png" ending of the thumbnail's name. The full paths in
 * m_captures must stay in step with the column's rows, so capture, dropCapture and stop change
 * both. Closing or quitting only emits quitDisplay; ending the stream takes a separate call to
 * stop.
 */
#include "KvDisplayingWidget.h"

#include "CaptureName.h"
#include "ClassSession.h"
#include "ImagePpreview.h"
#include "KvPhotoPreviewWidget.h"
#include "NcFramelessHelper.h"
#include "RtspStreamView.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

KvDisplayingWidget::KvDisplayingWidget(QWidget* parent)
    : QWidget(parent)
{
    buildForm();
    setAttribute(Qt::WA_TranslucentBackground);
    m_frameless = new NcFramelessHelper(this);
    m_frameless->attachWidget(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);

    // The column signals only changes, so its first state is set here: empty and therefore hidden.
    m_column->setVisible(m_column->count() > 0);
    connect(m_btnClose, &QPushButton::clicked, this, &KvDisplayingWidget::quitDisplay);
    connect(m_btnQuit, &QPushButton::clicked, this, &KvDisplayingWidget::quitDisplay);
    connect(m_column, &ImagePpreview::countChanged, this, [this](int n) { m_column->setVisible(n > 0); });
    connect(m_column, &ImagePpreview::previewImage, this, &KvDisplayingWidget::openPreview);
    connect(m_column, &ImagePpreview::imageRemove, this, &KvDisplayingWidget::dropCapture);
}

KvDisplayingWidget::~KvDisplayingWidget()
{
    // The preview window is created without a parent, so Qt's object tree does not delete it with
    // this widget.
    if (m_preview) {
        m_preview->hide();
        delete m_preview;
    }
}

void KvDisplayingWidget::buildForm()
{
    setObjectName(QStringLiteral("KvDisplayingWidget"));
    setWindowTitle(tr("Displaying"));
    // The heights fill the window exactly: 15 + 44 + 10 + 606 + 10 + 50 + 15 = 750. Changing the
    // title bar, video frame or bottom bar means changing this size too.
    setFixedSize(1310, 750);

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bg = new QWidget(this);
    bg->setObjectName(QStringLiteral("KvDisplayingWidgetBg"));
    outer->addWidget(bg);
    auto* bgLayout = new QVBoxLayout(bg);
    bgLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    bgLayout->setSpacing(0);
    bgLayout->setContentsMargins(15, 15, 15, 15);

    auto* titleBar = new QWidget(bg);
    titleBar->setObjectName(QStringLiteral("widgetTitle"));
    titleBar->setFixedHeight(44);
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    titleLayout->setSpacing(0);
    titleLayout->setContentsMargins(20, 0, 18, 0);
    m_title = new QLabel(tr("Displaying"), titleBar);
    m_title->setObjectName(QStringLiteral("labelTitle"));
    titleLayout->addWidget(m_title);
    titleLayout->addStretch();
    m_btnClose = new QPushButton(titleBar);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setFixedSize(20, 20);
    titleLayout->addWidget(m_btnClose);
    bgLayout->addWidget(titleBar);

    auto* middle = new QHBoxLayout;
    middle->setObjectName(QStringLiteral("horizontalLayout"));
    middle->setSpacing(10);
    middle->setContentsMargins(0, 10, 0, 10);
    // This spacer and its twin at the end share the spare width, so the video is centred while the
    // column is hidden and moves left when it appears.
    middle->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_videoFrame = new QWidget(bg);
    m_videoFrame->setObjectName(QStringLiteral("widgetVideo"));
    m_videoFrame->setFixedSize(955, 606);
    auto* videoLayout = new QVBoxLayout(m_videoFrame);
    videoLayout->setObjectName(QStringLiteral("videoLayout"));
    videoLayout->setSpacing(0);
    videoLayout->setContentsMargins(10, 10, 10, 10);
    m_stream = new RtspStreamView(m_videoFrame);
    videoLayout->addWidget(m_stream);
    middle->addWidget(m_videoFrame);
    m_column = new ImagePpreview(bg);
    // Replaces the name set in the column's own constructor; the style sheet below finds the
    // column by this one.
    m_column->setObjectName(QStringLiteral("widgetPreview"));
    // The width is one 272 pixel thumbnail plus the list's spacing of 10 on both sides.
    m_column->setFixedSize(292, 606);
    middle->addWidget(m_column);
    middle->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bgLayout->addLayout(middle);

    auto* bottom = new QWidget(bg);
    bottom->setObjectName(QStringLiteral("widgetBottom"));
    bottom->setFixedHeight(50);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    bottomLayout->setSpacing(0);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_btnQuit = new QPushButton(tr("Quit"), bottom);
    m_btnQuit->setObjectName(QStringLiteral("btnQuit"));
    m_btnQuit->setFixedSize(105, 30);
    bottomLayout->addStretch();
    bottomLayout->addWidget(m_btnQuit);
    bottomLayout->addStretch();
    bgLayout->addWidget(bottom);

    // The selectors match object names, so renaming a widget above without changing its selector
    // here loses its style.
    setStyleSheet(QStringLiteral(
        "#KvDisplayingWidgetBg { border-image: url(:/KvVideo/res/img/img_bg.png) 15 15 15 15; border: 15px; }"
        "#widgetTitle { background: #FFFFFF; border-top-left-radius: 10px; border-top-right-radius: 10px; }"
        "#widgetBottom { background: #FFFFFF; border-bottom-left-radius: 10px; border-bottom-right-radius: 10px; }"
        "#widgetVideo, #widgetPreview { background: #FFFFFF; border-radius: 10px; }"
        "#btnClose { border: none; image: url(:/KvVideo/res/btn/btn_close.svg); }"
        "#btnClose:hover { image: url(:/KvVideo/res/btn/btn_close_hover.svg); }"
        "#labelTitle { font-size: 16px; color: #333333; }"
        "#btnQuit { background: #DE6F6F; border-radius: 6px; color: #FFFFFF; font-size: 14px; }"));
}

void KvDisplayingWidget::play(const QString& url)
{
    m_url = url;
    qInfo() << "rtspurl" << url;
    m_stream->play(url);
}

void KvDisplayingWidget::capture()
{
    qInfo() << "ccccccccccc";
    // The picture is taken from the stream view, not from the screen, so windows lying over the
    // video do not appear in it.
    const QImage picture = m_stream->lastImage();
    // Before the first picture there is nothing to save, and screenShot is not emitted at all,
    // unlike after a failed write.
    if (picture.isNull()) {
        qWarning() << "capture before the first picture: nothing to save";
        return;
    }
    // One base serves both files: a base ending in "a" gives "a_p.png" and "a.png". fullPath
    // relies on this pairing.
    const QString base = CaptureName::uniqueBase(CaptureName::lessonFolder(ClassSession::instance()->courseGuid));
    const QString thumb = base + QStringLiteral("_p.png");
    const QString full = base + QStringLiteral(".png");
    // The thumbnail is stretched to a fixed size regardless of the video's proportions. If it
    // cannot be saved, the full picture is not tried.
    if (!picture.scaled(272, 172, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(thumb, "png")
        || !picture.save(full, "png")) {
        qWarning() << "capture could not be written:" << full;
        // An empty path tells listeners that the capture failed.
        emit screenShot(QString());
        return;
    }
    // Reached only when both files are written, so the column and m_captures gain an entry
    // together.
    m_column->addImage(thumb);
    m_captures.append(full);
    emit screenShot(full);
}

void KvDisplayingWidget::stop()
{
    // Forgets the captures of this display but leaves their files on disk. Clearing the column
    // also hides it, through countChanged(0).
    m_captures.clear();
    m_column->clear();
    m_stream->stopPlay();
}

void KvDisplayingWidget::closeEvent(QCloseEvent* event)
{
    // Closing the window by other means than its buttons thus sends the same signal as they do.
    emit quitDisplay();
    QWidget::closeEvent(event);
}

// Maps a thumbnail path to its full picture, for example "x/a_p.png" to "x/a.png". A path without
// the ending comes back unchanged.
QString KvDisplayingWidget::fullPath(const QString& thumb)
{
    QString full = thumb;
    if (full.contains(QLatin1String("_p.png")))
        full.replace(QLatin1String("_p.png"), QLatin1String(".png"));
    return full;
}

void KvDisplayingWidget::openPreview(const QString& thumb)
{
    // The column knows only thumbnails, while the preview shows full pictures, so the clicked path
    // is translated before the search.
    const int index = m_captures.indexOf(fullPath(thumb));
    // Created at the first use and then reused for later previews.
    if (!m_preview)
        m_preview = new KvPhotoPreviewWidget;
    // The list is passed anew each time, since captures may have been added or dropped since the
    // last opening, and before the index that refers to it.
    m_preview->setImagePaths(m_captures);
    m_preview->setCurrentIndex(index);
    m_preview->raise();
    m_preview->show();
}

void KvDisplayingWidget::dropCapture(const QString& thumb)
{
    // The column has already removed its row; this drops the matching full path so that the
    // preview no longer offers it. The files are not deleted here.
    m_captures.removeAll(fullPath(thumb));
}
