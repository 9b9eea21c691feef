// The screen annotation under Xvfb: what the teacher draws is on the screen
// and in the saved picture, the eraser and the undo stack do what the strip's
// buttons say, and select mode hands clicks to the window below.
#include <QDir>
#include <QGraphicsItem>
#include <QGridLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUndoStack>
#include <QtTest>

#include "ClassSession.h"
#include "CompositingManager.h"
#include "KvBrushObject.h"
#include "KvColorButton.h"
#include "KvCommentsTool.h"
#include "KvCommentsWidget.h"
#include "KvCoreGraphicsScene.h"
#include "KvEraserTool.h"
#include "KvGraphicsScene.h"
#include "KvGraphicsView.h"
#include "KvPenCore.h"
#include "KvPenTool.h"
#include "SkipUnlessCi.h"
#include "TestSupport.h"
#include "Toast.h"

namespace {

// Each channel must differ by less than the tolerance, and alpha is ignored. With the default 30,
// a green of 99 still matches the 70 of #E44659, while 100 does not.
bool near(QRgb a, const QColor& b, int tolerance = 30)
{
    return qAbs(qRed(a) - b.red()) < tolerance && qAbs(qGreen(a) - b.green()) < tolerance
        && qAbs(qBlue(a) - b.blue()) < tolerance;
}

// How many pixels of a colour a column holds around a row: the stroke's width.
int runAcross(const QImage& image, int x, int y, const QColor& colour)
{
    // Looks at up to 61 rows, from y - 30 to y + 30, skipping those outside the image; x must lie
    // inside it. Matches are added up even if gaps part them. A soft edge pixel counts only when
    // it is mostly stroke: for #E44659 over blue, red falls from 228 towards 0, so about a sixth
    // of blue is enough to leave the tolerance of 40.
    int n = 0;
    for (int dy = -30; dy <= 30; ++dy)
        if (y + dy >= 0 && y + dy < image.height() && near(image.pixel(x, y + dy), colour, 40))
            ++n;
    return n;
}

// Whether a top-level window has been reparented into a window manager's
// frame, as xwininfo reports its parent.
bool inWindowManagerFrame(WId window)
{
    QProcess info;
    info.start("xwininfo", {"-id", QString::number(window), "-tree"});
    // This is also false when xwininfo cannot be started, so a missing tool reads as "no frame".
    if (!info.waitForFinished(TestSupport::kHangGuardMs))
        return false;
    const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
    // An unmanaged top-level window has the root window as its parent, so both ids are equal. Once
    // a window manager has put it into a frame, the parent is that frame and the ids differ. A
    // pattern that finds nothing captures an empty string, which the return line turns into false,
    // so a caller can simply poll again.
    const QRegularExpression rootId("Root window id: (0x[0-9a-f]+)"), parentId("Parent window id: (0x[0-9a-f]+)");
    const QString root = rootId.match(out).captured(1), parent = parentId.match(out).captured(1);
    return !root.isEmpty() && !parent.isEmpty() && root != parent;
}

// A window of known colours, left half blue, right half green, that counts clicks.
class Below : public QWidget
{
public:
    // Counts presses, not releases. It is not reset between tests, so a test has to compare it
    // with a value taken beforehand.
    int clicks = 0;
    Below()
    {
        // With no frame and the screen's own geometry, the border between the colours lies in the
        // middle of the screen.
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), QColor(0, 0, 255));
        // The right half takes what the integer division leaves over, so an odd width has no
        // unpainted column: 1023 px gives 511 blue and 512 green. The tests expect blue behind
        // viewport points up to x = 550, which needs a screen wide enough for its left half to
        // reach there.
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), QColor(0, 255, 0));
    }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

}  // namespace

// Qt Test calls the private slots in the order they are declared. One window of known colours
// lives for the whole run, while init() and cleanup() give each test, and each row of a _data
// function, its own annotation overlay. Input is sent either straight to a widget, by drag() and
// QTest, or through the X server with xdotool where the choice of the receiving window is itself
// under test. Results are read from the scene and from grabs of the whole screen.
class TstAnnotation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void strokes_data();
    void strokes();
    void swatchAndWidthChangeTheNextStroke();
    void drawingRepaintsOnlyTheChangedPart();
    void eraserUndoRedo();
    void selectModeClearsAndLetsClicksThrough_data();
    void selectModeClearsAndLetsClicksThrough();
    void closeAndStartKeepStrokes();
    void saves();
    void unwritableFolderSaysSo();
    void saveUnderWindowManagerKeepsDrawing_data();
    void saveUnderWindowManagerKeepsDrawing();
    void strips();

