// The remembered accounts of the login window: account.ini files written with
// past timestamps, the rows of the list, selecting, deleting and saving, and
// the protected form of the passwords. Grabs of the window go to grabs/.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QtTest>

#include "AccountStore.h"
#include "CHelper.h"
#include "DataProtection.h"
#include "FontHelper.h"
#include "ListItemAccount.h"
#include "LoginSettings.h"
#include "LoginTestSupport.h"
#include "LoginWindow.h"
#include "ProtectionKey.h"

using namespace LoginTestSupport;

namespace {

// The LL suffix carries the product in 64 bits: one day is 86,400,000 ms. Ages in the tests are
// multiples of it, with a minute taken off where a case sits close to the 15-day limit.
const qint64 kDay = 24LL * 3600 * 1000;

// One account as a test describes it. The tests fill it by position in braces, so reordering the
// fields would silently swap values of the same type; plainBase64 comes last with a default so
// that it can be left out.
struct Entry
{
    QString account;
    QString password; // plain; stored in the protected form unless plainBase64
    QString flag;
    // A negative age gives a timestamp in the future: -3 * kDay is stored as now plus three days.
    qint64 age;       // ms before now
    bool plainBase64 = false;
};

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString accountIni()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/config/account.ini");
}

// Turns the entries into four parallel lists, where index i of each list belongs to the same
// account. It has to run before open() or load(), and the protected passwords depend on the key
// file set at that moment, which anotherUsersKey() relies on.
void writeAccounts(const QList<Entry> &entries)
{
    QDir().mkpath(QFileInfo(accountIni()).absolutePath());
    // QSettings merges into an existing file, so the old one goes first and the result holds these
    // four keys alone.
    QFile::remove(accountIni());
    QStringList accounts, passwords, flags, stamps;
    for (const Entry &e : entries) {
        accounts << e.account;
        passwords << (e.plainBase64 ? QString::fromLatin1(e.password.toUtf8().toBase64())
                                    : AccountStore::storedForm(e.password));
        flags << e.flag;
        // The stamp is an absolute time in ms as text. The clock is read again for each entry, so
        // a test that needs the exact stamp reads it back from the store instead of working it
        // out.
        stamps << QString::number(now() - e.age);
    }
    // The settings object writes its values out when it is destroyed at the end of the function,
    // so the file is complete once writeAccounts() returns.
    QSettings s(accountIni(), QSettings::IniFormat);
    s.setValue(QStringLiteral("config/account"), accounts);
    s.setValue(QStringLiteral("config/password"), passwords);
    s.setValue(QStringLiteral("config/isrembered"), flags);
    s.setValue(QStringLiteral("config/timestamp"), stamps);
}

// One entry per outcome: the first password is remembered and 2 days old, so it is filled in; the
// second is remembered but 20 days old, past the limit; the third is recent but flagged as not
// remembered. The order here is also the order of the rows.
const QList<Entry> kThree{{"13800001111", "first_pw1", "true", 2 * kDay},
                          {"13900002222", "second_pw2", "true", 20 * kDay},
                          {"13700003333", "third_pw3", "false", kDay}};

} // namespace

// Most tests write account.ini, then either open a real LoginWindow on it and look at its widgets,
// or run an AccountStore over it and read the result back with a second store. init() resets the
// key and the file before each test and data row, and cleanup() destroys the window afterwards, so
// no state passes from one to the next except through the log searched at the end.
class TestAccountList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void selectFills_data();
    void selectFills();
    void saving_data();
    void saving();
    void reorderWithoutDuplicate();
    void tokenLoginKeepsEntry();
    void rowsAndMasking();
    void masked_data();
    void masked();
    void choosingRowFillsFields();
    void deleting_data();
    void deleting();
    void anotherUsersKey();
    void unevenLists();
    void grabWindowAndResetPage();

private:
    LoginWindow *open();
    // Looks a widget up by object name in the current window. open() must have run first, and a
    // name that does not exist gives null.
    template<typename T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }
    // The parent of XDG_DATA_HOME, which must be set before the test starts. The key files and
    // KvConfig.ini lie here, beside the data folder instead of inside it.
    QString dataRoot;
    std::unique_ptr<LoginWindow> window;
};

void TestAccountList::initTestCase()
{
    // Qt Test installs its own message handler in qExec: record after it.
    LoginTestSupport::captureLog();
    FontHelper::installSubstitutes();
    QVERIFY(CHelper::installTranslators());
    dataRoot = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/..");
    setLoginConfigFile(dataRoot + QStringLiteral("/KvConfig.ini"));
}

