// Student lists that follow the roster of a running lesson: tablets on a real
// broker join, report their locks and leave, and the models of a roster and of
// a class-filtered list keep their rows in step through UserSession.
#include "LessonRig.h"
#include "PublicUtils.h"
#include "SortProxyModel.h"
#include "StudentControl.h"
#include "StudentModel.h"
#include "TestSupport.h"
#include "UserSession.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

namespace {

const QString kGuid = QStringLiteral("guid-lists");
const QString kTeacher = QStringLiteral("t-lists");

struct Pupil
{
    QString uuid;
    QString name;
    QString classId;
};

// Class "1": 张三, 王五, 李四; class "2": 赵六.
const QList<Pupil> kPupils = {{"p1", QStringLiteral("张三"), "1"},
                              {"p2", QStringLiteral("王五"), "1"},
                              {"p3", QStringLiteral("李四"), "1"},
                              {"p4", QStringLiteral("赵六"), "2"}};

QStringList names(const QAbstractItemModel &m)
{
    QStringList out;
    for (int row = 0; row < m.rowCount(); ++row)
        out << m.index(row, 0).data().value<KvMqtt::Student>().name;
    return out;
}

} // namespace

class TestStudentControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void rowsFollowJoins();
    void lockReportsUpdateRows();
    void quitsRemoveRows();
    void modelDeletedBeforeItsControl();

private:
    FakeTablet *pad(const QString &uuid) { return m_tablets.at(uuid).get(); }
    bool join(const Pupil &p);
    bool quit(const Pupil &p);

    LessonRig m_rig;
    QTemporaryDir m_loginDir;
    std::map<QString, std::unique_ptr<FakeTablet>> m_tablets;

    // the roster's list and a list filtered to class "1", as the roster window keeps them
    StudentModel m_roster;
    SortProxyModel m_sorted;
    StudentModel m_classOne;
    StudentControl m_rosterControl;
    StudentControl m_classControl;
    std::unique_ptr<QAbstractItemModelTester> m_testers[3];
};

void TestStudentControl::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    QVERIFY(m_loginDir.isValid());
    PublicUtils::setLoginIniPath(m_loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:07"));

    QString why;
    QVERIFY2(m_rig.start(&why), qPrintable(why));
    m_rig.routeClasses({{"1", QStringLiteral("一班"), 3, {"p1", "p2", "p3"}}, {"2", QStringLiteral("二班"), 1, {"p4"}}});
    m_rig.routeClassroom(m_rig.classroom, kGuid, QStringLiteral("10.2.0.1"));
    m_rig.setTeacher(kTeacher, QStringLiteral("lists"));
    QVERIFY2(m_rig.beginLesson({"1", "2"}, 2, &why), qPrintable(why));

    for (const Pupil &p : kPupils) {
        auto t = m_rig.tablet(p.uuid, p.name);
        QVERIFY(t);
        m_tablets[p.uuid] = std::move(t);
    }

    m_sorted.setSourceModel(&m_roster);
    m_classOne.setFilterKey("1");
    m_testers[0].reset(new QAbstractItemModelTester(&m_roster, QAbstractItemModelTester::FailureReportingMode::QtTest));
    m_testers[1].reset(new QAbstractItemModelTester(&m_sorted, QAbstractItemModelTester::FailureReportingMode::QtTest));
    m_testers[2].reset(
        new QAbstractItemModelTester(&m_classOne, QAbstractItemModelTester::FailureReportingMode::QtTest));
    m_rosterControl.setModel(nullptr); // ignored
    QVERIFY(!m_rosterControl.model());
    m_rosterControl.setModel(&m_roster);
    m_classControl.setModel(&m_classOne);
}

void TestStudentControl::cleanupTestCase()
{
    QString why;
    m_rig.endLesson(&why);
    m_tablets.clear();
}

bool TestStudentControl::join(const Pupil &p)
{
    return pad(p.uuid)->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(p.classId, p.uuid),
                                        QStringLiteral("status"), QStringLiteral("join"), {{"classid", p.classId}},
                                        1);
}

bool TestStudentControl::quit(const Pupil &p)
{
    return pad(p.uuid)->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(p.classId, p.uuid),
                                        QStringLiteral("status"), QStringLiteral("quit"), {{"classid", p.classId}},
                                        1);
}

