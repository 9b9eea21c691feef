/*
 * Checks how the student delegate draws its cells and answers the mouse. The painting tests render
 * one cell into an image through paintCell and probe pixels at coordinates worked out from the
 * layout, while the mouse tests send events through a live list view or straight to editorEvent
 * and read the outcome from the model and the signal spies. QtTest calls initTestCase first, and
 * the green picture it writes serves the later painting tests. The avatar cache outlives single
 * delegates, so a test that clears or switches it touches state shared with the others.
 */
#include "PublicUtils.h"
#include "SortProxyModel.h"
#include "StudentDelegate.h"
#include "StudentFixtures.h"
#include "StudentModel.h"
#include "WidgetGrab.h"

#include <QDir>
#include <QListView>
#include <QPainter>
#include <QPixmapCache>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Paints one cell of the given mode at (0, 0) on white and returns the picture.
QImage paintCell(int mode, const KvMqtt::Student &s, QSize size = QSize())
{
    // Model and delegate are new for every call, so a picture that survives from one call to the
    // next can only come from state outside them, which is what the cache tests build on.
    StudentModel model;
    model.setStudents({s});
    StudentDelegate delegate(mode);
    QStyleOptionViewItem option;
    // Without a size from the caller the cell takes the delegate's own hint, so the tests can use
    // natural cell coordinates: mode 0 gives a 94 x 102 image.
    if (!size.isValid())
        size = delegate.sizeHint(option, model.index(0, 0));
    // An unknown mode has an invalid hint, and an image of that size would be null. The 100 x 100
    // fallback leaves pixels to inspect.
    if (!size.isValid())
        size = QSize(100, 100);
    option.rect = QRect(QPoint(0, 0), size);
    QImage img(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; the fill gives the probes a known background.
    img.fill(Qt::white);
    QPainter p(&img);
    delegate.paint(&p, option, model.index(0, 0));
    // Ends painting before the image is handed back, since the painter would otherwise still be
    // active on it at the return.
    p.end();
    return img;
}

// Returns the full path, or an empty string when saving fails. The file type follows from the
// suffix in the name, and the file lives only as long as the caller's directory object.
QString writeSolidPng(const QTemporaryDir &dir, const QString &name, const QColor &c, int side)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(c);
    const QString path = dir.filePath(name);
    return img.save(path) ? path : QString();
}

// Compares channel by channel with the limit included; alpha plays no part. With the default of
// 24, (20, 190, 10) is near (0, 200, 0), but (0, 170, 0) is not, because 30 > 24.
bool near(QColor a, QColor b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Drops the alpha value of the pixel. The point must lie inside the image, as QImage::pixel gives
// no usable result outside it.
QColor at(const QImage &img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

// Has no red and no blue, so the red marks, the white background and a darkened avatar can each be
// told from it by simple channel limits.
const QColor green(0, 200, 0);

} // namespace

// QtTest runs the private slots in the order declared here, and a slot with the suffix _data
// supplies the rows for the slot of the same name.
class TestStudentDelegate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void sizeHints_data();
    void sizeHints();
    void elideName_data();
    void elideName();

    void rosterCell_data();
    void rosterCell();
    void otherLayouts();
    void defaultAvatarIsStable();
    void rewrittenAvatarIsReloaded();
    void fullListStaysCached();

    void clicks_data();
    void clicks();
    void pressAloneDoesNothing();
    void clicksNeedAListView();

    void screenshots();

private:
    // Deletes its folder when the test object goes away, so the shared picture stays readable
    // through the whole run.
    QTemporaryDir m_dir;
    // Path of the shared green avatar; empty until initTestCase has run.
    QString m_green;
};

void TestStudentDelegate::initTestCase()
{
    // A failure in initTestCase keeps QtTest from running the test functions, so none of them
    // meets a missing folder or picture.
    QVERIFY(m_dir.isValid());
    m_green = writeSolidPng(m_dir, "green.png", green, 96);
    QVERIFY(!m_green.isEmpty());
}

