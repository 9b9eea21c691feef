// The comparison window on a real X server (with openbox as its window
// manager): the arrangement of the tiles, the four-tick limit, tiles closed,
// answered twice, joining and leaving students, the close confirmation and
// maximise and restore.
#include <QLayout>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTranslator>
#include <QtTest>

#include "AskDlg.h"
#include "KvVideoComparator.h"
#include "PublicUtils.h"
#include "SkipUnlessCi.h"
#include "SortProxyModel.h"
#include "StudentModel.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "VideoLayout.h"
#include "VideoToolbar.h"
#include "VideoWidget.h"

using Places = QList<QRect>;
// QtTest keeps the values of a data column by their meta type, so this list must be declared
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Places)

namespace {

// student(3) has the id "s3" and the name "学生3"; the tests find rows and tiles by the id.
KvMqtt::Student student(int n)
{
    KvMqtt::Student s;
    s.uuid = QStringLiteral("s%1").arg(n);
    s.name = QStringLiteral("学生%1").arg(n);
    return s;
}

// Filled by the handler set in initTestCase and emptied by init(), so it holds the tips of the
// current test.
QStringList g_tips;

// Answers the next confirmation once it is shown.
void answerConfirmation(bool accept)
{
    // The click or close() that raises the confirmation does not return before it is answered. The
    // timer therefore has to be started first and fires while the dialog waits.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, accept] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* ask = qobject_cast<AskDlg*>(w); ask && ask->isVisible()) {
                accept ? ask->accept() : ask->reject();
                // The timer is running its own handler, so it is released later, not deleted here.
                // The return keeps it to one answer.
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start(5);
}

} // namespace

// The tests share the user session, which init() refills with six students, and one window manager
// for the whole run. The windows are locals and vanish at the end of each test, also after a
// failed check.
class TestVideoComparator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void arrangement_data();
    void arrangement();
    void seventhTileStaysHidden();
    void tickLimit();
    void tilesClosedAndAnsweredTwice();
    void joinsAndLeaves();
    void closeConfirmation();
    void maximiseAndRestore();

private:
    void tick(KvVideoComparator& w, const QString& id);

    QTranslator translator;
    QProcess windowManager;
};

void TestVideoComparator::initTestCase()
{
    // Installed before any window is made, because tickLimit compares a tip with its Chinese text.
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    PublicUtils::setFloatTipsHandler([](const QString& text, int, QWidget*) { g_tips << text; });
    // Without openbox the other tests still run; maximiseAndRestore looks at the state of the
    // process and decides for itself.
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return;
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY(windowManager.waitForStarted());
}

void TestVideoComparator::cleanupTestCase()
{
    windowManager.terminate();
    windowManager.waitForFinished();
}

void TestVideoComparator::init()
{
    g_tips.clear();
    UserSession* users = UserSession::instance();
    // The session is a single object that joinsAndLeaves changes, so each test starts again from
    // s1 to s6.
    users->online.clear();
    for (int n = 1; n <= 6; ++n)
        users->online << student(n);
}

