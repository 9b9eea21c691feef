// The floating toolbar's face in a lesson on a real X server: placement,
// packing, dragging, popup placement, button faces, the student badge, the
// tools a lesson mode disables and the popups' avatar.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "ClassSession.h"
#include "SkipUnlessCi.h"
#include "IconToolButton.h"
#include "InteractiveToolsPopup.h"
#include "IpMsgUdpHelper.h"
#include "KvNoOperatorMonitorDlg.h"
#include "MoreToolsPopup.h"
#include "MoveToolButton.h"
#include "MyStackedWidget.h"
#include "PublicUtils.h"
#include "QuestionPopup.h"
#include "StudentNumTipBtn.h"
#include "ToolBar.h"
#include "ToolBarForm.h"
#include "ToolBarHelper.h"
#include "ToolBarRig.h"
#include "ToolId.h"
#include "UserSession.h"

namespace {

// Drives the toolbar with synthetic mouse events and measures the outcome: geometry against the
// screen's available area, button texts and icons, and pixels of grabbed images. The toolbar tests
// open their own lesson through begin() and cleanup() ends it, so none inherits another's position
// or packed state. A discovered local classroom server does carry over, which fixes the row order
// of disableToolsByMode. main() tries to enter a private network before anything else and hands
// the outcome to the test object.
QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Press, moves and release on the handle as the window system delivers
// them: positions in global coordinates, the button held while moving.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButtons held)
{
    // The local position is worked out anew for each event, because the handle travels with the
    // toolbar during a drag. A move names no button of its own, since none changes state; the held
    // buttons are passed separately.
    QMouseEvent e(type, w->mapFromGlobal(global), global,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent() delivers at once, so the toolbar has handled each step before the next position
    // is computed.
    QApplication::sendEvent(w, &e);
}

void drag(QWidget *handle, const QPoint &by)
{
    // Taken once, before the toolbar moves: all later positions are offsets from this fixed point
    // on the screen.
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    sendMouse(handle, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Four equal steps: for a drag by 3000 the pointer stands at 750, 1500, 2250 and 3000, and the
    // release comes at the last of these.
    for (int step = 1; step <= 4; ++step)
        sendMouse(handle, QEvent::MouseMove, from + by * step / 4, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, from + by, Qt::NoButton);
}

// Share of the pixels in rect whose colour is close to c.
double shareOf(const QImage &image, const QRect &rect, const QColor &c)
{
    int hits = 0;
    int all = 0;
    // QRect's right() and bottom() are the last column and row inside it, hence the <= in both
    // loops. The rectangle must lie within the image, as pixelColor() has no valid colour for
    // points outside.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            ++all;
            // Each channel may be off by up to 39, and pixels that are half transparent or more do
            // not count. Against the red (222, 111, 111), a pixel of (200, 130, 100) is a hit and
            // white is not.
            if (qAbs(p.red() - c.red()) < 40 && qAbs(p.green() - c.green()) < 40 && qAbs(p.blue() - c.blue()) < 40
                && p.alpha() > 128)
                ++hits;
        }
    }
    // An empty rectangle gives 0 instead of a division by zero.
    return all ? double(hits) / all : 0;
}

} // namespace

class TstToolBar : public QObject
{
    Q_OBJECT
public:
    TstToolBar(bool isolated, QString why)
        : isolated(isolated)
        , whyNotIsolated(std::move(why))
    {
    }

private slots:
    void initTestCase();
    void cleanup();

    void placedAtTheRightEdge();
    void lessonTempFolderRemovedWithTheToolBar();
    void packsAndUnpacksInPlace();
    void dragStopsAtEachEdge_data();
    void dragStopsAtEachEdge();
    void pressOutsideTheCircleDoesNothing();
    void popupRect_data();
    void popupRect();
    void buttonFaces();
    void badgeShowsOnlineOverTotal();
    void badgeWithoutTotalShowsOnlineTwice();
    void disableToolsByMode_data();
    void disableToolsByMode();
    void popupsAreClosingPopups();
    void avatarRebuiltOnlyForANewPath();
    void stackedWidgetRestoresItsPage();
    void screenshots();

private:
    void begin(int mode = 2, const QStringList &classes = {QStringLiteral("1")});
    ToolBar *bar() const { return rig.bar(); }