void TestStudentDelegate::sizeHints_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("size");
    QTest::newRow("0 roster") << 0 << QSize(94, 102);
    QTest::newRow("1 random pick") << 1 << QSize(115, 150);
    QTest::newRow("2 groups") << 2 << QSize(70, 95);
    QTest::newRow("3 ungrouped") << 3 << QSize(70, 95);
    QTest::newRow("4 screen compare") << 4 << QSize(140, 46);
    QTest::newRow("5 subjective answers") << 5 << QSize(70, 95);
    QTest::newRow("6 answers") << 6 << QSize(70, 95);
    QTest::newRow("7 offline") << 7 << QSize(94, 102);
    // 8 and -1 lie just outside the known range 0 to 7 on either side; both must give the invalid
    // default QSize, which paintCell relies on for its fallback.
    QTest::newRow("8 unknown") << 8 << QSize();
    QTest::newRow("-1 unknown") << -1 << QSize();
}

void TestStudentDelegate::sizeHints()
{
    QFETCH(int, mode);
    QFETCH(QSize, size);
    StudentDelegate d(mode);
    // Default option and invalid index: the hint has to come from the mode alone, without reading
    // a student.
    QCOMPARE(d.sizeHint(QStyleOptionViewItem(), QModelIndex()), size);
}

void TestStudentDelegate::elideName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("two") << QStringLiteral("张三") << QStringLiteral("张三");
    QTest::newRow("four") << QStringLiteral("欧阳娜娜") << QStringLiteral("欧阳娜娜");
    // The limit is four characters: a fifth one cuts the name to the first four plus three dots.
    // Latin letters count the same way, so "Alexander" becomes "Alex...", although the result is
    // hardly shorter.
    QTest::newRow("five") << QStringLiteral("司马相如君") << QStringLiteral("司马相如...");
    QTest::newRow("latin") << QStringLiteral("Alexander") << QStringLiteral("Alex...");
}

void TestStudentDelegate::elideName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(StudentDelegate::elideName(name), shown);
}

void TestStudentDelegate::rosterCell_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("checked");
    QTest::newRow("unlocked") << false << false;
    QTest::newRow("locked") << true << false;
    QTest::newRow("checked") << false << true;
    QTest::newRow("locked and checked") << true << true;
}

// The probes follow from a circle of radius 37 around (47, 37). (22, 37) is 25 away from the
// centre and so inside; (12, 2) lies in the bounding square but about 49.5 away, so clipping must
// leave it white.
void TestStudentDelegate::rosterCell()
{
    QFETCH(bool, locked);
    QFETCH(bool, checked);

    KvMqtt::Student s = makeStudent("s1", QStringLiteral("李四"), "c1", checked, locked);
    // A solid picture makes the expected colour the same at every point of the circle, however the
    // avatar is scaled.
    s.avatar = m_green;
    const QImage img = paintCell(0, s);
    // avatar circle: (10, 0, 74, 74), centre (47, 37)
    const QColor beside = at(img, 22, 37); // inside the circle, away from the lock
    // A lock darkens the avatar without hiding it: green must drop from 200 to between 21 and 99,
    // which rules out both the plain picture and solid black.
    if (locked) {
        QVERIFY2(beside.green() < 100 && beside.green() > 20, qPrintable(beside.name()));
        QVERIFY(near(at(img, 47, 37), Qt::white, 40)); // the padlock
    } else {
        // With no lock the centre must be plain avatar as well, which proves that the padlock is
        // absent.
        QVERIFY(near(beside, green));
        QVERIFY(near(at(img, 47, 37), green));
    }
    // the red ring of a checked student on the circle's left edge
    const QColor ring = at(img, 10, 37);
    // Both limits are needed: white has enough red but too much green, and the avatar has no red.
    // Comparing the result with the flag tests the ring's presence and its absence in one step.
    QVERIFY2((ring.red() > 150 && ring.green() < 140) == checked, qPrintable(ring.name()));
    // the check mark at (r.right - 26, r.top + 58, 16, 16): red when checked
    const QColor mark = at(img, 93 - 26 + 2, 58 + 8);
    // In a 94 wide cell r.right is 93, so the mark starts at (67, 58) and the probe (69, 66) sits
    // near its left edge at half height.
    QCOMPARE(mark.red() > 180 && mark.green() < 120, checked);
    // corners outside the circle stay white: the avatar is clipped round
    QVERIFY(near(at(img, 12, 2), Qt::white));
    // the name below the avatar (from y = 79): some dark pixels
    bool text = false;
    // Scans the band below the avatar and stops at the first pixel darker than mid grey; both
    // loops test the flag so that the outer one ends too.
    for (int y = 79; y < 101 && !text; ++y)
        for (int x = 0; x < 94 && !text; ++x)
            text = qGray(img.pixel(x, y)) < 128;
    QVERIFY(text);
}

