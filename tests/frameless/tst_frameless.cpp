/*
 * Tests how a frameless window is moved, resized and given resize cursors, and how its window
 * flags are changed and restored. Mouse and hover events are built by hand and sent straight to
 * the widget, so the result can be checked right after each call. The table-driven tests place a
 * window at one fixed start geometry and give points as offsets from its top-left corner. The
 * remaining tests cover attaching and detaching, and the order in which helper and widget are
 * destroyed.
 */
#include "NcFramelessHelper.h"

#include <QApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QtTest>
#include <QWidget>

namespace {

// Covers x 200 to 499 and y 200 to 399, as the right and bottom of a QRect are left + width - 1
// and top + height - 1. The expected rectangles in the tables are worked out from these numbers.
const QRect startGeometry(200, 200, 300, 200);

// Takes a global position because the window may move between two events; the local one is worked
// out afresh each time. For a top-level widget it also serves as the position in the window.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPoint local = w->mapFromGlobal(global);
    QMouseEvent e(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Passes the same point as old and new position. This form of the event is given widget
// coordinates and no global position.
void sendHover(QWidget *w, const QPoint &global)
{
    const QPoint local = w->mapFromGlobal(global);
    QHoverEvent e(QEvent::HoverMove, local, local);
    QApplication::sendEvent(w, &e);
}

// A shown top-level window with the helper attached, as the program's windows set it up.
struct Window
{
    QWidget widget;
    // Owned by widget as its child, so it must not be deleted here and is dangling once the Window
    // is gone.
    NcFramelessHelper *helper;

    // The options are set before attaching, and the window is shown last, so it first appears with
    // its final flags.
    Window(bool movable = true, bool resizable = true)
    {
        // Sets the limits the drag rows run into: no narrower than 250 and no lower than 150.
        widget.setMinimumSize(250, 150);
        widget.setGeometry(startGeometry);
        helper = new NcFramelessHelper(&widget);
        helper->setMovable(movable);
        helper->setResizable(resizable);
        helper->attachWidget(&widget);
        widget.show();
    }
};

} // namespace

class TestFrameless : public QObject
{
    Q_OBJECT
private slots:
    void hitZones_data();
    void hitZones();
    void drag_data();
    void drag();
    void cursorShapes_data();
    void cursorShapes();
    void cursorNotChangedWhenNotResizable();
    void cursorUnsetWhenMaximized();
    void attachDetachRestoresFlags();
    void attachTwiceKeepsOneRecord();
    void destructorRestoresFlags();
    void widgetDeletedBeforeHelper();
    void helperDiesWithItsWindow();
};

// Each edge zone includes both of its ends: offsets 0 to 10 on the left and top, 290 to 300 on the
// right, 190 to 200 at the bottom.
void TestFrameless::hitZones_data()
{
    QTest::addColumn<QPoint>("offset"); // from the frame's top-left corner
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("top");
    QTest::addColumn<bool>("bottom");

    // frame 300 x 200: x + 300 is one pixel right of the last column
    QTest::newRow("inside") << QPoint(150, 100) << false << false << false << false;
    QTest::newRow("left border line") << QPoint(0, 100) << true << false << false << false;
    QTest::newRow("left at 10 px") << QPoint(10, 100) << true << false << false << false;
    QTest::newRow("left at 11 px") << QPoint(11, 100) << false << false << false << false;
    QTest::newRow("right at 10 px") << QPoint(290, 100) << false << true << false << false;
    QTest::newRow("right at 11 px") << QPoint(289, 100) << false << false << false << false;
    // The right side is measured from x + width, so offset 300 has distance 0 and still counts,
    // though the last column of the window is 299.
    QTest::newRow("right one past last column") << QPoint(300, 100) << false << true << false << false;
    QTest::newRow("top at 10 px") << QPoint(150, 10) << false << false << true << false;
    QTest::newRow("top at 11 px") << QPoint(150, 11) << false << false << false << false;
    QTest::newRow("bottom at 10 px") << QPoint(150, 190) << false << false << false << true;
    QTest::newRow("bottom at 11 px") << QPoint(150, 189) << false << false << false << false;
    QTest::newRow("top-left corner") << QPoint(3, 4) << true << false << true << false;
    QTest::newRow("bottom-right corner") << QPoint(297, 196) << false << true << false << true;
    // Closeness alone is not enough: a point one pixel outside the zone has a negative distance
    // and hits no edge.
    QTest::newRow("outside left") << QPoint(-1, 100) << false << false << false << false;
    QTest::newRow("outside below") << QPoint(150, 201) << false << false << false << false;
}

void TestFrameless::hitZones()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, left);
    QFETCH(bool, right);
    QFETCH(bool, top);
    QFETCH(bool, bottom);

    CursorEdgeState s;
    // Works from a global point and a frame rectangle alone, so this test needs no window.
    s.recalculate(startGeometry.topLeft() + offset, startGeometry);
    QCOMPARE(s.onLeftEdge, left);
    QCOMPARE(s.onRightEdge, right);
    QCOMPARE(s.onTopEdge, top);
    QCOMPARE(s.onBottomEdge, bottom);
    // The combined flags follow from the four sides: onEdges is any of them, a corner is two
    // meeting sides. That is why the table has just four result columns.
    QCOMPARE(s.onEdges, left || right || top || bottom);
    QCOMPARE(s.onTopLeftEdge, top && left);
    QCOMPARE(s.onTopRightEdge, top && right);
    QCOMPARE(s.onBottomLeftEdge, bottom && left);
    QCOMPARE(s.onBottomRightEdge, bottom && right);
}

