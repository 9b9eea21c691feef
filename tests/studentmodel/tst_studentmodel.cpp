/*
 * Checks the student model and the sorting proxy on top of it by changing students and comparing
 * rows, stored values and emitted signals. The model keeps a full list and shows the part of it
 * that matches the filter key, so many tests ask both sides: allCount and findStudent for the full
 * list, rowCount and data for the shown rows. The proxy puts the shown rows in the reading order
 * of the Chinese names. Signal spies are created right before the step they measure, because
 * signals sent earlier would upset their counts.
 */
#include "SortProxyModel.h"
#include "StudentFixtures.h"
#include "StudentModel.h"

#include <QAbstractItemModelTester>
#include <QtTest>

// A consumer that declares the type at compile time (as the roster's headers
// do) reads and writes the same values as the model's run-time registration.
Q_DECLARE_METATYPE(KvMqtt::Student)

namespace {

// Keeps the order of the list, so comparisons made with it test the order as well as the members.
QStringList uuids(const QList<KvMqtt::Student> &list)
{
    QStringList out;
    for (const KvMqtt::Student &s : list)
        out << s.uuid;
    return out;
}

// Reads through data() with the default display role, as a view does, and takes the base class so
// that it serves both model and proxy. Duplicates and wrong order show up in the result.
QStringList shownUuids(const QAbstractItemModel &m)
{
    QStringList out;
    for (int row = 0; row < m.rowCount(); ++row)
        out << m.index(row, 0).data().value<KvMqtt::Student>().uuid;
    return out;
}

// Same walk as shownUuids but by name, for the tests where the sort order is the subject.
QStringList shownNames(const QAbstractItemModel &m)
{
    QStringList out;
    for (int row = 0; row < m.rowCount(); ++row)
        out << m.index(row, 0).data().value<KvMqtt::Student>().name;
    return out;
}

} // namespace

// Each test builds its own model, so no student or filter key carries over from one slot to
// another.
class TestStudentModel : public QObject
{
    Q_OBJECT
private slots:
    void modelTester();

    void setStudentsAndFilter_data();
    void setStudentsAndFilter();
    void addStudent_data();
    void addStudent();
    void removeStudent_data();
    void removeStudent();
    void updateStudent();
    void setDataFindsByUuid();
    void dataOutsideTheRows();
    void checkAll_data();
    void checkAll();
    void isAllChecked_data();
    void isAllChecked();
    void lockChecked();
    void findMissingStudent();

    void chineseOrder_data();
    void chineseOrder();
    void proxyFollowsSource();
};

