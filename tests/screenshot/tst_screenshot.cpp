// The screen-region selector: the selection's geometry rules, the widget's
// mouse and key handling, and the cut-out taken from a real screen grab,
// also on a screen scaled by two (the same executable run with
// QT_SCALE_FACTOR=2).
#include "KvScreenShotTool.h"
#include "KvScreenshotWidget.h"
#include "ScreenshotSelection.h"

#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A colour that differs for every device pixel of a 1920 x 1080 area.
QRgb pattern(int x, int y)
{
    // Red and green carry the low 8 bits of x and y, blue the high bits of both, 4 each. Pixel
    // (300,520) becomes (44, 8, 18), as 1 << 4 | 2 is 18. Colours stay unique up to 4096 x 4096.
    return qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4 | (y >> 8)) & 0xff);
}

// The origin shifts the pattern, so an image of a part of the screen has the same colours as that
// part of the whole pattern.
QImage patternImage(const QSize& devicePixels, const QPoint& origin = QPoint())
{
    // 32 bits a pixel, so a scan line can be written as an array of QRgb. Its alpha reads as 255,
    // just as qRgb sets it, which lets later checks compare whole pixel values.
    QImage image(devicePixels, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = pattern(origin.x() + x, origin.y() + y);
    }
    return image;
}

// A window that shows the pattern at its device pixels, offset by its own
// position on the screen, so every device pixel of the screen it covers has a
// known colour.
class PatternWindow : public QWidget
{
public:
    // Without a frame the window's position is also that of its contents, which paintEvent relies
    // on. Staying on top keeps other windows out of the grab.
    PatternWindow() { setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal dpr = devicePixelRatioF();
        const QPoint origin(qRound(x() * dpr), qRound(y() * dpr));
        QImage image = patternImage(QSize(qRound(width() * dpr), qRound(height() * dpr)), origin);
        // With the ratio set, one image pixel lands on one device pixel. Without it a screen
        // scaled by two would stretch the pattern and blur the known colours.
        image.setDevicePixelRatio(dpr);
        QPainter(this).drawImage(0, 0, image);
    }
};

QRect rectOf(const ScreenshotSelection& s)
{
    // Both corners belong to the rectangle, so QRect::width() is right - left + 1, one more than
    // the selection's own width().
    return QRect(QPoint(s.left(), s.top()), QPoint(s.right(), s.bottom()));
}

// Delivered directly and synchronously, past the window system: the widget has handled the event
// when this returns, and the position is exact to the pixel.
void send(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The last argument of send() is the state after the event, as in Qt: a press already includes its
// button, a release no longer does, and a move names no button of its own.
void press(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton) { send(w, QEvent::MouseButtonPress, p, b, b); }
void moveTo(QWidget* w, const QPoint& p, Qt::MouseButtons held = Qt::LeftButton) { send(w, QEvent::MouseMove, p, Qt::NoButton, held); }
void release(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton) { send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton); }

// Goes through the middle, so the widget sees two moves. Where the steps add up differently from
// one move, as against a screen edge, a test sends its own events.
void drag(QWidget* w, const QPoint& from, const QPoint& to)
{
    press(w, from);
    moveTo(w, (from + to) / 2);
    moveTo(w, to);
    release(w, to);
}

} // namespace

class tst_ScreenShot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void hitTest_data();
    void hitTest();
    void insideAndNearBorder_data();
    void insideAndNearBorder();
    void toolBarPlacement_data();
    void toolBarPlacement();
    void moveBy_data();
    void moveBy();

    void clickWithoutMovement();
    void toolBarStaysOnScreen_data();
    void toolBarStaysOnScreen();
    void dragAdjusts_data();
    void dragAdjusts();
    void rightClick_data();
    void rightClick();
    void arrowKeys_data();
    void arrowKeys();
    void escapeHides();
    void confirmAndCancel_data();
    void confirmAndCancel();
    void wholeScreenAndBack();

    void cutOutMatchesScreen();
    void cutOutHasDevicePixels();
    void dimmedOutsideSelection();

