// The photo tiles: the list model's selection bookkeeping (under Qt's model
// tester), the thumbnail path rule and the delegate's clicks.
#include <QAbstractItemModelTester>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QtTest>

#include "KvPicListDelegate.h"
#include "KvPicListModel.h"
#include "PhotoInfo.h"

namespace {

// An empty uuid falls back to the path, which makes each such record its own student. The record
// is created on the heap, handed to addPhoto() and not deleted by the tests.
PhotoInfo *record(const QString &path, const QString &uuid = QString(), int count = 1)
{
    auto *info = new PhotoInfo;
    info->path = path;
    info->uuid = uuid.isEmpty() ? path : uuid;
    info->count = count;
    return info;
}

// A model of rows "a".."e", each its own student.
void fill(KvPicListModel &model, const QStringList &paths = {"a", "b", "c", "d", "e"})
{
    for (const QString &p : paths)
        model.addPhoto(record(p));
}

} // namespace

// Three rules recur below: ticks belong to paths, a student's own choices are kept in
// selectedPaths apart from the ticks, and rows out of range change nothing.
class TstPhotoModel : public QObject
{
    Q_OBJECT
private slots:
    void thumbnailPath_data();
    void thumbnailPath();
    void selectionOrder_data();
    void selectionOrder();
    void rowsOutOfRange_data();
    void rowsOutOfRange();
    void totals();
    void addPhotoKeepsTick();
    void clearSelectionForgetsChoices();
    void clearUnderTester();
    void shortNames_data();
    void shortNames();
    void delegateClicks_data();
    void delegateClicks();
    void dragEmitsNothing();
};

void TstPhotoModel::thumbnailPath_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QString>("thumb");
    QTest::newRow("plain") << "/p/s1/a.jpg" << "/p/s1/a_p.jpg";
    // The base name ends at the first dot and the suffix starts after the last, so the middle part
    // "b" is dropped.
    QTest::newRow("two dots: base to the first, suffix after the last") << "/p/s1/a.b.png" << "/p/s1/a_p.png";
    // The dot is added even when there is no suffix, which leaves it at the end.
    QTest::newRow("no suffix") << "/p/s1/abc" << "/p/s1/abc_p.";
    QTest::newRow("a photo named like a thumbnail") << "/p/s1/x_p.jpg" << "/p/s1/x_p_p.jpg";
}

// The static function and the member must agree, since callers use either.
void TstPhotoModel::thumbnailPath()
{
    QFETCH(QString, photo);
    QFETCH(QString, thumb);
    QCOMPARE(PhotoInfo::thumbnailPath(photo), thumb);
    PhotoInfo info;
    info.path = photo;
    QCOMPARE(info.thumbnailPath(), thumb);
}

void TstPhotoModel::selectionOrder_data()
{
    // Steps: "t<row>" toggles, "c:<paths>" checkPaths, "u:<paths>" uncheckPaths,
    // "s:<paths>" setCheckedPaths (paths joined by ",").
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("selected");
    // Single ticks are kept in the order they were made: rows 3, 0, 2 give d, a, c.
    QTest::newRow("ticks keep their order") << QStringList{"t3", "t0", "t2"} << QStringList{"d", "a", "c"};
    QTest::newRow("toggling twice leaves it as it was") << QStringList{"t1", "t4", "t4"} << QStringList{"b"};
    // checkPaths() adds to the existing ticks and then sorts by row: d and a are ticked, c joins
    // them, and the result is a, c, d.
    QTest::newRow("checkPaths rebuilds in row order") << QStringList{"t3", "t0", "c:c"} << QStringList{"a", "c", "d"};
    QTest::newRow("checkPaths with nothing keeps the ticks in row order")
        << QStringList{"t4", "t1", "c:"} << QStringList{"b", "e"};
    // Unticks e and ignores x, which is not in the model.
    QTest::newRow("uncheckPaths") << QStringList{"t4", "t1", "t2", "u:e,x"} << QStringList{"b", "c"};
    // Drops the ticks on a and b first, then ticks the given paths; the result is in row order, b
    // before d, and not in the order passed.
    QTest::newRow("setCheckedPaths replaces") << QStringList{"t0", "t1", "s:d,b"} << QStringList{"b", "d"};
    QTest::newRow("setCheckedPaths with nothing clears") << QStringList{"t0", "s:"} << QStringList{};
}

