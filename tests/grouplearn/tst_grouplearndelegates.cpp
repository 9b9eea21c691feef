/*
 * Checks the item delegates of the group views without going through real user input. Most tests
 * build a style option for a chosen rectangle, ask the delegate for its layout and then pass mouse
 * events or a painter directly to it, so the coordinates that are clicked or sampled come from the
 * delegate's own geometry. Signals, model data, the view's cursor and its current row show the
 * result. Group names and themes live in the GroupLearnController singleton and students in
 * UserSession, so these are filled before the delegates run. The last test shows each delegate in
 * a real list and saves a picture.
 */
#include "ClassGroupDelegate.h"
#include "ClassGroupModel.h"
#include "DelegateFonts.h"
#include "GroupLearnController.h"
#include "GroupLearnFixtures.h"
#include "GroupNameDelegate.h"
#include "GroupSelectDelegate.h"
#include "GroupSelectListModel.h"
#include "GroupSubmitResultDelegate.h"
#include "GroupSubmitResultListModel.h"
#include "GroupSubmitStatusDelegate.h"
#include "GroupSubmitStatusListModel.h"
#include "StudentListDelegate.h"
#include "StudentListModel.h"
#include "ThemeDelegate.h"
#include "ThemeListModel.h"

#include <QDir>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtTest>

using namespace GroupLearn;

namespace {

// Ids run from "1" to n as plain numbers and the groups have no members; n = 0 gives an empty
// list.
QList<GroupInfo> numberedGroups(int n)
{
    QList<GroupInfo> out;
    for (int i = 1; i <= n; ++i)
        out.append(group(QString::number(i), QStringLiteral("第%1组").arg(i), {}));
    return out;
}

// initFrom() takes over the widget's own rectangle and does not set the item font, so both are
// assigned afterwards. Row sizes depend on that font.
QStyleOptionViewItem optionFor(const QWidget &view, const QRect &rect)
{
    QStyleOptionViewItem opt;
    opt.initFrom(&view);
    opt.font = view.font();
    opt.rect = rect;
    return opt;
}

// A move is sent with no button held, which makes it a hover and not a drag. The return value is
// the delegate's own answer on whether it handled the event.
bool sendMouse(QAbstractItemDelegate &d, QEvent::Type type, const QPoint &pos, QAbstractItemModel *model,
               const QStyleOptionViewItem &opt, const QModelIndex &index)
{
    QMouseEvent ev(type, pos, Qt::LeftButton, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                   Qt::NoModifier);
    return d.editorEvent(&ev, model, opt, index);
}

// The image starts at the origin and reaches to the far corner of the row, so layout coordinates
// can be used as pixel coordinates unchanged. A row at x = 120 that is 120 wide and 40 high gives
// a 240 by 40 image. Pixels still in the starting grey were not painted over with another colour.
QImage paintRow(QAbstractItemDelegate &d, const QStyleOptionViewItem &opt, const QModelIndex &index)
{
    QImage img(opt.rect.right() + 1, opt.rect.bottom() + 1, QImage::Format_ARGB32);
    img.fill(QColor("#F5F5F5"));
    QPainter p(&img);
    d.paint(&p, opt, index);
    return img;
}

// Counts pixels darker than mid grey, as a sign that text was drawn. The bottom and right of a
// QRect are inside it, hence the <= in both loops; the area must lie within the image.
int darkPixels(const QImage &img, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

// Student ids repeat after s6, so any number of members can be built from the roster of six.
// Members at even positions are marked submitted: 13 members end with s1 again and 7 of them are
// submitted.
GroupSubmitStatus statusRow(const QString &groupId, int members)
{
    GroupSubmitStatus row;
    row.type = 1;
    row.groupId = groupId;
    for (int k = 0; k < members; ++k)
        row.members.append({QStringLiteral("s%1").arg(k % 6 + 1), k % 2 == 0});
    return row;
}

} // namespace

class TestGroupLearnDelegates : public QObject
{
    Q_OBJECT

private slots:
    // Once is enough, because the roster is kept in UserSession and no test here changes it.
    void initTestCase()
    {
        fillRoster();
    }
    void init()
    {
        // The reset also empties the class groups, so they are set again for every test. Ids "1"
        // to "13" cover the largest row used below.
        GroupLearnController::instance()->reset();
        GroupLearnController::instance()->classGroupModel()->setGroups(
            {{"c1", QStringLiteral("一班"), numberedGroups(13)}});
    }

