// The class-wide and personal photo lists: tiles and captions as photos
// arrive, the limit of six across tiles, the viewer and the personal lists,
// the comparison button, and the closes that ask and those that do not.
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../classlist/ModalAnswerer.h"
#include "AskDlg.h"
#include "KvContrastItem.h"
#include "KvContrastWidget.h"
#include "KvPersonalPhotoListWidget.h"
#include "KvPhotoListWidget.h"
#include "KvPhotoPreviewWidget.h"
#include "KvPicListDelegate.h"
#include "KvPicListModel.h"
#include "Toast.h"
#include "UserSession.h"

namespace {

// Fills only uuid and name, which is what these tests need of a student; the other fields keep
// whatever the type gives them.
KvMqtt::Student student(const QString &uuid, const QString &name)
{
    KvMqtt::Student s;
    s.uuid = uuid;
    s.name = name;
    return s;
}

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around each test function and around each
// data row. So every row starts with a new list and five online students, while the temporary
// directory and the pictures in it are shared by the whole run. Slots ending in _data only supply
// rows to the test of the same name.
class TstPhotoLists : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tilesAndCaptions();
    void compareButton();
    void limitOnTiles();
    void limitInPersonalList_data();
    void limitInPersonalList();
    void limitInViewer();
    void personalListCloseKeepsOrReplaces_data();
    void personalListCloseKeepsOrReplaces();
    void closeWhileChoosing_data();
    void closeWhileChoosing();
    void closeWhileCollecting();
    void nestedCloseFromTheSession();

private:
    // s1..s5 one photo each, s6 three photos; s1..s5 online.
    void fillClass();
    QString photo(const QString &name);
    // Gives -1 for a uuid that has no tile, so a misspelt uuid ends up as an out-of-range row and
    // not as an error.
    int row(const QString &uuid) const { return list->model()->rowOfUuid(uuid); }
    // Emits the delegate's signal as a click on the check box would, so the list's own handling
    // runs, including the limit of six and its toast. Calling model()->toggleCheck() instead
    // changes the tick directly; the viewer test uses that to set up its starting state.
    void tick(const QString &uuid) { emit list->delegate()->clickedCheck(row(uuid)); }

    QTemporaryDir dir;
    // Has no parent, so it is created in init() and must be deleted in cleanup().
    KvPhotoListWidget *list = nullptr;
    ModalAnswerer *answerer = nullptr;
};

void TstPhotoLists::initTestCase()
{
    QVERIFY(dir.isValid());
}

// The same name gives the same path each time, and the picture is written on first use only. That
// lets a test add photo("q1") and later compare a stored path with photo("q1").
QString TstPhotoLists::photo(const QString &name)
{
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (!QFile::exists(path)) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(path);
    }
    return path;
}

void TstPhotoLists::init()
{
    // The session is a singleton that outlives each test, so its online list is emptied here
    // before it is filled and again in cleanup(). A student left over would change the second
    // number of countText().
    UserSession *users = UserSession::instance();
    users->online.clear();
    // Only s1 to s5 are online. s6 and above are left out so that the tests also cover photos from
    // a student without a known name.
    for (int i = 1; i <= 5; ++i)
        users->online << student(QStringLiteral("s%1").arg(i), QStringLiteral("学生%1").arg(i));
    list = new KvPhotoListWidget;
    answerer = new ModalAnswerer;
}

void TstPhotoLists::cleanup()
{
    delete answerer;
    delete list;
    UserSession::instance()->online.clear();
}

// Eight photos arrive, but they make six tiles, because the three of s6 are gathered in one. Rows
// follow the order of arrival.
void TstPhotoLists::fillClass()
{
    for (int i = 1; i <= 5; ++i)
        list->addPhotoPath(QStringLiteral("s%1").arg(i), photo(QStringLiteral("p%1").arg(i)));
    for (int i = 1; i <= 3; ++i)
        list->addPhotoPath(QStringLiteral("s6"), photo(QStringLiteral("q%1").arg(i)));
}