// A move keeps the distance between mouse and window corner, while a resized side jumps to the
// mouse position itself. The test sends half of delta first and then all of it, so a row may have
// one step accepted and the other refused.
void TestFrameless::drag_data()
{
    QTest::addColumn<QPoint>("press"); // from the frame's top-left corner
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("movable");
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QRect>("expected");

    const int L = Qt::LeftButton;
    const QRect same = startGeometry;

    QTest::newRow("inside moves") << QPoint(150, 100) << QPoint(40, 30) << L << true << true
                                  << QRect(240, 230, 300, 200);
    QTest::newRow("inside, not movable") << QPoint(150, 100) << QPoint(40, 30) << L << false << true << same;
    QTest::newRow("right button") << QPoint(150, 100) << QPoint(40, 30) << int(Qt::RightButton) << true
                                  << true << same;
    QTest::newRow("middle button on edge") << QPoint(5, 100) << QPoint(-30, 0) << int(Qt::MiddleButton)
                                           << true << true << same;
    // the side follows the mouse itself, not the mouse minus the press offset
    QTest::newRow("left edge at 10 px resizes") << QPoint(10, 100) << QPoint(-30, 0) << L << true << true
                                                << QRect(180, 200, 320, 200);
    QTest::newRow("left at 11 px moves") << QPoint(11, 100) << QPoint(-30, 0) << L << true << true
                                         << QRect(170, 200, 300, 200);
    // The mouse ends at x = 495 + 50 = 545, which becomes the last column: 545 - 200 + 1 = 346.
    QTest::newRow("right edge") << QPoint(295, 100) << QPoint(50, 0) << L << true << true
                                << QRect(200, 200, 346, 200);
    // The top follows the mouse to 203 - 40 = 163 while the bottom stays at 399: 399 - 163 + 1 =
    // 237.
    QTest::newRow("top edge") << QPoint(150, 3) << QPoint(0, -40) << L << true << true
                              << QRect(200, 163, 300, 237);
    QTest::newRow("top-left corner") << QPoint(5, 5) << QPoint(-10, -20) << L << true << true
                                     << QRect(195, 185, 305, 215);
    // Both sides follow the mouse to (515, 405), giving 316 x 206.
    QTest::newRow("bottom-right corner") << QPoint(295, 195) << QPoint(20, 10) << L << true << true
                                         << QRect(200, 200, 316, 206);
    // The half-step to x = 405 would leave a width of 95 and the full step lies beyond the right
    // side, so both are refused.
    QTest::newRow("left edge past the right edge") << QPoint(5, 100) << QPoint(400, 0) << L << true << true
                                                   << same;
    // Even the half-step to x = 445 gives 246, just under 250, so the width stays at 300 and is
    // not clamped to the minimum.
    QTest::newRow("right edge below minimum width") << QPoint(295, 100) << QPoint(-100, 0) << L << true
                                                    << true << same;
    // the first half-step is still allowed, the second keeps that left side
    QTest::newRow("left edge below minimum width") << QPoint(5, 100) << QPoint(60, 0) << L << true << true
                                                   << QRect(235, 200, 265, 200);
    // The half-step to y = 345 gives a height of 146, under the minimum of 150, so neither step is
    // accepted.
    QTest::newRow("bottom edge below minimum height") << QPoint(150, 195) << QPoint(0, -100) << L << true
                                                      << true << same;
    // Each direction is judged on its own: the width is refused and keeps its last accepted value
    // of 300, while the bottom still follows to y = 415, giving 216.
    QTest::newRow("corner: width held at minimum, height follows")
        << QPoint(295, 195) << QPoint(-100, 20) << L << true << true << QRect(200, 200, 300, 216);
    // Without resizing the border counts as part of the inside, so the press starts a move: 200 -
    // 30 = 170.
    QTest::newRow("edge of a window that cannot resize moves it")
        << QPoint(5, 100) << QPoint(-30, 0) << L << true << false << QRect(170, 200, 300, 200);
    QTest::newRow("inside a resizable, immovable window") << QPoint(150, 100) << QPoint(-30, 0) << L << false
                                                          << true << same;
}

