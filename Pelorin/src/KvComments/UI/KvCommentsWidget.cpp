#include "KvCommentsWidget.h"

#include "ClassSession.h"
#include "CompositingManager.h"
#include "KvBrushObject.h"
#include "KvCommentsTool.h"
#include "KvCoreGraphicsScene.h"
#include "KvGraphicsView.h"
#include "Toast.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>

KvCommentsWidget::KvCommentsWidget(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    toast = new Toast;
    // The notice after a save lies over the drawing: as a pop-up it would
    // take the pen's next stroke to close itself.
    toast->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
                          | Qt::WindowTransparentForInput);
    toast->setAttribute(Qt::WA_ShowWithoutActivating);
    tool = new KvCommentsTool(this);
    tool->setWindowFlags(windowFlags() | Qt::Dialog | Qt::WindowStaysOnTopHint);
    tool->hide();
    penColor = tool->initialPenColor();
    penWidth = tool->initialPenWidth();
    eraserWidth = tool->initialEraserWidth();

    brush = new KvBrushObject(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    brush->view()->setParent(this);
    layout->addWidget(brush->view());
    brush->setSelect();
    brush->setPen(penColor, penWidth);
    brush->view()->hide();
    QUndoStack* stack = brush->view()->kvScene()->undoStack();
    stack->clear();
    disconnect(stack, &QUndoStack::canUndoChanged, this, nullptr);
    disconnect(stack, &QUndoStack::canRedoChanged, this, nullptr);
    connect(stack, &QUndoStack::canUndoChanged, this, &KvCommentsWidget::canUndoChanged);
    connect(stack, &QUndoStack::canRedoChanged, this, &KvCommentsWidget::canRedoChanged);
    updateUndoRedo();
    connectTool();
}

KvCommentsWidget::~KvCommentsWidget()
{
    delete toast;
    delete brush;
    delete tool;
}

void KvCommentsWidget::updateUndoRedo()
{
    QUndoStack* stack = brush->view()->kvScene()->undoStack();
    tool->setUndoRedoEnabled(stack->canUndo(), stack->canRedo());
}

void KvCommentsWidget::connectTool()
{
    connect(tool, &KvCommentsTool::colorChanged, this, [this](QColor color) {
        penColor = color;
        brush->setPen(penColor, penWidth);
    });
    connect(tool, &KvCommentsTool::penWidthChange, this, [this](int width) {
        penWidth = width;
        brush->setPen(penColor, penWidth);
    });
    connect(tool, &KvCommentsTool::eraserWidthChanged, this, [this](int width) {
        eraserWidth = width;
        brush->setEraser(eraserWidth);
    });
    connect(tool, &KvCommentsTool::penBtnChecked, this, [this](bool checked) {
        if (checked) {
            setInputTransparent(false);
            showFullScreen();
            brush->setPen(penColor, penWidth);
            showView();
            placeTool();
        }
        updateUndoRedo();
    });
    connect(tool, &KvCommentsTool::eraserBtnChecked, this, [this](bool checked) {
        if (checked) {
            setInputTransparent(false);
            if (!isVisible())
                showFullScreen();
            brush->setEraser(eraserWidth);
            showView();
            placeTool();
        }
        updateUndoRedo();
    });
    connect(tool, &KvCommentsTool::selectBtnChecked, this, [this](bool checked) {
        if (checked) {
            brush->view()->hide();
            brush->clear();
            brush->setSelect();
            setInputTransparent(true);
        }
        brush->view()->kvScene()->undoStack()->clear();
        updateUndoRedo();
    });
    connect(tool, &KvCommentsTool::clearScreen, this, [this] {
        brush->clear();
        updateUndoRedo();
    });
    connect(tool, &KvCommentsTool::brushUndo, this, [this] {
        brush->undo();
        updateUndoRedo();
    });
    connect(tool, &KvCommentsTool::brushRedo, this, [this] {
        brush->redo();
        updateUndoRedo();
    });
    connect(tool, &KvCommentsTool::brushSave, this, &KvCommentsWidget::saveScreen);
    connect(tool, &KvCommentsTool::brushQuit, this, &QWidget::close);
}

void KvCommentsWidget::showView()
{
    // Without a compositing manager a translucent window is drawn black: the
    // canvas then lies over a picture of the screen as it is now.
    m_compositing = CompositingManager::isRunning();
    if (!m_compositing && !brush->view()->isVisible()) {
        // The strip is not part of the picture, and what lay under windows
        // that just went away has repainted.
        tool->hide();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            brush->view()->setBackPicture(screen->grabWindow(0));
    } else if (m_compositing) {
        brush->view()->setBackPicture(QPixmap());
    }
    brush->view()->show();
}