private:
    QImage screen();
    void drag(QWidget* target, QPoint from, QPoint to);
    QPoint centre(const QRect& r) const { return r.center(); }
    bool startCompositor();
    void stopCompositor();

    // Removed with its contents when the test object goes, so pictures saved under it do not
    // outlive the run.
    QTemporaryDir home;
    Below* below = nullptr;
    // Owned here: made in init() and deleted in cleanup(). A test that replaces it must leave a
    // live object or null behind, because cleanup() deletes whatever it points to.
    KvCommentsWidget* comments = nullptr;
    // Null unless startCompositor() got as far as making the process, which is how
    // stopCompositor() knows whether there is work to do.
    QProcess* compositor = nullptr;
};

void TstAnnotation::initTestCase()
{
    qputenv("HOME", home.path().toUtf8());  // the Desktop folder of the saves
    // QStandardPaths looks up the Desktop folder in the user-dirs file of this directory; with it
    // unset, the lookup falls back to .config under the temporary home.
    qunsetenv("XDG_CONFIG_HOME");
    // Static because installTranslator() does not take ownership: the translator has to outlive
    // this function.
    static QTranslator translator;
    // Loaded before the first overlay is built in init(), since saves() and
    // unwritableFolderSaysSo() compare the toast with Chinese text.
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // Shown before the first overlay, so that it is already on the screen when the annotation
    // starts above it.
    below = new Below;
    below->show();
    QVERIFY(QTest::qWaitForWindowExposed(below));
}

void TstAnnotation::cleanupTestCase()
{
    // This runs after the last cleanup(), which still waits for this window and updates it.
    delete below;
}

void TstAnnotation::init()
{
    // A new overlay per test keeps the strokes, the undo history and the chosen pen of one test
    // out of the next.
    comments = new KvCommentsWidget;
    comments->startComments();
    QVERIFY(QTest::qWaitForWindowExposed(comments));
    // The strip is waited for as a window of its own: the overlay being exposed says nothing about
    // the strip, and the tests click its buttons at once.
    QVERIFY(QTest::qWaitForWindowExposed(comments->toolStrip()));
}

void TstAnnotation::cleanup()
{
    delete comments;
    comments = nullptr;
    // Comes after the overlay is gone, so the overlay never sees the compositing manager
    // disappear. It does nothing if the test started none.
    stopCompositor();
    QVERIFY(QTest::qWaitForWindowExposed(below));
    // Only queues the repaint; it is carried out when events are next processed.
    below->update();
}

bool TstAnnotation::startCompositor()
{
    // False means that the program is missing, did not start, or did not begin compositing in
    // time. In the last two cases the process object stays set, and cleanup() disposes of it.
    if (QStandardPaths::findExecutable("xcompmgr").isEmpty())
        return false;
    compositor = new QProcess;
    compositor->start("xcompmgr", QStringList());
    // A started process is not yet a compositing manager, so this also waits until the display
    // reports one.
    return compositor->waitForStarted()
        && TestSupport::waitUntil([] { return CompositingManager::isRunning(); }, 10000);
}

void TstAnnotation::stopCompositor()
{
    if (!compositor)
        return;
    compositor->kill();
    // Waits for the killed process to end before its QProcess is deleted.
    compositor->waitForFinished();
    delete compositor;
    compositor = nullptr;
    // The display can report the manager a little longer than the process lives. Waiting here
    // keeps it from leaking into a following row that is meant to run without one.
    TestSupport::waitUntil([] { return !CompositingManager::isRunning(); }, 10000);
}

QImage TstAnnotation::screen()
{
    // Delivers pending events first, so that paints already queued are on their way to the screen
    // before it is grabbed.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // Window 0 is the whole screen, with all windows as they are stacked. Pixel positions in the
    // image are therefore global, and callers convert viewport points with mapToGlobal().
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void TstAnnotation::drag(QWidget* target, QPoint from, QPoint to)
{
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 20; ++i) {
        // Multiplying before dividing keeps rounding errors from adding up, and the last step
        // lands exactly on the end. From (300, 400) to (800, 400) the moves go 25 px at a time:
        // 325, 350 and so on to 800.
        const QPoint at = from + (to - from) * i / 20;
        // A move has no button of its own but must report the left one as held, or it would not
        // look like a drag. sendEvent() delivers it before returning, so the moves arrive one by
        // one and are not merged.
        QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &move);
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, to);
}

// One stroke from each kind of input: on the screen in #E44659, 7 px wide.
void TstAnnotation::strokes_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("mouse") << "mouse";
    QTest::newRow("tablet") << "tablet";
    QTest::newRow("touch") << "touch";
}