void TstPhotoLists::tilesAndCaptions()
{
    fillClass();
    QCOMPARE(list->model()->rowCount(), 6);
    // Tiles over online students. The first number may exceed the second, since s6 has sent photos
    // without being online.
    QCOMPARE(list->countText(), QStringLiteral("6/5"));
    QCOMPARE(list->model()->photo(row("s1")).name, QStringLiteral("学生1"));
    const PhotoInfo s6 = list->model()->photo(row("s6"));
    QCOMPARE(s6.count, 3);
    QCOMPARE(s6.path, photo("q1")); // the first photo stands for the student
    QCOMPARE(s6.name, QString());   // not online: no name
    // A caption is the photo's number among that student's own photos followed by the name: p2 is
    // the first of 学生2. q3 is the third of s6, who has no name, so only "3" remains.
    QCOMPARE(list->captions().value(photo("p2")), QStringLiteral("1学生2"));
    QCOMPARE(list->captions().value(photo("q3")), QStringLiteral("3"));
    // A tick while collecting is recorded and shows once tiles are selectable.
    tick(QStringLiteral("s1"));
    QVERIFY(list->model()->photo(row("s1")).checked);
    QVERIFY(!list->model()->photo(row("s1")).selectable);
    // The name of a tablet is shown as it is, never as markup.
    const QLabel *num = list->findChild<QLabel *>(QStringLiteral("numLabel"));
    QCOMPARE(num->textFormat(), Qt::PlainText);
    list->clearPhotos();
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(list->countText(), QStringLiteral("0/5"));
    // No translators are installed here, so button texts are compared with their untranslated
    // source strings.
    QCOMPARE(list->okButton()->text(), QStringLiteral("endUpload"));
}

// One button has two jobs. The first click ends the collecting and makes tiles selectable; later
// clicks open the comparison of what is ticked.
void TstPhotoLists::compareButton()
{
    fillClass();
    QSignalSpy stops(list, &KvPhotoListWidget::stopPhoto);
    list->show();
    list->okButton()->click();
    QCOMPARE(stops.count(), 1);
    QVERIFY(list->isSelecting());
    QCOMPARE(list->okButton()->text(), QStringLiteral("contrast"));
    // The button is enabled from two photos on, since one alone has nothing to be compared with.
    QVERIFY(!list->okButton()->isEnabled());
    QVERIFY(list->model()->photo(0).selectable);
    tick(QStringLiteral("s1"));
    QVERIFY(!list->okButton()->isEnabled());
    tick(QStringLiteral("s3"));
    QVERIFY(list->okButton()->isEnabled());
    list->okButton()->click();
    QCOMPARE(stops.count(), 1); // stopped once
    KvContrastWidget *contrast = list->contrastWidget();
    QVERIFY(contrast->isVisible());
    // The window system may apply the maximised state later, so the test polls for it.
    QTRY_VERIFY(contrast->isMaximized());
    QCOMPARE(contrast->items().size(), 2);
    QCOMPARE(contrast->items().at(1)->name(), QStringLiteral("1学生3"));
    // Closing the comparison by itself drops the selection, so the button is disabled again. When
    // the list closes it along with itself, the selection stays; see closeWhileChoosing().
    contrast->close();
    QCOMPARE(list->model()->totalSelected(), 0);
    QVERIFY(!list->okButton()->isEnabled());
}

void TstPhotoLists::limitOnTiles()
{
    fillClass();
    list->addPhotoPath(QStringLiteral("s7"), photo("p7"));
    list->addPhotoPath(QStringLiteral("s8"), photo("p8"));
    list->show();
    list->okButton()->click();
    // s6 is left out because its three photos are chosen in the personal list and not by a tick on
    // the tile.
    for (const char *s : {"s1", "s2", "s3", "s4", "s5", "s7"})
        tick(QString::fromLatin1(s));
    QCOMPARE(list->model()->totalSelected(), 6);
    QVERIFY(!list->toast()->isVisible());
    // The seventh tick is refused and the first six stay. The toast was checked to be hidden just
    // before, so its appearance belongs to this tick.
    tick(QStringLiteral("s8"));
    QCOMPARE(list->model()->totalSelected(), 6);
    QVERIFY(!list->model()->photo(row("s8")).checked);
    QVERIFY(list->toast()->isVisible());
    QVERIFY(list->okButton()->isEnabled());
}

void TstPhotoLists::limitInPersonalList_data()
{
    QTest::addColumn<int>("tilesTicked");
    QTest::addColumn<int>("personalPicks");
    // What fits is the smaller of the picks and six minus the ticked tiles: with four tiles
    // ticked, three picks leave 6 - 4 = 2.
    QTest::addColumn<int>("kept");
    QTest::newRow("nothing else: all three") << 0 << 3 << 3;
    QTest::newRow("four tiles: two of three") << 4 << 3 << 2;
    QTest::newRow("five tiles: one") << 5 << 2 << 1;
}