void TestStudentModel::modelTester()
{
    StudentModel model;
    SortProxyModel proxy;
    proxy.setSourceModel(&model);
    // Both testers are attached before the first change. They listen to the model signals and
    // check the structure on each one, so the steps below need few checks of their own; QtTest
    // mode turns a broken rule into a test failure.
    QAbstractItemModelTester t1(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester t2(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.setStudents(twoClasses());
    model.addStudent(makeStudent("s6", QStringLiteral("周八"), "c1"));
    model.setFilterKey("c1");
    // Joins class c2 while c1 is the filter, so the full list grows but the shown rows must not.
    model.addStudent(makeStudent("s7", QStringLiteral("吴九"), "c2"));
    model.updateStudent(makeStudent("s2", QStringLiteral("李四四"), "c1", true, false));
    model.setLockedForChecked(true);
    // The name is empty on purpose here and for s4: the uuid is enough to find the student to
    // remove.
    model.removeStudent(makeStudent("s1", QString(), "c1"));
    model.setAllChecked(true);
    model.setFilterKey(QString());
    model.setAllChecked(false);
    model.removeStudent(makeStudent("s4", QString(), "c2"));
    model.clear();
    model.addStudent(makeStudent("s8", QStringLiteral("郑十"), "c3"));
    // The filter key was emptied earlier, so s8 of class c3 is visible and is the one row left
    // after clear().
    QCOMPARE(proxy.rowCount(), 1);
}

void TestStudentModel::setStudentsAndFilter_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("no key") << QString() << QStringList{"s1", "s2", "s3", "s4", "s5"};
    QTest::newRow("class c2") << "c2" << QStringList{"s4", "s5"};
    // A key that matches nobody gives an empty view, not the whole list.
    QTest::newRow("no such class") << "c9" << QStringList();
}

void TestStudentModel::setStudentsAndFilter()
{
    QFETCH(QString, key);
    QFETCH(QStringList, shown);

    StudentModel model;
    // The spies start before setFilterKey, so the expected 3 is one signal for the key and one for
    // each of the two lists.
    QSignalSpy count(&model, &StudentModel::countChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // key first, then the list twice: each matching student once
    model.setFilterKey(key);
    model.setStudents(twoClasses());
    model.setStudents(twoClasses());
    QCOMPARE(shownUuids(model), shown);
    // Setting the list again replaces it, so the count is 5 and not 10. The filter has no
    // influence on this number.
    QCOMPARE(model.allCount(), 5);
    QCOMPARE(count.count(), 3);
    // The signal carries the number of shown students, not of all: with key c2 that is 2 out of 5.
    QCOMPARE(count.last().at(0).toInt(), shown.size());
    QCOMPARE(reset.count(), 3);

    // list first, then the key
    StudentModel other;
    other.setStudents(twoClasses());
    // Created after setStudents, so just the signal of the key change is counted.
    QSignalSpy count2(&other, &StudentModel::countChanged);
    other.setFilterKey(key);
    QCOMPARE(shownUuids(other), shown);
    QCOMPARE(count2.count(), 1);
    QCOMPARE(count2.last().at(0).toInt(), shown.size());
    // and back to every student, in the order given
    other.setFilterKey(QString());
    // Filtering must not lose or reorder students in the full list, otherwise removing the key
    // could not restore it.
    QCOMPARE(shownUuids(other), uuids(twoClasses()));
}

void TestStudentModel::addStudent_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("classId");
    QTest::addColumn<bool>("shown");

    QTest::newRow("no key") << QString() << "c2" << true;
    QTest::newRow("key of its class") << "c2" << "c2" << true;
    // The one case in which the new student stays hidden; the tests for rows and signals turn on
    // it.
    QTest::newRow("key of another class") << "c1" << "c2" << false;
}

void TestStudentModel::addStudent()
{
    QFETCH(QString, key);
    QFETCH(QString, classId);
    QFETCH(bool, shown);

    StudentModel model;
    model.setStudents(twoClasses());
    model.setFilterKey(key);
    // Depends on the key: 5 without one, 2 for c2 and 3 for c1.
    const int rowsBefore = model.rowCount();
    QSignalSpy count(&model, &StudentModel::countChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    model.addStudent(makeStudent("s9", QStringLiteral("钱九"), classId));
    // The full list grows in all three cases, whether or not the student is shown.
    QCOMPARE(model.allCount(), 6);
    QCOMPARE(model.rowCount(), rowsBefore + (shown ? 1 : 0));
    // A hidden student must join silently, since a row signal without a new row would confuse the
    // views.
    QCOMPARE(inserted.count(), shown ? 1 : 0);
    QCOMPARE(count.count(), shown ? 1 : 0);
    if (shown) {
        // Argument 1 of rowsInserted is the first new row. With key c2 two rows exist, so the
        // student lands in row 2 and the count sent is 3.
        QCOMPARE(inserted.first().at(1).toInt(), rowsBefore); // appended
        QCOMPARE(count.first().at(0).toInt(), rowsBefore + 1);
    }
    // a student of another class appears once its class is chosen
    model.setFilterKey(classId);
    // For the hidden case this shows that the student was stored in the full list and not dropped.
    QVERIFY(shownUuids(model).contains("s9"));
}

void TestStudentModel::removeStudent_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("classId"); // as the departure message carries it
    QTest::addColumn<int>("allAfter");
    QTest::addColumn<QStringList>("shownAfter");
    QTest::addColumn<int>("notices");

    QTest::newRow("shown student") << QString() << "s2" << "c1" << 4 << QStringList{"s1", "s3", "s4", "s5"} << 1;
    // An unknown uuid changes nothing and emits nothing.
    QTest::newRow("not in the list") << QString() << "s9" << "c1" << 5
                                     << QStringList{"s1", "s2", "s3", "s4", "s5"} << 0;
    QTest::newRow("filtered, own class") << "c2" << "s4" << "c2" << 4 << QStringList{"s5"} << 1;
    // Under key c2 the removal of s1 shrinks the full list to 4, but the shown rows stay and no
    // signal goes out.
    QTest::newRow("filtered, hidden student") << "c2" << "s1" << "c1" << 4 << QStringList{"s4", "s5"} << 0;
}

void TestStudentModel::removeStudent()
{
    QFETCH(QString, key);
    QFETCH(QString, uuid);
    QFETCH(QString, classId);
    QFETCH(int, allAfter);
    QFETCH(QStringList, shownAfter);
    QFETCH(int, notices);

    StudentModel model;
    model.setStudents(twoClasses());
    model.setFilterKey(key);
    QSignalSpy count(&model, &StudentModel::countChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Built from uuid and class with no name, so the lookup cannot depend on the other fields
    // being equal.
    model.removeStudent(makeStudent(uuid, QString(), classId));
    QCOMPARE(model.allCount(), allAfter);
    QCOMPARE(shownUuids(model), shownAfter);
    // Row removal and count change come in pairs: one of each when a shown student leaves, none
    // otherwise.
    QCOMPARE(removed.count(), notices);
    QCOMPARE(count.count(), notices);
}

void TestStudentModel::updateStudent()
{
    StudentModel model;
    model.setStudents(twoClasses());
    model.setFilterKey("c1");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy count(&model, &StudentModel::countChanged);

    KvMqtt::Student s = makeStudent("s3", QStringLiteral("王五"), "c1", true, false);
    s.avatar = "/tmp/none.png";
    model.updateStudent(s);
    QCOMPARE(changed.count(), 1);
    // Under key c1 the rows are s1, s2, s3, so s3 is row 2.
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    const KvMqtt::Student shown = model.index(2, 0).data().value<KvMqtt::Student>();
    QVERIFY(shown.checked);
    QVERIFY(!shown.locked);
    QCOMPARE(shown.avatar, QStringLiteral("/tmp/none.png"));
    // The shown row was read above; this asks the full list, and both must hold the new values.
    QVERIFY(model.findStudent("s3").checked);

    // a hidden student changes in the full list only
    model.updateStudent(makeStudent("s5", QStringLiteral("孙七"), "c2", true, false));
    // Still 1 from the first update, because s5 has no row under key c1.
    QCOMPARE(changed.count(), 1);
    QVERIFY(model.findStudent("s5").checked);

    // an unknown student is not added
    model.updateStudent(makeStudent("s9", QStringLiteral("钱九"), "c1"));
    QCOMPARE(model.allCount(), 5);
    QCOMPARE(changed.count(), 1);
    // An update never changes how many students are shown here, so countChanged must stay quiet
    // through all three calls.
    QCOMPARE(count.count(), 0);
}

void TestStudentModel::setDataFindsByUuid()
{
    StudentModel model;
    model.setStudents(twoClasses());
    // row 0 holds s1, the value is s4: s4 changes
    KvMqtt::Student y = model.findStudent("s4");
    y.checked = true;
    // The index must be valid, but the uuid inside the value picks the student. This matters when
    // rows have moved since the value was read.
    QVERIFY(model.setData(model.index(0, 0), QVariant::fromValue(y), Qt::DisplayRole));
    QVERIFY(model.findStudent("s4").checked);
    QVERIFY(!model.findStudent("s1").checked);

    // The three refusals differ from the accepted call in one point each: the role, the type of
    // the value, and the index. An invalid index is refused although the uuid would still find s4.
    QVERIFY(!model.setData(model.index(0, 0), QVariant::fromValue(y), Qt::EditRole));
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("text"), Qt::DisplayRole));
    QVERIFY(!model.setData(QModelIndex(), QVariant::fromValue(y), Qt::DisplayRole));
}