void TstAnnotation::strokes()
{
    QFETCH(QString, input);
    // The viewport, not the view, is the widget that receives the input of a scroll area.
    QWidget* viewport = comments->brushObject()->view()->viewport();
    const QPoint from(300, 400), to(800, 400);
    if (input == "mouse") {
        drag(viewport, from, to);
    } else if (input == "tablet") {
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            // The pressure is 0.5, yet the width check below is the same for all three inputs, so
            // half pressure has to give the same stroke as the mouse.
            QTabletEvent e(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), QTabletEvent::Stylus,
                           QTabletEvent::Pen, 0.5, 0, 0, 0, 0, 0, {}, 1, Qt::LeftButton, buttons);
            QCoreApplication::sendEvent(viewport, &e);
        };
        send(QEvent::TabletPress, from, Qt::LeftButton);
        for (int i = 1; i <= 20; ++i)
            send(QEvent::TabletMove, from + (to - from) * i / 20, Qt::LeftButton);
        // The button list describes the state after the event, so it is empty on release although
        // the left button is the one that changed.
        send(QEvent::TabletRelease, to, Qt::NoButton);
    } else {
        // Kept static so that a repeated call would not register another device with Qt.
        static QTouchDevice* device = QTest::createTouchDevice();
        // The temporary sequence sends its event when it is destroyed at the end of the statement,
        // so each such line is one touch event.
        QTest::touchEvent(viewport, device).press(0, from, viewport);
        for (int i = 1; i <= 20; ++i)
            QTest::touchEvent(viewport, device).move(0, from + (to - from) * i / 20, viewport);
        QTest::touchEvent(viewport, device).release(0, to, viewport);
    }
    auto* scene = comments->brushObject()->view()->graphicsScene();
    // The twenty moves must end up in one stroke and one undo step. A second stroke made from
    // mouse events that Qt derives from the pen or the finger would show up here.
    QCOMPARE(scene->strokes().size(), 1);
    QCOMPARE(scene->undoStack()->count(), 1);
    QVERIFY(comments->toolStrip()->button("undoBtn")->isEnabled());
    const QImage shot = screen();
    shot.save(home.filePath(QString("stroke-%1.png").arg(input)));
    // Set this variable to a folder to keep the pictures; the copy above is removed together with
    // the temporary home.
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        shot.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QString("/annotation-%1.png").arg(input));
    // The middle of the stroke, well away from its round or cut ends: halfway between x = 300 and
    // x = 800.
    const QPoint g = viewport->mapToGlobal(QPoint(550, 400));
    QVERIFY2(near(shot.pixel(g), QColor("#E44659")), qPrintable(QColor(shot.pixel(g)).name()));
    const int width = runAcross(shot, g.x(), g.y(), QColor("#E44659"));
    // The nominal width is 7; the range leaves room for soft edges and for how the line falls on
    // the pixel grid.
    QVERIFY2(width >= 6 && width <= 9, qPrintable(QString::number(width)));
    // Off the stroke the window below shows through.
    const QPoint off = viewport->mapToGlobal(QPoint(550, 600));
    QVERIFY2(near(shot.pixel(off), QColor(0, 0, 255)), qPrintable(QColor(shot.pixel(off)).name()));
}

// Records the rectangles the viewport paints.
class PaintLog : public QObject
{
public:
    // Grows with each paint until the test clears it, so it can hold several paints for one piece
    // of a stroke.
    QList<QRect> rects;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // For a paint of several separate areas, rect() is the rectangle around all of them.
        if (e->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent*>(e)->rect());
        // False lets the event go on to the viewport, which still paints as usual.
        return false;
    }
};

// While a stroke grows only the part around its new piece is painted again.
void TstAnnotation::drawingRepaintsOnlyTheChangedPart()
{
    QWidget* viewport = comments->brushObject()->view()->viewport();
    // Gets paints that are already waiting out of the way before the log starts to listen.
    QCoreApplication::processEvents();
    PaintLog log;
    viewport->installEventFilter(&log);
    const QPoint from(400, 400);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // Ten pieces must each be painted small. A busy machine may merge a
    // piece's paint into a whole repaint of its own (an expose), so the
    // stroke goes on, up to a hundred pieces; a view that repaints all of
    // itself for every piece never gets there.
    const int area = viewport->width() * viewport->height();
    int small = 0, pieces = 0;
    QString biggest;
    while (small < 10 && pieces < 100) {
        ++pieces;
        // Steps 4 px to the right and zigzags by 3 px: (404, 403), (408, 400), (412, 403). Even a
        // hundred pieces reach no further than x = 800.
        const QPoint at = from + QPoint(4 * pieces, (pieces % 2) * 3);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &move);
        // Runs the event loop until a paint has arrived, since the move itself only asks for one.
        QTRY_VERIFY(!log.rects.isEmpty());  // a paint follows each piece
        // The smallest paint is the one that counts, because an unrelated full repaint may arrive
        // along with that of the piece.
        QRect smallest = log.rects.first();
        for (const QRect& r : log.rects)
            if (r.width() * r.height() < smallest.width() * smallest.height())
                smallest = r;
        // A twentieth of the view is generous for a few pixels of new line: in a view of 1920 by
        // 1080 the limit is 103680 px, a square of about 322 px.
        if (smallest.width() * smallest.height() < area / 20)
            ++small;
        else
            biggest = QString("%1x%2").arg(smallest.width()).arg(smallest.height());
        // Emptied so that the wait for the next piece is not satisfied by a paint from this one.
        log.rects.clear();
    }
    QVERIFY2(small == 10, qPrintable(QString("%1 of %2 pieces painted small; one took %3").arg(small).arg(pieces).arg(biggest)));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(4 * pieces, 0));
    viewport->removeEventFilter(&log);
}

