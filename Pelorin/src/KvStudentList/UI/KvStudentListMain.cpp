/*
 * Shows the students who have joined the lesson and sends evaluation, lock and shutdown commands
 * for the checked ones. The constructor builds the model, list and offline window before
 * connecting them; init is a separate call that sets the header by lesson mode and applies the
 * class filter. The model holds the checks, and the buttons and counters follow it. Commands go to
 * the user session first and clear the checks afterwards. The offline list is a window of its own
 * that swaps places with this one through signals.
 */
#include "KvStudentListMain.h"
#include "ui_KvStudentListMain.h"

#include "AskDlg.h"
#include "AwardItem.h"
#include "ClassFilter.h"
#include "ClassSession.h"
#include "FramelessCard.h"
#include "KvEvaluateDlg.h"
#include "KvStudentOffLineList.h"
#include "PublicUtils.h"
#include "SortProxyModel.h"
#include "StudentControl.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "UserSession.h"

#include <QDebug>

namespace {
const int kCodeLength = 6;
const int kTipMsecs = 2000;
} // namespace

KvStudentListMain::KvStudentListMain(QWidget *parent)
    : QWidget(parent), ui(new Ui::KvStudentListMain), m_lesson(ClassSession::instance()),
      m_users(UserSession::instance())
{
    ui->setupUi(this);
    initUi();
    initConnect();
}

KvStudentListMain::~KvStudentListMain()
{
    // The offline window has no parent, so Qt does not delete it with this one; the QPointer is
    // null if it has already gone.
    if (m_offline)
        m_offline->deleteLater();
    delete ui;
}

void KvStudentListMain::initUi()
{
    FramelessCard::movableWindow(this);

    m_model = new StudentModel(this);
    // Tablets that joined before the roster first opened are listed too.
    m_model->setStudents(m_users->onlineStudents());
    m_proxy = new SortProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_delegate = new StudentDelegate(0, ui->listView);
    m_control = new StudentControl(this);
    m_control->setModel(m_model);
    FramelessCard::touchList(ui->listView, m_proxy, m_delegate, 10);

    // The model was filled before initConnect, so its countChanged could not reach this window;
    // the first page, counter and button states are set by hand.
    const bool any = m_model->rowCount() > 0;
    ui->stackedWidget_2->setCurrentWidget(any ? ui->pageListView : ui->pageDefault);
    ui->checkBox->setVisible(any);
    onCountChanged(m_model->rowCount());
    updateButtons(m_model->checkedCount() > 0);
    ClassFilter::alignCentred(ui->comboBoxClass);
    // Created here, not at first showing, so that it follows joins and departures from the start
    // and exists when initConnect connects its signals.
    m_offline = new KvStudentOffLineList;
}

void KvStudentListMain::initConnect()
{
    connect(ui->btnOfflineClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnOnlineClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnRemark, &QPushButton::clicked, this, &KvStudentListMain::evaluateStudents);
    connect(m_model, &StudentModel::countChanged, this, &KvStudentListMain::onCountChanged);
    connect(m_delegate, &StudentDelegate::selectChanged, this,
            [this](const QString &) { updateButtons(m_model->checkedCount() > 0); });
    connect(ui->btnLock, &QPushButton::clicked, this, &KvStudentListMain::lockCheckedStudents);
    connect(ui->btnUnlock, &QPushButton::clicked, this, &KvStudentListMain::unlockCheckedStudents);
    connect(ui->btnShutdown, &QPushButton::clicked, this, &KvStudentListMain::shutdownCheckedPads);
    // clicked comes from the user alone; the setChecked calls in updateButtons and onCountChanged
    // do not emit it and so cannot check or uncheck the whole list.
    connect(ui->checkBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_model->setAllChecked(checked);
        updateButtons(checked);
    });
    connect(ui->comboBoxClass, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KvStudentListMain::onClassFilterChanged, Qt::DirectConnection);
    connect(m_offline, &KvStudentOffLineList::sigClose, this, &QWidget::close);
    connect(m_offline, &KvStudentOffLineList::sigBack, this, &QWidget::show);
    connect(m_users, &UserSession::padEvaluate, this, &KvStudentListMain::onPadEvaluate);
    connect(ui->btnOFFLine, &QPushButton::clicked, this, &KvStudentListMain::showOfflineList);
}

// The constructor does not call this: the session's mode and classes must be set first, as both
// are read here.
void KvStudentListMain::init()
{
    if (m_lesson->mode != 0) {
        ui->btnOFFLine->setVisible(true);
        ui->stackedWidget->setCurrentWidget(ui->pageOnline);
        ui->stackedWidget->setFixedHeight(44);
    } else {
        ui->stackedWidget->setCurrentWidget(ui->pageOffline);
        ui->stackedWidget->setFixedHeight(152);
        ui->btnOFFLine->setVisible(false);
        // The offline login's class code, one character per button.
        const QString code = m_lesson->chosenClassIds.value(0);
        qInfo() << "offline class code" << code;
        if (code.size() == kCodeLength) {
            QPushButton *digits[] = {ui->btnNum_1, ui->btnNum_2, ui->btnNum_3,
                                     ui->btnNum_4, ui->btnNum_5, ui->btnNum_6};
            for (int i = 0; i < kCodeLength; ++i)
                digits[i]->setText(code.at(i));
        }
    }
    if (!ClassFilter::fill(ui->comboBoxClass, tr("All")))
        return;
    // With two or more classes, inserting "All" at row 0 has pushed the current index to 1, so
    // this emits and filters. With one class the index is already 0 and nothing is emitted, which
    // is why the key is applied explicitly below.
    ui->comboBoxClass->setCurrentIndex(0);
    const QString key = ClassFilter::currentKey(ui->comboBoxClass);
    m_model->setFilterKey(key);
    showTotal(key);
}