void TestFrameless::drag()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, delta);
    QFETCH(int, button);
    QFETCH(bool, movable);
    QFETCH(bool, resizable);
    QFETCH(QRect, expected);

    Window w(movable, resizable);
    // The window system may apply position and size only after show() returns, so the geometry
    // must not be read before the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
    // The expected rectangles hold only if the frame equals the requested geometry, with no
    // decoration around it.
    QCOMPARE(w.widget.frameGeometry(), startGeometry);

    const auto b = Qt::MouseButton(button);
    const QPoint from = startGeometry.topLeft() + press;
    // Follows Qt's rules for mouse events: a press names its button and counts it as held, a move
    // names none but lists the held ones, a release names the button but no longer lists it.
    sendMouse(&w.widget, QEvent::MouseButtonPress, from, b, b);
    // two steps: each move works from the press, not from the previous move
    sendMouse(&w.widget, QEvent::MouseMove, from + delta / 2, Qt::NoButton, b);
    // For the row "left edge below minimum width" the half-step sets the left side to 235 (width
    // 265); this step would set 265 (width 235) and is refused, so 235 remains.
    sendMouse(&w.widget, QEvent::MouseMove, from + delta, Qt::NoButton, b);
    // Ends the drag; the next move, sent with no button held, depends on this.
    sendMouse(&w.widget, QEvent::MouseButtonRelease, from + delta, b, Qt::NoButton);

    QCOMPARE(w.widget.frameGeometry(), expected);

    // after the release a plain move changes nothing
    sendMouse(&w.widget, QEvent::MouseMove, from + delta + QPoint(25, 25), Qt::NoButton, Qt::NoButton);
    QCOMPARE(w.widget.frameGeometry(), expected);
}

