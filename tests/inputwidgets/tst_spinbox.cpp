/*
 * Checks press-and-hold buttons and the number field built around two of them, by sending mouse
 * and key events to widgets that are never shown. The button tests follow one press through hold,
 * repeat and release, by real timers or by firing them by hand. The spin box tests type or click,
 * then compare the text, the value and which buttons are enabled. The tests share one piece of
 * state, the process-wide record of a held button, so each test has to end with no button held.
 */
#include "PressHoldButton.h"
#include "SpinBox.h"

#include <QLineEdit>
#include <QTimer>
#include <QMouseEvent>
#include <QtTest>

namespace {

// sendEvent delivers before it returns, so a caller can check the button's state on the next line
// without running the event loop.
void press(QWidget *w)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void release(QWidget *w)
{
    // The buttons argument is the state after the event: NoButton here, but LeftButton in press().
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Timings short enough that a held button repeats within a few event-loop passes.
void fast(PressHoldButton *b)
{
    // Milliseconds, in place of the 300 and 100 a new button starts with.
    b->setTimings(2, 1);
}

// A spin box ready for use. setupUi comes first because the buttons and the field are used right
// after it; the range then puts the minimum in the field.
struct Spin
{
    SpinBox box;
    Spin(int min, int max)
    {
        box.setupUi(QSize(120, 32), QSize(24, 24), 16);
        box.setRange(min, max);
        fast(box.minusButton());
        fast(box.plusButton());
    }
    QLineEdit *edit() const { return box.lineEdit(); }
    // Empties the field by keystrokes, so that QLineEdit reports a user's edit (textEdited), which
    // setText() would not. The field stays empty until editing finishes or a button is clicked.
    void clear()
    {
        edit()->selectAll();
        QTest::keyClick(edit(), Qt::Key_Backspace);
    }
};

} // namespace

class TestSpinBox : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void shortPressClicksOnceOnRelease();
    void holdThenRepeatDrivenByHand();
    void heldButtonRepeatsAndNotOnRelease();
    void secondButtonStartsNoRepeat();
    void disablingStopsTheRepeat();
    void deletingAHeldButtonFreesTheOthers();

    void normalise_data();
    void normalise();
    void buttonsAtTheLimits();
    void plusOnEmptyField_data();
    void plusOnEmptyField();
    void holdingPlusStopsAtMaximum();
    void updateTextResets();
};

void TestSpinBox::cleanup()
{
    // Runs after each test and each data row. A hold left behind would keep the next test's
    // buttons from starting theirs, as secondButtonStartsNoRepeat shows.
    QVERIFY(!PressHoldButton::anyHolding());
}

void TestSpinBox::shortPressClicksOnceOnRelease()
{
    PressHoldButton b;
    QCOMPARE(b.holdDelay(), 300);
    QCOMPARE(b.repeatInterval(), 100);
    QSignalSpy clicks(&b, &PressHoldButton::sigClicked);
    press(&b);
    QVERIFY(b.isHolding());
    QVERIFY(!b.isRepeating()); // the repeat waits for the hold delay
    QCOMPARE(clicks.count(), 0);
    release(&b);
    QCOMPARE(clicks.count(), 1);
    QVERIFY(!b.isHolding());
}

// The button's timers driven by hand, as a test clock: which timer runs with
// which interval after each step.
void TestSpinBox::holdThenRepeatDrivenByHand()
{
    PressHoldButton b;
    // The two timers are told apart by their intervals alone, so this test needs the default 300
    // and 100.
    const QList<QTimer *> timers = b.findChildren<QTimer *>();
    QCOMPARE(timers.size(), 2);
    auto active = [&] {
        QList<int> out;
        for (QTimer *t : timers)
            if (t->isActive())
                out << t->interval();
        return out;
    };
    // Emits timeout by name and gives false when no running timer has that interval. The emission
    // itself neither stops nor starts a timer, so a change in active() afterwards is the button's
    // own doing. No event loop runs in this test, so real time adds no clicks.
    auto fire = [&](int interval) {
        for (QTimer *t : timers)
            if (t->isActive() && t->interval() == interval)
                return QMetaObject::invokeMethod(t, "timeout");
        return false;
    };
    QSignalSpy clicks(&b, &PressHoldButton::sigClicked);

    QVERIFY(active().isEmpty());
    press(&b);
    QCOMPARE(active(), QList<int>{300}); // waiting for the hold
    QVERIFY(fire(300));
    QCOMPARE(active(), QList<int>{100}); // repeating: first click 400 ms after the press
    QCOMPARE(clicks.count(), 0);
    QVERIFY(fire(100));
    QVERIFY(fire(100));
    QCOMPARE(clicks.count(), 2);
    release(&b);
    QCOMPARE(clicks.count(), 2); // no click on the release of a held button
    QVERIFY(active().isEmpty());
}

