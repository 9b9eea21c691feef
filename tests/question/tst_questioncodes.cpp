// The question codes' titles with the program's Chinese catalogue loaded,
// and the one shared preview window, which goes with the dialog.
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
    void sharedPreviewGoesWithTheDialog();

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

// One preview window for the whole tool, made on first use; the dialog's
// destructor deletes it, and the next use makes a new one.
void TestQuestionCodes::sharedPreviewGoesWithTheDialog()
{
    KvPhotoPreviewWidget *first = QuestionGrabDlg::sharedPreview();
    QVERIFY(first);
    QVERIFY(!first->parent());
    QCOMPARE(QuestionGrabDlg::sharedPreview(), first);
    QPointer<KvPhotoPreviewWidget> watch(first);
    auto *dialog = new QuestionGrabDlg(nullptr);
    dialog->initUI();
    QVERIFY(watch); // the dialog's life does not touch it
    delete dialog;
    QVERIFY2(!watch, "the dialog's destructor left the shared preview");

    KvPhotoPreviewWidget *second = QuestionGrabDlg::sharedPreview();
    QVERIFY(second);
    QPointer<KvPhotoPreviewWidget> watchSecond(second);
    QCOMPARE(QuestionGrabDlg::sharedPreview(), second);
    dialog = new QuestionGrabDlg(nullptr);
    dialog->initUI();
    delete dialog;
    QVERIFY(!watchSecond);
}

QTEST_MAIN(TestQuestionCodes)
#include "tst_questioncodes.moc"