void KvCommentsWidget::setInputTransparent(bool on)
{
    if (on && !m_compositing) {
        hide();  // nothing of it would be seen through; the strip stays
        return;
    }
    if (QWindow* w = windowHandle())
        w->setFlag(Qt::WindowTransparentForInput, on);
}

void KvCommentsWidget::startComments()
{
    setInputTransparent(false);
    if (tool->button("selectBtn")->isChecked())
        tool->button("penBtn")->setChecked(true);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    showView();
    showFullScreen();
    raise();
    if (brush->view()->stylus() == KvGraphicsView::Select)
        brush->setPen(penColor, penWidth);
    placeTool();
}

void KvCommentsWidget::placeTool()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    tool->move(area.x() + (area.width() - tool->width()) / 2, area.y() + area.height() - tool->height());
    tool->raise();
    tool->show();
}

void KvCommentsWidget::canUndoChanged(bool canUndo)
{
    if (sender() == brush->view()->kvScene()->undoStack() && tool)
        tool->setUndoEnabled(canUndo);
}

void KvCommentsWidget::canRedoChanged(bool canRedo)
{
    if (sender() == brush->view()->kvScene()->undoStack() && tool)
        tool->setRedoEnabled(canRedo);
}

void KvCommentsWidget::closeEvent(QCloseEvent* event)
{
    brush->view()->hide();
    tool->hide();
    emit quitComments();
    QWidget::closeEvent(event);
}

void KvCommentsWidget::saveScreen()
{
    // The strip is the active window after its button was clicked. Hidden
    // while active, it would let the window manager hand the focus to a
    // window below, and a full-screen window without the focus drops under
    // the others: the strokes would leave the screen and the picture, and the
    // pen would draw on nothing. The overlay takes the focus first.
    activateWindow();
    raise();
    tool->hide();
    // The grab waits until the strip has left the screen (bounded).
    auto* waited = new QElapsedTimer;
    waited->start();
    auto* poll = new QTimer(this);
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, this, [this, poll, waited] {
        QWindow* w = tool->windowHandle();
        if (w && w->isExposed() && waited->elapsed() < 2000)
            return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        // One more turn of the loop for the server to repaint what lay below.
        QTimer::singleShot(50, this, &KvCommentsWidget::grabAndSave);
    });
    poll->start();
}

void KvCommentsWidget::drawStrokes(QPixmap* picture, const QPoint& screenOrigin) const
{
    KvGraphicsView* view = brush->view();
    if (picture->isNull() || !view->isVisible())
        return;
    // Drawn over the grab as well: whatever the window manager stacked at
    // that moment, the picture is the screen with the teacher's strokes.
    const QPoint at = view->viewport()->mapToGlobal(QPoint(0, 0)) - screenOrigin;
    const QSize size = view->viewport()->size();
    QPainter painter(picture);
    painter.setRenderHint(QPainter::Antialiasing);
    view->kvScene()->render(&painter, QRectF(at, size), view->mapToScene(QRect(QPoint(0, 0), size)).boundingRect());
}

void KvCommentsWidget::grabAndSave()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->availableSize() : QSize();
    QPixmap picture = screen ? screen->grabWindow(0, 0, 0, size.width(), size.height()) : QPixmap();
    if (screen)
        drawStrokes(&picture, screen->geometry().topLeft());
    ClassSession* session = ClassSession::instance();
    if (session->commentsDir.isEmpty()) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QString base = desktop + QLatin1Char('/') + tr("Orbis classroom") + tr("comments")
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
        // A lesson's folder is its own, even when the last one began in the same second.
        session->commentsDir = base;
        for (int n = 2; QFileInfo::exists(session->commentsDir); ++n)
            session->commentsDir = base + QStringLiteral("-%1").arg(n);
    }
    QDir().mkpath(session->commentsDir);
    // Two saves in one second keep both pictures.
    const QString stem = session->commentsDir + QLatin1Char('/')
                         + QDateTime::currentDateTime().toString(QStringLiteral("MMddhhmmss"));
    QString file = stem + QStringLiteral(".png");
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = stem + QStringLiteral("-%1.png").arg(n);
    const bool saved = !picture.isNull() && picture.save(file);
    if (!saved)
        qWarning() << "annotation picture not saved:" << file;
    m_lastSaved = saved ? file : QString();
    // Back in front with the focus, so the pen draws on where it was.
    if (isVisible()) {
        raise();
        activateWindow();
    }
    placeTool();
    toast->showTip(QRect(QPoint(0, 0), size), saved ? tr("picture save success") : tr("picture save failed"));
    emit screenSaved(m_lastSaved);
}
