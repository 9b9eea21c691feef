/*
 * Exercises the list models behind group learning without a dialog or a server: a test fills a
 * model through its setter, changes it through its methods and reads the rows back by role. Signal
 * counts are compared as well as data, since attached views learn of a change only through the
 * model's signals. Two things outlive a single test: the roster, filled once, from which student
 * names and the sort order come, and the GroupLearnController singleton, which is reset before
 * each test. The last test puts two of the models under a QML scene to check that their role names
 * work from there.
 */
#include "ClassGroupModel.h"
#include "GroupLearnController.h"
#include "GroupLearnFixtures.h"
#include "GroupSelectListModel.h"
#include "GroupSubmitResultListModel.h"
#include "GroupSubmitStatusListModel.h"
#include "StudentListModel.h"
#include "StudentSubmitListModel.h"
#include "SubmitResultCompareListModel.h"
#include "TestSupport.h"
#include "ThemeListModel.h"

#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

using namespace GroupLearn;

namespace {

// Uses at() for both lookups, so the row and the group position must exist; setGroups() has to run
// first.
QStringList membersOf(const ClassGroupModel &m, int row, int group)
{
    return m.groups().at(row).groups.at(group).studentIds;
}

// An empty class id also leaves the class name empty, which is how the face-to-face row is built;
// "c1" gives the name 班级c1.
ClassGroupSelectStatus selectRow(const QString &classId, const QList<GroupSelectItem> &groups)
{
    return {classId, classId.isEmpty() ? QString() : QStringLiteral("班级") + classId, groups};
}

// Both path lists start out equal, so a test can tell a change in filesPath from one in
// tempFilesPath. answer("s1", 2, {}) carries the text 答案2, which lets a test recognise the answer
// by its id.
StudentSubmitResult answer(const QString &student, int id, const QStringList &files)
{
    StudentSubmitResult r;
    r.studentId = student;
    r.answerId = id;
    r.resultContext = QStringLiteral("答案") + QString::number(id);
    r.filesPath = files;
    r.tempFilesPath = files;
    return r;
}

} // namespace