// A swatch or a width changes the next stroke, not the mode button.
void TstAnnotation::swatchAndWidthChangeTheNextStroke()
{
    KvCommentsTool* strip = comments->toolStrip();
    QTest::mouseClick(strip->button("penBtn"), Qt::LeftButton);
    // The click on the pen button has to bring up the pen's pop-up, not just select the mode.
    QVERIFY(QTest::qWaitForWindowExposed(strip->penTool()));
    auto* swatch = strip->penTool()->findChild<KvColorButton*>(QStringLiteral("colorBtn4"));  // #02A7F0
    QVERIFY(swatch);
    QTest::mouseClick(swatch, Qt::LeftButton);
    QTest::mouseClick(strip->penTool()->findChild<QPushButton*>(QStringLiteral("largeBtn")), Qt::LeftButton);
    QVERIFY(strip->button("penBtn")->isChecked());
    // Put away before drawing, so that it cannot cover the stroke in the grab.
    strip->penTool()->hide();
    KvPenCore* pen = comments->brushObject()->pen();
    // Checked on the pen itself first, so a wrong setting can be told from a wrong painting below.
    QCOMPARE(pen->penColor(), QColor("#02A7F0"));
    QCOMPARE(pen->penWidth(), 15);
    QWidget* viewport = comments->brushObject()->view()->viewport();
    drag(viewport, QPoint(300, 300), QPoint(800, 300));
    const QImage shot = screen();
    const QPoint g = viewport->mapToGlobal(QPoint(550, 300));
    QVERIFY2(near(shot.pixel(g), QColor("#02A7F0")), qPrintable(QColor(shot.pixel(g)).name()));
    const int width = runAcross(shot, g.x(), g.y(), QColor("#02A7F0"));
    // The large width is 15, with the same kind of allowance for the edges as in strokes().
    QVERIFY2(width >= 14 && width <= 17, qPrintable(QString::number(width)));
}

// The eraser takes what it crosses; undo and redo walk the stack, and the
// buttons follow it.
void TstAnnotation::eraserUndoRedo()
{
    KvCommentsTool* strip = comments->toolStrip();
    QWidget* viewport = comments->brushObject()->view()->viewport();
    auto* scene = comments->brushObject()->view()->graphicsScene();
    QVERIFY(!strip->button("undoBtn")->isEnabled() && !strip->button("redoBtn")->isEnabled());
    drag(viewport, QPoint(200, 200), QPoint(700, 200));
    drag(viewport, QPoint(200, 500), QPoint(700, 500));
    QCOMPARE(scene->strokes().size(), 2);
    QTest::mouseClick(strip->button("eraserBtn"), Qt::LeftButton);
    // The pop-up that belongs to the eraser button must not stand over the area that is dragged
    // across next.
    strip->eraserPopup()->hide();
    QCOMPARE(comments->brushObject()->view()->stylus(), int(KvGraphicsView::Eraser));
    QCOMPARE(comments->brushObject()->pen()->eraserWidth(), 50.0);
    // The drag ends at y = 300. Even with an eraser 50 px wide, the stroke at y = 500 stays far
    // out of reach.
    drag(viewport, QPoint(450, 100), QPoint(450, 300));  // crosses the upper stroke only
    QCOMPARE(scene->strokes().size(), 1);
    // The count alone does not tell which stroke went; the one left must be the lower.
    QVERIFY(qAbs(scene->strokes().first()->boundingRect().center().y() - 500) < 10);

    QTest::mouseClick(strip->button("undoBtn"), Qt::LeftButton);
    // Undoing the erasure brings the upper stroke back, and redo takes it away again.
    QCOMPARE(scene->strokes().size(), 2);
    QVERIFY(strip->button("redoBtn")->isEnabled());
    QTest::mouseClick(strip->button("redoBtn"), Qt::LeftButton);
    QCOMPARE(scene->strokes().size(), 1);
    // Three steps are on the stack: two strokes and one erasure. Undoing them takes the scene from
    // 1 stroke to 2, then 1, then 0.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(strip->button("undoBtn"), Qt::LeftButton);
    QCOMPARE(scene->strokes().size(), 0);
    QVERIFY(!strip->button("undoBtn")->isEnabled());
    // A disabled button shows its grey image.
    const QImage undo = strip->button("undoBtn")->grab().toImage();
    // One nearly opaque pixel close to #777777 is enough. The alpha limit keeps out faint edge
    // pixels, whose colour says little.
    bool grey = false;
    for (int x = 0; x < undo.width() && !grey; ++x)
        for (int y = 0; y < undo.height() && !grey; ++y)
            grey = near(undo.pixel(x, y), QColor("#777777"), 12) && qAlpha(undo.pixel(x, y)) > 200;
    QVERIFY(grey);

    // Clear is one more undoable step.
    QTest::mouseClick(strip->button("redoBtn"), Qt::LeftButton);
    // After three undos, one redo restores just the first stroke.
    QCOMPARE(scene->strokes().size(), 1);
    // Raises the strip's signal directly; strips() checks that the clear button of the eraser's
    // pop-up leads to it.
    emit strip->clearScreen();
    QCOMPARE(scene->strokes().size(), 0);
    QTest::mouseClick(strip->button("undoBtn"), Qt::LeftButton);
    QCOMPARE(scene->strokes().size(), 1);
}