// SizeFDiagCursor runs from top-left to bottom-right and SizeBDiagCursor the other way, so
// opposite corners share a shape.
void TestFrameless::cursorShapes_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("shape");

    QTest::newRow("inside") << QPoint(150, 100) << int(Qt::ArrowCursor);
    QTest::newRow("left") << QPoint(4, 100) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(296, 100) << int(Qt::SizeHorCursor);
    QTest::newRow("top") << QPoint(150, 2) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << QPoint(150, 199) << int(Qt::SizeVerCursor);
    QTest::newRow("top-left") << QPoint(2, 2) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << QPoint(298, 198) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << QPoint(298, 2) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << QPoint(2, 198) << int(Qt::SizeBDiagCursor);
}

void TestFrameless::cursorShapes()
{
    QFETCH(QPoint, offset);
    QFETCH(int, shape);

    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
    const QPoint p = startGeometry.topLeft() + offset;

    // A hover event alone must be enough to set the cursor.
    sendHover(&w.widget, p);
    QCOMPARE(int(w.widget.cursor().shape()), shape);

    // a move without a button follows the edges the same way
    w.widget.unsetCursor();
    // The cursor was cleared just before, so the shape checked next can come only from this event
    // and not be left over from the hover.
    sendMouse(&w.widget, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    QCOMPARE(int(w.widget.cursor().shape()), shape);

    // back inside: the resize cursor goes away
    sendHover(&w.widget, startGeometry.center());
    // The arrow is what a widget reports once its own cursor has been unset.
    QCOMPARE(w.widget.cursor().shape(), Qt::ArrowCursor);
}

// On a window that cannot be resized, neither hover nor plain moves over the border may suggest a
// resize.
void TestFrameless::cursorNotChangedWhenNotResizable()
{
    Window w(true, false);
    QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
    const QPoint onEdge = startGeometry.topLeft() + QPoint(2, 100);
    sendHover(&w.widget, onEdge);
    sendMouse(&w.widget, QEvent::MouseMove, onEdge, Qt::NoButton, Qt::NoButton);
    QCOMPARE(w.widget.cursor().shape(), Qt::ArrowCursor);

    // leaving unsets a cursor even then
    w.widget.setCursor(Qt::WaitCursor);
    // The wait cursor was set by the test, not by the helper, and still goes: leaving unsets the
    // cursor whoever set it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w.widget, &leave);
    QCOMPARE(w.widget.cursor().shape(), Qt::ArrowCursor);
}

void TestFrameless::cursorUnsetWhenMaximized()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
    const QPoint onEdge = startGeometry.topLeft() + QPoint(2, 100);
    sendHover(&w.widget, onEdge);
    // Confirms that a resize cursor is in place; without it the arrow after maximizing would prove
    // nothing.
    QCOMPARE(w.widget.cursor().shape(), Qt::SizeHorCursor);

    w.widget.showMaximized();
    QVERIFY(w.widget.isMaximized());
    // The offset is taken from the current frame, since a maximized window no longer has the start
    // geometry.
    sendHover(&w.widget, w.widget.frameGeometry().topLeft() + QPoint(2, 100));
    QCOMPARE(w.widget.cursor().shape(), Qt::ArrowCursor);
    sendHover(&w.widget, w.widget.frameGeometry().topLeft() + QPoint(2, 2));
    QCOMPARE(w.widget.cursor().shape(), Qt::ArrowCursor);
}