// Puts back the first key, which anotherUsersKey() switches away from, and removes the file, since
// unevenLists() writes its own without clearing the old one.
void TestAccountList::init()
{
    ProtectionKey::instance()->setKeyFilePath(dataRoot + QStringLiteral("/keys/a.key"));
    QFile::remove(accountIni());
}

// Destroying the window here instead of at the end of the tests also covers a test that a failed
// check has left early.
void TestAccountList::cleanup()
{
    window.reset();
}

// Runs once after the last test, when the log holds what the whole run has written. A recorded
// line with one of these test passwords in it fails the run, and the message shows the lines
// found.
void TestAccountList::cleanupTestCase()
{
    const QStringList leaks = linesHolding({"first_pw1", "second_pw2", "third_pw3", "day_pw", "plain_pw7"});
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
}

// A window that is not exposed gives a warning and no failure here: QVERIFY returns without a
// value, so it cannot stand in a function that returns a pointer.
LoginWindow *TestAccountList::open()
{
    window = std::make_unique<LoginWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("login window not exposed");
    return window.get();
}

// A password is filled in when its flag is "true" and its timestamp is less than 15 days old; a
// future timestamp counts as recent. The case just inside the limit keeps 60,000 ms in hand,
// because the entry goes on ageing between the writing of the file and the window's look at it.
void TestAccountList::selectFills_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("plainBase64");
    QTest::addColumn<bool>("filled");

    QTest::newRow("remembered, day 10") << "true" << 10 * kDay << false << true;
    QTest::newRow("remembered, day 16") << "true" << 16 * kDay << false << false;
    QTest::newRow("remembered, just inside 15 days") << "true" << 15 * kDay - 60000 << false << true;
    QTest::newRow("remembered, timestamp in the future") << "true" << -3 * kDay << false << true;
    QTest::newRow("not remembered, day 1") << "false" << kDay << false << false;
    QTest::newRow("plain Base64 element, day 1") << "true" << kDay << true << true;
}

void TestAccountList::selectFills()
{
    QFETCH(QString, flag);
    QFETCH(qint64, age);
    QFETCH(bool, plainBase64);
    QFETCH(bool, filled);
    const QString pw = plainBase64 ? QStringLiteral("plain_pw7") : QStringLiteral("day_pw");
    // The password is in the file even for the rows that expect an empty field, so an empty field
    // means the window held it back, not that there was nothing to show.
    writeAccounts({{"13800001111", pw, flag, age, plainBase64}});
    open();
    QCOMPARE(child<QLineEdit>("editMobile")->text(), QStringLiteral("13800001111"));
    QCOMPARE(child<QLineEdit>("editPassword")->text(), filled ? pw : QString());
    // The check box follows the flag alone: on day 16 it is still checked although the password
    // field stays empty.
    QCOMPARE(child<QCheckBox>("chbRemember")->isChecked(), flag == QLatin1String("true"));
}

// The old timestamp survives in one case: remembered before, remembered again, and still inside
// the 15 days. The period therefore runs from the first remembering and is not extended by later
// logins, while the other three cases start a new one.
void TestAccountList::saving_data()
{
    QTest::addColumn<QString>("oldFlag");
    QTest::addColumn<qint64>("oldAge");
    QTest::addColumn<QString>("newFlag");
    QTest::addColumn<bool>("keepsTimestamp");

    QTest::newRow("remembered again on day 10") << "true" << 10 * kDay << "true" << true;
    QTest::newRow("remembered again on day 16") << "true" << 16 * kDay << "true" << false;
    QTest::newRow("now not remembered") << "true" << 2 * kDay << "false" << false;
    QTest::newRow("remembered after not") << "false" << 2 * kDay << "true" << false;
}

