// The class cards (model, delegate) and the two small dialogs of the class list.
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTranslator>

#include "KvRoomClassingDlg.h"
#include "KvRoomListDelegate.h"
#include "KvRoomListModel.h"
#include "KvSubjectSelectDlg.h"

namespace {

// Drives the class list's model, its card delegate and the two dialogs directly, and compares
// rows, signals, pixels and child widgets with fixed expectations. Cases build their own model,
// view or dialog, so the translator is the one thing they share, and it has to be installed first
// because the dialogs and cards may show translated text. The painting case sends an item through
// the model and the delegate into an image and reads single pixels back. Slots ending in _data
// feed their rows to the slot of the same name.
ClassItem makeItem(const QString &id, const QString &name, int students = 30)
{
    ClassInfo info;
    info.setClassId(id);
    info.setClassName(name);
    info.setClassCode(QStringLiteral("C") + id);
    info.setStudentCount(students);
    return ClassItem(info);
}

// Ids count up from 100 while the names repeat after seven: the eighth subject would get id 107
// and the first name again. Ids therefore stay unique for any n, names do not.
QList<UserSession::SubjectInfo> subjects(int n)
{
    static const char *names[] = {"语文", "数学", "英语", "物理", "化学", "生物", "地理"};
    QList<UserSession::SubjectInfo> out;
    for (int i = 0; i < n; ++i)
        out.append({QString::number(100 + i), QString::fromUtf8(names[i % 7])});
    return out;
}

} // namespace

class TstRoomListModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void modelContract();
    void selection();
    void cardPainting_data();
    void cardPainting();
    void releaseEmitsOnce();
    void subjectRows_data();
    void subjectRows();
    void subjectChoiceAndEscape();
    void classingLines();

private:
    // installTranslator() keeps a pointer and takes no ownership, so the translator lives as long
    // as the test object.
    QTranslator translator;
};

void TstRoomListModel::initTestCase()
{
    // A failure here stops the whole run: QtTest skips the other cases when initTestCase() fails.
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
}

void TstRoomListModel::modelContract()
{
    KvRoomListModel model;
    model.setClassList({makeItem(QStringLiteral("1"), QStringLiteral("一班")),
                        makeItem(QStringLiteral("2"), QStringLiteral("二班"))});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.rowCount(model.index(0)), 0); // a list: no row has children
    QVERIFY(!model.data(model.index(0), Qt::DecorationRole).isValid());
    // Row 5 lies past the two rows. The model has to answer with an invalid variant instead of
    // reading beyond its list.
    QVERIFY(!model.data(model.index(5, 0), Qt::DisplayRole).isValid());
    QCOMPARE(model.data(model.index(1)).value<ClassItem>().className(), QStringLiteral("二班"));
    // The rows are 0 and 1, so -1 and 2 are the nearest wrong values on either side; both give an
    // empty id.
    QCOMPARE(model.classId(-1), QString());
    QCOMPARE(model.classId(2), QString());
    QCOMPARE(model.classId(1), QStringLiteral("2"));
    QVERIFY(!model.isSelected(7));
    QVERIFY(QVariant::fromValue(ClassItem()).canConvert<ClassItem>());
    // Looking the type up by name has to reach the same id as looking it up by C++ type, because
    // string-based lookups, such as those for queued signal arguments, go by the name.
    QCOMPARE(QMetaType::type("ClassItem"), qMetaTypeId<ClassItem>());
}

void TstRoomListModel::selection()
{
    KvRoomListModel model;
    QVERIFY(model.selectedItems().isEmpty());
    model.setClassList({makeItem(QStringLiteral("a"), QStringLiteral("A")), makeItem(QStringLiteral("b"), QStringLiteral("B")),
                        makeItem(QStringLiteral("c"), QStringLiteral("C"))});
    QVERIFY(model.selectedItems().isEmpty());
    // Made after setClassList(), so that it counts just the changes caused by selecting.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.toggleSelected(2);
    model.toggleSelected(0);
    QCOMPARE(changed.count(), 2);
    // Arguments 0 and 1 are the top left and bottom right index of the change. Both name row 2, so
    // a toggle repaints that one card and not the whole list.
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
    // Selected rows come in row order, whatever the order of selection.
    const QList<ClassItem> sel = model.selectedItems();
    QCOMPARE(sel.size(), 2);
    QCOMPARE(sel.at(0).classId(), QStringLiteral("a"));
    QCOMPARE(sel.at(1).classId(), QStringLiteral("c"));
    // The second toggle of row 2 clears it again and sends a third signal; row 0 stays selected
    // for the checks on select() below.
    model.toggleSelected(2);
    QVERIFY(!model.isSelected(2));
    QCOMPARE(changed.count(), 3);
    model.toggleSelected(3); // past the end: nothing
    QCOMPARE(changed.count(), 3);
    // select() never deselects.
    QVERIFY(model.select(0));
    QVERIFY(model.isSelected(0));
    // Row 0 was selected already, so select() answers true but sends nothing and the count stays
    // at 3.
    QCOMPARE(changed.count(), 3);
    QVERIFY(!model.select(-1));
    QCOMPARE(model.rowOfClass(QStringLiteral("c")), 2);
    // An unknown id gives -1, which select() refuses with false, so the result of the lookup can
    // be handed on without a check in between.
    QCOMPARE(model.rowOfClass(QStringLiteral("z")), -1);
    // A new list starts with nothing selected.
    model.setClassList({makeItem(QStringLiteral("a"), QStringLiteral("A"))});
    QVERIFY(model.selectedItems().isEmpty());
}