private:
    // A selector over the synthetic pattern, shown over the primary screen.
    void prepare(KvScreenshotWidget& w);

    // In logical pixels, like the mouse positions and the selection. Pixmap sizes and colours are
    // in device pixels, which is logical times m_dpr.
    QRect m_screen;
    qreal m_dpr = 1;
};

void tst_ScreenShot::initTestCase()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    m_screen = screen->geometry();
    m_dpr = screen->devicePixelRatio();
    // Makes sure the scale factor took effect; otherwise the second run would quietly test ratio 1
    // again.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QCOMPARE(m_dpr, 2.0);
    // Everything below stays inside the logical screen at either ratio.
    QVERIFY(m_screen.width() >= 900 && m_screen.height() >= 500);
}

void tst_ScreenShot::prepare(KvScreenshotWidget& w)
{
    // The pixmap has the screen's size in device pixels, twice the logical size at ratio 2, while
    // setScreenPixmap below is given the logical one.
    QPixmap pixmap = QPixmap::fromImage(patternImage(m_screen.size() * m_dpr));
    pixmap.setDevicePixelRatio(m_dpr);
    w.setGeometry(m_screen);
    w.setScreenPixmap(pixmap, m_screen.width(), m_screen.height(), false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// Around the rectangle (100,100)-(300,200).
void tst_ScreenShot::hitTest_data()
{
    // The edges are 0 right, 1 left, 2 bottom, 3 top; the corners 4 bottom-right, 5 top-right, 6
    // bottom-left, 7 top-left. A corner square runs from 8 before the corner to 7 after it, while
    // an edge band also includes 8 after. That one pixel decides (308,100) and (108,108).
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("code");
    QTest::newRow("top-right corner") << QPoint(300, 100) << 5;
    QTest::newRow("top-right square, far end") << QPoint(307, 107) << 5;
    QTest::newRow("top-right square, near end") << QPoint(292, 92) << 5;
    QTest::newRow("just past the square is the top edge") << QPoint(308, 100) << 3;
    QTest::newRow("bottom-right corner") << QPoint(300, 200) << 4;
    QTest::newRow("top-left corner") << QPoint(100, 100) << 7;
    QTest::newRow("bottom-left corner") << QPoint(100, 200) << 6;
    // This point lies in the left and the top band at once, and the left edge wins.
    QTest::newRow("past the top-left square is the left edge") << QPoint(108, 108) << 1;
    QTest::newRow("left edge") << QPoint(92, 150) << 1;
    QTest::newRow("top edge") << QPoint(200, 108) << 3;
    QTest::newRow("right edge") << QPoint(308, 150) << 0;
    QTest::newRow("bottom edge") << QPoint(200, 192) << 2;
}

void tst_ScreenShot::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(int, code);
    ScreenshotSelection s;
    s.setStartPoint(100, 100);
    s.setEndPoint(300, 200);
    // Each row must be a point near the border, as the codes are defined for the border only and
    // have none for elsewhere.
    QVERIFY(s.isNearBorder(point.x(), point.y()));
    QCOMPARE(s.hitTest(point.x(), point.y()), code);
}

void tst_ScreenShot::insideAndNearBorder_data()
{
    // The band reaches 8 pixels to both sides of an edge: 92 to 108 around x 100. Inside starts at
    // 109, outside at 91, and no point is both inside and near.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("near");
    QTest::newRow("centre") << QPoint(200, 150) << true << false;
    QTest::newRow("first inner column") << QPoint(109, 150) << true << false;
    QTest::newRow("inner band") << QPoint(108, 150) << false << true;
    QTest::newRow("outer band") << QPoint(92, 150) << false << true;
    QTest::newRow("beyond the outer band") << QPoint(91, 150) << false << false;
    QTest::newRow("outer corner") << QPoint(308, 208) << false << true;
    QTest::newRow("beyond the corner") << QPoint(309, 208) << false << false;
    QTest::newRow("far away") << QPoint(600, 400) << false << false;
}

void tst_ScreenShot::insideAndNearBorder()
{
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    QFETCH(bool, near);
    ScreenshotSelection s;
    s.setStartPoint(300, 200); // given the other way round: normalised
    s.setEndPoint(100, 100);
    QCOMPARE(s.isInside(point.x(), point.y()), inside);
    QCOMPARE(s.isNearBorder(point.x(), point.y()), near);
}

void tst_ScreenShot::toolBarPlacement_data()
{
    // The codes are 2 below, 3 above and 8 inside. Below needs 40 free pixels: 1079 - 1039 = 40 is
    // enough, 1079 - 1040 = 39 in amount is not. Otherwise above needs a top of at least 30, and
    // failing that the bar goes inside.
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("placement");
    // Largest y is 1079.
    QTest::newRow("room below") << 100 << 500 << 2;
    QTest::newRow("exactly 40 below") << 100 << 1039 << 2;
    QTest::newRow("39 below: above") << 100 << 1040 << 3;
    QTest::newRow("top and bottom touched: inside") << 0 << 1079 << 8;
    QTest::newRow("top 29: inside") << 29 << 1060 << 8;
    QTest::newRow("top 30: above") << 30 << 1060 << 3;
}

void tst_ScreenShot::toolBarPlacement()
{
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(int, placement);
    ScreenshotSelection s;
    // The limits are the last valid coordinates, not the size: 1919 for a width of 1920.
    s.setMaxX(1919);
    s.setMaxY(1079);
    s.setStartPoint(100, top);
    s.setEndPoint(400, bottom);
    QCOMPARE(s.toolBarPlacement(), placement);
}

void tst_ScreenShot::moveBy_data()
{
    QTest::addColumn<QRect>("from");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("to");
    const QRect r(QPoint(100, 100), QPoint(300, 200));
    // Bounds 1919 x 1079.
    QTest::newRow("free move") << r << QPoint(10, 20) << QRect(QPoint(110, 120), QPoint(310, 220));
    // The left side would land at -50 and is held at 0, while the right side keeps its 300. The
    // rectangle grows from 200 to 300 instead of moving.
    QTest::newRow("against the left edge: right side stays") << r << QPoint(-150, 0) << QRect(QPoint(0, 100), QPoint(300, 200));
    QTest::newRow("against the top edge: bottom stays") << r << QPoint(0, -150) << QRect(QPoint(100, 0), QPoint(300, 200));
    QTest::newRow("onto the left edge exactly") << r << QPoint(-100, 0) << QRect(QPoint(0, 100), QPoint(200, 200));
    // Against the right and bottom bounds it works the other way round: 1900 + 50 passes 1919, so
    // the right side stops there and the left side stays at 1800.
    const QRect nearRight(QPoint(1800, 900), QPoint(1900, 1000));
    QTest::newRow("past the right edge: left side back, right at the bound")
        << nearRight << QPoint(50, 0) << QRect(QPoint(1800, 900), QPoint(1919, 1000));
    QTest::newRow("past the bottom edge") << nearRight << QPoint(0, 100) << QRect(QPoint(1800, 900), QPoint(1900, 1079));
    // Reaching the bound exactly is still a plain move, 1900 + 19 = 1919, and the size is kept.
    QTest::newRow("onto the right edge exactly") << nearRight << QPoint(19, 0) << QRect(QPoint(1819, 900), QPoint(1919, 1000));
}

void tst_ScreenShot::moveBy()
{
    QFETCH(QRect, from);
    QFETCH(QPoint, delta);
    QFETCH(QRect, to);
    ScreenshotSelection s;
    s.setMaxX(1919);
    s.setMaxY(1079);
    s.setStartPoint(from.left(), from.top());
    s.setEndPoint(from.right(), from.bottom());
    s.moveBy(delta.x(), delta.y());
    QCOMPARE(rectOf(s), to);
    QCOMPARE(s.rect(), to);
    // The selection's width is the distance between its sides: 310 - 110 = 200, where QRect would
    // say 201.
    QCOMPARE(s.width(), to.right() - to.left());
}

void tst_ScreenShot::clickWithoutMovement()
{
    KvScreenshotWidget w;
    prepare(w);
    QVERIFY(!w.toolBar()->isVisible());
    press(&w, QPoint(400, 200));
    release(&w, QPoint(400, 200));
    QVERIFY(w.isDone());
    // Both corners fall on the same pixel, which makes a selection of one pixel and not an empty
    // one.
    QCOMPARE(w.selection()->rect(), QRect(400, 200, 1, 1));
    // The tool bar appears with the next paint, below the point, right-aligned to it.
    QTRY_VERIFY(w.toolBar()->isVisible());
    // 207 is the bottom at 200 plus a gap of 7.
    QCOMPARE(w.toolBar()->pos(), QPoint(400 - w.toolBar()->width(), 207));
    // One logical pixel is 2 x 2 device pixels at ratio 2.
    QCOMPARE(w.selectedPixmap().size(), QSize(1, 1) * m_dpr);
}

// Rectangles given by their distance from the screen's bottom where it matters
// (the logical screen is smaller at scale factor 2).
void tst_ScreenShot::toolBarStaysOnScreen_data()
{
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<QPoint>("bottomRight"); // y <= 0: that far above the screen's bottom
    QTest::addColumn<QPoint>("barPos");      // y < 0: that far above the screen's bottom
    QTest::newRow("below, right-aligned") << QPoint(300, 100) << QPoint(500, 200) << QPoint(500 - 174, 207);
    // Right-aligned the bar would start at 60 - 174 = -114, so it is pushed to x 0.
    QTest::newRow("narrow at the left edge: bar at x 0") << QPoint(5, 100) << QPoint(60, 150) << QPoint(0, 157);
    // Only 9 rows are free below the selection, so the bar goes above it: 40 - 55 - 7 = -22, held
    // at 0. Starting at 100, the next row gets 38 without being held.
    QTest::newRow("above, starting at 40: bar at y 0") << QPoint(200, 40) << QPoint(400, -10) << QPoint(400 - 174, 0);
    QTest::newRow("above, starting at 100") << QPoint(200, 100) << QPoint(400, -10) << QPoint(400 - 174, 100 - 55 - 7);
    // A bottom of -1 becomes the screen's last row. With no room on either side the bar sits
    // inside, 7 below the top.
    QTest::newRow("inside, top and bottom touched") << QPoint(200, 0) << QPoint(400, -1) << QPoint(400 - 174, 7);
}

void tst_ScreenShot::toolBarStaysOnScreen()
{
    QFETCH(QPoint, topLeft);
    QFETCH(QPoint, bottomRight);
    QFETCH(QPoint, barPos);
    const int lastY = m_screen.height() - 1;
    // On a screen 1080 high, -10 becomes 1070.
    if (bottomRight.y() <= 0)
        bottomRight.ry() += lastY + 1;
    KvScreenshotWidget w;
    prepare(w);
    drag(&w, topLeft, bottomRight);
    QTRY_VERIFY(w.toolBar()->isVisible());
    // The rows count on this size; if the bar's layout changes, the 174 and 55 in them must
    // follow.
    QCOMPARE(w.toolBar()->size(), QSize(174, 55));
    QCOMPARE(w.toolBar()->pos(), barPos);
}

// A first rectangle (100,100)-(300,200), then one drag from `from` to `to`.
void tst_ScreenShot::dragAdjusts_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("result");
    // The right edge is dragged over the left one, so the two swap roles and x runs from 50 to
    // 100. An edge follows one axis only: the 10 pixels in y change nothing.
    QTest::newRow("right edge past the left edge") << QPoint(300, 150) << QPoint(50, 160) << QRect(QPoint(50, 100), QPoint(100, 200));
    QTest::newRow("left edge") << QPoint(100, 150) << QPoint(150, 120) << QRect(QPoint(150, 100), QPoint(300, 200));
    QTest::newRow("top edge past the bottom edge") << QPoint(200, 100) << QPoint(220, 250) << QRect(QPoint(100, 200), QPoint(300, 250));
    QTest::newRow("bottom edge") << QPoint(200, 200) << QPoint(180, 230) << QRect(QPoint(100, 100), QPoint(300, 230));
    QTest::newRow("bottom-right corner") << QPoint(300, 200) << QPoint(350, 260) << QRect(QPoint(100, 100), QPoint(350, 260));
    QTest::newRow("top-left corner") << QPoint(100, 100) << QPoint(80, 90) << QRect(QPoint(80, 90), QPoint(300, 200));
    QTest::newRow("top-right corner") << QPoint(300, 100) << QPoint(320, 80) << QRect(QPoint(100, 80), QPoint(320, 200));
    QTest::newRow("bottom-left corner") << QPoint(100, 200) << QPoint(90, 220) << QRect(QPoint(90, 100), QPoint(300, 220));
    QTest::newRow("move inside") << QPoint(200, 150) << QPoint(230, 170) << QRect(QPoint(130, 120), QPoint(330, 220));
    // The move by -150 would put the left side at -50. It is held at 0 and the right side stays at
    // 300, as in moveBy.
    QTest::newRow("move against the left edge") << QPoint(200, 150) << QPoint(50, 150) << QRect(QPoint(0, 100), QPoint(300, 200));
    QTest::newRow("drag outside changes nothing") << QPoint(600, 400) << QPoint(700, 450) << QRect(QPoint(100, 100), QPoint(300, 200));
}

