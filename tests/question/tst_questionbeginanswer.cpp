// The answering panel: its two counts, its clock driven tick by tick, and
// which signal each way of closing gives.
#include "QuestionBeginAnswerWidget.h"
#include "UserSession.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

// Drives a QuestionBeginAnswerWidget directly, without a server or real waiting, and checks its
// labels, state and signals. Qt Test runs initTestCase() first, then calls each test once per row
// of the matching _data function. Every run builds its own panel on the stack, so nothing carries
// over between rows except the translator and the UserSession singleton. Time moves only through
// calls to tick(), and signal spies tell a finished question from an abandoned one.
class TestQuestionBeginAnswer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void counts_data();
    void counts();
    void clock_data();
    void clock();
    void closing_data();
    void closing();
    void startTwiceKeepsCounting();

private:
    // A member because installTranslator() doesn't take ownership: the catalogue has to outlive
    // every panel that looks up text in it.
    QTranslator m_translator;
};

void TestQuestionBeginAnswer::initTestCase()
{
    // A failure here stops the whole run, since Qt Test skips the test functions when
    // initTestCase() fails.
    QVERIFY(m_translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&m_translator);
}

void TestQuestionBeginAnswer::counts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("submitted");
    QTest::addColumn<QList<int>>("userCounts");
    QTest::addColumn<int>("shownSubmitted");
    QTest::addColumn<int>("shownMissing");

    QTest::newRow("more submitted than expected") << 1 << 3 << 5 << QList<int>{} << 5 << 0;
    QTest::newRow("some missing") << 1 << 7 << 2 << QList<int>{} << 2 << 5;
    // In mode 0 a user count replaces the total: 10 - 4 submitted leaves 6 missing, not 4 - 4 = 0.
    // In the next row the later count of 3 wins, and 3 - 4 is held at 0 rather than shown as -1.
    QTest::newRow("all answer: count 10") << 0 << 4 << 4 << QList<int>{10} << 4 << 6;
    QTest::newRow("all answer: count 10 then 3") << 0 << 4 << 4 << QList<int>{10, 3} << 4 << 0;
    // Outside mode 0 the total stays as set, so 5 - 1 gives 4 whatever counts arrive.
    QTest::newRow("raise hand ignores counts") << 2 << 5 << 1 << QList<int>{10, 20} << 1 << 4;
    QTest::newRow("rush ignores counts") << 4 << 1 << 0 << QList<int>{0} << 0 << 1;
}

void TestQuestionBeginAnswer::counts()
{
    QFETCH(int, mode);
    QFETCH(int, total);
    QFETCH(int, submitted);
    QFETCH(QList<int>, userCounts);
    QFETCH(int, shownSubmitted);
    QFETCH(int, shownMissing);

    QuestionBeginAnswerWidget panel;
    QSignalSpy ended(&panel, &QuestionBeginAnswerWidget::endAnswer);
    QSignalSpy abandoned(&panel, &QuestionBeginAnswerWidget::closeAnswer);
    panel.setAnswerMode(mode);
    panel.setTotalNum(total);
    panel.show();
    panel.start();
    panel.setSubmitNum(submitted);
    // The counts come after start() and setSubmitNum(), so the missing number must be worked out
    // again on each signal, not just when the submitted number changes.
    for (int c : userCounts)
        emit UserSession::instance()->userCount(c);

    QCOMPARE(panel.submitlabel->text().toInt(), shownSubmitted);
    QCOMPARE(panel.noanswerlabel->text().toInt(), shownMissing);
    QCOMPARE(panel.noAnswerNum(), shownMissing);
    // a user count never ends answering, even at 0 missing
    QVERIFY(panel.isVisible());
    QVERIFY(panel.isCounting());
    QCOMPARE(ended.count() + abandoned.count(), 0);
}

void TestQuestionBeginAnswer::clock_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << 0 << "00:00";
    QTest::newRow("65") << 65 << "01:05";
    // Minutes run past 59 and may take three digits: 6000 / 60 = 100, with no hours field.
    QTest::newRow("6000") << 6000 << "100:00";
    QTest::newRow("7500") << 7500 << "125:00";
}