void TestVideoComparator::arrangement_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Places>("places");
    // The tiles of one arrangement have the same size c x d, so a row lists just their top left
    // corners.
    auto at = [](std::initializer_list<QPoint> points, int c, int d) {
        Places p;
        for (const QPoint& q : points)
            p << QRect(q, QSize(c, d));
        return p;
    };
    // A tile is 5/8 of its width high plus 40, and gaps are 10. One tile gets 1000 - 20 = 980 in
    // width and 980 * 5 / 8 + 40 = 652.5, cut to 652, in height; (700 - 652) / 2 = 24 centres it.
    QTest::newRow("1 of 1000x700") << 1 << QSize(1000, 700) << at({{10, 24}}, 980, 652);
    // Here 1580 of width would need more height than there is, so the height leads: 500 - 20 =
    // 480, then (480 - 40) * 8 / 5 = 704 wide, and (1600 - 704) / 2 = 448 from the left.
    QTest::newRow("1, height limits") << 1 << QSize(1600, 500) << at({{448, 10}}, 704, 480);
    QTest::newRow("2 of 1000x700") << 2 << QSize(1000, 700) << at({{10, 178}, {505, 178}}, 485, 343);
    QTest::newRow("2, height limits") << 2 << QSize(1600, 500) << at({{91, 10}, {805, 10}}, 704, 480);
    // Two rows share the height: (700 - 30) / 2 = 335, which gives 472 in width. Each row is
    // centred by itself: one tile at (1920 - 472) / 2 = 724, two at (1920 - 954) / 2 = 483.
    QTest::newRow("3, height limits") << 3 << QSize(1920, 700) << at({{724, 10}, {483, 355}, {965, 355}}, 472, 335);
    // The width leads as long as the rows fit at all: 2 * 343 + 10 = 696 of 700, which leaves 2
    // above instead of the usual 10.
    QTest::newRow("4 of 1000x700") << 4 << QSize(1000, 700)
                                   << at({{10, 2}, {505, 2}, {10, 355}, {505, 355}}, 485, 343);
    // The shorter row comes first: two tiles above, three below. The lower row is 3 * 472 + 20 =
    // 1436 wide and starts at (1920 - 1436) / 2 = 242.
    QTest::newRow("5, height limits") << 5 << QSize(1920, 700)
                                      << at({{483, 10}, {965, 10}, {242, 355}, {724, 355}, {1206, 355}}, 472, 335);
    // Three columns: (1000 - 40) / 3 = 320 wide and 240 high. Both rows take 490, so the first
    // starts at (700 - 490) / 2 = 105.
    QTest::newRow("6 of 1000x700") << 6 << QSize(1000, 700)
                                   << at({{10, 105}, {340, 105}, {670, 105}, {10, 355}, {340, 355}, {670, 355}}, 320,
                                         240);
    QTest::newRow("7: none") << 7 << QSize(1000, 700) << Places();
    QTest::newRow("0: none") << 0 << QSize(1000, 700) << Places();
}

void TestVideoComparator::arrangement()
{
    QFETCH(int, n);
    QFETCH(QSize, size);
    QFETCH(Places, places);
    QCOMPARE(VideoLayout::arrangement(n, size), places);
}

void TestVideoComparator::seventhTileStaysHidden()
{
    auto* layout = new VideoLayout;
    layout->resize(1000, 700);
    layout->show();
    QSignalSpy counts(layout, &VideoLayout::countChanged);
    QList<QPointer<VideoWidget>> tiles;
    for (int i = 0; i < 7; ++i) {
        auto* tile = new VideoWidget;
        tile->setInfo(QStringLiteral("s%1").arg(i), QString());
        tiles << tile;
        layout->addVideo(tile);
    }
    QCOMPARE(counts.last().at(0).toInt(), 7);
    // An arrangement of 7 is empty, so the layout has to place the first six as if they were
    // alone. The count it reports still includes the seventh.
    const Places six = VideoLayout::arrangement(6, layout->size());
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(tiles.at(i)->geometry(), six.at(i));
        QVERIFY(tiles.at(i)->isVisible());
    }
    QVERIFY(!tiles.at(6)->isVisible());
    // The hidden tile stays a child of the layout, which is what destroys it together with the
    // others.
    QCOMPARE(tiles.at(6)->parentWidget(), layout);
    delete layout;  // takes the unarranged one too
    for (const auto& t : tiles)
        QVERIFY(t.isNull());
}

// Ticks or unticks a student as a user would, by a click on the row. The list shows a proxy whose
// order may differ from the model's, so each shown row is mapped back to its source row to compare
// the id.
void TestVideoComparator::tick(KvVideoComparator& w, const QString& id)
{
    QListView* list = w.listView();
    QAbstractItemModel* proxy = list->model();
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex index = proxy->index(row, 0);
        const QModelIndex source = static_cast<QSortFilterProxyModel*>(proxy)->mapToSource(index);
        if (w.model()->allStudents().at(source.row()).uuid != id)
            continue;
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        return;
    }
    // Records the failure but returns from this helper alone; the calling test goes on to its own
    // checks.
    QFAIL(qPrintable("no row for " + id));
}