void TestAccountList::saving()
{
    QFETCH(QString, oldFlag);
    QFETCH(qint64, oldAge);
    QFETCH(QString, newFlag);
    QFETCH(bool, keepsTimestamp);
    writeAccounts({{"13800001111", "first_pw1", oldFlag, oldAge}});
    AccountStore store(accountIni());
    store.load();
    // Read from the store because writeAccounts() took its own clock reading. The save time is
    // likewise fixed once in "at", so the later comparison can be exact to the millisecond.
    const qint64 before = store.timestamp(0);
    const qint64 at = now();
    store.save(QStringLiteral("13800001111"), QStringLiteral("first_pw1"), newFlag, at);

    // A second store reads the file afresh, so the checks see what was written and not what the
    // first store still holds in memory.
    AccountStore again(accountIni());
    again.load();
    QCOMPARE(again.accounts, QStringList{"13800001111"});
    QCOMPARE(again.flags, QStringList{newFlag});
    QCOMPARE(again.timestamp(0), keepsTimestamp ? before : at);
    // A password not to be remembered is not stored at all.
    QCOMPARE(again.password(0), newFlag == QLatin1String("true") ? QStringLiteral("first_pw1") : QString());
    // The raw bytes are searched as well, since password() would return the same text whether the
    // file held it protected or merely in Base64.
    QFile file(accountIni());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains("first_pw1"));
    QVERIFY(!bytes.contains(QByteArray("first_pw1").toBase64()));
}

// Saving moves a known account to the front and puts a new one before the rest. By the last
// digits, 1111, 2222, 3333 becomes 3333, 1111, 2222 after the first save and 4444, 3333, 1111,
// 2222 after the second.
void TestAccountList::reorderWithoutDuplicate()
{
    writeAccounts(kThree);
    AccountStore store(accountIni());
    store.load();
    store.save(QStringLiteral("13700003333"), QStringLiteral("third_pw3"), QStringLiteral("true"), now());
    store.save(QStringLiteral("15000004444"), QStringLiteral("new_pw44"), QStringLiteral("false"), now());
    AccountStore again(accountIni());
    again.load();
    QCOMPARE(again.accounts, (QStringList{"15000004444", "13700003333", "13800001111", "13900002222"}));
    QCOMPARE(again.flags, (QStringList{"false", "true", "true", "true"}));
    QCOMPARE(again.password(1), QStringLiteral("third_pw3"));
    // The password has moved along with its account from index 1 to 3. It is 20 days old and still
    // returned, so password() does not apply the 15-day limit itself.
    QCOMPARE(again.password(3), QStringLiteral("second_pw2"));
    QCOMPARE(again.passwords.size(), 4);
    QCOMPARE(again.timestamps.size(), 4);
}

void TestAccountList::tokenLoginKeepsEntry()
{
    // A QR code or single sign-on login names the account only.
    writeAccounts(kThree);
    AccountStore store(accountIni());
    store.load();
    const QStringList storedBefore = store.passwords;
    const QStringList stampsBefore = store.timestamps;
    store.keepAccount(QStringLiteral("13900002222"), now());
    store.keepAccount(QStringLiteral("15000004444"), now());
    AccountStore again(accountIni());
    again.load();
    QCOMPARE(again.accounts, (QStringList{"15000004444", "13900002222", "13800001111", "13700003333"}));
    // The kept account is at index 1 both times: the first call moves it to 0 and the new account
    // pushes it back to 1. The stored strings are compared as they are, so the entry has to come
    // through untouched, timestamp included.
    QCOMPARE(again.passwords.at(1), storedBefore.at(1));
    QCOMPARE(again.timestamps.at(1), stampsBefore.at(1));
    // An account not seen before gets an empty password and the flag "false", which keeps the four
    // lists equally long.
    QCOMPARE(again.passwords.at(0), QString());
    QCOMPARE(again.flags.at(0), QStringLiteral("false"));
}

void TestAccountList::rowsAndMasking()
{
    writeAccounts(kThree);
    open();
    auto *list = child<QListWidget>("lwAccount");
    QCOMPARE(list->count(), 3);
    QVERIFY(list->isVisible());
    QVERIFY(!child<QGroupBox>("gbLogo")->isVisible());
    QCOMPARE(list->currentRow(), 0);
    const QStringList shown{"138*****1111", "139*****2222", "137*****3333"};
    for (int i = 0; i < 3; ++i) {
        auto *row = qobject_cast<ListItemAccount *>(list->itemWidget(list->item(i)));
        QVERIFY(row);
        QCOMPARE(list->item(i)->sizeHint(), QSize(414, 78));
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("tlAccount"))->text(), shown.at(i));
        // The label shows the masked number, while the delete button carries the full account as
        // its object name. deleting() uses that name to tell which row is current.
        QCOMPARE(row->deleteButton()->objectName(), kThree.at(i).account);
        QCOMPARE(row->deleteButton()->isVisible(), i == 0);
    }
}