// A slot ending in _data only fills the table for the slot it is named after, which then runs once
// for each row. The models are locals of the test functions, so no row sees what another row did
// to a model.
class TestGroupLearnModels : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole class, so no test may change the roster: name lookups and the member
    // order in later tests depend on it.
    void initTestCase() { fillRoster(); }
    // selectedGroupsReadController() stores groups in the singleton; without this reset they would
    // still be there for whatever runs next.
    void init() { GroupLearnController::instance()->reset(); }

    // The rows start from c1 g1 with s1 and s2, c1 g2 with s3, c2 g1 with s4 and an empty c2 g3. A
    // student is in one group at most across both classes, so adding him somewhere first takes him
    // out of where he was.
    void addStudentToGroup_data()
    {
        QTest::addColumn<QString>("classId");
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<QString>("student");
        // One signal for the group left and one for the group joined, counted separately even when
        // both belong to the same class row.
        QTest::addColumn<int>("changes"); // dataChanged signals
        QTest::addColumn<QList<QStringList>>("members"); // c1 g1, c1 g2, c2 g1, c2 g3
        QTest::newRow("within a class") << "c1" << "g2" << "s1" << 2
                                        << QList<QStringList>{{"s2"}, {"s3", "s1"}, {"s4"}, {}};
        QTest::newRow("same group again: to the end") << "c1" << "g1" << "s1" << 2
                                                      << QList<QStringList>{{"s2", "s1"}, {"s3"}, {"s4"}, {}};
        // The removal does not depend on finding the target: s1 leaves g1, joins nothing, and only
        // the removal signals.
        QTest::newRow("unknown group: in none") << "c1" << "g9" << "s1" << 1
                                                << QList<QStringList>{{"s2"}, {"s3"}, {"s4"}, {}};
        QTest::newRow("across classes") << "c2" << "g3" << "s2" << 2
                                        << QList<QStringList>{{"s1"}, {"s3"}, {"s4"}, {"s2"}};
        // Both classes have a g1, so the class id must take part in the match: s9 lands behind s4
        // and not in c1. There is no old group to leave, hence one signal.
        QTest::newRow("new student") << "c2" << "g1" << "s9" << 1
                                     << QList<QStringList>{{"s1", "s2"}, {"s3"}, {"s4", "s9"}, {}};
    }
    void addStudentToGroup()
    {
        QFETCH(QString, classId);
        QFETCH(QString, groupId);
        QFETCH(QString, student);
        QFETCH(int, changes);
        QFETCH(QList<QStringList>, members);
        ClassGroupModel model;
        // Attached before the model is filled, so that the reset and the later changes are checked
        // too; a breach of the item model contract fails the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setGroups(twoClassGroups());
        // Created after setGroups(), so it counts only what addStudentToGroup() sends.
        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        model.addStudentToGroup(classId, groupId, student);
        QCOMPARE(spy.count(), changes);
        QCOMPARE(membersOf(model, 0, 0), members.at(0));
        QCOMPARE(membersOf(model, 0, 1), members.at(1));
        QCOMPARE(membersOf(model, 1, 0), members.at(2));
        QCOMPARE(membersOf(model, 1, 1), members.at(3));
    }

    // Face-to-face grouping uses a single class whose id is empty. An empty class id therefore has
    // to match that row and must not be treated as a missing argument.
    void addStudentFaceToFace()
    {
        ClassGroupModel model;
        model.setGroups({{QString(), QString(), {group("1", "1", {}), group("2", "2", {"s1"})}}});
        model.addStudentToGroup(QString(), "1", "s1");
        QCOMPARE(membersOf(model, 0, 0), QStringList{"s1"});
        QVERIFY(membersOf(model, 0, 1).isEmpty());
        const auto record = model.data(model.index(0), RecordRole).value<ClassGroupInfo>();
        QCOMPARE(record.groups.at(0).studentIds, QStringList{"s1"});
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    }

    // The table starts from c1 g1 ticked, c1 g2 not ticked, and g1 not ticked in the row with the
    // empty class id. The roles are plain numbers, so renumbering them in the model makes rows
    // fail here: 357 writes a tick, while 356 and 0 write nothing.
    void selectSetData_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariantMap>("value");
        QTest::addColumn<int>("changes");
        QTest::addColumn<QList<bool>>("checks"); // c1 g1, c1 g2, "" g1
        const auto map = [](const QString &c, const QString &g, bool v) {
            return QVariantMap{{"classId", c}, {"groupId", g}, {"checked", v}};
        };
        QTest::newRow("check") << 357 << map("c1", "g2", true) << 1 << QList<bool>{true, true, false};
        QTest::newRow("uncheck") << 357 << map("c1", "g1", false) << 1 << QList<bool>{false, false, false};
        QTest::newRow("same state") << 357 << map("c1", "g1", true) << 0 << QList<bool>{true, false, false};
        QTest::newRow("record role") << 356 << map("c1", "g2", true) << 0 << QList<bool>{true, false, false};
        QTest::newRow("display role") << 0 << map("c1", "g2", true) << 0 << QList<bool>{true, false, false};
        QTest::newRow("unknown class") << 357 << map("c9", "g2", true) << 0 << QList<bool>{true, false, false};
        // Also shows that g1 is looked up within its class: c1 has a g1 as well, and it keeps its
        // own state.
        QTest::newRow("empty class id") << 357 << map("", "g1", true) << 1 << QList<bool>{true, false, true};
        // Missing keys read as empty strings and false. The empty class id does match a row, but
        // no group there has an empty id, so nothing may change.
        QTest::newRow("missing keys") << 357 << QVariantMap{} << 0 << QList<bool>{true, false, false};
    }
    // setData() returns true for every row of the table, even where the write has no effect. The
    // signal count and the ticks read back are what tell a change from an ignored write.
    void selectSetData()
    {
        QFETCH(int, role);
        QFETCH(QVariantMap, value);
        QFETCH(int, changes);
        QFETCH(QList<bool>, checks);
        GroupSelectListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setList({selectRow("c1", {{"g1", true}, {"g2", false}}), selectRow("", {{"g1", false}})});
        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        // The index is not what picks the row: the map's class id is.
        QVERIFY(model.setData(model.index(1), value, role));
        QCOMPARE(spy.count(), changes);
        const auto c1 = model.data(model.index(0), RecordRole).value<ClassGroupSelectStatus>();
        const auto ff = model.data(model.index(1), RecordRole).value<ClassGroupSelectStatus>();
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between macro arguments.
        QCOMPARE((QList<bool>{c1.groups[0].checked, c1.groups[1].checked, ff.groups[0].checked}), checks);
    }

    void selectAllChecked()
    {
        GroupSelectListModel model;
        // With no rows at all the answer is true, so a caller that must tell "all" from "nothing
        // there" has to look at the row count too.
        QVERIFY(model.allChecked());
        QCOMPARE(model.setAllChecked(true), 0);
        model.setList({selectRow("c1", {{"g1", true}, {"g2", false}}), selectRow("c2", {{"g3", true}})});
        QVERIFY(!model.allChecked());
        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        // The result is 2 for the two class rows, neither the one group that changed nor the three
        // groups in the list.
        QCOMPARE(model.setAllChecked(true), 2);
        QCOMPARE(spy.count(), 1); // only c1 changed
        QVERIFY(model.allChecked());
        QCOMPARE(model.setAllChecked(false), 2);
        // Both rows held ticked groups, so clearing them adds two signals to the earlier one: 1 +
        // 2 = 3.
        QCOMPARE(spy.count(), 3);
        QVERIFY(!model.allChecked());
    }

    // selectedGroups() joins two sources: the ticks come from this model, the names and members
    // from the controller's ClassGroupModel. The controller's model must therefore be filled
    // before the call.
    void selectedGroupsReadController()
    {
        GroupLearnController::instance()->classGroupModel()->setGroups(twoClassGroups());
        GroupSelectListModel model;
        model.setList({selectRow("c1", {{"g1", true}, {"g2", false}}), selectRow("c2", {{"g3", false}}),
                       selectRow("c3", {{"gone", true}})});
        // A member joining later is seen: the members are read at call time.
        GroupLearnController::instance()->classGroupModel()->addStudentToGroup("c1", "g1", "s5");
        const auto selected = model.selectedGroups();
        // c2 has no ticked group and drops out, which leaves c1 and c3.
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected[0].classId, QStringLiteral("c1"));
        QCOMPARE(selected[0].groups.size(), 1);
        QCOMPARE(selected[0].groups[0].groupName, QStringLiteral("第一组"));
        QCOMPARE(selected[0].groups[0].studentIds, (QStringList{"s1", "s2", "s5"}));
        QCOMPARE(selected[1].classId, QStringLiteral("c3"));
        QCOMPARE(selected[1].groups.size(), 1);
        // A ticked group that the controller does not know is kept as an empty record and not
        // dropped, so users of the result can meet an empty group id.
        QVERIFY(selected[1].groups[0].groupId.isEmpty());
        QVERIFY(selected[1].groups[0].studentIds.isEmpty());
    }

    // setGroups() flattens the classes into a heading row of type 0 followed by the group rows of
    // type 1. Two classes with one group each make 4 rows, and here even a class without a name
    // gets its heading.
    void statusHeadingsAndMemberOrder()
    {
        GroupSubmitStatusListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        GroupSubmitStatus g;
        g.type = 1;
        g.groupId = "1";
        // user names: lisi, ghost (none), wangwu, anna, 王明月, zhangsan, lisi
        for (const char *id : {"s2", "ghost", "s3", "s4", "s5", "s1", "s6"})
            g.members.append({id, false});
        GroupSubmitStatus empty = g;
        empty.groupId = "2";
        empty.members.clear();
        model.setGroups({{QString(), QString(), {g}}, {"c2", QStringLiteral("二班"), {empty}}});
        QCOMPARE(model.rowCount(), 4);
        const auto row = [&](int i) { return model.data(model.index(i), RecordRole).value<GroupSubmitStatus>(); };
        QCOMPARE(row(0).type, 0);
        QVERIFY(row(0).className.isEmpty());
        QCOMPARE(row(1).type, 1);
        QCOMPARE(row(2).type, 0);
        QCOMPARE(row(2).className, QStringLiteral("二班"));
        // The sorted names are 王明月, zhangsan, wangwu, lisi, lisi, anna and last the empty name of
        // ghost, who is not in the roster. s2 and s6 share the name lisi and stay in the order
        // they were given.
        QStringList order;
        for (const auto &m : row(1).members)
            order << m.studentId;
        // Greatest user name first ("王明月" sorts after Latin), equal names keep their order.
        QCOMPARE(order, (QStringList{"s5", "s1", "s3", "s2", "s6", "s4", "ghost"}));
    }

    void statusMarkSubmitted_data()
    {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<QString>("student");
        // The effect of one call; the test makes the call twice and expects double.
        QTest::addColumn<int>("count");
        QTest::newRow("member") << "1" << "s1" << 1;
        // An empty group id must not be matched against the heading row, which belongs to no
        // group.
        QTest::newRow("heading's empty id") << "" << "s1" << 0;
        QTest::newRow("not a member") << "1" << "s9" << 0;
        QTest::newRow("other group") << "2" << "s1" << 0;
    }
    void statusMarkSubmitted()
    {
        QFETCH(QString, groupId);
        QFETCH(QString, student);
        QFETCH(int, count);
        GroupSubmitStatusListModel model;
        GroupSubmitStatus g;
        g.type = 1;
        g.groupId = "1";
        g.members = {{"s1", false}, {"s2", false}};
        model.setGroups({{QString(), QString(), {g}}});
        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        // The model does not filter repeats: marking the same member again signals again and
        // raises submittedCount to 2, while submitted simply stays true.
        model.markSubmitted(groupId, student);
        model.markSubmitted(groupId, student);
        QCOMPARE(spy.count(), 2 * count);
        // Row 0 is the heading of the unnamed class, so the group is in row 1.
        const auto row = model.data(model.index(1), RecordRole).value<GroupSubmitStatus>();
        QCOMPARE(row.submittedCount, 2 * count);
        QCOMPARE(row.members.at(0).submitted, count > 0); // zhangsan before lisi
        QVERIFY(!row.members.at(1).submitted);
    }

    // Unlike the status model, this one gives an unnamed class no heading. The rows are a group,
    // the heading 二班 and two groups: 1 + 1 + 2 = 4.
    void resultHeadingsOnlyForNamedClasses()
    {
        GroupSubmitResultListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        GroupSubmitResult g;
        g.groupId = "1";
        g.memberCount = 3;
        g.themes = {{"t1", {answer("s1", 5, {"/srv/a.png"})}, false}};
        // The same group id ends up in rows 0, 2 and 3. A change addressed by group id has to
        // reach all three, which is why one call is expected to give 3 signals.
        model.setGroups({{QString(), QString(), {g}}, {"c2", QStringLiteral("二班"), {g, g}}});
        QCOMPARE(model.rowCount(), 4);
        const auto row = [&](int i) { return model.data(model.index(i), RecordRole).value<GroupSubmitResult>(); };
        QCOMPARE(row(0).type, 1);
        QCOMPARE(row(1).type, 0);
        QCOMPARE(row(2).classId, QStringLiteral("c2"));
        QCOMPARE(row(2).type, 1);
        QCOMPARE(model.findGroupRow("1").memberCount, 3);
        QVERIFY(model.findGroupRow("").groupId.isEmpty());
        QCOMPARE(model.findGroupRow("").type, 0);

        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        model.setStudentChecked("1", "t1", "s1", true);
        QCOMPARE(spy.count(), 3);
        QVERIFY(row(0).themes[0].results[0].checked);
        model.setPackUp("1", "t1", true);
        model.setDownloadedFile("1", "t1", "s1", "/srv/a.png", "/tmp/a.png", "/tmp/thumb/a.png");
        QCOMPARE(spy.count(), 3); // neither repaints
        QVERIFY(row(3).themes[0].packUp);
        QCOMPARE(row(3).themes[0].results[0].filesPath, QStringList{"/tmp/a.png"});
        QCOMPARE(row(3).themes[0].results[0].tempFilesPath, QStringList{"file:///tmp/thumb/a.png"});
        // Replacing the results signals once more for each of the three rows: 3 + 3 = 6.
        model.setThemeResults("1", "t1", {});
        QCOMPARE(spy.count(), 6);
        QVERIFY(row(0).themes[0].results.isEmpty());
    }

    // One table serves two models, StudentSubmitListModel and SubmitResultCompareListModel, which
    // have to replace paths in the same way.
    void fileUpdate_data()
    {
        QTest::addColumn<QString>("student");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("tempBefore");
        QTest::addColumn<int>("changes");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("temps");
        // The same path stands at positions 1 and 2, which shows that one download replaces just
        // the first match.
        const QStringList files{"/srv/a.docx", "/srv/b.png", "/srv/b.png"};
        QTest::newRow("hit: first entry of the path")
            << "s1" << "/srv/b.png" << files << 1 << QStringList{"/srv/a.docx", "/tmp/b.png", "/srv/b.png"}
            << QStringList{"/srv/a.docx", QStringLiteral("file:///tmp/thumb/b 图.png"), "/srv/b.png"};
        QTest::newRow("miss: unknown path") << "s1" << "/srv/c.png" << files << 0 << files << files;
        QTest::newRow("miss: other student") << "s2" << "/srv/b.png" << files << 0 << files << files;
        // Position 1 is found in filesPath and replaced there. The display list has a single
        // entry, so it has no position 1 and stays as it was; the signal is still sent.
        QTest::newRow("short display list: not written past its end")
            << "s1" << "/srv/b.png" << QStringList{"/srv/a.docx"} << 1
            << QStringList{"/srv/a.docx", "/tmp/b.png", "/srv/b.png"} << QStringList{"/srv/a.docx"};
    }
    void fileUpdate()
    {
        QFETCH(QString, student);
        QFETCH(QString, server);
        QFETCH(QStringList, tempBefore);
        QFETCH(int, changes);
        QFETCH(QStringList, files);
        QFETCH(QStringList, temps);
        StudentSubmitResult a = answer("s1", 3, {"/srv/a.docx", "/srv/b.png", "/srv/b.png"});
        a.tempFilesPath = tempBefore;
        // The blank and the Chinese character show that the display path only gets a prefix and is
        // not percent-encoded.
        const QString display = QStringLiteral("/tmp/thumb/b 图.png");

        StudentSubmitListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The wanted answer sits behind another student's, so a signal for the wrong row would be
        // noticed.
        list.setResults({answer("s3", 1, {}), a});
        QSignalSpy listSpy(&list, &QAbstractItemModel::dataChanged);
        list.setDownloadedFile(student, server, "/tmp/b.png", display);
        QCOMPARE(listSpy.count(), changes);
        // On a miss the spy is empty and at(0) would be out of range.
        if (changes)
            QCOMPARE(listSpy.at(0).at(0).toModelIndex().row(), 1);
        auto got = list.data(list.index(1), RecordRole).value<StudentSubmitResult>();
        QCOMPARE(got.filesPath, files);
        QCOMPARE(got.tempFilesPath, temps);

        SubmitResultCompareListModel compare;
        compare.setItem(QStringLiteral("第一组"), {"g1", "t1", a});
        QSignalSpy compareSpy(&compare, &QAbstractItemModel::dataChanged);
        // Student and path match here but the theme does not; the compare model must check group
        // and theme before it touches the files.
        compare.setDownloadedFile("g1", "t2", student, server, "/tmp/b.png", display);
        QCOMPARE(compareSpy.count(), 0); // other theme
        compare.setDownloadedFile("g1", "t1", student, server, "/tmp/b.png", display);
        QCOMPARE(compareSpy.count(), changes);
        got = compare.data(compare.index(0), RecordRole).value<SubmitCompareInfo>().result;
        QCOMPARE(got.filesPath, files);
        QCOMPARE(got.tempFilesPath, temps);
    }

    // A row is an answer and not a student: s1 has two of them, so a tick needs the student id and
    // the answer id together.
    void studentSubmitChecks()
    {
        StudentSubmitListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{357, "result"}}));
        model.setResults({answer("s1", 1, {}), answer("s1", 2, {})});
        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(!model.setData(model.index(0), false, 357));
        QVERIFY(!model.setData(model.index(0), true, 356));
        QCOMPARE(spy.count(), 0);
        QVERIFY(model.setData(model.index(0), true, 357));
        QCOMPARE(spy.count(), 1);
        QVERIFY(model.data(model.index(0), 357).toMap().value("checked").toBool());

        // What the QML check box does: through the model's own signal.
        emit model.sigPrepareChangeCheckStatus("s1", 2, true);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toModelIndex().row(), 1);
        emit model.sigPrepareChangeCheckStatus("s1", 2, true); // unchanged still signals
        QCOMPARE(spy.count(), 3);
        QCOMPARE(model.getStudentName("s2"), QStringLiteral("李四"));
        QVERIFY(model.getStudentName("ghost").isEmpty());

        const QVariantMap map = model.data(model.index(1), 357).toMap();
        // Delegates read these keys by name, so renaming one would break the QML without any
        // compile error. Comparing whole sets also catches a key that was added.
        QCOMPARE(QSet<QString>(map.keyBegin(), map.keyEnd()),
                 (QSet<QString>{"studentId", "checked", "answerId", "resultContext", "filesPath", "tempFilesPath"}));
        QCOMPARE(map.value("answerId").toInt(), 2);
        QCOMPARE(map.value("resultContext").toString(), QStringLiteral("答案2"));
    }

    // setItem() replaces the single row instead of adding one, so the second call leaves nothing
    // of the first.
    void compareKeepsOneRow()
    {
        SubmitResultCompareListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.roleNames(),
                 (QHash<int, QByteArray>{{357, "groupName"}, {358, "studentName"}, {359, "result"}}));
        model.setItem("A", {"g1", "t1", answer("s1", 1, {})});
        model.setItem(QStringLiteral("第二组"), {"g2", "t1", answer("ghost", 2, {})});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), 357).toString(), QStringLiteral("第二组"));
        QVERIFY(model.data(model.index(0), 358).toString().isEmpty()); // not in the roster
        QCOMPARE(model.data(model.index(0), 359).toMap().value("answerId").toInt(), 2);
        QCOMPARE(model.data(model.index(0), RecordRole).value<SubmitCompareInfo>().groupId, QStringLiteral("g2"));
        QVERIFY(!model.data(model.index(0), 360).isValid());
    }

    // append() takes duplicates as they come. remove() needs group, theme, student and answer id
    // to match, and then takes out every matching row.
    void basketAppendRemove()
    {
        StudentListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.append("g1", "t1", answer("s1", 1, {}));
        model.append("g1", "t1", answer("s1", 2, {}));
        model.append("g1", "t1", answer("s1", 1, {}));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.remove("g1", "t2", "s1", 1);
        QCOMPARE(removed.count(), 0);
        model.remove("g1", "t1", "s1", 1);
        // The matches are rows 0 and 2 with another answer between them, so they go in two
        // separate removals.
        QCOMPARE(removed.count(), 2);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), RecordRole).value<SubmitCompareInfo>().result.answerId, 2);

        ThemeListModel themes;
        QAbstractItemModelTester themeTester(&themes, QAbstractItemModelTester::FailureReportingMode::QtTest);
        themes.setThemes({{"t1", {}, false}, {"t2", {}, true}});
        QCOMPARE(themes.data(themes.index(1), RecordRole).value<ThemeSubmitResult>().themeId, QStringLiteral("t2"));
    }

    void qmlReadsRoleNames()
    {
        StudentSubmitListModel answers;
        answers.setResults({answer("s1", 1, {"/srv/a.png"}), answer("s2", 2, {})});
        SubmitResultCompareListModel compare;
        compare.setItem(QStringLiteral("第一组"), {"g1", "t1", answer("s3", 9, {})});

        // Declared after the models so that it is destroyed before them; the context properties
        // hold bare pointers to both.
        QQuickView view;
        view.rootContext()->setContextProperty("answerModel", &answers);
        view.rootContext()->setContextProperty("compareModel", &compare);
        view.setSource(QUrl::fromLocalFile(QFINDTESTDATA("models.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QQuickItem *root = view.rootObject();
        // Delegates come into being while the scene is processed, so the texts are waited for and
        // not read straight after show().
        QVERIFY(TestSupport::waitUntil([&] {
            return root->property("answerTexts").toStringList().size() == 2
                && root->property("compareTexts").toStringList().size() == 1;
        }));
        // The fourth field is the name from the roster. The last one agrees with the files given:
        // one path for s1, none for s2.
        QCOMPARE(root->property("answerTexts").toStringList(),
                 (QStringList{QStringLiteral("s1/1/答案1/张三/1"), QStringLiteral("s2/2/答案2/李四/0")}));
        QCOMPARE(root->property("compareTexts").toStringList(),
                 (QStringList{QStringLiteral("第一组/王五/s3/9")}));
    }
};

// The test class is defined in this source file, so its generated meta-object code has to be
// included at the end.
QTEST_MAIN(TestGroupLearnModels)
#include "tst_grouplearnmodels.moc"