void TestVideoComparator::tickLimit()
{
    KvVideoComparator w;
    w.setStudents(UserSession::instance()->onlineStudents());
    // Nobody calls show(): the window has to appear by itself.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy chosen(&w, &KvVideoComparator::compareUser);
    for (int n = 1; n <= 4; ++n)
        tick(w, QStringLiteral("s%1").arg(n));
    QCOMPARE(chosen.size(), 4);
    // Each signal carries the whole selection, not just the student ticked last.
    QCOMPARE(chosen.last().at(0).toStringList(), (QStringList{"s1", "s2", "s3", "s4"}));
    tick(w, QStringLiteral("s5"));
    // The fifth tick is refused: no signal, the box stays empty, and a tip tells why.
    QCOMPARE(chosen.size(), 4);
    QVERIFY(!w.model()->findStudent(QStringLiteral("s5")).checked);
    QCOMPARE(w.model()->checkedCount(), 4);
    QCOMPARE(g_tips, QStringList{QStringLiteral("最多同时对比4屏")});
    tick(w, QStringLiteral("s2"));  // unticked: the selection without it
    QCOMPARE(chosen.last().at(0).toStringList(), (QStringList{"s1", "s3", "s4"}));
}

void TestVideoComparator::tilesClosedAndAnsweredTwice()
{
    KvVideoComparator w;
    w.setStudents(UserSession::instance()->onlineStudents());
    QCOMPARE(w.pages()->currentWidget()->objectName(), QStringLiteral("pageDefault"));
    QSignalSpy chosen(&w, &KvVideoComparator::compareUser);
    w.addVideo(QStringLiteral("s1"), QStringLiteral("rtsp://127.0.0.9/a"));
    w.addVideo(QStringLiteral("s2"), QStringLiteral("rtsp://127.0.0.9/b"));
    QCOMPARE(w.pages()->currentWidget(), w.videoLayout());
    QCOMPARE(w.model()->checkedCount(), 2);
    QList<VideoWidget*> tiles = w.videoLayout()->videos();
    QCOMPARE(tiles.size(), 2);
    // addVideo() gets an id and an address only, so the name on the tile must come from the
    // student list.
    QCOMPARE(tiles.at(0)->toolbar()->name(), QStringLiteral("学生1"));
    // A second answer changes nothing, not even the address.
    w.addVideo(QStringLiteral("s1"), QStringLiteral("rtsp://127.0.0.9/other"));
    QCOMPARE(w.videoLayout()->videos().size(), 2);
    QCOMPARE(tiles.at(0)->url(), QStringLiteral("rtsp://127.0.0.9/a"));
    // Showing a stream ticks its student but is no choice by the user, so compareUser stays
    // silent.
    QCOMPARE(chosen.size(), 0);

    QTest::mouseClick(tiles.at(0)->toolbar()->closeButton(), Qt::LeftButton);
    QCOMPARE(w.videoLayout()->videos().size(), 1);
    QVERIFY(!tiles.at(0)->isVisible());
    QVERIFY(!w.model()->findStudent(QStringLiteral("s1")).checked);
    // Closing a tile is a choice: it unticks the student and reports those who remain.
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.last().at(0).toStringList(), QStringList{QStringLiteral("s2")});
    // With the last tile gone the window returns to its default page.
    QTest::mouseClick(tiles.at(1)->toolbar()->closeButton(), Qt::LeftButton);
    QCOMPARE(w.pages()->currentWidget()->objectName(), QStringLiteral("pageDefault"));

    // The teacher's tablet narrows the list.
    w.addVideo(QStringLiteral("s3"), QStringLiteral("rtsp://127.0.0.9/c"));
    w.addVideo(QStringLiteral("s4"), QStringLiteral("rtsp://127.0.0.9/d"));
    // A student left out of the given list loses both the tile and the tick.
    w.keepOnly({QStringLiteral("s4")});
    QCOMPARE(w.videoLayout()->videos().size(), 1);
    QCOMPARE(w.videoLayout()->videos().first()->studentId(), QStringLiteral("s4"));
    QVERIFY(!w.model()->findStudent(QStringLiteral("s3")).checked);
}