void KvStudentListMain::showOnlinePage()
{
    if (m_offline)
        m_offline->hide();
    show();
}

// Call it after changing the checks: the select-all box is read back from the model, while the
// buttons take the argument.
void KvStudentListMain::updateButtons(bool enabled)
{
    ui->btnRemark->setEnabled(enabled);
    ui->btnLock->setEnabled(enabled);
    ui->btnUnlock->setEnabled(enabled);
    ui->btnShutdown->setEnabled(enabled);
    ui->checkBox->setChecked(m_model->isAllChecked());
}

void KvStudentListMain::showTotal(const QString &key)
{
    // Follows the online counter as its total: 12 listed of 30 reads "12" and "/30".
    ui->labelOnlineTotalNum->setText(QStringLiteral("/") + QString::number(m_lesson->studentCount(key)));
}

void KvStudentListMain::onClassFilterChanged()
{
    const QString key = ClassFilter::currentKey(ui->comboBoxClass);
    qInfo() << "iiiiiiiii" << key;
    m_model->setFilterKey(key);
    showTotal(key);
}

void KvStudentListMain::onCountChanged(int count)
{
    ui->labelOnlineNum->setText(QString::number(count));
    ui->labelNum->setText(QString::number(count) + tr("persion"));
    ui->checkBox->setVisible(count > 0);
    ui->checkBox->setChecked(m_model->isAllChecked());
    ui->stackedWidget_2->setCurrentWidget(count < 1 ? ui->pageDefault : ui->pageListView);
}

void KvStudentListMain::setLockForChecked(bool lock)
{
    // The model is marked before sending because the list passed to lockStudents is read back from
    // it.
    m_model->setLockedForChecked(lock);
    // With 30 of 30 checked one lockAll is enough; with 29 of 30 the whole student list is sent,
    // not just the checked ones.
    if (m_model->allCount() == m_model->checkedCount())
        m_users->lockAll(lock, true);
    else
        m_users->lockStudents(lock, m_model->allStudents(), true);
    // Cleared only now, since the comparison above depends on the checks.
    m_model->setAllChecked(false);
    updateButtons(false);
    PublicUtils::showFloatTips(lock ? tr("The students screen is locked") : tr("Student screen unlocked"), kTipMsecs);
}

void KvStudentListMain::lockCheckedStudents()
{
    setLockForChecked(true);
}

void KvStudentListMain::unlockCheckedStudents()
{
    setLockForChecked(false);
}

void KvStudentListMain::shutdownCheckedPads()
{
    AskDlg dlg(this);
    dlg.setInfo(QObject::tr("Confirm to close all student pads."));
    if (dlg.exec() != 1)
        return;
    // The checked students are read here, after the dialog, so changes made while it was open
    // count.
    m_users->shutdownPads(m_model->checkedStudents(), m_lesson->classIds());
    m_model->setAllChecked(false);
    updateButtons(false);
}

void KvStudentListMain::showMaskOver()
{
    // Leaves a 15 pixel margin on each side: a width of 400 gives a mask 370 wide starting at 15.
    PublicUtils::showMask(QRect(15, 15, width() - 30, height() - 30), this);
}

void KvStudentListMain::showAwardPopup(const QString &name, const QString &picture, const QString &text)
{
    auto *award = new AwardItem(this);
    ClassFilter::centreInParent(award);
    // The mask stays until the award object is destroyed; hiding the award is not enough. Callers
    // put the mask up before coming here.
    connect(award, &QObject::destroyed, this, [] { PublicUtils::hideMask(); });
    award->show();
    award->showAward(name, picture, text);
}

void KvStudentListMain::evaluateStudents()
{
    // A copy taken before the dialog runs its event loop, so students who join or leave meanwhile
    // do not change who is evaluated.
    const QList<KvMqtt::Student> students = m_model->checkedStudents();
    if (students.isEmpty())
        return;
    showMaskOver();
    KvEvaluateDlg dlg(this);
    ClassFilter::centreInParent(&dlg);
    if (dlg.exec() != 1) {
        // Without an award nothing else would remove the mask. The checks are kept for another
        // try.
        PublicUtils::hideMask();
        return;
    }
    // One student is shown by name; for several, the first name gets a translated suffix.
    const QString name = students.size() == 1 ? students.first().name : students.first().name + tr("...student");
    QString picture;
    QString text;
    int kind = 0;
    dlg.evaluateResult(picture, text, kind);
    showAwardPopup(name, picture, text);
    m_users->evaluate(1, students, m_lesson->classIds(), kind);
    m_model->setAllChecked(false);
    updateButtons(false);
}

void KvStudentListMain::onPadEvaluate(const QString &name, int type)
{
    QString picture;
    QString text;
    KvEvaluateDlg::evaluateInfo(type, picture, text);
    // evaluateInfo wrote nothing, so the kind is outside the table; returning before the mask goes
    // up leaves the window unchanged.
    if (picture.isEmpty()) {
        qWarning() << "evaluation of unknown kind" << type << "from a tablet, dropped";
        return;
    }
    showMaskOver();
    showAwardPopup(name, picture, text);
    show();
    raise();
}

void KvStudentListMain::showOfflineList()
{
    qInfo() << "offline clicked";
    hide();
    // The pointer clears itself when the window is destroyed. The old connections went with it, so
    // both are made again.
    if (!m_offline) {
        m_offline = new KvStudentOffLineList;
        connect(m_offline, &KvStudentOffLineList::sigClose, this, &QWidget::close);
        connect(m_offline, &KvStudentOffLineList::sigBack, this, &QWidget::show);
    }
    m_offline->show();
}