void tst_ScreenShot::dragAdjusts()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, result);
    KvScreenshotWidget w;
    prepare(w);
    drag(&w, QPoint(100, 100), QPoint(300, 200));
    QCOMPARE(w.selection()->rect(), QRect(QPoint(100, 100), QPoint(300, 200)));
    // A single move on purpose, not drag(). Two steps of -75 through moveBy would take the
    // rectangle to 25..225 and then to 0..225, not to the 0..300 expected against the left edge.
    press(&w, from);
    moveTo(&w, to);
    release(&w, to);
    QCOMPARE(w.selection()->rect(), result);
    // After a drag past the opposite side the corners must be back in order.
    QVERIFY(w.selection()->left() <= w.selection()->right());
    QVERIFY(w.selection()->top() <= w.selection()->bottom());
}

void tst_ScreenShot::rightClick_data()
{
    QTest::addColumn<bool>("finished");
    QTest::newRow("without a finished selection: nothing") << false;
    QTest::newRow("on a finished selection: starts over") << true;
}

void tst_ScreenShot::rightClick()
{
    QFETCH(bool, finished);
    KvScreenshotWidget w;
    prepare(w);
    if (finished) {
        drag(&w, QPoint(100, 100), QPoint(300, 200));
        QTRY_VERIFY(w.toolBar()->isVisible());
    }
    // Without a finished selection the right click has to leave the rectangle as it was, whatever
    // its initial value.
    const QRect before = w.selection()->rect();
    press(&w, QPoint(200, 150), Qt::RightButton);
    release(&w, QPoint(200, 150), Qt::RightButton);
    QVERIFY(!w.isDone());
    QVERIFY(!w.toolBar()->isVisible());
    // Starting over resets the selection to the single pixel at (0,0).
    QCOMPARE(w.selection()->rect(), finished ? QRect(0, 0, 1, 1) : before);

    // Either way the next left drag draws a fresh rectangle.
    drag(&w, QPoint(400, 300), QPoint(420, 330));
    QCOMPARE(w.selection()->rect(), QRect(QPoint(400, 300), QPoint(420, 330)));
    QVERIFY(w.isDone());
}

