#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "KvMqttStudent.h"

class StudentModel;
class UserSession;

// Keeps a student model in step with the roster: joins, departures and changes
// announced by UserSession become rows added, removed and updated. They are
// applied a frame at a time, in the order they came, joins of one frame as one
// insertion: a flood of joins costs the views one layout per frame, not one
// per student.
class StudentControl : public QObject
{
    Q_OBJECT
public:
    explicit StudentControl(QObject *parent = nullptr);
    ~StudentControl() override;

    // Called once per control; a null model is ignored.
    void setModel(StudentModel *model);
    StudentModel *model() const { return m_model; }

    // Applies what is waiting now (the next frame would otherwise).
    void flush();

private:
    enum class Change { In, Out, Update };
    void queue(Change change, const KvMqtt::Student &student);

    QPointer<StudentModel> m_model;
    UserSession *m_session;
    QList<QPair<Change, KvMqtt::Student>> m_pending;
    QTimer m_frame;
};
