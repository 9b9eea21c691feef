#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "KvMqttStudent.h"

class QLabel;
class QListView;
class QPushButton;
class StudentDelegate;
class StudentModel;

// A window of student tiles under a title: the students who did not answer,
// or those who gave one answer. It only shows what it is given; its close
// button closes it and the owner shows it again with new content.
class QuestionNoAnswerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionNoAnswerWidget(QWidget *parent = nullptr);
    ~QuestionNoAnswerWidget() override;

    // Replaces the shown students, in the given order.
    void setStudentList(const QList<KvMqtt::Student> &students);
    // The title row's text; the window title stays "未作答".
    void setTitle(const QString &title);

    StudentModel *model() const { return m_model; }

    // Form.
    QWidget *backWidget = nullptr;
    QWidget *titleWidget = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *closeBtn = nullptr;
    QWidget *widget_2 = nullptr;
    QListView *listView = nullptr;

public slots:
    void on_closeBtn_clicked();

private:
    void setupForm();

    StudentModel *m_model = nullptr;
    StudentDelegate *m_delegate = nullptr;
};