void TestFrameless::attachDetachRestoresFlags()
{
    QWidget widget;
    // Starts from unusual flags, so a detach that merely restored the defaults would fail.
    widget.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    const Qt::WindowFlags before = widget.windowFlags();
    // Shown before attaching, so that the later check can tell whether attaching keeps the window
    // visible.
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    NcFramelessHelper helper;
    helper.attachWidget(&widget);
    // Attaching adds to the flags the window had; the tool type and the stay-on-top hint survive.
    QCOMPARE(widget.windowFlags(),
             before | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    QVERIFY(widget.isVisible()); // changing the flags hides a window; attach shows it again
    // Without mouse tracking, moves arrive only while a button is held, so the cursor could not
    // follow the edges.
    QVERIFY(widget.testAttribute(Qt::WA_MouseTracking));
    QVERIFY(widget.testAttribute(Qt::WA_Hover));

    // Hidden before the detach, so that showing the window as a side effect of restoring the flags
    // would be noticed.
    widget.hide();
    helper.detachWidget(&widget);
    QCOMPARE(widget.windowFlags(), before);
    QVERIFY(!widget.isVisible()); // the visibility at the detach is kept
    QVERIFY(!widget.testAttribute(Qt::WA_MouseTracking));
    QVERIFY(!widget.testAttribute(Qt::WA_Hover));

    // detached: drags no longer move the window
    widget.setGeometry(startGeometry);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QPoint from = startGeometry.center();
    // Repeats the press and move that would drag an attached window, from its centre.
    sendMouse(&widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&widget, QEvent::MouseMove, from + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(widget.pos(), startGeometry.topLeft());

    // a widget that was never attached is ignored
    QWidget other;
    helper.detachWidget(&other);
    // A fresh widget supplies the default flags to compare with, as nothing was saved for this
    // one.
    QCOMPARE(other.windowFlags(), QWidget().windowFlags());
}

void TestFrameless::attachTwiceKeepsOneRecord()
{
    QWidget widget;
    const Qt::WindowFlags before = widget.windowFlags();
    NcFramelessHelper helper;
    helper.attachWidget(&widget);
    // If this second call saved the flags again, it would save the already frameless ones, and the
    // detach would restore those.
    helper.attachWidget(&widget);
    // one detach restores the flags of before the first attach, and the
    // helper no longer acts on the widget
    helper.detachWidget(&widget);
    QCOMPARE(widget.windowFlags(), before);
    QVERIFY(!widget.testAttribute(Qt::WA_MouseTracking));

    widget.setGeometry(startGeometry);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // The drag shows that no second record is left that would still handle the widget's events.
    const QPoint from = startGeometry.center();
    sendMouse(&widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&widget, QEvent::MouseMove, from + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(widget.pos(), startGeometry.topLeft());
}

void TestFrameless::destructorRestoresFlags()
{
    QWidget a;
    QWidget b;
    // Gives the two widgets different flags, so restoring one widget's flags to the other would be
    // noticed.
    b.setWindowFlags(Qt::Tool);
    const Qt::WindowFlags beforeA = a.windowFlags();
    const Qt::WindowFlags beforeB = b.windowFlags();
    {
        // Lives in an inner block so that it is destroyed while both widgets still exist. Nothing
        // is detached by hand: the restoring is left to the destructor.
        NcFramelessHelper helper;
        helper.attachWidget(&a);
        helper.attachWidget(&b);
        QVERIFY(a.windowFlags() & Qt::FramelessWindowHint);
    }
    QCOMPARE(a.windowFlags(), beforeA);
    QCOMPARE(b.windowFlags(), beforeB);
}

// Has no check on the outcome beyond the exposure: it passes if nothing touches the deleted
// widget, neither in the later calls nor in the helper's destructor.
void TestFrameless::widgetDeletedBeforeHelper()
{
    // a window that forgets to detach must not leave the helper restoring a dead widget
    NcFramelessHelper helper;
    auto *widget = new QWidget;
    helper.attachWidget(widget);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    delete widget;
    QWidget next;
    // Uses the helper once more after the deletion. Since the helper is declared first, it is also
    // destroyed last, after this widget.
    helper.attachWidget(&next);
    helper.detachWidget(&next);
}

void TestFrameless::helperDiesWithItsWindow()
{
    // A QPointer turns null when its object is destroyed, so it can be read after the block, where
    // a plain pointer could not tell.
    QPointer<NcFramelessHelper> helper;
    {
        Window w;
        // Copied while the window lives; leaving the block destroys the widget, and the helper
        // with it as its child.
        helper = w.helper;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
    }
    QVERIFY(helper.isNull());
}

QTEST_MAIN(TestFrameless)
#include "tst_frameless.moc"