// The student is checked and unlocked, so a layout that has a check mark must show it, and no lock
// darkens the avatar.
void TestStudentDelegate::otherLayouts()
{
    KvMqtt::Student s = makeStudent("s1", QStringLiteral("王五"), "c1", true, false);
    s.avatar = m_green;

    // random pick: a large round avatar
    QVERIFY(near(at(paintCell(1, s), 57, 57), green));
    QVERIFY(near(at(paintCell(1, s), 2, 2), Qt::white));
    // offline list: the avatar under half-transparent black
    const QColor dim = at(paintCell(7, s), 47, 37);
    // Half-transparent black over green 200 gives about 100, the middle of the accepted range. The
    // limit on red rejects a grey that comes from the white background.
    QVERIFY2(dim.green() > 70 && dim.green() < 130 && dim.red() < 20, qPrintable(dim.name()));
    // modes 3 and 5 carry the small check mark at (r.right - 20, r.top + 57, 13, 13), mode 2 none
    for (int mode : {3, 5}) {
        // These cells are 70 wide, so r.right is 69 and the mark covers x 49 to 61 and y 57 to 69;
        // the probe (55, 63) is its centre.
        const QColor mark = at(paintCell(mode, s), 69 - 20 + 6, 57 + 6);
        QVERIFY2(mark.red() > 180 && mark.green() < 120, qPrintable(QString::number(mode)));
    }
    const QColor noMark = at(paintCell(2, s), 69 - 20 + 6, 57 + 6);
    // Same student and same point as above, so a missing mark is due to the layout and not to the
    // checked state.
    QVERIFY2(!(noMark.red() > 180 && noMark.green() < 120), qPrintable(noMark.name()));
    // answer panel: the avatar moved right by 5
    QVERIFY(near(at(paintCell(6, s), 5 + 32, 32), green));
    // screen compare: no avatar, a check box at (14, 16, 14, 14) and the name from x = 40
    const QImage compare = paintCell(4, s);
    // The box covers x 14 to 27 and y 16 to 29, which puts (17, 27) inside it near the lower left
    // corner.
    QVERIFY(near(at(compare, 17, 27), QColor(0xDE, 0x6F, 0x6F), 40));
    // Row 23 is the middle of the 46 high cell. An avatar that crosses it at any of the 140
    // columns would be found.
    for (int x = 0; x < 140; ++x)
        QVERIFY(!near(at(compare, x, 23), green, 60));
    // an unknown mode paints nothing
    const QImage none = paintCell(9, s);
    // Compared exactly and without tolerance, since not one pixel of the white fill may change.
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x)
            QCOMPARE(QColor(none.pixel(x, y)), QColor(Qt::white));
}