// The last name has eighteen characters, so it outgrows the 180 px name box as soon as a character
// is wider than 10 px.
void TstRoomListModel::cardPainting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("selected");
    QTest::newRow("short, unselected") << QStringLiteral("七年级一班") << false;
    QTest::newRow("short, selected") << QStringLiteral("七年级一班") << true;
    QTest::newRow("long name elided") << QStringLiteral("七年级实验班人工智能与机器人兴趣小组") << true;
}

void TstRoomListModel::cardPainting()
{
    QFETCH(QString, name);
    QFETCH(bool, selected);
    KvRoomListModel model;
    ClassItem item = makeItem(QStringLiteral("1"), name, 42);
    // setClassList() takes over the flag inside the item, which lets the card start selected
    // without a toggle.
    item.selected = selected;
    model.setClassList({item});
    KvRoomListDelegate delegate;
    // The size is asked for with an invalid index: it is the same for every card and must not be
    // read from an item.
    QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(295, 180));

    QImage image(295, 180, QImage::Format_ARGB32);
    // A grey that differs from white, so that the white pixel checked below proves the card was
    // painted there.
    image.fill(QColor(0xF3, 0xF3, 0xF3));
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 295, 180);
    delegate.paint(&painter, option, model.index(0));
    painter.end();

    // The card is white away from the rounded corners.
    QCOMPARE(image.pixelColor(10, 10), QColor(Qt::white));
    // The check mark fills (r.right - 25, r.bottom - 22, 13, 13): red when
    // selected. The pixel sits inside the box, clear of the tick's stroke.
    const QColor mark = image.pixelColor(294 - 25 + 3, 179 - 22 + 3);
    // The rect's right is 294 and its bottom 179, so the mark's box starts at (269, 157) and the
    // sample is (272, 160). Red is above 200 in both states; green tells them apart, below 150 for
    // the red mark and above 200 for the light one.
    if (selected)
        QVERIFY2(mark.red() > 200 && mark.green() < 150, qPrintable(mark.name()));
    else
        QVERIFY2(mark.red() > 200 && mark.green() > 200, qPrintable(mark.name()));

    // The whole card shows the choice: a pink frame along its edge.
    const QColor edge = image.pixelColor(1, 90);
    // The sample lies at the left edge, halfway down and far from the rounded corners.
    if (selected)
        QVERIFY2(edge.red() > 200 && edge.green() < 200, qPrintable(edge.name()));
    else
        QCOMPARE(edge, QColor(Qt::white));
    // The long name is left out because its row is selected too and would overwrite the picture of
    // the short selected card.
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR") && !name.contains(QStringLiteral("兴趣")))
        image.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + (selected ? "/classcard-selected.png" : "/classcard.png"));

    // The name stays inside its 180 px box: nothing dark right of it.
    const QFontMetrics fm(QApplication::font());
    const int w1 = fm.boundingRect(name).width();
    // The box starts where the full, unelided name would start if centred, plus 4. A name 78 px
    // wide gives 108 + 4 = 112 and a scan from 293; one of 234 px gives 34 and a scan from 215.
    // qMax() keeps the scan inside the image for very wide names.
    const int boxLeft = (295 - w1) / 2 + 4;
    for (int x = qMax(boxLeft + 181, 0); x < 295; ++x) {
        for (int y = 56; y < 78; ++y)
            QVERIFY2(image.pixelColor(x, y).lightness() > 200, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
    }
}

void TstRoomListModel::releaseEmitsOnce()
{
    QListView view;
    KvRoomListModel model;
    model.setClassList({makeItem(QStringLiteral("1"), QStringLiteral("一班")), makeItem(QStringLiteral("2"), QStringLiteral("二班"))});
    // The parent matters twice: the view deletes the delegate, as setItemDelegate() takes no
    // ownership, and a delegate without it reports nothing, as the orphan below shows.
    auto *delegate = new KvRoomListDelegate(&view);
    view.setViewMode(QListView::IconMode);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.resize(800, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(delegate, &KvRoomListDelegate::selectChanged);
    const QPoint second = view.visualRect(model.index(1)).center();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, second);
    // The press alone must stay silent. With a signal on press and another on release, a listener
    // that toggles would undo its own selection.
    QCOMPARE(spy.count(), 0);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    // Under another parent the delegate reports nothing.
    KvRoomListDelegate orphan;
    QSignalSpy orphanSpy(&orphan, &KvRoomListDelegate::selectChanged);
    // Handed straight to editorEvent(), since no view exists that could deliver it; false means
    // the event was not consumed.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QVERIFY(!orphan.editorEvent(&release, &model, QStyleOptionViewItem(), model.index(0)));
    QCOMPARE(orphanSpy.count(), 0);
}