void TstAnnotation::selectModeClearsAndLetsClicksThrough_data()
{
    QTest::addColumn<bool>("compositing");
    QTest::newRow("with a compositing manager") << true;
    QTest::newRow("without one") << false;
}

void TstAnnotation::selectModeClearsAndLetsClicksThrough()
{
    QFETCH(bool, compositing);
    // QTest hands events straight to a widget. Only a click made through the X server shows which
    // window really gets it, so the test cannot do without this tool.
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        SKIP_UNLESS_CI("xdotool is missing");
    }
    if (compositing && !startCompositor()) {
        SKIP_UNLESS_CI("xcompmgr is missing");
    }
    // The overlay is shown anew under the compositing manager.
    delete comments;
    // The overlay from init() was started before the compositing manager, so it cannot stand for
    // one that starts under it.
    comments = new KvCommentsWidget;
    comments->startComments();
    QVERIFY(QTest::qWaitForWindowExposed(comments));
    KvCommentsTool* strip = comments->toolStrip();
    QWidget* viewport = comments->brushObject()->view()->viewport();
    drag(viewport, QPoint(200, 200), QPoint(700, 200));
    QCOMPARE(comments->brushObject()->view()->graphicsScene()->strokes().size(), 1);
    QTest::mouseClick(strip->button("selectBtn"), Qt::LeftButton);
    QCOMPARE(comments->brushObject()->view()->graphicsScene()->strokes().size(), 0);
    QVERIFY(!strip->button("undoBtn")->isEnabled() && !strip->button("redoBtn")->isEnabled());
    // Select mode also empties the history, so undo cannot bring the strokes back, unlike the
    // clear step in eraserUndoRedo().
    QCOMPARE(comments->brushObject()->view()->graphicsScene()->undoStack()->count(), 0);

    const int before = below->clicks;
    // Lets the change to select mode take effect before another process clicks.
    QCoreApplication::processEvents();
    QVERIFY(QProcess::execute("xdotool", {"mousemove", "300", "300", "click", "1"}) == 0);
    // The click comes back as an event from the X server, so it is waited for. The window below
    // getting it proves that the overlay did not.
    QVERIFY(TestSupport::waitUntil([&] { return below->clicks > before; }, 5000));
    const QImage shot = screen();
    // The same point must also look like the bare window below: its left half, blue.
    QVERIFY2(near(shot.pixel(300, 300), QColor(0, 0, 255)), qPrintable(QColor(shot.pixel(300, 300)).name()));
    QVERIFY(strip->isVisible());
}

// Closing keeps the strokes and their history for the next start.
void TstAnnotation::closeAndStartKeepStrokes()
{
    QSignalSpy quit(comments, &KvCommentsWidget::quitComments);
    QWidget* viewport = comments->brushObject()->view()->viewport();
    drag(viewport, QPoint(200, 200), QPoint(700, 200));
    QTest::mouseClick(comments->toolStrip()->button("quitBtn"), Qt::LeftButton);
    // One click on the button must announce the end exactly once.
    QCOMPARE(quit.count(), 1);
    QVERIFY(!comments->isVisible() && !comments->toolStrip()->isVisible());
    // The same object is started again, so what is checked below was kept by it and not reloaded
    // into a new one.
    comments->startComments();
    QVERIFY(QTest::qWaitForWindowExposed(comments));
    QCOMPARE(comments->brushObject()->view()->graphicsScene()->strokes().size(), 1);
    QVERIFY(comments->toolStrip()->button("undoBtn")->isEnabled());
}