void TstPhotoLists::limitInPersonalList()
{
    QFETCH(int, tilesTicked);
    QFETCH(int, personalPicks);
    QFETCH(int, kept);
    fillClass();
    list->show();
    list->okButton()->click();
    for (int i = 1; i <= tilesTicked; ++i)
        tick(QStringLiteral("s%1").arg(i));
    // Viewing a tile with several photos opens the personal list; a tile with one photo opens the
    // viewer.
    emit list->delegate()->clickedView(row("s6"));
    KvPersonalPhotoListWidget *personal = list->personalList();
    QVERIFY(personal->isVisible());
    QCOMPARE(personal->model()->rowCount(), 3);
    // Despite its name, the signal is counted here as a refusal: it comes once for each pick
    // beyond the limit and not for accepted ones. Its argument is the total the pick would have
    // made, such as 4 tiles + 2 kept + 1 = 7.
    QSignalSpy limit(personal, &KvPersonalPhotoListWidget::selectedFilesChanged);
    for (int r = 0; r < personalPicks; ++r)
        emit personal->delegate()->clickedCheck(r);
    QCOMPARE(personal->selectedPaths().size(), kept);
    QCOMPARE(limit.count(), personalPicks - kept);
    if (!limit.isEmpty())
        QCOMPARE(limit.first().first().toInt(), 7);
    QCOMPARE(personal->okText(), QStringLiteral("ok(%1)").arg(kept));
    // OK hands the choice to the tile's selectedPaths, where it counts towards the class total.
    personal->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
    QVERIFY(!personal->isVisible());
    QCOMPARE(list->model()->photo(row("s6")).selectedPaths.size(), kept);
    QCOMPARE(list->model()->totalSelected(), tilesTicked + kept);
    QCOMPARE(list->okButton()->isEnabled(), tilesTicked + kept > 1);
    // The comparison shows the tiles and the student's own choices.
    if (tilesTicked + kept > 1) {
        list->okButton()->click();
        QCOMPARE(list->contrastWidget()->items().size(), tilesTicked + kept);
        list->contrastWidget()->close();
    }
}

void TstPhotoLists::limitInViewer()
{
    fillClass();
    list->show();
    list->okButton()->click();
    for (int i = 1; i <= 5; ++i)
        tick(QStringLiteral("s%1").arg(i));
    // The student with three photos: the viewer with all three.
    emit list->delegate()->clickedView(row("s6"));
    // Closed without a choice, so s6 adds nothing to the total below.
    list->personalList()->close();
    // A single-photo tile viewed: ticking it in the viewer makes a sixth...
    list->model()->toggleCheck(row("s5"));
    emit list->delegate()->clickedView(row("s5"));
    KvPhotoPreviewWidget *viewer = list->viewer();
    QVERIFY(viewer->isVisible());
    // Two toggles leave s1 as it was, so the total does not change.
    list->model()->toggleCheck(row("s1")); // ...now five of the class, the viewer's one would be the sixth
    list->model()->toggleCheck(row("s1"));
    viewer->setSelectImagePaths({photo("p5")});
    // The signal is emitted by hand to run the list's check. s1 to s4 are ticked at this point, so
    // the viewer's photo fits within the limit and no toast appears.
    emit viewer->selectFilesChanged(1);
    QVERIFY(!list->toast()->isVisible());
    // Six ticked tiles plus one in the viewer: refused and unticked.
    list->model()->toggleCheck(row("s5"));
    list->addPhotoPath(QStringLiteral("s9"), photo("p9"));
    list->model()->toggleCheck(row("s9"));
    QCOMPARE(list->model()->totalSelected(), 6);
    // The tick of s5 counts as well as its photo in the viewer: 6 + 1 = 7. The refusal therefore
    // empties the viewer's choice and also removes the tile's tick.
    emit viewer->selectFilesChanged(1);
    QVERIFY(viewer->selectedImagePaths().isEmpty());
    QVERIFY(!list->model()->photo(row("s5")).checked);
    QVERIFY(list->toast()->isVisible());
}

void TstPhotoLists::personalListCloseKeepsOrReplaces_data()
{
    QTest::addColumn<bool>("byOk");
    QTest::newRow("close button keeps the earlier choice") << false;
    QTest::newRow("OK replaces it") << true;
}