void TestStudentModel::dataOutsideTheRows()
{
    StudentModel model;
    model.setStudents(twoClasses());
    QVERIFY(!model.data(QModelIndex()).isValid());
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    // With five students row 4 is the last valid one and row 5 already gives an invalid index.
    QVERIFY(model.index(4, 0).data().isValid());
    QVERIFY(!model.index(5, 0).isValid());
}

void TestStudentModel::checkAll_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("checked");

    QTest::newRow("no key: everybody") << QString() << QStringList{"s1", "s2", "s3", "s4", "s5"};
    // With key c2 the three students of c1 must stay unchecked although they are in the full list.
    QTest::newRow("key: that class only") << "c2" << QStringList{"s4", "s5"};
}

void TestStudentModel::checkAll()
{
    QFETCH(QString, key);
    QFETCH(QStringList, checked);

    StudentModel model;
    model.setStudents(twoClasses());
    model.setFilterKey(key);
    // Created after the filter key is set, so the reset counted below belongs to
    // setAllChecked(true).
    QSignalSpy count(&model, &StudentModel::countChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setAllChecked(true);
    QCOMPARE(uuids(model.checkedStudents()), checked);
    QCOMPARE(model.checkedCount(), checked.size());
    // The answer concerns the shown students: with key c2 it is true while 2 of 5 are checked.
    QVERIFY(model.isAllChecked());
    // The shown rows must carry the new flag too, not just the full list that checkedStudents was
    // compared with.
    for (int row = 0; row < model.rowCount(); ++row)
        QVERIFY(model.index(row, 0).data().value<KvMqtt::Student>().checked);
    // The whole change is announced as one reset instead of one signal per row. The number of rows
    // stays the same, so no countChanged follows.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(count.count(), 0);

    model.setAllChecked(false);
    QCOMPARE(model.checkedCount(), 0);
    QVERIFY(!model.isAllChecked());
}

void TestStudentModel::isAllChecked_data()
{
    // The -1 is needed because an empty list already stands for a filled model in which nobody is
    // checked.
    QTest::addColumn<QList<int>>("checkedRows"); // indexes into twoClasses(), -1: an empty model
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("expected");

    // Without students the answer is false, although nobody is unchecked.
    QTest::newRow("empty model") << QList<int>{-1} << QString() << false;
    QTest::newRow("empty model with a key") << QList<int>{-1} << "c1" << false;
    QTest::newRow("nobody checked") << QList<int>{} << QString() << false;
    QTest::newRow("some checked") << QList<int>{0, 1} << QString() << false;
    QTest::newRow("all checked") << QList<int>{0, 1, 2, 3, 4} << QString() << true;
    // s4 and s5 sit at indexes 3 and 4. The unchecked students of c1 are hidden and do not count.
    QTest::newRow("the shown class checked") << QList<int>{3, 4} << "c2" << true;
    QTest::newRow("a shown student unchecked") << QList<int>{3} << "c2" << false;
    // Differs from the empty model: the list has students but none is shown, so no shown student
    // is unchecked and the answer is true.
    QTest::newRow("key that matches nobody") << QList<int>{} << "c9" << true;
}

void TestStudentModel::isAllChecked()
{
    QFETCH(QList<int>, checkedRows);
    QFETCH(QString, key);
    QFETCH(bool, expected);

    StudentModel model;
    // For the -1 rows setStudents is not called at all, so the model stays as constructed.
    if (checkedRows != QList<int>{-1}) {
        QList<KvMqtt::Student> list = twoClasses();
        for (int i : checkedRows)
            list[i].checked = true;
        model.setStudents(list);
    }
    model.setFilterKey(key);
    QCOMPARE(model.isAllChecked(), expected);
}

void TestStudentModel::lockChecked()
{
    StudentModel model;
    QList<KvMqtt::Student> list = twoClasses();
    // One checked student inside the filter and one outside it, to tell the change of data from
    // its announcement.
    list[1].checked = true; // s2, c1
    list[4].checked = true; // s5, c2 (hidden below)
    model.setStudents(list);
    model.setFilterKey("c1");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.setLockedForChecked(false);
    // Only the row of s2 changes on screen, so there is one dataChanged, for row 1, and no reset.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(reset.count(), 0);
    QVERIFY(!model.findStudent("s2").locked);
    // s5 is hidden and caused no signal, yet it is unlocked too: the call works on checked
    // students of the full list.
    QVERIFY(!model.findStudent("s5").locked);
    // s1 is not checked and so keeps the lock that the fixture gave it.
    QVERIFY(model.findStudent("s1").locked);
    QVERIFY(!model.index(1, 0).data().value<KvMqtt::Student>().locked);
}

void TestStudentModel::findMissingStudent()
{
    StudentModel model;
    model.setStudents(twoClasses());
    QCOMPARE(model.findStudent("s4").name, QStringLiteral("赵六"));
    const KvMqtt::Student none = model.findStudent("nobody");
    // A miss returns a default student, recognised by its empty uuid. It is locked and unchecked,
    // so a caller that skips the uuid test sees plausible values.
    QVERIFY(none.uuid.isEmpty());
    QCOMPARE(none.role, 2);
    QVERIFY(!none.checked);
    QVERIFY(none.locked);
}

void TestStudentModel::chineseOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    // Read as li, wang, zhang. By code point 张 would come first.
    QTest::newRow("three") << QStringList{QStringLiteral("张三"), QStringLiteral("王五"), QStringLiteral("李四")}
                           << QStringList{QStringLiteral("李四"), QStringLiteral("王五"), QStringLiteral("张三")};
    // by reading, not by code point: 安 (an) < 陈 (chen) < 刘 (liu) < 欧阳 (ou) < 周 (zhou)
    QTest::newRow("by reading") << QStringList{QStringLiteral("周杰"), QStringLiteral("欧阳娜娜"),
                                               QStringLiteral("刘洋"), QStringLiteral("安琪"),
                                               QStringLiteral("陈晨")}
                                << QStringList{QStringLiteral("安琪"), QStringLiteral("陈晨"), QStringLiteral("刘洋"),
                                               QStringLiteral("欧阳娜娜"), QStringLiteral("周杰")};
    // With equal surnames the second character decides: er, san, wu. By code point 三 would come
    // before 二, so this row too fails without a sort by reading.
    QTest::newRow("same surname, then given name")
        << QStringList{QStringLiteral("王五"), QStringLiteral("王二"), QStringLiteral("王三")}
        << QStringList{QStringLiteral("王二"), QStringLiteral("王三"), QStringLiteral("王五")};
}