    // Set once for the run, since the network is entered before the application exists. Only the
    // rows that need the local server look at it.
    const bool isolated;
    // Goes into the skip message, so a skipped row tells why the network was not available.
    const QString whyNotIsolated;
    ToolBarRig rig;
    QTemporaryDir dir;
    QTranslator translator;
};

void TstToolBar::initTestCase()
{
    // With this on, the Temp folder that lessonTempFolderRemovedWithTheToolBar() fills and expects
    // to vanish lies in Qt's test location, not among the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    PublicUtils::setLoginIniPath(dir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:02"));
    // Installed before a toolbar is built, so that texts translated during construction already
    // come from this file.
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
}

void TstToolBar::cleanup()
{
    QString why;
    // Also works when a test has deleted the toolbar itself or never began a lesson: the rig holds
    // the toolbar in a QPointer, which is null in both cases.
    QVERIFY2(rig.end(&why), qPrintable(why));
}

void TstToolBar::begin(int mode, const QStringList &classes)
{
    QString why;
    QVERIFY2(rig.begin(mode, &why, classes), qPrintable(why));
    // Geometry and popups are tested on a mapped window, so the helper waits until the window
    // system has exposed it.
    QVERIFY(QTest::qWaitForWindowExposed(bar()));
}

// ---- placement, packing, dragging -------------------------------------------