// Saves: the strokes over the window below and no strip; one folder per
// lesson on the Desktop; two saves in one second are two files.
void TstAnnotation::saves()
{
    // The session object is shared by all tests. An empty folder name makes the next save choose a
    // new folder, as the end of this test checks.
    ClassSession::instance()->commentsDir.clear();
    QWidget* viewport = comments->brushObject()->view()->viewport();
    drag(viewport, QPoint(300, 400), QPoint(800, 400));
    QSignalSpy saved(comments, &KvCommentsWidget::screenSaved);
    QTest::mouseClick(comments->toolStrip()->button("saveBtn"), Qt::LeftButton);
    // wait() counts only a signal that arrives after it is called, so the save must finish from
    // the event loop and not inside the click.
    QVERIFY(saved.wait(10000));
    // The spy keeps each signal it has seen, so the newest path is the last entry.
    const QString first = saved.last().first().toString();
    QVERIFY(!first.isEmpty());
    QVERIFY(QFileInfo(first).absolutePath().startsWith(home.filePath("Desktop/岚序互动课堂批注")));
    // The strip, which must not be in the picture, has to be back by the time the save is
    // reported.
    QVERIFY(comments->toolStrip()->isVisible());
    QCOMPARE(comments->toastWidget()->findChild<QLabel*>()->text(), QStringLiteral("图片已保存"));
    const QImage picture(first);
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        picture.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/annotation-saved.png");
    const QPoint g = viewport->mapToGlobal(QPoint(550, 400));
    // The picture covers the screen, so global positions serve as its pixel positions.
    QVERIFY(near(picture.pixel(g), QColor("#E44659")));
    QVERIFY(near(picture.pixel(viewport->mapToGlobal(QPoint(550, 600))), QColor(0, 0, 255)));
    // Where the strip stands, the picture shows the windows below it.
    const QRect strip = comments->toolStrip()->geometry();
    const QPoint inStrip = strip.center();
    // Rejects a black hole where the strip was: at least one channel must reach 60.
    QVERIFY2(!near(picture.pixel(inStrip), QColor(0, 0, 0), 60), qPrintable(QColor(picture.pixel(inStrip)).name()));

    QTest::mouseClick(comments->toolStrip()->button("saveBtn"), Qt::LeftButton);
    QVERIFY(saved.wait(10000));
    const QString second = saved.last().first().toString();
    // The second save follows at once, so a file name built from the time in seconds alone would
    // repeat the first.
    QVERIFY(!second.isEmpty() && second != first);
    QVERIFY(QFile::exists(first) && QFile::exists(second));
    // The session's folder was not cleared in between, so both pictures belong to one lesson.
    QCOMPARE(QFileInfo(second).absolutePath(), QFileInfo(first).absolutePath());

    // A new lesson starts a new folder.
    ClassSession::instance()->commentsDir.clear();
    QTest::mouseClick(comments->toolStrip()->button("saveBtn"), Qt::LeftButton);
    QVERIFY(saved.wait(10000));
    QVERIFY(QFileInfo(saved.last().first().toString()).absolutePath() != QFileInfo(first).absolutePath());
}

void TstAnnotation::saveUnderWindowManagerKeepsDrawing_data()
{
    QTest::addColumn<bool>("compositing");
    QTest::newRow("openbox with a compositing manager") << true;
    QTest::newRow("openbox without one") << false;
}

