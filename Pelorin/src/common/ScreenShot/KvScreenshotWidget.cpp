/*
 * Lets the user mark, move and resize a rectangle over a still picture of the screen, then confirm
 * or cancel it. setScreenPixmap must come first: it creates the selection, the scale factors and
 * the dark picture, and until then the mouse handlers do nothing. The mouse and key handlers
 * change the selection and the flags m_newSelection, m_drawing and m_done, then ask for a repaint.
 * paintEvent draws the result, records it in m_paintedRect and places the tool bar, and
 * selectedPixmap cuts out that recorded rectangle.
 */
#include "KvScreenshotWidget.h"

#include "KvScreenShotTool.h"
#include "ScreenshotSelection.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

KvScreenshotWidget::KvScreenshotWidget(QWidget* parent) : QWidget(parent)
{
    // Move events must arrive with no button held too, since mouseMoveEvent picks the cursor for
    // the handle under the pointer.
    setAttribute(Qt::WA_MouseTracking);
    m_toolBar = new KvScreenShotTool(this);
    m_toolBar->hide();
    connect(m_toolBar, &KvScreenShotTool::screenShotClicked, this, [this](bool ok) {
        // Directly connected slots run here while the widget is still visible; a double click
        // hides it first.
        emit screenOk(ok);
        hide();
    });
    connect(m_toolBar, &KvScreenShotTool::screenShotFull, this, &KvScreenshotWidget::switchWholeScreen);
    // The pen's press-and-hold gesture has no counterpart on X11: nothing to turn off.
}

KvScreenshotWidget::~KvScreenshotWidget()
{
    // The selection is not a QObject, so no parent deletes it; the tool bar goes as a child of
    // this widget.
    delete m_selection;
}

void KvScreenshotWidget::setScreenPixmap(const QPixmap& pixmap, int width, int height, bool wholeScreen)
{
    const QPixmap cross = QPixmap(":/QuestionGrab/res/image/shizi.svg")
                              .scaled(20, 20, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The hot spot is the middle of the 20 x 20 cross.
    setCursor(QCursor(cross, 10, 10));

    m_savedRect = QRect();
    m_toolBar->hide();
    m_newSelection = true;
    m_drawing = false;
    m_done = false;

    m_screenPixmap = pixmap;
    // Device pixels per logical pixel: a picture 3840 wide for a logical width of 1920 gives 2.0.
    // A size of zero falls back to 1.0 instead of dividing by it.
    m_scaleX = width > 0 ? double(pixmap.width()) / width : 1.0;
    m_scaleY = height > 0 ? double(pixmap.height()) / height : 1.0;
    m_screenWidth = width;
    m_screenHeight = height;

    QImage dark = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // The 32-bit format lets each scan line be walked as QRgb values. Every colour channel drops
    // to 60 percent, so 200 becomes 120, and alpha is forced to opaque.
    for (int y = 0; y < dark.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(dark.scanLine(y));
        for (int x = 0; x < dark.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(int(qRed(p) * 0.6), int(qGreen(p) * 0.6), int(qBlue(p) * 0.6), 255);
        }
    }
    m_darkImage = dark;

    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(m_darkImage));
    setPalette(pal);
    setAutoFillBackground(true);

    if (!m_selection)
        m_selection = new ScreenshotSelection;
    // The limits are the last valid coordinates, hence one less than the size.
    m_selection->setMaxX(width - 1);
    m_selection->setMaxY(height - 1);

    if (wholeScreen) {
        m_selection->setStartPoint(0, 0);
        m_selection->setEndPoint(this->width(), this->height());
        // Over the whole screen the bar sits in the bottom-right corner.
        const ScreenshotSelection& sel = *m_selection;
        const int x = sel.right() - m_toolBar->width();
        int y = sel.top() - m_toolBar->height() - 7;
        // With widget and screen both 1080 high, the bottom of 1080 leaves no 40 pixels below and
        // the top of 0 is under 30, so the answer is Inside. A bar 40 high then gets y = 1080 - 40
        // - 7 = 1033.
        if (sel.toolBarPlacement() == ScreenshotSelection::Inside)
            y = sel.bottom() - m_toolBar->height() - 7;
        else if (sel.toolBarPlacement() == ScreenshotSelection::Below)
            y = sel.bottom() + 7;
        m_toolBar->move(x, y);
        m_toolBar->show();
    }
    update();
}

