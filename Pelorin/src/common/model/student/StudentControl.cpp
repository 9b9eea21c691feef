#include "StudentControl.h"

#include "StudentModel.h"
#include "UserSession.h"

StudentControl::StudentControl(QObject *parent)
    : QObject(parent), m_session(UserSession::instance())
{
}

StudentControl::~StudentControl() = default;

void StudentControl::setModel(StudentModel *model)
{
    if (!model)
        return;
    m_model = model;
    // Each signal acts on the model stored when it arrives; a model deleted
    // before the control is left alone.
    connect(m_session, &UserSession::userIn, this, [this](const KvMqtt::Student &s) {
        if (m_model)
            m_model->addStudent(s);
    });
    connect(m_session, &UserSession::userOut, this, [this](const KvMqtt::Student &s) {
        if (m_model)
            m_model->removeStudent(s);
    });
    connect(m_session, &UserSession::userUpdate, this, [this](const KvMqtt::Student &s) {
        if (m_model)
            m_model->updateStudent(s);
    });
}