// Under a window manager, with the save button clicked on the real display:
// the picture holds the strokes, they stay on the screen, and the pen goes
// on drawing without being chosen again.
void TstAnnotation::saveUnderWindowManagerKeepsDrawing()
{
    QFETCH(bool, compositing);
    if (QStandardPaths::findExecutable("openbox").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
        SKIP_UNLESS_CI("openbox or xdotool is missing");
    }
    QProcess openbox;
    openbox.start("openbox", {"--sm-disable"});
    QVERIFY(openbox.waitForStarted());
    // A failed check returns from the function at once; the guard stops openbox then too. Being
    // declared after the process, it runs before the process object is destroyed.
    auto stopOpenbox = qScopeGuard([&openbox] {
        openbox.terminate();
        openbox.waitForFinished();
    });
    // Hang guard: openbox takes over the display within a second or two.
    QVERIFY(TestSupport::waitUntil([] {
        return QProcess::execute("sh", {"-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"}) == 0;
    }, 20000));
    if (compositing && !startCompositor()) {
        SKIP_UNLESS_CI("xcompmgr is missing");
    }
    // openbox takes the window below over (into a frame of its own) and it
    // is painted again: the annotation starts from what the screen shows, so
    // only once it shows it. openbox announces itself before it takes the
    // windows over, and until then the screen still shows the window as
    // before, so first wait for the frame.
    QVERIFY2(TestSupport::waitUntil([&] { return inWindowManagerFrame(below->winId()); }),
             "openbox never took the window below over (bound against a hang)");
    // A quarter of the width is the middle of the blue half.
    const QPoint blue(QGuiApplication::primaryScreen()->geometry().width() / 4, 600);
    QVERIFY2(TestSupport::waitUntil([&] { return near(screen().pixel(blue), QColor(0, 0, 255)); }),
             "the window below never showed again under openbox (bound against a hang)");
    delete comments;
    // Replaces the overlay from init(), which was shown before openbox ran, by one that starts
    // under it.
    comments = new KvCommentsWidget;
    comments->startComments();
    QVERIFY(QTest::qWaitForWindowExposed(comments));
    QVERIFY(QTest::qWaitForWindowExposed(comments->toolStrip()));
    ClassSession::instance()->commentsDir.clear();
    QWidget* viewport = comments->brushObject()->view()->viewport();
    drag(viewport, QPoint(300, 400), QPoint(800, 400));
    const QPoint g = viewport->mapToGlobal(QPoint(550, 400));
    // Makes sure the stroke is on the screen before the save, so a picture without it points to
    // the save and not to a late paint.
    QVERIFY(TestSupport::waitUntil([&] { return near(screen().pixel(g), QColor("#E44659")); }, 10000));

    QSignalSpy saved(comments, &KvCommentsWidget::screenSaved);
    QCoreApplication::processEvents();
    // A point inside the button, turned into the screen position that xdotool needs.
    const QPoint save = comments->toolStrip()->button("saveBtn")->mapToGlobal(QPoint(21, 21));
    QVERIFY(QProcess::execute("xdotool", {"mousemove", QString::number(save.x()), QString::number(save.y()),
                                          "click", "1"}) == 0);
    QVERIFY2(saved.wait(20000), "no save after the click");
    const QImage picture(saved.last().first().toString());
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        picture.save(qEnvironmentVariable("PELORIN_GRAB_DIR")
                     + QString("/annotation-saved-openbox-%1.png").arg(compositing ? "compositing" : "plain"));
    QVERIFY2(!picture.isNull() && near(picture.pixel(g), QColor("#E44659")),
             qPrintable(QColor(picture.pixel(g)).name()));
    QVERIFY2(near(picture.pixel(viewport->mapToGlobal(QPoint(550, 600))), QColor(0, 0, 255)),
             qPrintable(QColor(picture.pixel(viewport->mapToGlobal(QPoint(550, 600)))).name()));
    // Still on the screen once the strip is back and the window manager has
    // handed the focus round.
    QVERIFY(QTest::qWaitForWindowExposed(comments->toolStrip()));
    // The grab below is only telling once the focus has settled: a later change of windows could
    // still hide or wipe the strokes.
    QVERIFY(QTest::qWaitForWindowActive(comments));
    const QImage after = screen();
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        after.save(qEnvironmentVariable("PELORIN_GRAB_DIR")
                   + QString("/annotation-after-save-openbox-%1.png").arg(compositing ? "compositing" : "plain"));
    QVERIFY2(near(after.pixel(g), QColor("#E44659")), qPrintable(QColor(after.pixel(g)).name()));
    // The pixel shows that the stroke is seen, this that the scene still holds it, and holds it
    // once.
    QCOMPARE(comments->brushObject()->view()->graphicsScene()->strokes().size(), 1);
    QVERIFY(comments->toolStrip()->button("penBtn")->isChecked());
    // The button and the view's own mode are separate, so both must still say pen.
    QCOMPARE(comments->brushObject()->view()->stylus(), int(KvGraphicsView::Pen));

    // The pen draws on at once, with a real drag on the display.
    const QPoint a = viewport->mapToGlobal(QPoint(300, 700)), b = viewport->mapToGlobal(QPoint(800, 700));
    // The pointer goes from x = 300 by way of the middle, 550, to 800, so that there are moves
    // while the button is held.
    QVERIFY(QProcess::execute("xdotool", {"mousemove", QString::number(a.x()), QString::number(a.y()), "mousedown",
                                          "1", "mousemove", QString::number((a.x() + b.x()) / 2), QString::number(a.y()),
                                          "mousemove", QString::number(b.x()), QString::number(b.y()), "mouseup", "1"})
            == 0);
    // The stroke from before the save plus this one make two. xdotool may return before the events
    // have been handled, hence the wait.
    QVERIFY2(TestSupport::waitUntil(
                 [&] { return comments->brushObject()->view()->graphicsScene()->strokes().size() == 2; }, 20000),
             "the pen no longer draws after saving");
}

