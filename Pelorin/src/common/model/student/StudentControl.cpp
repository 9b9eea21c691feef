/*
 * Collects UserSession's roster signals in a list and applies them to the student model when a
 * short timer fires or flush() is called.
 */
#include "StudentControl.h"

#include "StudentModel.h"
#include "UserSession.h"

StudentControl::StudentControl(QObject *parent)
    : QObject(parent), m_session(UserSession::instance())
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, &StudentControl::flush);
}

StudentControl::~StudentControl() = default;

void StudentControl::setModel(StudentModel *model)
{
    if (!model)
        return;
    m_model = model;
    // Each signal acts on the model stored when it arrives; a model deleted
    // before the control is left alone.
    connect(m_session, &UserSession::userIn, this, [this](const KvMqtt::Student &s) { queue(Change::In, s); });
    connect(m_session, &UserSession::userOut, this, [this](const KvMqtt::Student &s) { queue(Change::Out, s); });
    connect(m_session, &UserSession::userUpdate, this,
            [this](const KvMqtt::Student &s) { queue(Change::Update, s); });
}

void StudentControl::queue(Change change, const KvMqtt::Student &student)
{
    m_pending.append(qMakePair(change, student));
    // A running timer is not restarted, so a steady stream of changes cannot keep postponing the
    // update.
    if (!m_frame.isActive())
        m_frame.start();
}

void StudentControl::flush()
{
    m_frame.stop();
    // The list is emptied before anything is applied; a change queued while the model reacts waits
    // for the next frame instead of altering the list being walked.
    const QList<QPair<Change, KvMqtt::Student>> pending = std::move(m_pending);
    m_pending.clear();
    if (!m_model)
        return;
    QList<KvMqtt::Student> joins;
    auto addJoins = [this, &joins] {
        if (!joins.isEmpty() && m_model)
            m_model->addStudents(joins);
        joins.clear();
    };
    for (const auto &change : pending) {
        if (change.first == Change::In) {
            joins.append(change.second);
            continue;
        }
        // Joins collected so far must go in before a departure or update that may concern them. In
        // A, In B, Out A, In C becomes add A and B, remove A, add C. The model is checked again
        // because views reacting to the insertion could delete it.
        addJoins();
        if (!m_model)
            return;
        if (change.first == Change::Out)
            m_model->removeStudent(change.second);
        else
            m_model->updateStudent(change.second);
    }
    addJoins();
}
