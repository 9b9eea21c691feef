/*
 * Drives a ShadowDialog subclass with hand-made mouse events and checks its window flags, its
 * painted margin and how it follows a drag. The events go straight to a chosen widget, so a test
 * decides exactly which buttons and global positions are seen, and the outcome is read back from
 * the window position. The tests build their own dialog, show it and wait until it is exposed
 * before they read geometry or pixels. The order of press, move and release matters, because the
 * drag distance is measured from the press.
 */
#include "ShadowDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Delivers one event synchronously, so its effect on the dialog is visible as soon as this
// returns. The local point is worked out from where the target is now; after a drag has moved the
// window, the same global point gives another local one.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPoint local = target->mapFromGlobal(global);
    // The local point also fills the window position, so for a child widget both are in the
    // child's own coordinates. The global position is the one that can be compared between
    // widgets.
    QMouseEvent e(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// A tool dialog as the program's subclasses build one: a form inside the panel.
class ToolDialog : public ShadowDialog
{
public:
    ToolDialog()
    {
        auto *layout = new QVBoxLayout(containWgt);
        label = new QLabel(QStringLiteral("题目"), containWgt);
        button = new QPushButton(QStringLiteral("确定"), containWgt);
        layout->addWidget(label);
        layout->addWidget(button);
        // The pixel checks in frame() count on this size: (200, 150) is the middle of a 400 by 300
        // window.
        resize(400, 300);
        move(300, 300);
    }
    QWidget *content() const { return containWgt; }
    QLabel *label;
    QPushButton *button;
};

} // namespace

class TestShadowDialog : public QObject
{
    Q_OBJECT
private slots:
    void frame();
    void drag_data();
    void drag();
    void movableTurnedOnDuringPress();
    void maximizedDoesNotMoveUntilNormal();
};

void TestShadowDialog::frame()
{
    ToolDialog dlg;
    const Qt::WindowFlags f = dlg.windowFlags();
    QVERIFY(f & Qt::FramelessWindowHint);
    QVERIFY(f & Qt::NoDropShadowWindowHint);
    QVERIFY(dlg.testAttribute(Qt::WA_TranslucentBackground));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // the form lies inside the white panel, with room for the shadow around it
    QWidget *panel = dlg.findChild<QWidget *>(QStringLiteral("background"));
    QVERIFY(panel);
    QCOMPARE(dlg.content()->parentWidget(), panel);
    // The margin is 5 pixels on each side, so a 400 by 300 dialog has a 390 by 290 panel at (5,
    // 5).
    QCOMPARE(panel->geometry(), dlg.rect().adjusted(5, 5, -5, -5));
    QCOMPARE(dlg.content()->geometry(), panel->rect());

    // what is painted: shadow margin transparent, the panel white
    const QImage img = dlg.grab().toImage();
    QCOMPARE(QColor(img.pixel(200, 150)), QColor(Qt::white));
    // The outermost column must be nearly clear, under a quarter of full alpha. Column 3 is still
    // inside the 5 pixel margin but may carry shadow, so it only has to be less than opaque.
    QVERIFY(qAlpha(img.pixel(0, 150)) < 64);
    QVERIFY(qAlpha(img.pixel(3, 150)) < 255);
}

void TestShadowDialog::drag_data()
{
    QTest::addColumn<bool>("movable");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("pressOn"); // dialog, label (ignores presses) or button (accepts them)
    QTest::addColumn<bool>("moves");

    QTest::newRow("movable, left button") << true << int(Qt::LeftButton) << "dialog" << true;
    QTest::newRow("not movable (popups)") << false << int(Qt::LeftButton) << "dialog" << false;
    QTest::newRow("right button") << true << int(Qt::RightButton) << "dialog" << false;
    QTest::newRow("press on a label passes on") << true << int(Qt::LeftButton) << "label" << true;
    QTest::newRow("press on a button") << true << int(Qt::LeftButton) << "button" << false;
}