void TstAnnotation::unwritableFolderSaysSo()
{
    QTemporaryDir dir;
    QString locked = dir.filePath("locked");
    QVERIFY(QDir().mkpath(locked));
    // Read and enter, but no writing: the folder exists, yet no file can be created in it.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // Permissions do not stop root, so this tries a real file rather than rely on the flags alone.
    if (QFileInfo(locked).isWritable() && QFile(locked + "/probe").open(QIODevice::WriteOnly)) {
        QFile::remove(locked + "/probe");
        // root writes anywhere: a path under a file fails for everyone.
        QFile plain(dir.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // No folder can be made below a regular file, whoever asks.
        locked = dir.filePath("plain/sub");
    }
    // A folder that is already set is taken as the lesson's folder, which steers the save to the
    // unusable path.
    ClassSession::instance()->commentsDir = locked;
    QSignalSpy saved(comments, &KvCommentsWidget::screenSaved);
    // Expects the warning as well as silencing it: the test fails if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("annotation picture not saved"));
    comments->saveScreen();
    QVERIFY(saved.wait(10000));
    // A failed save still sends the signal, with an empty path, so listeners are not left waiting.
    QVERIFY(saved.last().first().toString().isEmpty());
    QCOMPARE(comments->toastWidget()->findChild<QLabel*>()->text(), QStringLiteral("图片保存失败"));
    // The session outlives this test; a later save must not inherit the unusable folder.
    ClassSession::instance()->commentsDir.clear();
}

// The strips: six swatches in grid order with the ring only when checked,
// the widths and the eraser sizes, and the states at start.
void TstAnnotation::strips()
{
    KvCommentsTool* strip = comments->toolStrip();
    QCOMPARE(strip->initialPenColor(), QColor("#E44659"));
    QCOMPARE(strip->initialPenWidth(), 7);
    QCOMPARE(strip->initialEraserWidth(), 50);
    KvPenTool* pen = strip->penTool();
    auto* grid = pen->findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    const QList<QColor> expected = KvPenTool::colors();
    QCOMPARE(expected.first(), QColor("#E44659"));
    for (int i = 0; i < expected.size(); ++i) {
        // The grid is two columns wide: swatch 3 is at row 1, column 1.
        auto* swatch = qobject_cast<KvColorButton*>(grid->itemAtPosition(i / 2, i % 2)->widget());
        QVERIFY(swatch);
        QCOMPARE(swatch->color(), expected.at(i));
        // Only the first colour, the pen's initial one, is checked at the start.
        QCOMPARE(swatch->isChecked(), i == 0);
    }
    // These two cover both cases: swatch 0 is checked, swatch 1 is not.
    for (int i : {0, 1}) {
        auto* swatch = qobject_cast<KvColorButton*>(grid->itemAtPosition(0, i)->widget());
        const QImage img = swatch->grab().toImage();
        // The top middle, one pixel in, is where the ring passes; the centre belongs to the disc.
        const QRgb ring = img.pixel(img.width() / 2, 1);
        const QRgb disc = img.pixel(img.width() / 2, img.height() / 2);
        QVERIFY(near(disc, swatch->color()));
        // The ring's place shows the swatch's colour only when checked.
        QCOMPARE(near(ring, swatch->color(), 60), swatch->isChecked());
    }
    // Every swatch stands out of the pop-up's dark background, the black one too.
    pen->adjustSize();
    // Grabbed as a whole, so that each swatch is seen against the background it really has.
    const QImage popup = pen->grab().toImage();
    for (int i = 0; i < expected.size(); ++i) {
        auto* swatch = qobject_cast<KvColorButton*>(grid->itemAtPosition(i / 2, i % 2)->widget());
        const QPoint centre = swatch->mapTo(pen, swatch->rect().center());
        int light = 0;
        // Walks from the centre to the right edge and keeps the brightest grey. A black disc gives
        // 0 itself, so for that swatch the brightness has to come from something around the disc.
        for (int dx = 0; dx <= swatch->width() / 2; ++dx)
            light = qMax(light, qGray(popup.pixel(centre.x() + dx, centre.y())));
        QVERIFY2(light > 90, qPrintable(QString("swatch %1 (%2) is not seen: brightest %3")
                                            .arg(i).arg(swatch->color().name()).arg(light)));
    }
    QSignalSpy widths(strip, &KvCommentsTool::penWidthChange);
    for (const char* name : {"smallBtn", "mediumBtn", "largeBtn"})
        emit pen->findChild<QPushButton*>(QLatin1String(name))->clicked(true);
    QCOMPARE(widths.count(), 3);
    QCOMPARE(widths.at(0).first().toInt(), 4);
    QCOMPARE(widths.at(1).first().toInt(), 7);
    QCOMPARE(widths.at(2).first().toInt(), 15);
    KvEraserTool* eraser = strip->eraserPopup();
    QVERIFY(eraser->findChild<QPushButton*>(QStringLiteral("smallBtn"))->isChecked());  // 50, the size in use
    QSignalSpy sizes(strip, &KvCommentsTool::eraserWidthChanged);
    QSignalSpy clear(strip, &KvCommentsTool::clearScreen);
    // The small size is in use already, so another is chosen first; going back to 50 is then a
    // real change.
    QTest::mouseClick(eraser->findChild<QPushButton*>(QStringLiteral("centerBtn")), Qt::LeftButton);
    QTest::mouseClick(eraser->findChild<QPushButton*>(QStringLiteral("smallBtn")), Qt::LeftButton);
    QTest::mouseClick(eraser->findChild<QPushButton*>(QStringLiteral("clearBtn")), Qt::LeftButton);
    // The click on clear must not be reported as a size: two size changes and one clear.
    QCOMPARE(sizes.count(), 2);
    QCOMPARE(sizes.at(0).first().toInt(), 70);
    QCOMPARE(sizes.at(1).first().toInt(), 50);
    QCOMPARE(clear.count(), 1);
    // Choosing sizes and clearing must not have switched the strip away from the pen.
    QVERIFY(strip->button("penBtn")->isChecked());
    pen->show();
    QVERIFY(QTest::qWaitForWindowExposed(pen));
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR")) {
        strip->grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/annotation-strip.png");
        pen->grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/annotation-pen.png");
        eraser->grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/annotation-eraser.png");
    }
}

// Supplies main() with the application object. The .moc include after it is needed because a class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstAnnotation)
#include "tst_annotation.moc"