void TstPhotoLists::personalListCloseKeepsOrReplaces()
{
    QFETCH(bool, byOk);
    fillClass();
    list->show();
    list->okButton()->click();
    emit list->delegate()->clickedView(row("s6"));
    KvPersonalPhotoListWidget *personal = list->personalList();
    emit personal->delegate()->clickedCheck(0);
    personal->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
    QCOMPARE(list->model()->photo(row("s6")).selectedPaths, QStringList{photo("q1")});

    emit list->delegate()->clickedView(row("s6"));
    QVERIFY(personal->model()->photo(0).checked); // the earlier choice shown again
    // Changes the pending choice from q1 to q3, so that it differs from the stored one and the two
    // ways of closing can be told apart.
    emit personal->delegate()->clickedCheck(0);
    emit personal->delegate()->clickedCheck(2);
    personal->findChild<QPushButton *>(byOk ? QStringLiteral("okBtn") : QStringLiteral("closeBtn"))->click();
    QCOMPARE(list->model()->photo(row("s6")).selectedPaths,
             byOk ? QStringList{photo("q3")} : QStringList{photo("q1")});
    // Both ways empty the personal list, because the same widget is reused for the next tile
    // viewed. With no choice the button reads "ok" and not "ok(0)".
    QCOMPARE(personal->model()->rowCount(), 0);
    QCOMPARE(personal->okText(), QStringLiteral("ok"));
}

void TstPhotoLists::closeWhileChoosing_data()
{
    QTest::addColumn<bool>("endedByTablet");
    // Matters only where a question is asked; the last row expects none, so its value has no
    // effect.
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("stillShown");
    QTest::addColumn<int>("ends");
    QTest::addColumn<int>("questions");
    QTest::newRow("取消 keeps the window") << false << false << true << 0 << 1;
    QTest::newRow("确定 ends the collection") << false << true << false << 1 << 1;
    QTest::newRow("ended by the tablet: no question") << true << false << false << 0 << 0;
}

void TstPhotoLists::closeWhileChoosing()
{
    QFETCH(bool, endedByTablet);
    QFETCH(bool, accept);
    QFETCH(bool, stillShown);
    QFETCH(int, ends);
    QFETCH(int, questions);
    fillClass();
    list->show();
    list->okButton()->click();
    tick(QStringLiteral("s1"));
    tick(QStringLiteral("s2"));
    list->okButton()->click();
    QVERIFY(list->contrastWidget()->isVisible());
    list->setEndedByTablet(endedByTablet);
    // Has to be set before the click, which returns only after the question has been answered.
    answerer->setAnswer([accept](QDialog *d) { accept ? d->accept() : d->reject(); });
    QSignalSpy endSpy(list, &KvPhotoListWidget::closePhotonUpload);
    QSignalSpy backSpy(list, &KvPhotoListWidget::closeListWidget);
    list->findChild<QPushButton *>(QStringLiteral("close_btn"))->click();
    QCOMPARE(list->isVisible(), stillShown);
    QCOMPARE(endSpy.count(), ends);
    // closeListWidget belongs to a close during collecting. Once choosing has begun, a close
    // either ends the collection or, if the tablet has already ended it, stays silent.
    QCOMPARE(backSpy.count(), 0);
    QCOMPARE(answerer->seen.size(), questions);
    QCOMPARE(list->contrastWidget()->isVisible(), stillShown);
    // The close of the comparison that goes with the list keeps the choice.
    if (!stillShown)
        QCOMPARE(list->model()->totalSelected(), 2);
}

// While photos are still being collected, closing only leaves the window: no question and no end
// of the upload.
void TstPhotoLists::closeWhileCollecting()
{
    fillClass();
    list->show();
    QSignalSpy backSpy(list, &KvPhotoListWidget::closeListWidget);
    QSignalSpy endSpy(list, &KvPhotoListWidget::closePhotonUpload);
    list->close();
    QCOMPARE(backSpy.count(), 1);
    QCOMPARE(endSpy.count(), 0);
    QVERIFY(answerer->seen.isEmpty());
}

void TstPhotoLists::nestedCloseFromTheSession()
{
    // As the session answers: close and clear this very window from inside its close.
    fillClass();
    list->show();
    list->okButton()->click();
    tick(QStringLiteral("s1"));
    answerer->setAnswer([](QDialog *d) { d->accept(); });
    int handled = 0;
    // The handler runs inside list->close() below, so its own close and clear happen while the
    // outer close is still under way. The inner close must neither ask nor emit again, or the
    // handler would be entered a second time.
    connect(list, &KvPhotoListWidget::closePhotonUpload, list, [&] {
        ++handled;
        list->closeWithoutAsking();
        list->clearPhotos();
    });
    list->close();
    QCOMPARE(handled, 1);
    QVERIFY(!list->isVisible());
    QCOMPARE(list->model()->rowCount(), 0);
    QVERIFY(!list->isSelecting());
    QCOMPARE(answerer->seen.size(), 1);
}

// Supplies a main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstPhotoLists)
#include "tst_photolists.moc"