void TestSpinBox::heldButtonRepeatsAndNotOnRelease()
{
    PressHoldButton b;
    fast(&b);
    QSignalSpy clicks(&b, &PressHoldButton::sigClicked);
    press(&b);
    QTRY_VERIFY(clicks.count() >= 3);
    QVERIFY(b.isRepeating());
    // Several repeats can pass before the wait ends, so the count may be above 3. No events are
    // processed between this reading and the release.
    const int n = clicks.count();
    release(&b);
    QCOMPARE(clicks.count(), n);
    QVERIFY(!b.isRepeating()); // nothing left running that could click later
    QVERIFY(!b.isHolding());
}

void TestSpinBox::secondButtonStartsNoRepeat()
{
    PressHoldButton a, b;
    fast(&a);
    fast(&b);
    QSignalSpy clicksA(&a, &PressHoldButton::sigClicked);
    QSignalSpy clicksB(&b, &PressHoldButton::sigClicked);
    press(&a);
    QTRY_VERIFY(a.isRepeating());
    // The hold belongs to one button at a time: b gets its press but starts no hold, while a goes
    // on repeating.
    press(&b);
    QVERIFY(!b.isHolding());
    QTRY_VERIFY(clicksA.count() >= 3);
    QCOMPARE(clicksB.count(), 0);
    release(&b); // its own short click still counts
    QCOMPARE(clicksB.count(), 1);
    QVERIFY(PressHoldButton::anyHolding()); // a is still held
    release(&a);
}

void TestSpinBox::disablingStopsTheRepeat()
{
    PressHoldButton a, b;
    fast(&a);
    QSignalSpy clicks(&a, &PressHoldButton::sigClicked);
    press(&a);
    QTRY_VERIFY(a.isRepeating());
    // The change is delivered inside setEnabled, so the repeat has to be over by the next line.
    a.setEnabled(false);
    QVERIFY(!a.isRepeating());
    QVERIFY(!PressHoldButton::anyHolding());
    const int n = clicks.count();
    // A disabled widget ignores mouse events, so the hold must already have been given up when the
    // button was disabled.
    release(&a);
    QCOMPARE(clicks.count(), n);
    press(&b);
    QVERIFY(b.isHolding());
    release(&b);
}

void TestSpinBox::deletingAHeldButtonFreesTheOthers()
{
    auto *a = new PressHoldButton;
    press(a);
    QVERIFY(PressHoldButton::anyHolding());
    // Deleted with no release: the button has to give up the shared hold as it goes, or b below
    // could not start one.
    delete a;
    PressHoldButton b;
    press(&b);
    QVERIFY(b.isHolding());
    release(&b);
}

// Each row gives the text right after the keys and again after Return. With 5 to 100, "003" stays
// while typing, since more digits may follow, and becomes "5" on leaving because 3 is too low.
void TestSpinBox::normalise_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileTyping");
    QTest::addColumn<QString>("afterLeaving");
    QTest::addColumn<bool>("minusEnabled");
    QTest::addColumn<bool>("plusEnabled");

    QTest::newRow("in range") << 1 << 100 << "42" << "42" << "42" << true << true;
    QTest::newRow("empty stays while typing, minimum on leaving") << 1 << 100 << "" << "" << "1" << false << true;
    QTest::newRow("empty with minimum 0") << 0 << 100 << "" << "" << "0" << false << true;
    QTest::newRow("leading zeros kept, value counts") << 1 << 100 << "007" << "007" << "007" << true << true;
    QTest::newRow("leading zeros below the minimum") << 5 << 100 << "003" << "003" << "5" << false << true;
    QTest::newRow("zeros only") << 1 << 100 << "000" << "000" << "1" << false << true;
    // The tenth digit is dropped before the maximum is applied; clamping 1234567890 would have
    // given 999999999 instead.
    QTest::newRow("ten digits keep nine") << 0 << 999999999 << "1234567890" << "123456789" << "123456789"
                                          << true << true;
    QTest::newRow("nine nines at the default maximum") << 0 << 999999999 << "999999999" << "999999999"
                                                       << "999999999" << true << false;
    // The limit acts in the middle of typing: "2" and "25" pass, then "250" turns into "100".
    QTest::newRow("above the maximum at once") << 1 << 100 << "250" << "100" << "100" << true << false;
    QTest::newRow("at the maximum") << 1 << 100 << "100" << "100" << "100" << true << false;
    QTest::newRow("below the minimum on leaving") << 10 << 100 << "3" << "3" << "10" << false << true;
    QTest::newRow("letters and signs rejected") << 1 << 100 << "-4a2 " << "42" << "42" << true << true;
}