void TestStudentDelegate::defaultAvatarIsStable()
{
    // without a local picture the default picture of the uuid is drawn, the same every time
    const KvMqtt::Student s = makeStudent("9f0c-uuid", QStringLiteral("张三"), "c1", false, false);
    // The path has to name an existing file, or the comparisons below would say nothing about the
    // default picture.
    QVERIFY(QFile::exists(PublicUtils::defaultAvatar(s.uuid)));
    const QImage a = paintCell(0, s);
    const QImage b = paintCell(0, s);
    // Rules out a blank circle first: two cells without an avatar would also be equal.
    QVERIFY(!near(at(a, 47, 20), Qt::white, 10));
    QCOMPARE(a, b);
    StudentDelegate::setAvatarCacheEnabled(false);
    const QImage c = paintCell(0, s);
    // Switched back before the comparison, because QCOMPARE leaves the function when it fails and
    // the setting is static, so later tests would run without the cache.
    StudentDelegate::setAvatarCacheEnabled(true);
    QCOMPARE(a, c);
}

void TestStudentDelegate::rewrittenAvatarIsReloaded()
{
    QTemporaryDir dir;
    KvMqtt::Student s = makeStudent("s1", QStringLiteral("李四"), "c1", false, false);
    s.avatar = writeSolidPng(dir, "s1.png", QColor(200, 0, 0), 64);
    // This paint also brings the red picture into the cache, which the second paint must then not
    // use.
    QVERIFY(near(at(paintCell(0, s), 47, 37), QColor(200, 0, 0)));
    // a new download lands on the same file name
    QVERIFY(writeSolidPng(dir, "s1.png", QColor(0, 0, 200), 80) == s.avatar);
    // A cache that goes by the path alone would still give red here.
    QVERIFY(near(at(paintCell(0, s), 47, 37), QColor(0, 0, 200)));
}

void TestStudentDelegate::fullListStaysCached()
{
    // A roster of 60 with downloaded 200 x 200 pictures: after one paint every
    // picture comes from the cache, even when the files can no longer be read
    // (their bytes replaced, time stamp and size kept).
    QTemporaryDir dir;
    QList<KvMqtt::Student> students;
    for (int i = 0; i < 60; ++i) {
        // The uuids c0 to c59 become file names, so 60 separate pictures compete for room in the
        // cache.
        KvMqtt::Student s = makeStudent(QString("c%1").arg(i), QStringLiteral("学生"), "c1", false, false);
        s.avatar = writeSolidPng(dir, s.uuid + ".png", green, 200);
        students << s;
    }
    // Drops what earlier tests left behind, so the first pass has to load each picture from its
    // file.
    QPixmapCache::clear();
    for (const KvMqtt::Student &s : students)
        QVERIFY(near(at(paintCell(0, s), 47, 37), green));

    for (const KvMqtt::Student &s : students) {
        QFile f(s.avatar);
        // Read before the file is touched, as writing moves the time stamp.
        const QDateTime mtime = QFileInfo(f).lastModified();
        const qint64 size = f.size();
        QVERIFY(f.open(QIODevice::ReadWrite));
        // ReadWrite does not truncate, so writing exactly the old number of bytes from the start
        // replaces the content and keeps the length.
        f.write(QByteArray(int(size), 'x'));
        // Buffered bytes must reach the file before the stamp is set back; written later, at
        // close, they would change it again.
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
        f.close();
        // Confirms with a new QFileInfo that the old stamp was restored in full. A rounded one
        // would make the file look changed and fail the repaint for the wrong reason.
        QCOMPARE(QFileInfo(s.avatar).lastModified(), mtime);
    }
    // The files hold no image any more, so green can come only from memory. If the cache had room
    // for 59 pictures, at least one cell would fail.
    for (const KvMqtt::Student &s : students)
        QVERIFY2(near(at(paintCell(0, s), 47, 37), green), qPrintable(s.uuid));
}

void TestStudentDelegate::clicks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("onCheckIcon");
    QTest::addColumn<bool>("toggles");
    QTest::addColumn<int>("clickedSignals");

    QTest::newRow("roster") << 0 << false << true << 0;
    QTest::newRow("random pick") << 1 << false << true << 0;
    QTest::newRow("screen compare") << 4 << false << true << 0;
    QTest::newRow("offline list") << 7 << false << true << 0;
    // In mode 5 the place of the click decides: on the mark it toggles the student, elsewhere it
    // emits clicked and leaves the check alone. The other modes listed toggle from the middle of
    // the cell.
    QTest::newRow("subjective answers, outside the mark") << 5 << false << false << 1;
    QTest::newRow("subjective answers, on the mark") << 5 << true << true << 0;
}