    void classGroupSizeHint_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<bool>("hideName");
        QTest::addColumn<int>("rows");
        for (bool hide : {false, true}) {
            const char *tag = hide ? "no heading" : "heading";
            // Four tiles fit in a row at a width of 400, so the fifth group starts a second row.
            // The heading does not change the number of rows.
            QTest::addRow("0 groups, %s", tag) << 0 << hide << 0;
            QTest::addRow("4 groups, %s", tag) << 4 << hide << 1;
            QTest::addRow("5 groups, %s", tag) << 5 << hide << 2;
        }
    }
    void classGroupSizeHint()
    {
        QFETCH(int, groups);
        QFETCH(bool, hideName);
        QFETCH(int, rows);
        QListView view;
        view.resize(400, 600);
        ClassGroupModel model;
        model.setGroups({{"c1", QStringLiteral("一班"), numberedGroups(groups)}});
        ClassGroupDelegate d(&view);
        d.setHideClassName(hideName);
        const auto opt = optionFor(view, QRect(0, 0, 400, 600));
        // The text height depends on the fonts of the machine, so it is measured with the 14 pixel
        // font and not written as a number.
        const int h = QFontMetrics(pixelFont(view.font(), 14)).height();
        // With a text height of 20, five groups need 2 * 120 + 20 = 260 with the heading and 240
        // without. A class without groups takes 2 * 20 + 10 = 50 either way.
        const int expected = groups == 0 ? 2 * h + 10 : rows * (h + 100) + (hideName ? 0 : h);
        QCOMPARE(d.sizeHint(opt, model.index(0)), QSize(400, expected));
        const auto l = d.layout(opt.rect, view.font(), model.index(0).data(RecordRole).value<ClassGroupInfo>());
        if (groups > 0)
            QCOMPARE(l.tiles.first().top(), (hideName ? 0 : h) + 5);
    }

