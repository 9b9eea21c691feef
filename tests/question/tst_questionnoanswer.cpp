// The window of student tiles that the result windows fill: what it shows
// after one or two lists, its titles and its close button.
#include "QuestionNoAnswerWidget.h"
#include "StudentModel.h"
#include "StudentVariant.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QtTest>

namespace {

KvMqtt::Student pupil(const QString &uuid, const QString &name)
{
    KvMqtt::Student s;
    s.uuid = uuid;
    s.name = name;
    return s;
}

QStringList shownIds(QuestionNoAnswerWidget &w)
{
    QStringList ids;
    for (int row = 0; row < w.model()->rowCount(); ++row)
        ids << StudentVariant::unwrap(w.model()->index(row).data()).uuid;
    return ids;
}

} // namespace

class TestQuestionNoAnswer : public QObject
{
    Q_OBJECT
private slots:
    void listsReplaceEachOther_data();
    void listsReplaceEachOther();
    void titleStaysAndWindowTitleFixed();
    void closeKeepsTheWindow();
};

void TestQuestionNoAnswer::listsReplaceEachOther_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::newRow("longer then shorter") << QStringList{"a", "b", "c"} << QStringList{"d"};
    QTest::newRow("shorter then longer") << QStringList{"a"} << QStringList{"c", "b", "a"};
    QTest::newRow("then empty") << QStringList{"a", "b"} << QStringList{};
    QTest::newRow("from empty") << QStringList{} << QStringList{"b", "a"};
}

// A second list replaces the first entirely, in the order given, and every
// shown student gets a tile of its own.
void TestQuestionNoAnswer::listsReplaceEachOther()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QuestionNoAnswerWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (const QStringList &ids : {first, second}) {
        QList<KvMqtt::Student> list;
        for (const QString &id : ids)
            list << pupil(id, QStringLiteral("学生") + id);
        w.setStudentList(list);
        QCOMPARE(shownIds(w), ids);
    }
    QSet<QPair<int, int>> corners;
    for (int row = 0; row < w.model()->rowCount(); ++row) {
        const QRect r = w.listView->visualRect(w.model()->index(row));
        QVERIFY(!r.isEmpty());
        corners.insert({r.x(), r.y()});
    }
    QCOMPARE(corners.size(), second.size());
}

void TestQuestionNoAnswer::titleStaysAndWindowTitleFixed()
{
    QuestionNoAnswerWidget w;
    QCOMPARE(w.titleLabel->text(), QStringLiteral("未作答"));
    w.setTitle(QStringLiteral("对"));
    w.setStudentList({pupil("a", "A")});
    w.setStudentList({pupil("b", "B")});
    QCOMPARE(w.titleLabel->text(), QStringLiteral("对"));
    QCOMPARE(w.windowTitle(), QStringLiteral("未作答"));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowFlags() & Qt::Dialog);
}

// The close button hides the window; the owner shows it again with the list
// it last gave.
void TestQuestionNoAnswer::closeKeepsTheWindow()
{
    QWidget owner;
    QPointer<QuestionNoAnswerWidget> w = new QuestionNoAnswerWidget(&owner);
    w->setStudentList({pupil("a", "A"), pupil("b", "B")});
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(w->isWindow());
    QTest::mouseClick(w->closeBtn, Qt::LeftButton);
    QVERIFY(w);
    QVERIFY(!w->isVisible());
    w->show();
    QCOMPARE(shownIds(*w), (QStringList{"a", "b"}));
}

QTEST_MAIN(TestQuestionNoAnswer)
#include "tst_questionnoanswer.moc"