// The expected text is the first three characters, five stars, then up to four characters from
// index 7. "12345" has nothing at index 7 and ends with the stars; "1381234567890" gives 5678 and
// loses its final 90.
void TestAccountList::masked_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("shown");
    QTest::newRow("eleven digits") << "13812345678" << "138*****5678";
    QTest::newRow("short") << "12345" << "123*****";
    QTest::newRow("longer") << "1381234567890" << "138*****5678";
}

void TestAccountList::masked()
{
    QFETCH(QString, account);
    QFETCH(QString, shown);
    QCOMPARE(AccountStore::masked(account), shown);
}

void TestAccountList::choosingRowFillsFields()
{
    writeAccounts(kThree);
    open();
    auto *list = child<QListWidget>("lwAccount");
    // A click on a row selects it and opens the account page.
    const QRect second = list->visualItemRect(list->item(1));
    // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not to
    // the list widget itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center() - QPoint(120, 0));
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(child<QLineEdit>("editMobile")->text(), QStringLiteral("13900002222"));
    QCOMPARE(child<QLineEdit>("editPassword")->text(), QString()); // day 20
    QVERIFY(child<QCheckBox>("chbRemember")->isChecked());
    QVERIFY(child<QPushButton>("btnAccount")->isChecked());
    QCOMPARE(child<QStackedWidget>("stackedWidget_2")->currentIndex(), 0);
    QSettings config(loginConfigFile(), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("LoginType/type")).toInt(), 2);
    auto rowWidget = [&](int i) { return qobject_cast<ListItemAccount *>(list->itemWidget(list->item(i))); };
    QVERIFY(rowWidget(1)->deleteButton()->isVisible());
    QVERIFY(!rowWidget(0)->deleteButton()->isVisible());

    list->setCurrentRow(2);
    QCOMPARE(child<QLineEdit>("editMobile")->text(), QStringLiteral("13700003333"));
    QVERIFY(!child<QCheckBox>("chbRemember")->isChecked());
    // Going back to the first row fills its password again after two rows that left the field
    // empty, so the field follows the selection both ways.
    list->setCurrentRow(0);
    QCOMPARE(child<QLineEdit>("editPassword")->text(), QStringLiteral("first_pw1"));
}

// The row after the deleted one becomes current, or the one before it if the last was deleted. The
// password ends up empty in each case: 2222 is too old, 3333 is not remembered, and the only
// account leaves nothing. Deleting the first row also shows that first_pw1, filled in until then,
// is cleared.
void TestAccountList::deleting_data()
{
    QTest::addColumn<int>("accounts");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QString>("nowCurrent"); // account of the current row after; empty: none
    QTest::addColumn<QString>("password");   // editPassword after

    QTest::newRow("middle of three") << 3 << 1 << "13700003333" << "";
    QTest::newRow("last of three") << 3 << 2 << "13900002222" << "";
    QTest::newRow("first of three") << 3 << 0 << "13900002222" << "";
    QTest::newRow("the only one") << 1 << 0 << "" << "";
}

void TestAccountList::deleting()
{
    QFETCH(int, accounts);
    QFETCH(int, deleted);
    QFETCH(QString, nowCurrent);
    QFETCH(QString, password);
    writeAccounts(kThree.mid(0, accounts));
    open();
    auto *list = child<QListWidget>("lwAccount");
    // The row must be current before the click, because the delete button is hidden on the other
    // rows.
    list->setCurrentRow(deleted);
    auto *row = qobject_cast<ListItemAccount *>(list->itemWidget(list->item(deleted)));
    QVERIFY(row->deleteButton()->isVisible());
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    QCoreApplication::processEvents(); // the row widget goes later

    QCOMPARE(list->count(), accounts - 1);
    QStringList left;
    for (int i = 0; i < accounts; ++i) {
        if (i != deleted)
            left << kThree.at(i).account;
    }
    AccountStore store(accountIni());
    store.load();
    // The file is compared, not just the list on screen. Equal lengths of the four lists matter
    // because a value left behind in one would shift onto another account.
    QCOMPARE(store.accounts, left);
    QCOMPARE(store.passwords.size(), left.size());
    QCOMPARE(store.flags.size(), left.size());
    QCOMPARE(store.timestamps.size(), left.size());
    if (nowCurrent.isEmpty()) {
        QVERIFY(!list->isVisible());
        QVERIFY(child<QGroupBox>("gbLogo")->isVisible());
        QCOMPARE(child<QLineEdit>("editMobile")->text(), QString());
        QVERIFY(!child<QCheckBox>("chbRemember")->isChecked());
    } else {
        auto *current = qobject_cast<ListItemAccount *>(list->itemWidget(list->currentItem()));
        QCOMPARE(current->deleteButton()->objectName(), nowCurrent);
        QCOMPARE(child<QLineEdit>("editMobile")->text(), nowCurrent);
    }
    QCOMPARE(child<QLineEdit>("editPassword")->text(), password);
}