void tst_ScreenShot::arrowKeys_data()
{
    QTest::addColumn<QRect>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QRect>("to");
    // One key press moves by one logical pixel and keeps the size.
    const QRect r(QPoint(100, 100), QPoint(300, 200));
    QTest::newRow("left") << r << int(Qt::Key_Left) << r.translated(-1, 0);
    QTest::newRow("right") << r << int(Qt::Key_Right) << r.translated(1, 0);
    QTest::newRow("up") << r << int(Qt::Key_Up) << r.translated(0, -1);
    QTest::newRow("down") << r << int(Qt::Key_Down) << r.translated(0, 1);
    const QRect atLeft(QPoint(0, 100), QPoint(200, 200));
    // A rectangle at the bound stays put and, unlike with a drag, does not change its size either.
    QTest::newRow("left at left 0 does nothing") << atLeft << int(Qt::Key_Left) << atLeft;
    QTest::newRow("right at left 0 still moves") << atLeft << int(Qt::Key_Right) << atLeft.translated(1, 0);
    const QRect atTop(QPoint(100, 0), QPoint(200, 100));
    QTest::newRow("up at top 0 does nothing") << atTop << int(Qt::Key_Up) << atTop;
}

void tst_ScreenShot::arrowKeys()
{
    QFETCH(QRect, from);
    QFETCH(int, key);
    QFETCH(QRect, to);
    KvScreenshotWidget w;
    prepare(w);
    drag(&w, from.topLeft(), from.bottomRight());
    // The starting rectangle is checked first, so a fault in the drag is not taken for one in the
    // key handling.
    QCOMPARE(w.selection()->rect(), from);
    QTest::keyClick(&w, Qt::Key(key));
    QCOMPARE(w.selection()->rect(), to);
}