void TstToolBar::placedAtTheRightEdge()
{
    begin();
    const QRect g = bar()->geometry();
    QCOMPARE(g.size(), QSize(110, 724));
    // Both right() values are the last column inside, so their difference is the free strip beside
    // the toolbar. On an area 1920 wide starting at 0, the toolbar spans columns 1676 to 1785.
    QCOMPARE(g.right(), available().right() - 134);
    QCOMPARE(g.center().y(), available().center().y());
    QVERIFY(bar()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Showing asks for the roster on the next pass, as does the badge.
    QSignalSpy dispatched(bar()->helper(), &ToolBarHelper::toolDispatched);
    bar()->showAtRightEdge();
    // Nothing may have been sent straight after the call: the request waits for the event loop,
    // which the QTRY_COMPARE below runs.
    QCOMPARE(dispatched.count(), 0);
    QTRY_COMPARE(dispatched.count(), 1);
    QCOMPARE(dispatched.first().first().toInt(), 0);
    StudentNumTipBtn *badge = bar()->form()->numTipWgt;
    QTest::mouseClick(badge, Qt::LeftButton, Qt::NoModifier, badge->rect().center());
    QTRY_COMPARE(dispatched.count(), 2);
    QCOMPARE(dispatched.last().first().toInt(), 0);
}

void TstToolBar::lessonTempFolderRemovedWithTheToolBar()
{
    begin();
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Temp");
    // A folder within the folder, with a file in it, makes sure that the removal is recursive;
    // removing an empty directory would not be enough.
    QVERIFY(QDir().mkpath(temp + QStringLiteral("/thumbs")));
    QFile f(temp + QStringLiteral("/thumbs/a.png"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The folder is checked right after the delete, so its removal has to happen in the course of
    // destruction and not in a later event.
    delete bar();
    QVERIFY(!QFileInfo::exists(temp));
}

void TstToolBar::packsAndUnpacksInPlace()
{
    begin();
    auto *handle = bar()->form()->btnPackUp;
    const QRect unpacked = bar()->geometry();
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
    QTRY_COMPARE(bar()->size(), QSize(110, 110));
    // Packing keeps the horizontal centre and the bottom edge. The height falls from 724 to 110,
    // so the top edge moves down by 614.
    QCOMPARE(bar()->geometry().center().x(), unpacked.center().x());
    QCOMPARE(bar()->geometry().bottom(), unpacked.bottom());
    QVERIFY(bar()->form()->widget_2->isHidden());
    // A property that was never set would read as false, so this also shows that the toolbar sets
    // it.
    QCOMPARE(bar()->form()->shadowBg->property("packUp").toBool(), true);

    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
    QTRY_COMPARE(bar()->size(), QSize(110, 724));
    // Compares the whole rectangle, position included: packing and unpacking must not let the
    // toolbar drift.
    QCOMPARE(bar()->geometry(), unpacked);
    QVERIFY(!bar()->form()->widget_2->isHidden());
    QCOMPARE(bar()->form()->shadowBg->property("packUp").toBool(), false);
}

void TstToolBar::dragStopsAtEachEdge_data()
{
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<int>("edge"); // 0 left, 1 right, 2 top, 3 bottom
    // The distances are meant to overshoot. On an area 1920 wide the left edge is 1676 pixels
    // away, so a drag by 3000 ends at the edge only if the toolbar is stopped there.
    QTest::newRow("left") << QPoint(-3000, 0) << 0;
    QTest::newRow("right") << QPoint(3000, 0) << 1;
    QTest::newRow("top") << QPoint(0, -3000) << 2;
    QTest::newRow("bottom") << QPoint(0, 3000) << 3;
}

void TstToolBar::dragStopsAtEachEdge()
{
    QFETCH(QPoint, by);
    QFETCH(int, edge);
    begin();
    auto *handle = bar()->form()->btnPackUp;
    drag(handle, by);
    QCoreApplication::processEvents();
    const QRect g = bar()->geometry();
    const QRect area = available();
    // The whole toolbar has to be inside; touching an edge still counts as inside.
    QVERIFY2(area.contains(g), qPrintable(QStringLiteral("toolbar left the screen: %1,%2").arg(g.x()).arg(g.y())));
    // The gaps to the four edges, in the order of the edge column's numbers. A gap of 0 means that
    // the toolbar lies flush with that edge.
    const int edges[] = {g.left() - area.left(), area.right() - g.right(), g.top() - area.top(),
                         area.bottom() - g.bottom()};
    QCOMPARE(edges[edge], 0);
    // The release after a drag neither packs nor unpacks.
    QVERIFY(!handle->isChecked());
    // Gives a queued size change the chance to run. Without it the size could still be right only
    // because nothing had happened yet.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(bar()->size(), QSize(110, 724));
}

void TstToolBar::pressOutsideTheCircleDoesNothing()
{
    begin();
    auto *handle = bar()->form()->btnPackUp;
    const QRect before = bar()->geometry();
    // The corner belongs to the button's rectangle, so the event does reach the widget; it is the
    // widget that has to turn it down.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // Lets anything the click may have queued run before the state is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!handle->isChecked());
    QCOMPARE(bar()->geometry(), before);
    // Inside the circle, near its edge, the click counts.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(40, 3));
    QTRY_COMPARE(bar()->size(), QSize(110, 110));
}

void TstToolBar::popupRect_data()
{
    QTest::addColumn<int>("barLeft"); // from the available area's left edge
    QTest::addColumn<int>("y");       // from the available area's top edge
    QTest::addColumn<int>("align");
    QTest::addColumn<QString>("side"); // expected: left / right / right, bottom moved
    const QSize popup(270, 270);
    Q_UNUSED(popup)
    const int atRight = available().width() - 134 - 110;
    // At its usual place the toolbar has ample room on its left, so these three rows differ only
    // in which part of the popup is lined up with y.
    QTest::newRow("left, top at y") << atRight << 200 << int(Qt::AlignTop) << "left";
    QTest::newRow("left, bottom at y") << atRight << 500 << int(Qt::AlignBottom) << "left";
    QTest::newRow("left, centre at y") << atRight << 400 << int(Qt::AlignVCenter) << "left";
    // A popup on the left needs its 270 pixels and a gap of 20, but only 100 are free there.
    QTest::newRow("right: no room on the left") << 100 << 200 << int(Qt::AlignTop) << "right";
    // On an area 1080 high the popup would start at 980 and end 170 pixels below the area. Moved
    // up to the bottom edge, it starts at 810.
    QTest::newRow("right: below the screen on the left") << atRight << available().height() - 100
                                                         << int(Qt::AlignTop) << "right, bottom moved";
    QTest::newRow("right, bottom moved: too low on both sides")
        << 100 << available().height() - 100 << int(Qt::AlignTop) << "right, bottom moved";
}

void TstToolBar::popupRect()
{
    QFETCH(int, barLeft);
    QFETCH(int, y);
    QFETCH(int, align);
    QFETCH(QString, side);
    begin();
    const QRect area = available();
    bar()->move(area.left() + barLeft, bar()->y());
    // The move passes through the window system, so the new position is polled before popupRect()
    // is asked, whose answer depends on it.
    QTRY_COMPARE(bar()->geometry().left(), area.left() + barLeft);
    const QSize size(270, 270);
    const QRect r = bar()->popupRect(area.top() + y, size, align);
    const QRect g = bar()->geometry();
    QCOMPARE(r.size(), size);
    if (side == QLatin1String("left")) {
        // The gap of 20 is counted between edge columns: with the toolbar's left at 1676 the popup
        // spans columns 1387 to 1656.
        QCOMPARE(r.right(), g.left() - 20);
        // The alignment picks the part of the popup that must sit at y. For AlignBottom at 500 the
        // popup covers rows 231 to 500; for AlignVCenter at 400 it starts at 266.
        const int at = align == Qt::AlignTop ? r.top() : align == Qt::AlignBottom ? r.bottom() : r.center().y();
        QCOMPARE(at, area.top() + y);
    } else {
        // The mirrored case: a toolbar at 100 ends in column 209, so the popup begins at 229.
        QCOMPARE(r.left(), g.right() + 20);
        if (side == QLatin1String("right"))
            QCOMPARE(r.top(), area.top() + y);
        else
            QCOMPARE(r.bottom(), area.bottom());
    }
}

// ---- buttons and badge ------------------------------------------------------

void TstToolBar::buttonFaces()
{
    begin();
    auto *annotate = qobject_cast<IconToolButton *>(bar()->toolButton(ToolId::Annotation));
    QVERIFY(annotate);
    const QString res = QStringLiteral(":/ToolbarImage/res/");
    QCOMPARE(annotate->shownText(), QStringLiteral("批注"));
    QCOMPARE(annotate->shownIcon(), res + "annotate.svg");
    annotate->setToolChecked(true);
    QCOMPARE(annotate->shownText(), QStringLiteral("结束批注"));
    QVERIFY(annotate->isToolChecked());
    // Enabling a checked button shows the plain face; the state stays.
    annotate->setEnabled(true);
    QCOMPARE(annotate->shownText(), QStringLiteral("批注"));
    QVERIFY(annotate->isToolChecked());
    annotate->setToolChecked(false);
    QCOMPARE(annotate->shownText(), QStringLiteral("批注"));

    auto *broadcast = qobject_cast<IconToolButton *>(bar()->toolButton(ToolId::ScreenBroadcast));
    broadcast->setEnabled(false);
    QCOMPARE(broadcast->shownIcon(), res + "ScreenBroadcastDisabled.svg");
    QVERIFY(!broadcast->isEnabled());
    broadcast->setEnabled(true);
    // Enabling again must bring back the plain icon, not just the state.
    QCOMPARE(broadcast->shownIcon(), res + "screenBroadcast.svg");
    // Every face names an image that is there.
    for (int id : {1, 2, 13, 16, 17, 18, 3, 4, 8, 9, 10, 11, 12, 14, 15, 20, 21, 22, 23}) {
        auto *b = qobject_cast<IconToolButton *>(bar()->toolButton(id));
        QVERIFY2(b, qPrintable(QString::number(id)));
        // A QImage is null when its file cannot be loaded, so this catches a misspelt resource
        // name. For the SVG faces it also needs Qt's SVG image support.
        QVERIFY2(!QImage(b->shownIcon()).isNull(), qPrintable(b->shownIcon()));
        // The disabled face may use a different file, so it is loaded as well.
        b->setEnabled(false);
        QVERIFY2(!QImage(b->shownIcon()).isNull(), qPrintable(b->shownIcon()));
        b->setEnabled(true);
    }
}

void TstToolBar::badgeShowsOnlineOverTotal()
{
    begin();
    // Only the number online is passed in. The total of 40 expected below is the count the rig
    // gives class "1".
    bar()->slotUpdateNumTip(3);
    StudentNumTipBtn *badge = bar()->form()->numTipWgt;
    QCOMPARE(badge->online(), 3);
    QCOMPARE(badge->total(), 40);
    const QImage image = badge->grab().toImage();
    const int w = image.width();
    const int h = image.height();
    const QRect upperLeft(0, 0, w / 2, h / 2);
    const QRect lowerRight(w / 2, h / 2, w / 2, h / 2);
    const QColor red(0xDE, 0x6F, 0x6F);
    const QColor dark(0x33, 0x33, 0x33);
    // The number online is looked for by its red in the upper left quarter; one pixel in a hundred
    // is enough, as digits fill little of the area.
    QVERIFY(shareOf(image, upperLeft, red) > 0.01);
    // Exactly zero: no part of the red number may reach into the quarter of the total.
    QVERIFY(shareOf(image, lowerRight, red) == 0);
    QVERIFY(shareOf(image, lowerRight, dark) > 0.01);
    // Dark pixels may occur in the upper left too, but must be rarer there than around the total.
    // Shares are compared and not counts, because the two rectangles differ in height.
    QVERIFY(shareOf(image, QRect(0, 0, w / 2, h / 3), dark) < shareOf(image, lowerRight, dark));
}

void TstToolBar::badgeWithoutTotalShowsOnlineTwice()
{
    // The rig gives class "2" a count of 0, so the badge has no total to show and takes the number
    // online for both.
    begin(2, {QStringLiteral("2")});
    bar()->slotUpdateNumTip(2);
    QCOMPARE(bar()->form()->numTipWgt->online(), 2);
    QCOMPARE(bar()->form()->numTipWgt->total(), 2);
}

void TstToolBar::disableToolsByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("localServer");
    QTest::addColumn<QList<int>>("disabled");
    // Rows without the local server come first: once found it stays.
    QTest::newRow("online, no local server") << 2 << false << QList<int>{1, 8};
    QTest::newRow("local teaching, no local server") << 1 << false << QList<int>{};
    QTest::newRow("online, local server") << 2 << true << QList<int>{};
    QTest::newRow("local teaching, local server") << 1 << true << QList<int>{};
    // Mode 0 takes its classroom from the rig's local server, which listens only once discover()
    // has run, so this row cannot do without it.
    QTest::newRow("offline") << 0 << true << QList<int>{11, 12, 15, 20, 21, 22};
}

void TstToolBar::disableToolsByMode()
{
    QFETCH(int, mode);
    QFETCH(bool, localServer);
    QFETCH(QList<int>, disabled);
    QString why;
    if (localServer) {
        // discover() listens on port 80 and answers on a fixed UDP port, so it is kept to the
        // private network.
        if (!isolated)
            SKIP_UNLESS_CI(QStringLiteral("the local server needs a network namespace: ") + whyNotIsolated);
        QVERIFY2(rig.discover(&why), qPrintable(why));
    }
    // Checks the row's premise before the lesson starts. A row without the server that ran after
    // one with it would fail here and not at some tool further down.
    QCOMPARE(IpMsgUdpHelper::instance()->online(), localServer);
    begin(mode);
    // Goes through the enabled tools as well as the listed ones, so a tool disabled by mistake is
    // found too.
    for (int id : {1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23}) {
        auto *b = qobject_cast<IconToolButton *>(bar()->toolButton(id));
        QVERIFY(b);
        // The two sides must differ: in the first row tool 8 is listed and has to be off, while
        // tool 2 is not listed and has to be on.
        QVERIFY2(b->isEnabled() != disabled.contains(id), qPrintable(QStringLiteral("tool %1").arg(id)));
    }
}

// ---- popups ----------------------------------------------------------------

void TstToolBar::popupsAreClosingPopups()
{
    begin();
    // Compared as a whole set, so an extra flag fails as well as a missing one.
    const Qt::WindowFlags exactly = Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    QCOMPARE(bar()->interactiveToolsPopup->windowFlags(), exactly);
    QCOMPARE(bar()->questionPopup->windowFlags(), exactly);
    QCOMPARE(bar()->moreToolsPopup->windowFlags(), exactly);
    QCOMPARE(bar()->moreToolsPopup->nameLabel->text(), QStringLiteral("王老师"));
    // Sized by their forms (and the shadow's margin) before they are first shown.
    const QSize margin(2 * ShadowDialog::shadowMargin, 2 * ShadowDialog::shadowMargin);
    QCOMPARE(bar()->interactiveToolsPopup->size(), QSize(270, 270) + margin);
    QCOMPARE(bar()->questionPopup->size(), QSize(206, 120) + margin);
    QCOMPARE(bar()->moreToolsPopup->size(), QSize(295, 311) + margin);
    // A click elsewhere closes a shown popup.
    QuestionPopup *popup = bar()->questionPopup;
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // The point is relative to the popup and lies 50 pixels above and to the left of it. An open
    // Qt::Popup receives presses outside itself and closes on them.
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
    QTRY_VERIFY(!popup->isVisible());
}

void TstToolBar::avatarRebuiltOnlyForANewPath()
{
    begin();
    const auto picture = [this](const QString &name, const QColor &c) {
        // Twice as wide as high, so the square size checked below shows that the picture was
        // fitted and not taken over as it is.
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(c);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    };
    MoreToolsPopup *popup = bar()->moreToolsPopup;
    UserSession *us = UserSession::instance();
    us->user.avatar = picture(QStringLiteral("a.png"), Qt::red);
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QImage shown = popup->avatarImage();
    QCOMPARE(shown.size(), QSize(80, 80));
    QCOMPARE(shown.pixelColor(40, 40), QColor(Qt::red));
    // The circle has a radius of 40 around the centre, and this point is about 55 away from it.
    QCOMPARE(shown.pixelColor(1, 1).alpha(), 0); // outside the circle
    // The same path with a new picture is not read again.
    picture(QStringLiteral("a.png"), Qt::blue);
    popup->hide();
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // Forces a paint now, so a picture read again while painting would show up in the check below.
    popup->repaint();
    QCOMPARE(popup->avatarImage().pixelColor(40, 40), QColor(Qt::red));
    // A new path is shown at the next repaint.
    us->user.avatar = picture(QStringLiteral("b.png"), Qt::green);
    // The popup stays open here: the changed path has to be noticed while painting, without a new
    // show().
    popup->update();
    QTRY_COMPARE(popup->avatarImage().pixelColor(40, 40), QColor(Qt::green));
    // A file that is no picture leaves the head empty.
    us->user.avatar = dir.filePath(QStringLiteral("missing.png"));
    popup->hide();
    popup->show();
    // Checked straight after show(), without waiting for a paint, so the old picture must be gone
    // by then.
    QVERIFY(popup->avatarImage().isNull());
    popup->hide();
    // The user session is process-wide, so the test does not leave its path behind there.
    us->user.avatar.clear();
}

void TstToolBar::stackedWidgetRestoresItsPage()
{
    MyStackedWidget stack;
    for (int i = 0; i < 3; ++i)
        stack.addWidget(new QWidget);
    stack.setCurrentIndex(2);
    // setCurrentIndex() leaves no page to go back to, so restorePage() falls back to page 0.
    stack.restorePage();
    QCOMPARE(stack.currentIndex(), 0);
    stack.setCurrentIndex(1);
    // switchTo() remembers the page it leaves, here 1, and the next restorePage() goes back to it.
    stack.switchTo(2);
    QCOMPARE(stack.currentIndex(), 2);
    stack.restorePage();
    QCOMPARE(stack.currentIndex(), 1);
    // The remembered page serves once: a second restore ends at page 0 again.
    stack.restorePage();
    QCOMPARE(stack.currentIndex(), 0);
}

// ---- pictures to look at ------------------------------------------------------

void TstToolBar::screenshots()
{
    // The pictures go to PELORIN_SHOTS when it names a folder; otherwise the
    // grabs still run (and paint under the sanitizers) into a folder of their own.
    QTemporaryDir scratch;
    const QString out = qEnvironmentVariableIsEmpty("PELORIN_SHOTS") ? scratch.path()
                                                                     : qEnvironmentVariable("PELORIN_SHOTS");
    QDir().mkpath(out);
    begin();
    bar()->slotUpdateNumTip(3);
    // Composed over a desktop-like grey, as a compositor shows the window.
    const auto save = [&out](QWidget *w, const QString &name) {
        const QPixmap shot = w->grab();
        // The canvas leaves 20 pixels free on each side, so a toolbar of 110 by 724 gives a
        // picture of 150 by 764. The format has no alpha, so translucent parts are blended with
        // the grey when drawn.
        QImage canvas(shot.size() + QSize(40, 40), QImage::Format_RGB32);
        canvas.fill(QColor(0x6C, 0x7A, 0x89));
        QPainter p(&canvas);
        p.drawPixmap(20, 20, shot);
        p.end();
        QVERIFY(canvas.save(out + QLatin1Char('/') + name + QStringLiteral(".png")));
    };
    save(bar(), QStringLiteral("toolbar"));
    // The whole screen with the more tools popup beside the toolbar.
    bar()->form()->btnMore->click();
    QTRY_VERIFY(bar()->moreToolsPopup->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(bar()->moreToolsPopup));
    // Window 0 stands for the whole screen: this takes what the display shows, with all
    // overlapping windows, whereas grab() paints one widget by itself.
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/screen-more.png")));
    // Hidden before the handle is clicked, because an open popup takes the mouse input of the
    // whole application.
    bar()->moreToolsPopup->hide();
    QTest::mouseClick(bar()->form()->btnPackUp, Qt::LeftButton, Qt::NoModifier,
                      bar()->form()->btnPackUp->rect().center());
    QTRY_COMPARE(bar()->size(), QSize(110, 110));
    save(bar(), QStringLiteral("toolbar-packed"));
    // The idle question as the teacher sees it.
    auto *idle = new KvNoOperatorMonitorDlg;
    idle->initUI();
    idle->startCountdown(300);
    idle->show();
    QVERIFY(QTest::qWaitForWindowExposed(idle));
    save(idle, QStringLiteral("idle-question"));
    idle->close();
    // The interactive tools beside the unpacked toolbar.
    QTest::mouseClick(bar()->form()->btnPackUp, Qt::LeftButton, Qt::NoModifier,
                      bar()->form()->btnPackUp->rect().center());
    // The popup is placed relative to the toolbar, so the full size has to be back before it is
    // opened.
    QTRY_COMPARE(bar()->size(), QSize(110, 724));
    bar()->form()->btnInteractive->click();
    QTRY_VERIFY(bar()->interactiveToolsPopup->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(bar()->interactiveToolsPopup));
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/screen-interactive.png")));
    bar()->interactiveToolsPopup->hide();
    // The two arrays belong together by index. Each popup is hidden before the next one is shown,
    // so no two are open at once.
    QWidget *popups[] = {bar()->interactiveToolsPopup, bar()->questionPopup, bar()->moreToolsPopup};
    const char *names[] = {"popup-interactive", "popup-question", "popup-more"};
    for (int i = 0; i < 3; ++i) {
        popups[i]->show();
        QVERIFY(QTest::qWaitForWindowExposed(popups[i]));
        save(popups[i], QLatin1String(names[i]));
        popups[i]->hide();
    }
}

int main(int argc, char **argv)
{
    // Before any thread exists: the namespace belongs to the thread that enters it.
    QString why;
    // Failure does not stop the run: it is handed on together with its reason, and the tests
    // decide what to skip.
    const bool isolated = enterPrivateNetwork(&why);
    QApplication app(argc, argv);
    // Declared after the application, so the test object and the Qt objects it holds are destroyed
    // while the application still exists.
    TstToolBar tc(isolated, why);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_toolbar.moc"
