// The roster's index must never answer from a list that changed behind it:
// lists replaced, grown or emptied by others are seen and read again.
#include <QtTest>

#include <functional>

#include "StudentIndex.h"

namespace {

// Each data row changes a list after the index has been built from it, then compares the index's
// answers with a plain scan of the same list. The scan is the reference, so the rows carry no
// expected positions. The index gets the list with every lookup and hears of a change only in the
// rows that call appended or invalidate; in the others it has to notice by itself.
KvMqtt::Student student(const QString &uuid, const QString &classId = QStringLiteral("1"))
{
    KvMqtt::Student s;
    s.uuid = uuid;
    s.classId = classId;
    return s;
}

// A uuid starting with "b" goes to class 2 and anything else to class 1, so a1, a2, b3, a4 gives
// class rows 0, 1, 3 and 2.
QList<KvMqtt::Student> list(const QStringList &uuids)
{
    QList<KvMqtt::Student> out;
    for (const QString &u : uuids)
        out << student(u, u.startsWith(QLatin1Char('b')) ? QStringLiteral("2") : QStringLiteral("1"));
    return out;
}

using Change = std::function<void(QList<KvMqtt::Student> &, StudentIndex &)>;

} // namespace

Q_DECLARE_METATYPE(Change)

class TstStudentIndex : public QObject
{
    Q_OBJECT
private slots:
    void followsTheList_data();
    void followsTheList();
};

void TstStudentIndex::followsTheList_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("appended by the owner") << Change([](QList<KvMqtt::Student> &l, StudentIndex &i) {
        l << student(QStringLiteral("b9"), QStringLiteral("2"));
        i.appended(l);
    });
    // Four entries before and four after: the size gives nothing away, only row 1 turns from a2
    // into x2.
    QTest::newRow("replaced, same size") << Change([](QList<KvMqtt::Student> &l, StudentIndex &) {
        l = list({QStringLiteral("a1"), QStringLiteral("x2"), QStringLiteral("b3"), QStringLiteral("a4")});
    });
    QTest::newRow("appended by another") << Change([](QList<KvMqtt::Student> &l, StudentIndex &) {
        l << student(QStringLiteral("a7"));
    });
    // Without row 1, b3 moves from 2 to 1 and a4 from 3 to 2, so remembered positions would be off
    // by one.
    QTest::newRow("removed, owner told") << Change([](QList<KvMqtt::Student> &l, StudentIndex &i) {
        l.removeAt(1);
        i.invalidate();
    });
    QTest::newRow("cleared") << Change([](QList<KvMqtt::Student> &l, StudentIndex &) { l.clear(); });
    // a2 now stands at rows 1 and 4: find has to keep giving 1, rowsOf both.
    QTest::newRow("a duplicate appended") << Change([](QList<KvMqtt::Student> &l, StudentIndex &i) {
        l << student(QStringLiteral("a2"));
        i.appended(l);
    });
}

void TstStudentIndex::followsTheList()
{
    QFETCH(Change, change);
    QList<KvMqtt::Student> l = list({QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b3"), QStringLiteral("a4")});
    StudentIndex index;
    // Built once before the change, as in a running lesson.
    QCOMPARE(index.find(l, QStringLiteral("a2")), 1);
    change(l, index);

    QStringList uuids;
    for (const KvMqtt::Student &s : qAsConst(l))
        uuids << s.uuid;
    for (const QString &u : {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b3"), QStringLiteral("a4"),
                             QStringLiteral("x2"), QStringLiteral("a7"), QStringLiteral("b9")}) {
        // indexOf gives the first match, or -1 for a uuid that is absent, and find has to agree on
        // both.
        QCOMPARE(index.find(l, u), uuids.indexOf(u));
        QVector<int> all;
        for (int row = 0; row < l.size(); ++row) {
            if (l.at(row).uuid == u)
                all << row;
        }
        QCOMPARE(index.rowsOf(l, u), all);
    }
    for (const QString &c : {QStringLiteral("1"), QStringLiteral("2")}) {
        QVector<int> rows;
        for (int row = 0; row < l.size(); ++row) {
            if (l.at(row).classId == c)
                rows << row;
        }
        QCOMPARE(index.rowsOfClass(l, c), rows);
    }
}

QTEST_GUILESS_MAIN(TstStudentIndex)
#include "tst_studentindex.moc"