void tst_ScreenShot::escapeHides()
{
    KvScreenshotWidget w;
    prepare(w);
    // Both spies are connected before the key, since the signals are emitted while it is handled.
    QSignalSpy hidden(&w, &KvScreenshotWidget::hideScreenShot);
    QSignalSpy ok(&w, &KvScreenshotWidget::screenOk);
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(hidden.count(), 1);
    QCOMPARE(ok.count(), 0);
    QVERIFY(!w.isVisible());
}

void tst_ScreenShot::confirmAndCancel_data()
{
    // The first two values are the object names of the buttons and must match those in the tool
    // bar. "double" names no button but selects the double click.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("result");
    QTest::newRow("ok button") << "okButton" << true;
    QTest::newRow("cancel button") << "cancelButton" << false;
    QTest::newRow("double click") << "double" << true;
}

void tst_ScreenShot::confirmAndCancel()
{
    QFETCH(QString, how);
    QFETCH(bool, result);
    KvScreenshotWidget w;
    prepare(w);
    drag(&w, QPoint(100, 100), QPoint(300, 200));
    QTRY_VERIFY(w.toolBar()->isVisible());
    QSignalSpy ok(&w, &KvScreenshotWidget::screenOk);
    if (how == "double")
        QTest::mouseDClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    else
        QTest::mouseClick(w.toolBar()->findChild<QPushButton*>(how), Qt::LeftButton);
    QCOMPARE(ok.count(), 1);
    QCOMPARE(ok.at(0).at(0).toBool(), result);
    QVERIFY(!w.isVisible());
}