QRect KvScreenshotWidget::scaledRect(const QRect& r) const
{
    // Logical to device pixels, with fractions cut off: at a scale of 2.0 the rectangle at 100,50
    // sized 200 x 80 becomes 200,100 sized 400 x 160.
    return QRect(int(r.x() * m_scaleX), int(r.y() * m_scaleY), int(r.width() * m_scaleX), int(r.height() * m_scaleY));
}

QPixmap KvScreenshotWidget::selectedPixmap() const
{
    // Cuts from the undimmed picture at full resolution. The rectangle is the one paintEvent last
    // recorded, so a changed selection counts only after a repaint. While nothing has been
    // recorded it is empty, and QPixmap::copy then returns the whole picture.
    return m_screenPixmap.copy(scaledRect(m_paintedRect));
}

void KvScreenshotWidget::resetSelection()
{
    if (m_selection) {
        m_selection->setStartPoint(0, 0);
        // Must follow setStartPoint, because only setEndPoint recomputes the edges.
        m_selection->setEndPoint(0, 0);
    }
    m_toolBar->setFull(false);
    update();
}

void KvScreenshotWidget::placeToolBar()
{
    const ScreenshotSelection& s = *m_selection;
    // The bar's right side lines up with the selection's, with a gap of 7 pixels above, below or
    // inside the edge.
    int x = s.right() - m_toolBar->width();
    int y = s.top() - m_toolBar->height() - 7;
    switch (s.toolBarPlacement()) {
    case ScreenshotSelection::Below: y = s.bottom() + 7; break;
    case ScreenshotSelection::Inside: y = s.top() + 7; break;
    default: break;
    }
    // A narrow selection at the left edge, or one placed above that starts
    // near the top, would push buttons off the screen: keep the bar on it.
    x = qBound(0, x, qMax(0, width() - m_toolBar->width()));
    // qMax keeps the upper limit from going negative when the bar is higher than the widget.
    y = qBound(0, y, qMax(0, height() - m_toolBar->height()));
    m_toolBar->move(x, y);
}

void KvScreenshotWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_selection)
        return;
    const QPoint pos = event->pos();
    // The first press after a new picture or a right click anchors a new rectangle; its end point
    // follows in mouseMoveEvent.
    if (m_newSelection) {
        m_newSelection = false;
        m_drawing = true;
        m_selection->setStartPoint(pos.x(), pos.y());
    } else if (m_drawing) {
        m_selection->setStartPoint(pos.x(), pos.y());
    }
    // Handles exist only once a rectangle is finished. From here on the press chooses what the
    // following moves will do.
    if (!m_done)
        return;

    ScreenshotSelection& s = *m_selection;
    if (s.isInside(pos.x(), pos.y())) {
        setCursor(Qt::SizeAllCursor);
        m_mode = Move;
        m_pressPoint = pos;
        return;
    }
    if (!s.isNearBorder(pos.x(), pos.y())) {
        setCursor(Qt::ArrowCursor);
        m_mode = None;
        return;
    }
    // Each case below makes the side opposite the grabbed one the start point, so that
    // mouseMoveEvent has only the end point to move. setStartPoint leaves the computed edges alone
    // until the next setEndPoint, so they can still be read here.
    const int w = s.width();
    const int h = s.height();
    const int code = s.hitTest(pos.x(), pos.y());
    m_mode = code;
    switch (code) {
    case ScreenshotSelection::RightEdge:
        setCursor(Qt::SizeHorCursor);
        // For an edge, m_pressPoint is the corner that will become the end point, not the mouse
        // position. mouseMoveEvent changes one coordinate of it and the other stays, so the
        // rectangle grows along one axis only.
        m_pressPoint = s.bottomRight();
        s.setStartPoint(s.left(), s.top());
        break;
    case ScreenshotSelection::LeftEdge:
        setCursor(Qt::SizeHorCursor);
        m_pressPoint = s.bottomLeft();
        s.setStartPoint(s.right(), s.top());
        break;
    case ScreenshotSelection::BottomEdge:
        setCursor(Qt::SizeVerCursor);
        m_pressPoint = s.bottomRight();
        s.setStartPoint(s.left(), s.top());
        break;
    case ScreenshotSelection::TopEdge:
        setCursor(Qt::SizeVerCursor);
        m_pressPoint = s.topRight();
        s.setStartPoint(s.left(), s.bottom());
        break;
    case ScreenshotSelection::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        // Keeps the size when a corner is not hit exactly. With a corner at 300,200, a size of 200
        // x 100 and a press at 303,202, the start becomes 103,102, so the first move shifts the
        // rectangle by 3,2 instead of resizing it.
        s.setStartPoint(pos.x() - w, pos.y() - h);
        break;
    case ScreenshotSelection::TopRight:
        setCursor(Qt::SizeBDiagCursor);
        s.setStartPoint(pos.x() - w, pos.y() + h);
        break;
    case ScreenshotSelection::BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        s.setStartPoint(pos.x() + w, pos.y() - h);
        break;
    case ScreenshotSelection::TopLeft:
        setCursor(Qt::SizeFDiagCursor);
        s.setStartPoint(pos.x() + w, pos.y() + h);
        break;
    }
}

void KvScreenshotWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selection)
        return;
    ScreenshotSelection& s = *m_selection;
    const QPoint pos = event->pos();
    if (m_drawing && (event->buttons() & Qt::LeftButton))
        s.setEndPoint(pos.x(), pos.y());

    if (m_done) {
        // Cursor for plain hovering; during a drag the switch on m_mode below overrides it, since
        // a fast pointer may have left the handle.
        if (s.isInside(pos.x(), pos.y())) {
            setCursor(Qt::SizeAllCursor);
        } else if (s.isNearBorder(pos.x(), pos.y())) {
            switch (s.hitTest(pos.x(), pos.y())) {
            case 0: case 1: setCursor(Qt::SizeHorCursor); break;
            case 2: case 3: setCursor(Qt::SizeVerCursor); break;
            case 4: case 7: setCursor(Qt::SizeFDiagCursor); break;
            default: setCursor(Qt::SizeBDiagCursor); break;
            }
        } else {
            setCursor(Qt::ArrowCursor);
        }
        // Values 0 to 7 are the HitCode of the grabbed handle; Move and None follow as 8 and 9, so
        // one int holds them all.
        switch (m_mode) {
        case 0: case 1:
            setCursor(Qt::SizeHorCursor);
            m_pressPoint.setX(pos.x());
            s.setEndPoint(pos.x(), m_pressPoint.y());
            break;
        case 2: case 3:
            setCursor(Qt::SizeVerCursor);
            m_pressPoint.setY(pos.y());
            s.setEndPoint(m_pressPoint.x(), pos.y());
            break;
        case 4: case 7:
            setCursor(Qt::SizeFDiagCursor);
            s.setEndPoint(pos.x(), pos.y());
            break;
        case 5: case 6:
            setCursor(Qt::SizeBDiagCursor);
            s.setEndPoint(pos.x(), pos.y());
            break;
        case Move:
            s.moveBy(pos.x() - m_pressPoint.x(), pos.y() - m_pressPoint.y());
            // The next move is measured from here, so each event adds only its own step.
            m_pressPoint = pos;
            break;
        default:
            break;
        }
    }
    update();
}

void KvScreenshotWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_selection)
        return;
    if (event->button() == Qt::LeftButton) {
        // Only a first drawing takes the release position as its end; edges and corners already
        // followed the moves.
        if (m_drawing) {
            m_selection->setEndPoint(event->pos().x(), event->pos().y());
            m_drawing = false;
        }
        if (!m_done)
            m_done = true;
        m_mode = None;
        update();
    } else if (event->button() == Qt::RightButton && m_done) {
        // A right click drops the finished rectangle and returns to the state in which the next
        // left press starts a new one.
        m_done = false;
        m_drawing = false;
        m_newSelection = true;
        m_selection->setStartPoint(0, 0);
        m_selection->setEndPoint(0, 0);
        m_toolBar->hide();
        update();
    }
}

void KvScreenshotWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_done) {
        hide();
        emit screenOk(true);
    }
}

void KvScreenshotWidget::keyPressEvent(QKeyEvent* event)
{
    // Escape works even before anything is selected and has its own signal, apart from the
    // screenOk(false) of the cancel button.
    if (event->key() == Qt::Key_Escape) {
        hide();
        emit hideScreenShot();
        return;
    }
    if (!m_done || !m_selection)
        return;
    ScreenshotSelection& s = *m_selection;
    int dx = 0;
    int dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: if (s.left() >= 1) dx = -1; break;
    // A step is allowed only if the edge stays on the screen: with a width of 1920, right may go
    // from 1918 to 1919 but no further.
    case Qt::Key_Right: if (s.right() + 1 <= m_screenWidth - 1) dx = 1; break;
    case Qt::Key_Up: if (s.top() >= 1) dy = -1; break;
    case Qt::Key_Down: if (s.bottom() + 1 <= m_screenHeight - 1) dy = 1; break;
    default: return;
    }
    if (dx == 0 && dy == 0)
        return;
    const QPoint start = s.startPoint();
    const QPoint end = s.endPoint();
    // Both points move by the same step, so the size is kept; the edges are recomputed by
    // setEndPoint.
    s.setStartPoint(start.x() + dx, start.y() + dy);
    s.setEndPoint(end.x() + dx, end.y() + dy);
    update();
}

void KvScreenshotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The darkened screen, drawn at the widget's logical size whatever the
    // picture's device pixel ratio.
    if (!m_darkImage.isNull())
        painter.drawImage(rect(), m_darkImage);
    if (!m_selection || !(m_drawing || m_done))
        return;
    const QColor colour(0xDE, 0x6F, 0x6F);
    m_paintedRect = m_selection->rect();
    // Taken in device pixels and drawn into the logical rectangle, so the selection stays sharp on
    // high-DPI screens.
    m_paintedPart = m_screenPixmap.copy(scaledRect(m_paintedRect));
    painter.drawPixmap(m_paintedRect, m_paintedPart);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_paintedRect);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    const ScreenshotSelection& s = *m_selection;
    for (const QPoint& p : { s.topLeft(), s.topMiddle(), s.topRight(), s.leftMiddle(), s.rightMiddle(),
                             s.bottomLeft(), s.bottomMiddle(), s.bottomRight() })
        painter.drawEllipse(QPointF(p), 7.0, 7.0);
    if (m_done) {
        // Placed again on each paint, so the bar follows a selection that is moved or resized.
        placeToolBar();
        m_toolBar->show();
    }
}

void KvScreenshotWidget::switchWholeScreen()
{
    if (!m_selection)
        return;
    // The tool bar has already flipped its flag, so isFull() tells the state to enter. The current
    // rectangle is saved on the way in for the way back.
    if (m_toolBar->isFull()) {
        m_savedRect = m_selection->rect();
        m_selection->setStartPoint(0, 0);
        m_selection->setEndPoint(width(), height());
    } else {
        // QRect was built from these two corner points, so right() and bottom() give back exactly
        // the edges that were saved.
        m_selection->setStartPoint(m_savedRect.left(), m_savedRect.top());
        m_selection->setEndPoint(m_savedRect.right(), m_savedRect.bottom());
    }
    update();
}
