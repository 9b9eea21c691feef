#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include "KvMqttStudent.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;
class SpinBox;
class StudentDelegate;
class StudentModel;

// Draws a chosen number of students at random while names roll on screen:
// count page -> rolling page -> result page. "开始答题" gives beginAnswer,
// the close button closeAnswer.
class QuestionRandomAnswerWidget : public QWidget
{
    Q_OBJECT
public:
    enum Page { CountPage = 0, RollingPage = 1, ResultPage = 2 };

    explicit QuestionRandomAnswerWidget(QWidget *parent = nullptr);
    ~QuestionRandomAnswerWidget() override;

    void setStudents(const QList<KvMqtt::Student> &candidates);
    void setTitle(const QString &text);
    // Uuids of the drawn students, in draw order.
    QStringList getSelectedStudents() const;

    int page() const { return m_page; }
    int drawCount() const { return m_count; }
    // One step of the rolling names (what the 100 ms timer runs).
    void rollStep();

    // Form.
    QLabel *titlelabel = nullptr;
    QPushButton *closeBtn = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QLabel *labelPixmap = nullptr;
    QLabel *nameLabel = nullptr;
    SpinBox *spinWidget = nullptr;
    QPushButton *okBtn = nullptr;
    QLabel *labelPixmap1 = nullptr;
    QLabel *nameLabel1 = nullptr;
    QPushButton *selectBtn = nullptr;
    QListView *listView = nullptr;
    QPushButton *beginBtn = nullptr;

signals:
    void beginAnswer();
    void closeAnswer();

public slots:
    void on_closeBtn_clicked();
    void on_okBtn_clicked();
    void on_selectBtn_clicked();
    void on_beginBtn_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    void showPage();
    void showRollingStudent();

    StudentModel *m_model = nullptr;
    StudentDelegate *m_delegate = nullptr;
    int m_page = CountPage;
    QList<KvMqtt::Student> m_candidates;
    int m_count = 1;
    int m_candidateCount = 0;
    int m_rollIndex = 0;
    QTimer *m_rollTimer = nullptr;
};