void TstPhotoModel::selectionOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, selected);
    KvPicListModel model;
    // Attached before the model is filled, so that it also checks the notifications for the
    // inserted rows. A broken model rule is reported as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    fill(model);
    for (const QString &step : steps) {
        // For "c:c" this leaves the paths after the colon. Skipping empty parts turns "c:" into an
        // empty list instead of a list holding one empty path. For a "t" step the result is not
        // used.
        const QStringList paths = step.mid(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (step.startsWith(QLatin1Char('t')))
            model.toggleCheck(step.mid(1).toInt());
        else if (step.startsWith(QLatin1String("c:")))
            model.checkPaths(paths);
        else if (step.startsWith(QLatin1String("u:")))
            model.uncheckPaths(paths);
        else
            model.setCheckedPaths(paths);
    }
    QCOMPARE(model.selectedPaths(), selected);
    QCOMPARE(model.selectedCount(), selected.size());
    // The tick is visible in two places, the list of selected paths and the flag of each row, and
    // they must not drift apart.
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.photo(row).checked, selected.contains(model.photo(row).path));
}

void TstPhotoModel::rowsOutOfRange_data()
{
    QTest::addColumn<int>("row");
    // The model has rows 0 to 4, so 5 is the first row past the end.
    QTest::newRow("row count") << 5;
    QTest::newRow("far above") << 1000;
    QTest::newRow("-1") << -1;
    QTest::newRow("very negative") << INT_MIN;
}

void TstPhotoModel::rowsOutOfRange()
{
    QFETCH(int, row);
    KvPicListModel model;
    fill(model);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.toggleCheck(row);
    PhotoInfo other;
    other.path = QStringLiteral("z");
    model.setPhoto(row, other);
    // A row out of range yields a default record: empty path and a count of 1. Callers can read it
    // without checking the row first.
    QCOMPARE(model.photo(row).path, QString());
    QCOMPARE(model.photo(row).count, 1);
    // A refused change must not notify either, or views would repaint for nothing.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.selectedCount(), 0);
    QVERIFY(!model.data(model.index(row, 0)).isValid());
}

void TstPhotoModel::totals()
{
    KvPicListModel model;
    model.addPhoto(record("a", "s1"));
    model.addPhoto(record("b", "s2", 3));
    model.addPhoto(record("c", "s3"));
    model.toggleCheck(0);
    PhotoInfo b = model.photo(1);
    b.selectedPaths = QStringList{"b", "b2"};
    model.setPhoto(1, b);
    model.toggleCheck(2);
    // Two ticks, a and c, plus the two choices of s2 make four.
    QCOMPARE(model.totalSelected(), 4);
    // Leaves out everything of one student: without s2 there remain 4 - 2 = 2, without s1 there
    // remain 4 - 1 = 3. This tells how much of the limit others have used while one student's
    // photos are being chosen.
    QCOMPARE(model.totalSelectedExcept(QStringLiteral("s2")), 2);
    QCOMPARE(model.totalSelectedExcept(QStringLiteral("s1")), 3);
    QStringList order;
    // A tile with its own choices becomes one entry for each chosen path, so b2 appears with the
    // uuid of s2 at that tile's place in row order.
    for (const PhotoInfo &p : model.selectedPhotos())
        order << p.path + QLatin1Char('/') + p.uuid;
    QCOMPARE(order, (QStringList{"a/s1", "b/s2", "b2/s2", "c/s3"}));
    // The students' own choices are no ticks of the list.
    QCOMPARE(model.selectedPaths(), (QStringList{"a", "c"}));
}

void TstPhotoModel::addPhotoKeepsTick()
{
    KvPicListModel model;
    fill(model, {"a"});
    model.toggleCheck(0);
    // The new record has the path of a ticked one but another student. It arrives ticked, because
    // the tick is looked up by path.
    model.addPhoto(record("a", "other"));
    QVERIFY(model.photo(1).checked);
    QCOMPARE(model.rowOfUuid(QStringLiteral("other")), 1);
    QCOMPARE(model.rowOfUuid(QStringLiteral("none")), -1);
}

void TstPhotoModel::clearSelectionForgetsChoices()
{
    KvPicListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addPhoto(record("a", "s1"));
    model.addPhoto(record("b", "s2", 2));
    model.toggleCheck(0);
    PhotoInfo b = model.photo(1);
    b.selectedPaths = QStringList{"b"};
    model.setPhoto(1, b);
    // Set before clearing, to show that clearSelection() forgets what was chosen but leaves the
    // tiles selectable.
    model.setSelectable(true);
    model.clearSelection();
    QCOMPARE(model.totalSelected(), 0);
    QCOMPARE(model.selectedCount(), 0);
    QVERIFY(!model.photo(0).checked);
    QVERIFY(model.photo(1).selectedPaths.isEmpty());
    QVERIFY(model.photo(1).selectable);
}

void TstPhotoModel::clearUnderTester()
{
    KvPicListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.clear(); // nothing to remove: no notification
    QCOMPARE(removed.count(), 0);
    fill(model);
    model.toggleCheck(1);
    // The display role carries the address of the record as a number, and this turns it back into
    // a pointer. It is read before clear() and not used after it.
    const PhotoInfo *first = reinterpret_cast<const PhotoInfo *>(
        quintptr(model.data(model.index(0, 0)).toLongLong()));
    QCOMPARE(first->path, QStringLiteral("a"));
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    model.clear();
    // Five rows go in a single removal, so views are notified once.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.selectedCount(), 0);
}