    void classGroupClickShowsMembers()
    {
        QListView view;
        view.resize(400, 600);
        ClassGroupModel model;
        model.setGroups({{"c1", QStringLiteral("一班"), numberedGroups(5)}});
        ClassGroupDelegate d(&view);
        QSignalSpy spy(&d, &ClassGroupDelegate::sigShowGroupMember);
        const auto opt = optionFor(view, QRect(0, 0, 400, 600));
        const auto l = d.layout(opt.rect, view.font(), model.index(0).data(RecordRole).value<ClassGroupInfo>());
        // Tile 4 is the fifth group, which lies in the second row, so the hit test is tried after
        // a wrap. The press alone must not emit; the release does.
        sendMouse(d, QEvent::MouseButtonPress, l.tiles.at(4).center(), &model, opt, model.index(0));
        QCOMPARE(spy.count(), 0);
        sendMouse(d, QEvent::MouseButtonRelease, l.tiles.at(4).center(), &model, opt, model.index(0));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList{"c1", "5"}));
        // Two pixels above and to the left of the first tile's corner is outside it, so the count
        // stays at 1.
        sendMouse(d, QEvent::MouseButtonRelease, l.tiles.at(0).topLeft() - QPoint(2, 2), &model, opt, model.index(0));
        QCOMPARE(spy.count(), 1);
    }

    void groupSelectSizeHint_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<QString>("classId");
        QTest::addColumn<int>("tileRows");
        // Twelve tiles fit in a row at a width of 800 and the thirteenth wraps. An empty class id
        // stands for a row without a heading.
        QTest::newRow("12, heading") << 12 << "c1" << 1;
        QTest::newRow("13, heading") << 13 << "c1" << 2;
        QTest::newRow("12, face to face") << 12 << "" << 1;
        QTest::newRow("13, face to face") << 13 << "" << 2;
    }
    void groupSelectSizeHint()
    {
        QFETCH(int, groups);
        QFETCH(QString, classId);
        QFETCH(int, tileRows);
        QListView view;
        view.resize(800, 300);
        GroupSelectListModel model;
        ClassGroupSelectStatus row{classId, QStringLiteral("一班"), {}};
        for (int i = 1; i <= groups; ++i)
            row.groups.append({QString::number(i), false});
        model.setList({row});
        GroupSelectDelegate d(&view);
        const int h = classId.isEmpty() ? 0 : QFontMetrics(pixelFont(view.font(), 14)).height();
        // Each row of tiles is 40 high. With a text height of 20, thirteen groups need 2 * 40 + 20
        // = 100 with a heading and 80 without.
        QCOMPARE(d.sizeHint(optionFor(view, QRect(0, 0, 800, 300)), model.index(0)), QSize(800, tileRows * 40 + h));
    }

    void groupSelectClicks()
    {
        QListView view;
        view.resize(800, 300);
        GroupSelectListModel model;
        model.setList({{"c1", QStringLiteral("一班"), {{"1", false}, {"2", true}, {"3", false}}}});
        GroupSelectDelegate d(&view);
        const auto opt = optionFor(view, QRect(0, 0, 800, 120));
        const QModelIndex idx = model.index(0);
        const auto l = d.layout(opt.rect, view.font(), idx.data(RecordRole).value<ClassGroupSelectStatus>());
        // Reads the record from the model again on each call, so it shows what the delegate really
        // stored and not a copy taken before the click.
        const auto checks = [&] {
            QList<bool> out;
            for (const auto &g : idx.data(RecordRole).value<ClassGroupSelectStatus>().groups)
                out << g.checked;
            return out;
        };

        QVERIFY(sendMouse(d, QEvent::MouseMove, l.tiles.at(0).center(), &model, opt, idx));
        QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);
        // A point just right of the first tile. The check below makes sure that it has not landed
        // in the next tile, which would make the cursor test meaningless.
        const QPoint gap(l.tiles.at(0).right() + 5, l.tiles.at(0).center().y());
        QVERIFY(!l.tiles.at(1).contains(gap));
        QVERIFY(sendMouse(d, QEvent::MouseMove, gap, &model, opt, idx));
        QCOMPARE(view.cursor().shape(), Qt::ArrowCursor);
        sendMouse(d, QEvent::MouseButtonRelease, gap, &model, opt, idx);
        QCOMPARE(checks(), (QList<bool>{false, true, false}));

        // The press is reported as handled but changes nothing; the toggle waits for the release.
        // Otherwise one click would toggle twice.
        QVERIFY(sendMouse(d, QEvent::MouseButtonPress, l.tiles.at(2).center(), &model, opt, idx));
        QCOMPARE(checks(), (QList<bool>{false, true, false}));
        sendMouse(d, QEvent::MouseButtonRelease, l.tiles.at(2).center(), &model, opt, idx);
        QCOMPARE(checks(), (QList<bool>{false, true, true}));
        // Tile 1 started out checked, so this covers switching off. Tile 2 keeps its check, which
        // shows that several groups can be selected together.
        sendMouse(d, QEvent::MouseButtonRelease, l.tiles.at(1).center(), &model, opt, idx);
        QCOMPARE(checks(), (QList<bool>{false, false, true}));

        // What was clicked is what was drawn: the checked tile is red.
        const QImage img = paintRow(d, opt, idx);
        // Sampled near the left edge of the tile, because text could cover the fill in the middle.
        const QPoint inTile = l.tiles.at(2).topLeft() + QPoint(3, l.tiles.at(2).height() / 2);
        QCOMPARE(img.pixelColor(inTile).name(), QStringLiteral("#de6f6f"));
        // The unchecked tile still shows the grey that paintRow() started with.
        QCOMPARE(img.pixelColor(l.tiles.at(1).topLeft() + QPoint(3, l.tiles.at(1).height() / 2)).name(),
                 QStringLiteral("#f5f5f5"));
    }

    void statusSizeHint_data()
    {
        QTest::addColumn<int>("members");
        QTest::addColumn<int>("height");
        // At a width of 1300 a line holds eleven chips. In these numbers an empty card is 68 high,
        // a full line adds 40 and a last line that is not full adds 30: twelve members give 68 +
        // 40 + 30 = 138, twenty-two give 68 + 80 = 148.
        QTest::newRow("empty") << 0 << 68;
        QTest::newRow("one") << 1 << 98;
        QTest::newRow("eleven") << 11 << 108;
        QTest::newRow("twelve") << 12 << 138;
        QTest::newRow("twenty-two") << 22 << 148;
    }
    void statusSizeHint()
    {
        QFETCH(int, members);
        QFETCH(int, height);
        QListView view;
        view.resize(1300, 400);
        GroupSubmitStatusListModel model;
        model.setGroups({{"c1", QStringLiteral("一班"), {statusRow("1", members)}}});
        GroupSubmitStatusDelegate d(&view);
        const auto opt = optionFor(view, QRect(0, 0, 1300, 400));
        // Row 0 of the model is the class heading and row 1 the group, so the two calls measure
        // different kinds of row.
        QCOMPARE(d.sizeHint(opt, model.index(1)), QSize(1300, height));
        QCOMPARE(d.sizeHint(opt, model.index(0)).height(), QFontMetrics(pixelFont(view.font(), 16)).height() + 16);
    }

    void statusChipsPaint()
    {
        QListView view;
        view.resize(1300, 400);
        GroupSubmitStatus row;
        row.type = 1;
        row.groupId = "1";
        row.members = {{"s1", true}, {"ghost", true}, {"s2", false}};
        GroupSubmitStatusDelegate d(&view);
        // A plain one-cell model holds the record directly, so there is no heading row and the
        // group is at row 0.
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), QVariant::fromValue(row), RecordRole);
        const auto opt = optionFor(view, QRect(0, 0, 1300, 98));
        const auto l = d.layout(opt.rect, 3);
        const QImage img = paintRow(d, opt, model.index(0, 0));
        const auto marked = [&](const QRect &chip) {
            // right() and bottom() are one less than the true edge, hence the + 1. The sample lies
            // 3 pixels in from the right and 3 pixels below the chip, where the mark hangs over
            // the edge. Asking only for clearly more green than red allows for smoothed edges.
            const QColor c = img.pixelColor(chip.right() + 1 - 3, chip.bottom() + 1 + 3);
            return c.green() > c.red() + 40;
        };
        QVERIFY(marked(l.chips.at(0)));
        QVERIFY(marked(l.chips.at(1)));
        QVERIFY(!marked(l.chips.at(2)));
        const auto nameArea = [](const QRect &chip) { return chip.adjusted(13, 4, -13, -4); };
        // The inset keeps the border and the mark out of the count, so dark pixels here can only
        // come from the name. A student who is not in the roster still gets a chip and a mark,
        // just without a name.
        QVERIFY(darkPixels(img, nameArea(l.chips.at(0))) > 10);
        QCOMPARE(darkPixels(img, nameArea(l.chips.at(1))), 0); // the roster lacks "ghost"
        QCOMPARE(img.pixelColor(l.card.center()).name(), QStringLiteral("#ffffff"));
    }

    void themePressResultRelease()
    {
        GroupLearnController::instance()->setThemeList({{"t1", QStringLiteral("主题一"), "", {}},
                                                        {"t2", QStringLiteral("主题二"), "", {}}});
        QListView themeView;
        ThemeListModel themes;
        themes.setThemes({{"t1", {}, false}, {"t2", {}, false}});
        themeView.setModel(&themes);
        // Row 0 is made current so that the press on row 1 is a real change of selection.
        themeView.setCurrentIndex(themes.index(0));
        ThemeDelegate td(&themeView);
        QSignalSpy themeSpy(&td, &ThemeDelegate::sigItemClicked);
        // This is the second cell of a horizontal strip of 80 pixel cells, and the point (100, 20)
        // used below lies inside it.
        const auto opt = optionFor(themeView, QRect(80, 0, 80, 50));
        // Themes react to the press, so a release on its own must do nothing. The result list
        // further down works the other way round.
        sendMouse(td, QEvent::MouseButtonRelease, QPoint(100, 20), &themes, opt, themes.index(1));
        QCOMPARE(themeSpy.count(), 0);
        QVERIFY(sendMouse(td, QEvent::MouseButtonPress, QPoint(100, 20), &themes, opt, themes.index(1)));
        QCOMPARE(themeSpy.count(), 1);
        QCOMPARE(themeSpy.at(0).at(0).toString(), QStringLiteral("t2"));
        QCOMPARE(themeView.currentIndex().row(), 1);
        // Pressing the theme that is already current emits nothing, so a listener does not load
        // the same theme twice.
        sendMouse(td, QEvent::MouseButtonPress, QPoint(100, 20), &themes, opt, themes.index(1));
        QCOMPARE(themeSpy.count(), 1);
        const QImage img = paintRow(td, opt, themes.index(1));
        // The cell is 50 high and covers x from 80 to 159, so this point is centred just above the
        // bottom edge, where the current theme has its red line.
        QCOMPARE(img.pixelColor(120, 48).name(), QStringLiteral("#de6f6f"));
        QCOMPARE(td.sizeHint(opt, themes.index(0)), QSize(80, 50));

        QListView resultView;
        resultView.resize(300, 400);
        GroupSubmitResultListModel results;
        GroupSubmitResult g;
        g.groupId = "1";
        g.memberCount = 4;
        GroupSubmitResult g2 = g;
        g2.groupId = "2";
        results.setGroups({{"c1", QStringLiteral("一班"), {g, g2}}});
        resultView.setModel(&results);
        // Row 0 is the class heading, so row 1 is the first group and row 2 the second. Starting
        // on row 1 makes the click on row 2 a change.
        resultView.setCurrentIndex(results.index(1));
        GroupSubmitResultDelegate rd(&resultView);
        QSignalSpy resultSpy(&rd, &GroupSubmitResultDelegate::sigItemClicked);
        // The top of row 2 is the heading's 30 plus one group's 46, which makes 76.
        const auto ropt = optionFor(resultView, QRect(0, 76, 300, 46));
        QCOMPARE(rd.sizeHint(ropt, results.index(0)), QSize(300, 30));
        QCOMPARE(rd.sizeHint(ropt, results.index(2)), QSize(300, 46));
        QVERIFY(sendMouse(rd, QEvent::MouseButtonPress, QPoint(50, 90), &results, ropt, results.index(2)));
        QCOMPARE(resultSpy.count(), 0);
        // The rectangle stays that of row 2, but the index names the heading. What counts is the
        // kind of record, and a heading cannot be picked.
        sendMouse(rd, QEvent::MouseButtonRelease, QPoint(50, 90), &results, ropt, results.index(0)); // heading
        QCOMPARE(resultSpy.count(), 0);
        sendMouse(rd, QEvent::MouseButtonRelease, QPoint(50, 90), &results, ropt, results.index(2));
        QCOMPARE(resultSpy.count(), 1);
        QCOMPARE(resultSpy.at(0).at(0).toString(), QStringLiteral("2"));
        // The row was picked by the release before, so a second one leaves the count at 1.
        sendMouse(rd, QEvent::MouseButtonRelease, QPoint(50, 90), &results, ropt, results.index(2));
        QCOMPARE(resultSpy.count(), 1);
    }

    void basketOnlyIconRemoves_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("onIcon");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<Qt::CursorShape>("cursor");
        // Only the icon removes a student; a click on the name must not. Qt reports the second
        // press of a quick pair as a double click, so that event has to work as well. A press is
        // left without any effect, on the cursor too.
        QTest::newRow("release on name") << int(QEvent::MouseButtonRelease) << false << 0 << Qt::ArrowCursor;
        QTest::newRow("release on icon") << int(QEvent::MouseButtonRelease) << true << 1 << Qt::PointingHandCursor;
        QTest::newRow("double click on icon") << int(QEvent::MouseButtonDblClick) << true << 1 << Qt::PointingHandCursor;
        QTest::newRow("move on icon") << int(QEvent::MouseMove) << true << 0 << Qt::PointingHandCursor;
        QTest::newRow("press on icon") << int(QEvent::MouseButtonPress) << true << 0 << Qt::ArrowCursor;
    }
    void basketOnlyIconRemoves()
    {
        QFETCH(int, type);
        QFETCH(bool, onIcon);
        QFETCH(int, emitted);
        QFETCH(Qt::CursorShape, cursor);
        QListView view;
        view.resize(600, 40);
        // A known starting shape is needed because the press row expects the cursor to be left as
        // it was.
        view.setCursor(Qt::ArrowCursor);
        StudentListModel model;
        model.append("g1", "t1", {"s1", 42, "", {}, {}, false});
        StudentListDelegate d(&view);
        QSignalSpy spy(&d, &StudentListDelegate::sigRemoveItem);
        // The rectangle starts at x = 120, so a layout that ignored the position of its row would
        // be noticed by the pixel and click checks.
        const auto opt = optionFor(view, QRect(120, 0, 120, 40));
        QCOMPARE(d.sizeHint(opt, model.index(0)), QSize(120, 40));
        const auto l = StudentListDelegate::layout(opt.rect);
        QVERIFY(l.tile.contains(l.removeIcon));
        const QImage img = paintRow(d, opt, model.index(0));
        QCOMPARE(img.pixelColor(l.tile.left() + 3, l.tile.center().y()).name(), QStringLiteral("#e0e0e0"));
        QVERIFY(img.pixelColor(l.removeIcon.center()).name() != QStringLiteral("#e0e0e0")); // the icon is drawn
        QVERIFY(darkPixels(img, l.name) > 10);
        // The delegate claims every one of these events, including those that remove nothing.
        QVERIFY(sendMouse(d, QEvent::Type(type), onIcon ? l.removeIcon.center() : l.name.center(), &model, opt,
                          model.index(0)));
        QCOMPARE(spy.count(), emitted);
        if (emitted)
            QCOMPARE(spy.at(0), (QVariantList{"g1", "t1", "s1", 42}));
        QCOMPARE(view.cursor().shape(), cursor);
    }

    void groupNameClickPicksRow()
    {
        QListView view;
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("第一组")));
        model.appendRow(new QStandardItem(QStringLiteral("第二组")));
        view.setModel(&model);
        GroupNameDelegate d(&view);
        QSignalSpy spy(&d, &GroupNameDelegate::sigItemClicked);
        // Rows are 35 high, so row 1 begins at y = 35 and the click at y = 40 falls inside it.
        const auto opt = optionFor(view, QRect(0, 35, 200, 35));
        QCOMPARE(d.sizeHint(opt, model.index(1, 0)), QSize(200, 35));
        sendMouse(d, QEvent::MouseButtonPress, QPoint(10, 40), &model, opt, model.index(1, 0));
        QCOMPARE(spy.count(), 0);
        sendMouse(d, QEvent::MouseButtonRelease, QPoint(10, 40), &model, opt, model.index(1, 0));
        QCOMPARE(spy.count(), 1);
        // The signal passes the row number and not a group id, so it is only meaningful with the
        // order the model has at that moment.
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QCOMPARE(view.currentIndex().row(), 1);
    }

    // Every painter in a real list on screen, saved as pictures to look at.
    void screenshots()
    {
        // The pictures go to PELORIN_SCREENSHOT_DIR when set; otherwise the
        // painters still run into a folder of their own.
        QTemporaryDir scratch;
        // A variable that is set but empty counts as not set. The temporary folder is removed with
        // its pictures when the test ends.
        const QString dir = qEnvironmentVariableIsEmpty("PELORIN_SCREENSHOT_DIR")
                                ? scratch.path()
                                : qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
        QDir().mkpath(dir);
        auto *c = GroupLearnController::instance();
        // The data holds a name too long for its tile, a group without members and a class without
        // groups, so these cases are painted as well.
        c->classGroupModel()->setGroups(
            {{"c1", QStringLiteral("初二（3）班"),
              {group("1", QStringLiteral("第一组"), {"s1", "s2"}), group("2", QStringLiteral("非常长的小组名称会被省略掉一部分"), {"s3"}),
               group("3", QStringLiteral("第三组"), {}), group("4", QStringLiteral("第四组"), {"s4"}),
               group("5", QStringLiteral("第五组"), {"s5", "s6"})}},
             {"c2", QStringLiteral("初二（4）班"), {}}});
        c->setThemeList({{"t1", QStringLiteral("光合作用"), "", {}}, {"t2", QStringLiteral("细胞结构与功能的关系"), "", {}}});

        // The size is fixed before the view is shown, and doItemsLayout() places the items at once
        // instead of leaving it for later, so the picture holds the final layout. A failed check
        // leaves only this lambda; the pictures after it are still attempted.
        const auto shoot = [&](QListView &view, const QString &name, const QSize &size) {
            view.resize(size);
            view.setStyleSheet(QStringLiteral("QListView { background: #F5F5F5; border: none; }"));
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            view.doItemsLayout();
            QVERIFY(view.grab().save(dir + "/" + name + ".png"));
        };

        QListView classView;
        // A view does not take ownership of its delegate or model, so local objects will do. They
        // have to stay alive until the picture has been taken, which holds for every view below.
        ClassGroupDelegate classDelegate(&classView);
        classView.setItemDelegate(&classDelegate);
        classView.setModel(c->classGroupModel());
        shoot(classView, "ClassGroupDelegate", QSize(480, 560));

        QListView selectView;
        GroupSelectListModel selectModel;
        selectModel.setList({{"c1", QStringLiteral("初二（3）班"), {{"1", true}, {"2", false}, {"3", true}, {"4", false}, {"5", false}}},
                             {"", "", {{"1", false}, {"2", true}}}});
        GroupSelectDelegate selectDelegate(&selectView);
        selectView.setItemDelegate(&selectDelegate);
        selectView.setModel(&selectModel);
        shoot(selectView, "GroupSelectDelegate", QSize(900, 160));

        QListView statusView;
        GroupSubmitStatusListModel statusModel;
        GroupSubmitStatus empty = statusRow("3", 0);
        // Thirteen members need a second line of chips, three fit in one and the last card has
        // none. The view is 1300 wide, as in the size test, so the lines break at the same place.
        statusModel.setGroups({{"c1", QStringLiteral("初二（3）班"), {statusRow("1", 13), statusRow("2", 3), empty}}});
        GroupSubmitStatusDelegate statusDelegate(&statusView);
        statusView.setItemDelegate(&statusDelegate);
        statusView.setModel(&statusModel);
        shoot(statusView, "GroupSubmitStatusDelegate", QSize(1300, 420));

        QListView resultView;
        GroupSubmitResultListModel resultModel;
        GroupSubmitResult r1;
        r1.groupId = "1";
        r1.memberCount = 2;
        r1.submittedCount = 1;
        // Copied to start from the same fields; the id and both counts are then replaced, so the
        // picture has one-digit and two-digit numbers.
        GroupSubmitResult r2 = r1;
        r2.groupId = "2";
        r2.memberCount = 12;
        r2.submittedCount = 10;
        resultModel.setGroups({{"c1", QStringLiteral("初二（3）班"), {r1, r2}}});
        GroupSubmitResultDelegate resultDelegate(&resultView);
        resultView.setItemDelegate(&resultDelegate);
        resultView.setModel(&resultModel);
        // Row 0 is the heading, so this picks the first group and shows one row as current beside
        // one that is not.
        resultView.setCurrentIndex(resultModel.index(1));
        shoot(resultView, "GroupSubmitResultDelegate", QSize(260, 140));

        QListView themeView;
        // Themes sit side by side in cells 80 wide, so the list has to run from left to right; the
        // basket below is laid out in the same way.
        themeView.setFlow(QListView::LeftToRight);
        ThemeListModel themeModel;
        themeModel.setThemes({{"t1", {}, false}, {"t2", {}, false}});
        ThemeDelegate themeDelegate(&themeView);
        themeView.setItemDelegate(&themeDelegate);
        themeView.setModel(&themeModel);
        themeView.setCurrentIndex(themeModel.index(0));
        shoot(themeView, "ThemeDelegate", QSize(260, 56));

        QListView basketView;
        basketView.setFlow(QListView::LeftToRight);
        StudentListModel basketModel;
        // The two entries belong to different groups but the same theme, and their students have
        // names of different length.
        basketModel.append("1", "t1", {"s1", 1, "", {}, {}, false});
        basketModel.append("2", "t1", {"s5", 2, "", {}, {}, false});
        StudentListDelegate basketDelegate(&basketView);
        basketView.setItemDelegate(&basketDelegate);
        basketView.setModel(&basketModel);
        shoot(basketView, "StudentListDelegate", QSize(300, 40));

        QListView nameView;
        // This delegate reads ordinary item text, so a standard model is enough and no controller
        // data is needed.
        QStandardItemModel nameModel;
        nameModel.appendRow(new QStandardItem(QStringLiteral("第一组")));
        nameModel.appendRow(new QStandardItem(QStringLiteral("第二组")));
        GroupNameDelegate nameDelegate(&nameView);
        nameView.setItemDelegate(&nameDelegate);
        nameView.setModel(&nameModel);
        shoot(nameView, "GroupNameDelegate", QSize(160, 80));
    }
};

QTEST_MAIN(TestGroupLearnDelegates)
#include "tst_grouplearndelegates.moc"