void TestVideoComparator::joinsAndLeaves()
{
    UserSession* users = UserSession::instance();
    users->online = {student(1), student(2)};
    KvVideoComparator w;
    w.setStudents(users->onlineStudents());
    QCOMPARE(w.model()->allCount(), 2);
    // Sent before the student is put into the session's list, so the window must take the student
    // from the signal itself.
    emit users->userIn(student(3));
    QCOMPARE(w.model()->allCount(), 3);
    users->online << student(3);
    w.addVideo(QStringLiteral("s3"), QStringLiteral("rtsp://127.0.0.9/c"));
    QSignalSpy chosen(&w, &KvVideoComparator::compareUser);
    emit users->userOut(student(1));  // no tile: nothing to tell
    QCOMPARE(w.model()->allCount(), 2);
    QCOMPARE(chosen.size(), 0);
    // This student has a tile, so the tile goes and the new selection, now empty, is reported.
    emit users->userOut(student(3));
    QCOMPARE(w.model()->allCount(), 1);
    QCOMPARE(w.videoLayout()->videos().size(), 0);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.last().at(0).toStringList(), QStringList());
}

void TestVideoComparator::closeConfirmation()
{
    KvVideoComparator w;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy quits(&w, &KvVideoComparator::quitCompare);
    // Armed before the click, which does not come back until the dialog is answered. After a
    // refusal the window stays and no confirmation is left over.
    answerConfirmation(false);
    QTest::mouseClick(w.closeButton(), Qt::LeftButton);
    QCOMPARE(quits.size(), 0);
    QVERIFY(w.isVisible());
    QVERIFY(!w.confirmation());
    answerConfirmation(true);
    // Closing the window by other means than its button asks the same question and gives one
    // signal.
    w.close();
    QCOMPARE(quits.size(), 1);
    QVERIFY(!w.isVisible());
}

void TestVideoComparator::maximiseAndRestore()
{
    // Maximising is carried out by the window manager, so without a running one the waits below
    // could not succeed.
    if (windowManager.state() != QProcess::Running)
        SKIP_UNLESS_CI("openbox is missing");
    KvVideoComparator w;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.maxButton()->isChecked());
    QVERIFY(!w.isDraggable());
    // The window manager answers in its own time, so the state and then the frame size are waited
    // for, while the button is right at once.
    QVERIFY(TestSupport::waitUntil([&] { return w.isMaximized(); }, 5000));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(TestSupport::waitUntil([&] { return w.frameGeometry().size() == screen.size(); }, 5000));
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        w.grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/comparator-empty.png");

    w.resize(1200, 800);  // the size it comes back to
    QTest::mouseClick(w.maxButton(), Qt::LeftButton);
    QVERIFY(!w.maxButton()->isChecked());
    QVERIFY(w.isDraggable());
    QVERIFY(TestSupport::waitUntil([&] { return !w.isMaximized() && w.width() < screen.width(); }, 5000));
    // A window that is not maximised keeps a margin of 15 around its background; a maximised one
    // has none and fills the screen, as checked at the end.
    QVERIFY(w.findChild<QWidget*>(QStringLiteral("KvVideoComparatorBg"))->layout()->contentsMargins()
            == QMargins(15, 15, 15, 15));
    QTest::mouseClick(w.maxButton(), Qt::LeftButton);
    QVERIFY(TestSupport::waitUntil([&] { return w.isMaximized(); }, 5000));
    QVERIFY(w.findChild<QWidget*>(QStringLiteral("KvVideoComparatorBg"))->layout()->contentsMargins()
            == QMargins(0, 0, 0, 0));
}

QTEST_MAIN(TestVideoComparator)
#include "tst_videocomparator.moc"