void TestAccountList::anotherUsersKey()
{
    writeAccounts(kThree);
    // Another user (another key) opens the same file.
    ProtectionKey::instance()->setKeyFilePath(dataRoot + QStringLiteral("/keys/b.key"));
    // This must come before open(), which causes the warning. It also works as a check: the test
    // fails if no such warning arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be opened")));
    open();
    // Account names are readable under the other key and only the passwords are lost. The first
    // entry is remembered and 2 days old, so with its own key the field would be filled.
    QCOMPARE(child<QLineEdit>("editMobile")->text(), QStringLiteral("13800001111"));
    QCOMPARE(child<QLineEdit>("editPassword")->text(), QString());
    AccountStore store(accountIni());
    store.load();
    for (int i = 0; i < store.size(); ++i)
        QCOMPARE(store.password(i), QString());
}

void TestAccountList::unevenLists()
{
    // A hand-edited file: fewer flags and stamps than accounts.
    QDir().mkpath(QFileInfo(accountIni()).absolutePath());
    {
        QSettings s(accountIni(), QSettings::IniFormat);
        s.setValue(QStringLiteral("config/account"), QStringList{"13800001111", "13900002222"});
        s.setValue(QStringLiteral("config/password"), QStringList{AccountStore::storedForm("first_pw1")});
        s.setValue(QStringLiteral("config/isrembered"), QStringList{"true"});
        s.setValue(QStringLiteral("config/timestamp"), QStringList{"not a number"});
    }
    open();
    QCOMPARE(child<QLineEdit>("editPassword")->text(), QString()); // timestamp 0: long past
    auto *list = child<QListWidget>("lwAccount");
    QCOMPARE(list->count(), 2);
    list->setCurrentRow(1);
    QCOMPARE(child<QLineEdit>("editMobile")->text(), QStringLiteral("13900002222"));
    // The second account has no flag in the file, and a missing flag counts as not remembered.
    QVERIFY(!child<QCheckBox>("chbRemember")->isChecked());
    auto *row = qobject_cast<ListItemAccount *>(list->itemWidget(list->item(1)));
    // Deletes at an index that the flag, password and timestamp lists do not reach. The first
    // account and its flag must remain.
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    AccountStore store(accountIni());
    store.load();
    QCOMPARE(store.accounts, QStringList{"13800001111"});
    QCOMPARE(store.flags, QStringList{"true"});
}

void TestAccountList::grabWindowAndResetPage()
{
    writeAccounts(kThree);
    open();
    child<QPushButton>("btnAccount")->click();
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral("grabs"));
    const QImage accounts = window->grab().toImage();
    QVERIFY(accounts.save(QStringLiteral("grabs/login_accounts.png")));
    // The selected row is drawn in #F38282.
    auto *list = child<QListWidget>("lwAccount");
    // The point lies 20 right and 5 down from the row's corner, then is mapped to the window,
    // because the grabbed image starts at the window's corner. Colour names come out in lower
    // case, hence the spelling compared below.
    const QPoint inRow = list->mapTo(window.get(), list->visualItemRect(list->item(0)).topLeft() + QPoint(20, 5));
    QCOMPARE(QColor(accounts.pixel(inRow)).name(), QStringLiteral("#f38282"));

    // From here on the pages are only saved for a look; the checks cover the writing of the images
    // and not their content.
    QTest::mouseClick(child<QPushButton>("btnForget"), Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(window->grab().toImage().save(QStringLiteral("grabs/login_reset.png")));
    child<QPushButton>("btnLoginOther")->click();
    child<QStackedWidget>("stackedWidget")->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QVERIFY(window->grab().toImage().save(QStringLiteral("grabs/login_organization.png")));
}

LOGIN_TEST_MAIN(TestAccountList)

#include "tst_accountlist.moc"