void TestStudentDelegate::clicks()
{
    QFETCH(int, mode);
    QFETCH(bool, onCheckIcon);
    QFETCH(bool, toggles);
    QFETCH(int, clickedSignals);

    StudentModel model;
    model.setStudents(twoClasses());
    SortProxyModel proxy;
    proxy.setSourceModel(&model);
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setModel(&proxy);
    // The view is the delegate's parent and so deletes it; setItemDelegate itself takes no
    // ownership.
    auto *delegate = new StudentDelegate(mode, &view);
    view.setItemDelegate(delegate);
    view.resize(600, 400);
    view.show();
    // The view must be on screen and laid out before visualRect and the click position mean
    // anything.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QSignalSpy selected(delegate, &StudentDelegate::selectChanged);
    QSignalSpy clicked(delegate, &StudentDelegate::clicked);
    // the first row is 李四 (s2)
    const QRect r = view.visualRect(proxy.index(0, 0));
    // Uses the rectangle in which mode 5 draws its mark. For a 70 wide cell at the origin the
    // centre is (55, 63).
    const QPoint pos = onCheckIcon ? QRect(r.right() - 20, r.top() + 57, 13, 13).center() : r.center();
    view.viewport()->setCursor(Qt::WaitCursor);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, pos);

    // Asked of the source model, although the view works on proxy indexes, so the change must have
    // passed through the proxy.
    QCOMPARE(model.findStudent("s2").checked, toggles);
    QCOMPARE(model.checkedCount(), toggles ? 1 : 0);
    QCOMPARE(selected.count(), toggles ? 1 : 0);
    if (toggles)
        QCOMPARE(selected.first().at(0).toString(), QStringLiteral("s2"));
    QCOMPARE(clicked.count(), clickedSignals);
    if (clickedSignals)
        QCOMPARE(clicked.first().at(0).toString(), QStringLiteral("s2"));

    if (toggles) { // a second click unchecks
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, pos);
        QVERIFY(!model.findStudent("s2").checked);
    }
}

void TestStudentDelegate::pressAloneDoesNothing()
{
    StudentModel model;
    model.setStudents(twoClasses());
    QListView view;
    StudentDelegate sd(0, &view);
    // editorEvent is public in QAbstractItemDelegate, so calling through this base compiles
    // whatever access the subclass gives it.
    QAbstractItemDelegate &delegate = sd; // as the view calls it
    QStyleOptionViewItem option;
    // The cell covers x 0 to 93, so (40, 40) is inside and (140, 40) is outside.
    option.rect = QRect(0, 0, 94, 102);
    const QModelIndex idx = model.index(0, 0);

    QMouseEvent pressInside(QEvent::MouseButtonPress, QPointF(40, 40), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QVERIFY(delegate.editorEvent(&pressInside, &model, option, idx)); // consumed
    QMouseEvent releaseOutside(QEvent::MouseButtonRelease, QPointF(140, 40), Qt::LeftButton, Qt::NoButton,
                               Qt::NoModifier);
    // The pair is a press dragged off the cell: the press is consumed, but the release outside is
    // refused and must not toggle.
    QVERIFY(!delegate.editorEvent(&releaseOutside, &model, option, idx));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QVERIFY(!delegate.editorEvent(&key, &model, option, idx));
    QVERIFY(!delegate.editorEvent(&pressInside, &model, option, QModelIndex()));
    // One check at the end covers the four calls above, none of which may change a student.
    QCOMPARE(model.checkedCount(), 0);
}

void TestStudentDelegate::clicksNeedAListView()
{
    StudentModel model;
    model.setStudents(twoClasses());
    QTableView table;
    // The parent is a QTableView, which is no QListView. The delegate must refuse the release even
    // though it falls inside the cell.
    StudentDelegate sd(0, &table);
    QAbstractItemDelegate &delegate = sd;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 94, 102);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 40), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QVERIFY(!delegate.editorEvent(&release, &model, option, model.index(0, 0)));
    QCOMPARE(model.checkedCount(), 0);
}

