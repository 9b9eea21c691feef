#pragma once

#include <QObject>
#include <QPointer>

class StudentModel;
class UserSession;

// Keeps a student model in step with the roster: joins, departures and changes
// announced by UserSession become rows added, removed and updated.
class StudentControl : public QObject
{
    Q_OBJECT
public:
    explicit StudentControl(QObject *parent = nullptr);
    ~StudentControl() override;

    // Called once per control; a null model is ignored.
    void setModel(StudentModel *model);
    StudentModel *model() const { return m_model; }

private:
    QPointer<StudentModel> m_model;
    UserSession *m_session;
};