// From three subjects on, the last row is filled up to three buttons: 4 subjects give 6 buttons in
// 2 rows, 7 give 9 in 3. Two subjects get no filler.
void TstRoomListModel::subjectRows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("rows");
    QTest::newRow("2") << 2 << 2 << 1;
    QTest::newRow("3") << 3 << 3 << 1;
    QTest::newRow("4") << 4 << 6 << 2;
    QTest::newRow("5") << 5 << 6 << 2;
    QTest::newRow("7") << 7 << 9 << 3;
}

void TstRoomListModel::subjectRows()
{
    QFETCH(int, count);
    QFETCH(int, buttons);
    QFETCH(int, rows);
    KvSubjectSelectDlg dlg;
    dlg.initDialog();
    dlg.setSubjectList(subjects(count));
    const QList<QRadioButton *> all = dlg.findChildren<QRadioButton *>();
    QCOMPARE(all.size(), buttons);
    int enabled = 0;
    QSet<int> tops;
    for (QRadioButton *b : all) {
        enabled += b->isEnabled() ? 1 : 0;
        // Fillers are disabled and empty.
        QCOMPARE(b->isEnabled(), !b->text().isEmpty());
        // Integer division turns the index into a row: 0 to 2 give 0, 3 to 5 give 1. The set's
        // size is then the number of rows.
        tops.insert(b->property("index").toInt() / 3);
    }
    QCOMPARE(enabled, count);
    QCOMPARE(tops.size(), rows);
    // The first subject starts checked.
    for (QRadioButton *b : all)
        QCOMPARE(b->isChecked(), b->property("index").toInt() == 0);
}

void TstRoomListModel::subjectChoiceAndEscape()
{
    QList<UserSession::SubjectInfo> list = subjects(3);
    // Long enough to exceed the 100 px a button's text may take, which forces the ellipsis checked
    // below.
    list[2].subjectName = QStringLiteral("信息技术与人工智能综合实践活动课程");
    KvSubjectSelectDlg dlg;
    dlg.initDialog();
    dlg.setSubjectList(list);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // QDialog closes on Escape by default; this dialog has to stay open until a subject is
    // confirmed.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());

    QRadioButton *third = nullptr;
    for (QRadioButton *b : dlg.findChildren<QRadioButton *>()) {
        if (b->property("index").toInt() == 2)
            third = b;
    }
    QVERIFY(third);
    QVERIFY(third->text().endsWith(QChar(0x2026))); // elided to 100 px
    third->click();
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
    QCOMPARE(finished.count(), 1);
    // The result is the chosen index, 2, and neither the subject's id 102 nor QDialog::Accepted,
    // which is 1.
    QCOMPARE(finished.at(0).at(0).toInt(), 2);
}

void TstRoomListModel::classingLines()
{
    // The entries differ on purpose: one with markup in the name and can_select false, which still
    // gets its line, one empty, and one without a mobile number.
    const QJsonArray entries{
        QJsonObject{{QStringLiteral("class_name"), QStringLiteral("一班")},
                    {QStringLiteral("user_name"), QStringLiteral("<b>王老师</b>")},
                    {QStringLiteral("mobile"), QStringLiteral("13800000000")},
                    {QStringLiteral("can_select"), false}},
        QJsonObject{},
        QJsonObject{{QStringLiteral("class_name"), QStringLiteral("二班")}, {QStringLiteral("user_name"), QStringLiteral("李老师")}}};
    KvRoomClassingDlg dlg;
    dlg.setClassingInfo(entries);
    // Searching below the scroll area's contents keeps the dialog's own labels out of the count.
    QWidget *contents = dlg.findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"));
    QVERIFY(contents);
    const QList<QLabel *> labels = contents->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 6); // two lines of three, the empty entry gives none
    QStringList texts;
    for (QLabel *l : labels) {
        texts << l->text();
        // The names come from data, so "<b>" has to appear as typed and must not turn the text
        // bold.
        QCOMPARE(l->textFormat(), Qt::PlainText);
    }
    // A missing mobile number leaves the brackets empty instead of dropping the label.
    QVERIFY(texts.contains(QStringLiteral("()")));
    QVERIFY(texts.contains(QStringLiteral("(13800000000)")));
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    dlg.findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
    QCOMPARE(finished.count(), 1);
    // OK ends this dialog with Rejected as well, so a caller cannot read consent from the result.
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
}

QTEST_MAIN(TstRoomListModel)
#include "tst_roomlistmodel.moc"