void TestQuestionBeginAnswer::clock()
{
    QFETCH(int, seconds);
    QFETCH(QString, shown);
    QuestionBeginAnswerWidget panel;
    // The clock already reads 00:00 before start().
    QCOMPARE(panel.timelabel->text(), QStringLiteral("00:00"));
    panel.start();
    for (int i = 0; i < seconds; ++i)
        panel.tick();
    QCOMPARE(panel.timelabel->text(), shown);
    QCOMPARE(panel.elapsedSeconds(), seconds);
}

void TestQuestionBeginAnswer::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ended");
    // The flag picks the expected signal: true for endAnswer, false for closeAnswer.
    QTest::newRow("end button") << "end" << true;
    QTest::newRow("everybody answered") << "passive" << true;
    QTest::newRow("close button") << "close" << false;
    QTest::newRow("window system") << "system" << false;
    QTest::newRow("caller's close") << "caller" << false;
}

void TestQuestionBeginAnswer::closing()
{
    QFETCH(QString, how);
    QFETCH(bool, ended);
    QuestionBeginAnswerWidget panel;
    panel.setTitle(QStringLiteral("单选-全体答题"));
    panel.setTotalNum(3);
    panel.setSubmitNum(1);
    // Both spies outlive the rounds, so their counts add up: round + 1 for the expected signal and
    // 0 for the other.
    QSignalSpy endSpy(&panel, &QuestionBeginAnswerWidget::endAnswer);
    QSignalSpy closeSpy(&panel, &QuestionBeginAnswerWidget::closeAnswer);

    // twice: a panel used again after either close counts from 00:00
    for (int round = 0; round < 2; ++round) {
        panel.show();
        panel.start();
        QCOMPARE(panel.timelabel->text(), QStringLiteral("00:00"));
        for (int i = 0; i < 3; ++i)
            panel.tick();
        QCOMPARE(panel.timelabel->text(), QStringLiteral("00:03"));

        if (how == QLatin1String("end"))
            QTest::mouseClick(panel.endBtn, Qt::LeftButton);
        else if (how == QLatin1String("passive"))
            panel.passiveEndAnswer();
        else if (how == QLatin1String("close"))
            QTest::mouseClick(panel.closeBtn, Qt::LeftButton);
        else if (how == QLatin1String("system")) {
            // A close event sent by hand reaches the handler but, unlike QWidget::close(), doesn't
            // itself hide the widget, hence the hide() after it. The signal must still come just
            // once.
            QCloseEvent ev;
            QCoreApplication::sendEvent(&panel, &ev);
            panel.hide();
        } else
            panel.close();

        QCOMPARE(endSpy.count(), ended ? round + 1 : 0);
        QCOMPARE(closeSpy.count(), ended ? 0 : round + 1);
        QVERIFY(!panel.isVisible());
        QVERIFY(!panel.isCounting());
        // Closing itself resets the clock; it doesn't wait for the next start().
        QCOMPARE(panel.elapsedSeconds(), 0);
        QCOMPARE(panel.timelabel->text(), QStringLiteral("00:00"));
        // the counts and the title stay until the owner sets them again
        QCOMPARE(panel.submitlabel->text(), QStringLiteral("1"));
        // Still 3 - 1 from the setup before the loop.
        QCOMPARE(panel.noAnswerNum(), 2);
        QCOMPARE(panel.titleLabel->text(), QStringLiteral("单选-全体答题"));
    }
}

void TestQuestionBeginAnswer::startTwiceKeepsCounting()
{
    QuestionBeginAnswerWidget panel;
    // The label comes from the catalogue, so this also shows that the translator was in place
    // before the panel was built.
    QCOMPARE(panel.endBtn->text(), QStringLiteral("结束答题"));
    panel.start();
    panel.tick();
    panel.tick();
    // A second start() while counting must not reset the clock: 2 ticks and 1 more give 00:03,
    // where a restart would give 00:01.
    panel.start();
    panel.tick();
    QCOMPARE(panel.timelabel->text(), QStringLiteral("00:03"));
}

// The class is declared in a source file, so its moc output has to be included here for the
// Q_OBJECT code to link.
QTEST_MAIN(TestQuestionBeginAnswer)
#include "tst_questionbeginanswer.moc"
