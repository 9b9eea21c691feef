/*
 * Lists the students of the lesson whose tablets have not joined. The constructor connects the
 * signals and then runs init, which takes the roster, removes those online and loads the rest into
 * the model. From then on the user session's signals change the model directly, and m_seed keeps
 * only the starting list. The label is fed both by the model's count and by the class filter.
 */
#include "KvStudentOffLineList.h"
#include "ui_KvStudentOffLineList.h"

#include "ClassFilter.h"
#include "ClassSession.h"
#include "FramelessCard.h"
#include "SortProxyModel.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "UserSession.h"

#include <QDebug>

KvStudentOffLineList::KvStudentOffLineList(QWidget *parent)
    : QWidget(parent), ui(new Ui::KvStudentOffLineList), m_lesson(ClassSession::instance()),
      m_users(UserSession::instance())
{
    ui->setupUi(this);
    initUi();
    initConnect();
    init();
}

KvStudentOffLineList::~KvStudentOffLineList()
{
    delete ui;
}

void KvStudentOffLineList::initUi()
{
    FramelessCard::movableWindow(this);
    m_model = new StudentModel(this);
    m_proxy = new SortProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_delegate = new StudentDelegate(7, ui->listView);
    FramelessCard::touchList(ui->listView, m_proxy, m_delegate, 10);
    ClassFilter::alignCentred(ui->comboBoxClass);
}

void KvStudentOffLineList::initConnect()
{
    connect(m_model, &StudentModel::countChanged, this, &KvStudentOffLineList::showCount);
    connect(ui->comboBoxClass, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KvStudentOffLineList::onClassFilterChanged, Qt::DirectConnection);
    // A student who joins leaves this list; one who leaves enters it.
    connect(m_users, &UserSession::userIn, m_model, &StudentModel::removeStudent);
    connect(m_users, &UserSession::userOut, m_model, &StudentModel::addStudent);
    connect(m_users, &UserSession::userUpdate, m_model, &StudentModel::updateStudent);
    // The roster window closes itself on sigClose, so this button ends both windows, while the
    // back button below only hides this one and brings the roster back.
    connect(ui->btnOfflineClose, &QPushButton::clicked, this, [this] {
        close();
        emit sigClose();
    });
    connect(ui->backBtn, &QPushButton::clicked, this, [this] {
        hide();
        emit sigBack();
    });
}

void KvStudentOffLineList::init()
{
    // The lesson's roster less the tablets already in the lesson.
    m_seed = m_users->students();
    const QList<KvMqtt::Student> online = m_users->onlineStudents();
    for (const KvMqtt::Student &s : online) {
        // Runs from the end because removeAt shifts the later entries down; it goes on after a
        // match, so repeated entries with the same uuid are removed too.
        for (int i = m_seed.size() - 1; i >= 0; --i) {
            if (m_seed.at(i).uuid == s.uuid)
                m_seed.removeAt(i);
        }
    }
    if (ClassFilter::fill(ui->comboBoxClass, tr("All"))) {
        ui->comboBoxClass->setCurrentIndex(0);
        // Called directly because setCurrentIndex emits nothing when the index is already 0, as
        // with a single class.
        onClassFilterChanged();
    }
    // Loaded after the filter key is set, and also when the lesson has no class and no key was
    // set.
    m_model->setStudents(m_seed);
    qInfo() << "student ==============>" << m_seed.size();
}

void KvStudentOffLineList::onClassFilterChanged()
{
    const QString key = ClassFilter::currentKey(ui->comboBoxClass);
    qInfo() << "iiiiiiiii" << key;
    m_model->setFilterKey(key);
    // A class chosen shows how many students it has; joins and leaves then
    // show how many are listed.
    showCount(m_lesson->studentCount(key));
}

void KvStudentOffLineList::showCount(int count)
{
    ui->numLabel->setText(QStringLiteral("(") + QString::number(count) + tr("people") + QStringLiteral(")"));
}
