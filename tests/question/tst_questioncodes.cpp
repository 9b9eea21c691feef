// The question codes' titles with the program's Chinese catalogue loaded,
// and the one shared preview window.
#include "KvPhotoPreviewWidget.h"
#include "QuestionGrabDlg.h"

#include <QApplication>
#include <QTranslator>
#include <QtTest>

class TestQuestionCodes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void titles_data();
    void titles();
    void unknownCodes();
    void sharedPreviewUntilDeleted();

private:
    QTranslator m_translator;
};

void TestQuestionCodes::initTestCase()
{
    QVERIFY(m_translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&m_translator);
}

void TestQuestionCodes::titles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    const QStringList types = {QStringLiteral("单选"), QStringLiteral("多选"), QStringLiteral("判断"),
                               QStringLiteral("主观")};
    const QStringList modes = {QStringLiteral("全体答题"), QStringLiteral("指定答题"), QStringLiteral("举手答题"),
                               QStringLiteral("随机答题"), QStringLiteral("抢答")};
    for (int t = 0; t < types.size(); ++t)
        for (int m = 0; m < modes.size(); ++m)
            QTest::addRow("%d-%d", t, m) << t << m << types.at(t) + QLatin1Char('-') + modes.at(m);
}

void TestQuestionCodes::titles()
{
    QFETCH(int, type);
    QFETCH(int, mode);
    QFETCH(QString, title);
    QCOMPARE(QuestionGrabDlg::questionTitle(type, mode), title);
}

void TestQuestionCodes::unknownCodes()
{
    QCOMPARE(QuestionGrabDlg::typeKey(3), QStringLiteral("subjective"));
    QCOMPARE(QuestionGrabDlg::modeKey(4), QStringLiteral("rush_answer"));
    QVERIFY(QuestionGrabDlg::typeKey(4).isEmpty());
    QVERIFY(QuestionGrabDlg::modeKey(-1).isEmpty());
    QCOMPARE(QuestionGrabDlg::questionTitle(9, 0), QStringLiteral("-全体答题"));
}

void TestQuestionCodes::sharedPreviewUntilDeleted()
{
    KvPhotoPreviewWidget *first = QuestionGrabDlg::sharedPreview();
    QVERIFY(first);
    QVERIFY(!first->parent());
    QCOMPARE(QuestionGrabDlg::sharedPreview(), first);
    QPointer<KvPhotoPreviewWidget> watch(first);
    delete first;
    QVERIFY(!watch);
    KvPhotoPreviewWidget *second = QuestionGrabDlg::sharedPreview();
    QVERIFY(second);
    QVERIFY(QPointer<KvPhotoPreviewWidget>(second)); // a live window
    QCOMPARE(QuestionGrabDlg::sharedPreview(), second);
    delete second;
}

QTEST_MAIN(TestQuestionCodes)
#include "tst_questioncodes.moc"