void TestSpinBox::normalise()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, typed);
    QFETCH(QString, whileTyping);
    QFETCH(QString, afterLeaving);
    QFETCH(bool, minusEnabled);
    QFETCH(bool, plusEnabled);

    Spin s(min, max);
    QCOMPARE(s.edit()->text(), QString::number(min));
    s.clear();
    QTest::keyClicks(s.edit(), typed);
    QCOMPARE(s.edit()->text(), whileTyping);
    // When the text is rewritten, as from "250" to "100", the cursor must still end up behind it,
    // with nothing selected that the next key would replace.
    QCOMPARE(s.edit()->cursorPosition(), whileTyping.length());
    QVERIFY(!s.edit()->hasSelectedText());

    QTest::keyClick(s.edit(), Qt::Key_Return); // editingFinished, as when the field loses focus
    QCOMPARE(s.edit()->text(), afterLeaving);
    // Compared as numbers, because the text may keep its zeros: "007" has the value 7.
    QCOMPARE(s.box.value(), afterLeaving.toInt());
    QCOMPARE(s.box.minusButton()->isEnabled(), minusEnabled);
    QCOMPARE(s.box.plusButton()->isEnabled(), plusEnabled);
}

void TestSpinBox::buttonsAtTheLimits()
{
    Spin s(1, 3);
    QVERIFY(!s.box.minusButton()->isEnabled());
    QVERIFY(s.box.plusButton()->isEnabled());

    QTest::mouseClick(s.box.plusButton(), Qt::LeftButton);
    QCOMPARE(s.box.value(), 2);
    QVERIFY(s.box.minusButton()->isEnabled());
    QTest::mouseClick(s.box.plusButton(), Qt::LeftButton);
    QCOMPARE(s.box.value(), 3);
    QVERIFY(!s.box.plusButton()->isEnabled());

    QTest::mouseClick(s.box.minusButton(), Qt::LeftButton);
    QTest::mouseClick(s.box.minusButton(), Qt::LeftButton);
    QCOMPARE(s.box.value(), 1);
    QVERIFY(!s.box.minusButton()->isEnabled());
    // a disabled minus button does nothing
    QTest::mouseClick(s.box.minusButton(), Qt::LeftButton);
    QCOMPARE(s.edit()->text(), QStringLiteral("1"));
}

// The expected text is the larger of 1 and the minimum: 3 for minimum 3, but 1 for minimum 0.
void TestSpinBox::plusOnEmptyField_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<QString>("expected");
    QTest::newRow("minimum 3") << 3 << "3";
    QTest::newRow("minimum 1") << 1 << "1";
    QTest::newRow("minimum 0") << 0 << "1";
}

void TestSpinBox::plusOnEmptyField()
{
    QFETCH(int, min);
    QFETCH(QString, expected);
    Spin s(min, 50);
    s.clear();
    QCOMPARE(s.edit()->text(), QString());
    QTest::mouseClick(s.box.plusButton(), Qt::LeftButton);
    QCOMPARE(s.edit()->text(), expected);
}

void TestSpinBox::holdingPlusStopsAtMaximum()
{
    Spin s(1, 6);
    press(s.box.plusButton());
    // One press and five repeats take the value from 1 to 6. Reaching the maximum disables the
    // button under the pointer, which ends the hold without a release.
    QTRY_COMPARE(s.box.value(), 6);
    QVERIFY(!s.box.plusButton()->isEnabled());
    QVERIFY(!s.box.plusButton()->isRepeating());
    QVERIFY(!PressHoldButton::anyHolding());
    release(s.box.plusButton());
    QCOMPARE(s.box.value(), 6);
}

void TestSpinBox::updateTextResets()
{
    SpinBox unbuilt;
    unbuilt.updateText(); // before setupUi: nothing to write
    unbuilt.setRange(2, 9);
    // With no field yet the value reads 0, even though the range starts at 2.
    QCOMPARE(unbuilt.value(), 0);

    Spin s(4, 40);
    s.clear();
    QTest::keyClicks(s.edit(), QStringLiteral("17"));
    // Drops the typed 17, though it lies within 4 to 40, and goes back to the minimum.
    s.box.updateText();
    QCOMPARE(s.edit()->text(), QStringLiteral("4"));
}

QTEST_MAIN(TestSpinBox)
#include "tst_spinbox.moc"