void TestStudentControl::rowsFollowJoins()
{
    QSignalSpy rosterCount(&m_roster, &StudentModel::countChanged);
    QSignalSpy classCount(&m_classOne, &StudentModel::countChanged);
    for (const Pupil &p : kPupils) {
        QVERIFY(join(p));
        QTRY_VERIFY_WITH_TIMEOUT(m_roster.findStudent(p.uuid).uuid == p.uuid, 10000);
    }
    QCOMPARE(m_roster.allCount(), 4);
    QCOMPARE(m_roster.rowCount(), 4);
    QCOMPARE(rosterCount.count(), 4);
    // the sorted roster reads by pinyin: 李四, 王五, 张三, 赵六
    QCOMPARE(names(m_sorted), (QStringList{QStringLiteral("李四"), QStringLiteral("王五"), QStringLiteral("张三"),
                                           QStringLiteral("赵六")}));
    // the class list holds every student but shows only class "1"
    QCOMPARE(m_classOne.allCount(), 4);
    QCOMPARE(m_classOne.rowCount(), 3);
    QCOMPARE(classCount.count(), 3);

    const KvMqtt::Student s = m_roster.findStudent("p4");
    QCOMPARE(s.name, QStringLiteral("赵六"));
    QCOMPARE(s.classId, QStringLiteral("2"));
    QVERIFY(s.locked);
    QCOMPARE(s.avatar, PublicUtils::defaultAvatar("p4"));

    // a second join of an online student adds no row
    // (a lock report from the same tablet after it marks when the join was handled)
    QSignalSpy in(UserSession::instance(), &UserSession::userIn);
    QSignalSpy updated(UserSession::instance(), &UserSession::userUpdate);
    QVERIFY(join(kPupils.at(0)));
    QVERIFY(pad("p1")->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + kTeacher, QStringLiteral("lock"),
                                       QStringLiteral("auto"), {{"studentid", "p1"}, {"mode", 1}}, 2));
    QTRY_VERIFY_WITH_TIMEOUT(updated.count() > 0, 10000);
    QCOMPARE(in.count(), 0);
    QCOMPARE(m_roster.allCount(), 4);
}

void TestStudentControl::lockReportsUpdateRows()
{
    // 王五's tablet reports itself unlocked; the teacher had checked 王五
    KvMqtt::Student checked = m_roster.findStudent("p2");
    checked.checked = true;
    m_roster.updateStudent(checked);

    QSignalSpy changed(&m_roster, &QAbstractItemModel::dataChanged);
    QVERIFY(pad("p2")->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + kTeacher, QStringLiteral("lock"),
                                       QStringLiteral("auto"), {{"studentid", "p2"}, {"mode", 0}}, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!m_roster.findStudent("p2").locked, 10000);
    QVERIFY(changed.count() >= 1);
    QVERIFY(!m_classOne.findStudent("p2").locked);
    // the session's copy replaces the whole student: its check is cleared
    QVERIFY(!m_roster.findStudent("p2").checked);
    // the shown row of the filtered list changed too
    bool found = false;
    for (int row = 0; row < m_classOne.rowCount(); ++row) {
        const KvMqtt::Student s = m_classOne.index(row, 0).data().value<KvMqtt::Student>();
        if (s.uuid == "p2") {
            QVERIFY(!s.locked);
            found = true;
        }
    }
    QVERIFY(found);
    QVERIFY(m_roster.findStudent("p1").locked);
}

void TestStudentControl::quitsRemoveRows()
{
    QSignalSpy rosterCount(&m_roster, &StudentModel::countChanged);
    QSignalSpy classCount(&m_classOne, &StudentModel::countChanged);

    QVERIFY(quit(kPupils.at(3))); // 赵六, class "2"
    QTRY_COMPARE_WITH_TIMEOUT(m_roster.allCount(), 3, 10000);
    QCOMPARE(rosterCount.count(), 1);
    QCOMPARE(m_classOne.allCount(), 3);
    QCOMPARE(m_classOne.rowCount(), 3);
    QCOMPARE(classCount.count(), 0); // not one of its rows

    QVERIFY(quit(kPupils.at(2))); // 李四
    QTRY_COMPARE_WITH_TIMEOUT(m_roster.allCount(), 2, 10000);
    QTRY_COMPARE(m_classOne.rowCount(), 2);
    QCOMPARE(names(m_sorted), (QStringList{QStringLiteral("王五"), QStringLiteral("张三")}));
    QCOMPARE(classCount.count(), 1);
}

void TestStudentControl::modelDeletedBeforeItsControl()
{
    // a panel's model may go before the control that feeds it
    StudentControl control;
    QPointer<StudentModel> model = new StudentModel;
    control.setModel(model);
    delete model;
    QVERIFY(!control.model());

    QVERIFY(join(kPupils.at(3)));
    QTRY_COMPARE_WITH_TIMEOUT(m_roster.allCount(), 3, 10000);
    QCOMPARE(m_roster.findStudent("p4").name, QStringLiteral("赵六"));
}

QTEST_MAIN(TestStudentControl)
#include "tst_studentcontrol.moc"