void TestShadowDialog::drag()
{
    QFETCH(bool, movable);
    QFETCH(int, button);
    QFETCH(QString, pressOn);
    QFETCH(bool, moves);

    ToolDialog dlg;
    dlg.setMovable(movable);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint start = dlg.pos();

    QWidget *target = &dlg;
    if (pressOn == QLatin1String("label"))
        target = dlg.label;
    else if (pressOn == QLatin1String("button"))
        target = dlg.button;
    // Taken in global coordinates once, before anything moves, so the later offsets all count from
    // the same fixed point on the screen.
    const QPoint from = target->mapToGlobal(target->rect().center());
    const auto b = Qt::MouseButton(button);
    sendMouse(target, QEvent::MouseButtonPress, from, b, b);
    // The moves go to the dialog even when the press went to a child, so a drag can only start if
    // the press itself reached the dialog. A move names no button of its own; the held one is
    // passed in the button set.
    sendMouse(&dlg, QEvent::MouseMove, from + QPoint(20, 10), Qt::NoButton, b);
    sendMouse(&dlg, QEvent::MouseMove, from + QPoint(40, 20), Qt::NoButton, b);
    sendMouse(&dlg, QEvent::MouseButtonRelease, from + QPoint(40, 20), b, Qt::NoButton);

    // The second move is 40, 20 from the press point, and that is the whole distance: the first
    // move of 20, 10 must not be added to it.
    QCOMPARE(dlg.pos(), moves ? start + QPoint(40, 20) : start);

    // after the release, a move with the button held again does not drag
    sendMouse(&dlg, QEvent::MouseMove, from + QPoint(80, 80), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(dlg.pos(), moves ? start + QPoint(40, 20) : start);
}

void TestShadowDialog::movableTurnedOnDuringPress()
{
    ToolDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint start = dlg.pos();
    const QPoint from = dlg.mapToGlobal(QPoint(3, 3));
    // This press arrives while dragging is still off, yet it has to be remembered, because no
    // second press is sent after the switch.
    sendMouse(&dlg, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&dlg, QEvent::MouseMove, from + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(dlg.pos(), start);
    dlg.setMovable(true);
    sendMouse(&dlg, QEvent::MouseMove, from + QPoint(25, 5), Qt::NoButton, Qt::LeftButton);
    // The distance runs from the press, not from the last ignored move: 25, 5 is expected, where
    // counting from the move at 10, 0 would give 15, 5.
    QCOMPARE(dlg.pos(), start + QPoint(25, 5));
}

void TestShadowDialog::maximizedDoesNotMoveUntilNormal()
{
    ToolDialog dlg;
    dlg.setMovable(true);
    dlg.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(dlg.isMaximized());
    // A maximized window gives up its shadow margin and fills the screen area; the 5 pixels must
    // come back with showNormal().
    QCOMPARE(dlg.layout()->contentsMargins(), QMargins(0, 0, 0, 0));

    const QPoint start = dlg.pos();
    QPoint from = dlg.mapToGlobal(QPoint(100, 100));
    sendMouse(&dlg, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&dlg, QEvent::MouseMove, from + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
    sendMouse(&dlg, QEvent::MouseButtonRelease, from + QPoint(30, 30), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(dlg.pos(), start);

    dlg.showNormal();
    QVERIFY(!dlg.isMaximized());
    QCOMPARE(dlg.layout()->contentsMargins(), QMargins(5, 5, 5, 5));
    const QPoint normal = dlg.pos();
    // Computed again because leaving the maximized state can change both the position and the size
    // of the window.
    from = dlg.mapToGlobal(QPoint(100, 100));
    sendMouse(&dlg, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&dlg, QEvent::MouseMove, from + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(dlg.pos(), normal + QPoint(30, 30));
}

// The macro supplies main() with an application object. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestShadowDialog)
#include "tst_shadowdialog.moc"