void TestStudentModel::chineseOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);

    StudentModel model;
    QList<KvMqtt::Student> list;
    for (int i = 0; i < names.size(); ++i)
        list << makeStudent(QString("u%1").arg(i), names.at(i), "c1");
    model.setStudents(list);
    SortProxyModel proxy;
    proxy.setSourceModel(&model);
    // The test never calls sort(), so the proxy has to order the rows by itself, here for a source
    // that was filled before it was attached.
    QCOMPARE(shownNames(proxy), sorted);
}

void TestStudentModel::proxyFollowsSource()
{
    StudentModel model;
    SortProxyModel proxy;
    // Attached while the source is still empty, so every order below results from the proxy
    // following the source's signals.
    proxy.setSourceModel(&model);
    model.setStudents(twoClasses());
    // 李四 孙七 王五 张三 赵六
    QCOMPARE(shownUuids(proxy), (QStringList{"s2", "s5", "s3", "s1", "s4"}));

    // a joining student takes the place of the name
    model.addStudent(makeStudent("s6", QStringLiteral("马六"), "c1"));
    // 马 (ma) falls between 李 (li) and 孙 (sun). The source appends s6 as row 5, while the proxy
    // must show it in row 1.
    QCOMPARE(shownUuids(proxy), (QStringList{"s2", "s6", "s5", "s3", "s1", "s4"}));

    // the class filter, seen through the proxy
    model.setFilterKey("c1");
    // The proxy has no class filter of its own to set; the source drops s5 and s4, and the
    // remaining rows keep their order.
    QCOMPARE(shownUuids(proxy), (QStringList{"s2", "s6", "s3", "s1"}));

    // a renamed student moves
    KvMqtt::Student s = model.findStudent("s1");
    s.name = QStringLiteral("阿张");
    // The rename reaches the proxy as changed data, which must make it sort again: 阿 (a) moves s1
    // from the last row to the first.
    model.updateStudent(s);
    QCOMPARE(shownUuids(proxy), (QStringList{"s1", "s2", "s6", "s3"}));

    // a check made through the proxy reaches the source's student
    KvMqtt::Student first = proxy.index(0, 0).data().value<KvMqtt::Student>();
    first.checked = true;
    // Writes the value under the display role, the one setData accepts; the proxy has to pass it
    // on to the source.
    QVERIFY(proxy.setData(proxy.index(0, 0), QVariant::fromValue(first), Qt::DisplayRole));
    QVERIFY(model.findStudent("s1").checked);
    // An invalid index must give an invalid value through the proxy too, as it does in the source
    // model.
    QVERIFY(!proxy.data(QModelIndex()).isValid());
}

// The test class is declared in this source file, so its moc output has to be included below for
// the Q_OBJECT code to link.
QTEST_MAIN(TestStudentModel)
#include "tst_studentmodel.moc"
