#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include "KvMqttStudent.h"

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class StudentDelegate;
class StudentModel;

// Collects the students who raise a hand and lets the teacher tick who
// answers. OK gives beginRaiseQuestion, the close button endRaiseQuestion; a
// caller's close() gives neither.
class QuestionRaiseHandWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionRaiseHandWidget(QWidget *parent = nullptr);
    ~QuestionRaiseHandWidget() override;

    void addRaiseStudent(const QString &uuid);
    // Uuids of the students ticked when OK was pressed, in list order.
    QStringList getRaiseList() const;
    void setTitle(const QString &text);
    StudentModel *model() const { return m_model; }

    // Form.
    QLabel *titlelabel = nullptr;
    QPushButton *closeBtn = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QWidget *page = nullptr;
    QWidget *emptypage = nullptr;
    QListView *listView = nullptr;
    QCheckBox *allcheckBox = nullptr;
    QLabel *leftlabel = nullptr;
    QPushButton *okBtn = nullptr;
    QLabel *rightlabel = nullptr;

signals:
    void beginRaiseQuestion();
    void endRaiseQuestion();

public slots:
    void on_closeBtn_clicked();
    void on_okBtn_clicked();
    void allcheckBox_stateChanged(int state);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    void countChanged(int count);
    void selectChanged(const QString &id);

    StudentModel *m_model = nullptr;
    StudentDelegate *m_delegate = nullptr;
    bool m_closedByButton = false;
    QList<KvMqtt::Student> m_chosen;
};