// The eight layouts as the tools show them, with Chinese names of every
// length. PELORIN_SCREENSHOT_DIR keeps the pictures for a look.
void TestStudentDelegate::screenshots()
{
    QTemporaryDir dir;
    // The first four students cover the combinations of checked and locked; the names run from two
    // to six characters, so both whole and elided names appear.
    QList<KvMqtt::Student> students = {
        makeStudent("a1", QStringLiteral("张三"), "c1", false, false),
        makeStudent("a2", QStringLiteral("李四"), "c1", true, false),
        makeStudent("a3", QStringLiteral("王五"), "c1", false, true),
        makeStudent("a4", QStringLiteral("欧阳娜娜"), "c1", true, true),
        makeStudent("a5", QStringLiteral("司马相如君"), "c1", false, false),
        makeStudent("a6", QStringLiteral("诸葛孔明先生"), "c1", false, true),
        makeStudent("a7", QStringLiteral("赵一"), "c1", true, false),
        makeStudent("a8", QStringLiteral("Lily 陈"), "c1", false, false),
    };
    students[1].avatar = writeSolidPng(dir, "a2.png", QColor(0x7E, 0xB6, 0xE8), 120);

    const QString outDir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
    if (!outDir.isEmpty())
        QDir().mkpath(outDir);

    // Indexed by mode, so the order must match the modes 0 to 7.
    const QStringList titles = {"roster", "random", "groups", "ungrouped", "compare", "subjective", "answers",
                                "offline"};
    for (int mode = 0; mode < 8; ++mode) {
        StudentModel model;
        model.setStudents(students);
        SortProxyModel proxy;
        proxy.setSourceModel(&model);
        QListView view;
        view.setViewMode(mode == 4 ? QListView::ListMode : QListView::IconMode);
        view.setResizeMode(QListView::Adjust);
        view.setMovement(QListView::Static);
        view.setSpacing(mode == 4 ? 0 : 8);
        view.setFrameShape(QFrame::NoFrame);
        view.setStyleSheet(QStringLiteral("QListView{background:#FFFFFF;}"));
        view.setModel(&proxy);
        view.setItemDelegate(new StudentDelegate(mode, &view));
        // The sizes hold all eight students without scrolling. Mode 4 stacks 8 rows of 46, which
        // is 368 of 380; mode 1 fits four cells of 115 plus spacing into 560, so two rows of 150.
        view.resize(mode == 4 ? 160 : 560, mode == 4 ? 380 : (mode == 1 ? 360 : 260));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QImage shot = view.grab().toImage();
        QVERIFY(!shot.isNull());
        if (!outDir.isEmpty())
            QVERIFY(shot.save(QStringLiteral("%1/students_mode%2_%3.png").arg(outDir).arg(mode).arg(titles[mode])));

        // every name is drawn by the simplified Chinese face, not by a box
        for (int row = 0; row < proxy.rowCount(); ++row) {
            // Every row must at least touch the viewport, so that each student has a part in the
            // picture.
            const QRect cell = view.visualRect(proxy.index(row, 0));
            QVERIFY(view.viewport()->rect().intersects(cell));
        }
    }

    // what the delegate draws its names with
    QImage probe(10, 10, QImage::Format_ARGB32);
    // Serves only to supply a painter's default font, from which the delegate derives its own.
    QPainter p(&probe);
    const QStringList fams =
        WidgetGrab::shapingFamilies(StudentDelegate::nameFont(p.font()), QStringLiteral("李四王五张三欧阳诸葛"));
    // An empty list would let the loop below pass without checking a single family.
    QVERIFY(!fams.isEmpty());
    for (const QString &family : fams)
        QCOMPARE(family, QStringLiteral("Noto Sans CJK SC"));
}

// Supplies a main with an application object, which the views need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestStudentDelegate)
#include "tst_studentdelegate.moc"