void tst_ScreenShot::wholeScreenAndBack()
{
    KvScreenshotWidget w;
    prepare(w);
    drag(&w, QPoint(100, 100), QPoint(300, 200));
    QTRY_VERIFY(w.toolBar()->isVisible());
    auto* full = w.toolBar()->findChild<QPushButton*>("fullBtn");
    QTest::mouseClick(full, Qt::LeftButton);
    QVERIFY(w.toolBar()->isFull());
    QCOMPARE(w.selection()->left(), 0);
    QCOMPARE(w.selection()->top(), 0);
    // The cut-out has the full device size only if the selection really reaches the last column
    // and row, which the two checks above do not show.
    QTRY_COMPARE(w.selectedPixmap().size(), m_screen.size() * m_dpr);
    QTest::mouseClick(full, Qt::LeftButton);
    QVERIFY(!w.toolBar()->isFull());
    // The second click brings back the rectangle from before the first, so the tool must have
    // remembered it.
    QCOMPARE(w.selection()->rect(), QRect(QPoint(100, 100), QPoint(300, 200)));
}

// As the screenshot question does it: grab the primary screen, hand the grab
// to the selector, select, and take the cut-out.
void tst_ScreenShot::cutOutMatchesScreen()
{
    PatternWindow window;
    // The window covers 400 x 300 logical pixels from (200,150), which leaves a margin around the
    // selection made below.
    window.setGeometry(QRect(m_screen.topLeft() + QPoint(200, 150), QSize(400, 300)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen->geometry();
    const QPoint probe = QPoint(300, 250) * m_dpr; // device pixel inside the window
    QPixmap grab;
    // An exposed window need not be on the screen yet, so the grab is repeated until a pixel
    // inside the window has its pattern colour. The comma expression takes a new grab for each
    // check.
    QTRY_VERIFY((grab = screen->grabWindow(0, 0, 0, geometry.width(), geometry.height()),
                 grab.toImage().pixel(probe) == pattern(probe.x(), probe.y())));
    QCOMPARE(grab.size(), geometry.size() * m_dpr);

    KvScreenshotWidget w;
    w.setGeometry(geometry);
    w.setScreenPixmap(grab, geometry.width(), geometry.height(), false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Inclusive corners: 449 - 250 + 1 = 200 and 349 - 200 + 1 = 150.
    const QRect selected(QPoint(250, 200), QPoint(449, 349)); // 200 x 150, inside the window
    drag(&w, selected.topLeft(), selected.bottomRight());
    QTRY_VERIFY(w.toolBar()->isVisible());

    const QImage cut = w.selectedPixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(cut.size(), selected.size() * m_dpr);
    // At ratio 2 the cut-out starts at device pixel (500,400) and measures 400 x 300.
    const QPoint origin = selected.topLeft() * m_dpr;
    // Every pixel is compared, so a shift by one, or scaling on the way, shows up at the first one
    // that differs.
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x)
            if (cut.pixel(x, y) != pattern(origin.x() + x, origin.y() + y))
                QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
}

void tst_ScreenShot::cutOutHasDevicePixels()
{
    KvScreenshotWidget w;
    prepare(w);
    drag(&w, QPoint(10, 10), QPoint(109, 59)); // 100 x 50 logical pixels
    QTRY_VERIFY(w.toolBar()->isVisible());
    const QPixmap cut = w.selectedPixmap();
    QCOMPARE(cut.size(), QSize(100, 50) * m_dpr);
    // At ratio 2 the first pixel is the pattern at (20,20) and the size 200 x 100. A cut-out taken
    // in logical pixels would miss both.
    QCOMPARE(cut.toImage().pixel(0, 0), pattern(qRound(10 * m_dpr), qRound(10 * m_dpr)));
}

void tst_ScreenShot::dimmedOutsideSelection()
{
    KvScreenshotWidget w;
    prepare(w);
    drag(&w, QPoint(100, 100), QPoint(300, 200));
    QTRY_VERIFY(w.toolBar()->isVisible());
    // Renders the widget with its children into a pixmap, independent of what else the screen
    // shows.
    const QImage shown = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), m_screen.size() * m_dpr);
    // Outside the selection a channel keeps 60 %, rounded down. At ratio 1 the pattern at
    // (700,400) is (188, 144, 33) and is shown as (112, 86, 19).
    const auto dim = [](QRgb p) { return qRgb(int(qRed(p) * 0.6), int(qGreen(p) * 0.6), int(qBlue(p) * 0.6)); };
    // The points avoid the tool bar, which covers x 126 to 299 and y 207 to 261 here; (200,300)
    // lies below it.
    for (const QPoint logical : { QPoint(50, 50), QPoint(700, 400), QPoint(200, 300) }) {
        const QPoint d = logical * m_dpr;
        QCOMPARE(shown.pixel(d), dim(pattern(d.x(), d.y())));
    }
    // Inside the selection the grab has to appear unchanged.
    for (const QPoint logical : { QPoint(150, 130), QPoint(250, 170) }) {
        const QPoint d = logical * m_dpr;
        QCOMPARE(shown.pixel(d), pattern(d.x(), d.y()));
    }
}

QTEST_MAIN(tst_ScreenShot)
#include "tst_screenshot.moc"