void TstPhotoModel::shortNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("four") << "王小明同" << "王小明同";
    // Up to four characters are shown whole; from five on, the first four are followed by three
    // dots.
    QTest::newRow("five") << "欧阳小明同" << "欧阳小明...";
    QTest::newRow("empty") << "" << "";
}

void TstPhotoModel::shortNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(KvPicListDelegate::shortName(name), shown);
}

void TstPhotoModel::delegateClicks_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("selectable");
    QTest::addColumn<int>("views");
    QTest::addColumn<int>("checks");
    // Expected signals for each area: the fields ending in 1 apply to a tile with one photo, those
    // ending in N to a tile with several.
    const struct { const char *area; int views1; int checks1; int viewsN; int checksN; } areas[] = {
        {"picture", 1, 0, 1, 0},
        {"check box", 0, 1, 0, 0}, // several photos: no check from the box
        {"name below the tile", 0, 0, 0, 0},
        {"left margin", 0, 0, 0, 0},
    };
    for (const auto &a : areas) {
        for (int count : {1, 3}) {
            // The expectations do not depend on this flag: the delegate reports clicks while
            // collecting too. With four areas and two counts this makes 16 rows.
            for (bool selectable : {false, true}) {
                QTest::addRow("%s, %d photo(s), %s", a.area, count, selectable ? "selectable" : "collecting")
                    << a.area << count << selectable << (count == 1 ? a.views1 : a.viewsN)
                    << (count == 1 ? a.checks1 : a.checksN);
            }
        }
    }
}

void TstPhotoModel::delegateClicks()
{
    QFETCH(QString, area);
    QFETCH(int, count);
    QFETCH(bool, selectable);
    QFETCH(int, views);
    QFETCH(int, checks);
    KvPicListModel model;
    // A first tile puts the tested one in row 1, so that the row reported by the signals cannot be
    // right merely by being 0.
    model.addPhoto(record("x"));
    model.addPhoto(record("a", "s1", count));
    model.setSelectable(selectable);
    KvPicListDelegate delegate;
    QSignalSpy viewed(&delegate, &KvPicListDelegate::clickedView);
    QSignalSpy checked(&delegate, &KvPicListDelegate::clickedCheck);
    QStyleOptionViewItem option;
    // The cell lies away from the origin, so a hit test that forgot to add the cell's position
    // would miss.
    option.rect = QRect(320, 215, 310, 205);
    const QPoint o = option.rect.topLeft();
    QPoint at;
    if (area == QLatin1String("picture"))
        at = KvPicListDelegate::pictureRect(o).center();
    else if (area == QLatin1String("check box"))
        at = KvPicListDelegate::checkRect(o).center();
    else if (area == QLatin1String("name below the tile"))
        at = KvPicListDelegate::nameRect(o).center();
    else
        at = o + QPoint(4, 40);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // For a release Qt lists the buttons still held, hence none, while the press lists the left
    // one.
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    const QModelIndex index = model.index(1, 0);
    // Both events count as handled even where the click hits nothing and no signal follows.
    QVERIFY(delegate.editorEvent(&press, &model, option, index));
    QVERIFY(delegate.editorEvent(&release, &model, option, index));
    QCOMPARE(viewed.count(), views);
    QCOMPARE(checked.count(), checks);
    if (views)
        QCOMPARE(viewed.first().first().toInt(), 1);
    if (checks)
        QCOMPARE(checked.first().first().toInt(), 1);
    // An index without a record is not handled.
    QVERIFY(!delegate.editorEvent(&release, &model, option, QModelIndex()));
}

// A move with the left button held turns the coming release into the end of a drag, which must not
// open a photo.
void TstPhotoModel::dragEmitsNothing()
{
    KvPicListModel model;
    fill(model, {"a"});
    KvPicListDelegate delegate;
    QSignalSpy viewed(&delegate, &KvPicListDelegate::clickedView);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 310, 205);
    const QPoint at = KvPicListDelegate::pictureRect(QPoint()).center();
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    delegate.editorEvent(&move, &model, option, model.index(0, 0));
    delegate.editorEvent(&release, &model, option, model.index(0, 0));
    QCOMPARE(viewed.count(), 0);
    // The next click counts again.
    delegate.editorEvent(&release, &model, option, model.index(0, 0));
    // The swallowed release has already reset the drag state. No press is sent in between, so the
    // reset does not depend on one.
    QCOMPARE(viewed.count(), 1);
}

QTEST_MAIN(TstPhotoModel)
#include "tst_photomodel.moc"
